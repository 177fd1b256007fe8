/*
 * Draws the pictures and button glyphs with QPainter, in fixed pixel coordinates chosen for a 120
 * x 90 or a 16 x 16 image. Each drawing function gets a transparent image from Blank, opens a
 * Canvas on it and paints from back to front, so a later shape covers an earlier one and the order
 * of calls is part of the picture. The glyph images can then pass through DisabledGlyph and
 * GlyphIcon, which pair them with a greyed copy. GlyphIcon makes QPixmaps and so needs a running
 * QGuiApplication.
 */
#include "app/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QRadialGradient>

namespace plu::pictures {
namespace {

constexpr int kPictureWidth = 120;
constexpr int kPictureHeight = 90;
constexpr int kGlyphSize = 16;

// QImage leaves its pixels uninitialised, so without the fill the unpainted parts would show
// garbage. The premultiplied format is the one QPainter blends on fastest.
QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Opens an antialiased painter on an image. The functions declare it after the image, so it is
// destroyed first and the painter ends before its device goes.
struct Canvas {
  explicit Canvas(QImage& image) : painter(&image) { painter.setRenderHint(QPainter::Antialiasing, true); }
  QPainter painter;
};

const QColor kSkin(0xF2, 0xC2, 0x94);
const QColor kSkinShade(0xC8, 0x8E, 0x62);

} // namespace

QImage Handshake() {
  QImage image = Blank(kPictureWidth, kPictureHeight);
  Canvas c(image);
  QPainter& p = c.painter;
  const QPen outline(kSkinShade, 1.2);
  // Sleeves coming in from both sides, with white cuffs.
  p.setPen(QPen(QColor(0x1F, 0x3A, 0x7A), 1.2));
  p.setBrush(QColor(0x2F, 0x5C, 0xB8));
  p.drawPolygon(QPolygonF({{0, 56}, {30, 44}, {36, 62}, {0, 76}}));
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.2));
  p.setBrush(QColor(0x70, 0x70, 0x70));
  p.drawPolygon(QPolygonF({{120, 56}, {90, 44}, {84, 62}, {120, 76}}));
  p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({{28, 44}, {34, 42}, {40, 60}, {34, 63}}));
  p.drawPolygon(QPolygonF({{92, 44}, {86, 42}, {80, 60}, {86, 63}}));
  // The right hand's palm, reaching in from the right.
  p.setPen(outline);
  p.setBrush(kSkin);
  p.drawRoundedRect(QRectF(52, 42, 36, 20), 8, 8);
  // The left hand's palm and its four fingers closing over the other hand.
  p.drawRoundedRect(QRectF(34, 44, 30, 20), 8, 8);
  // Each finger is 5.5 high but only 5 below the last, so neighbours overlap by 0.5 and leave no
  // gap. The widths shrink as 20, 18.5, 17 and 15.5, which moves the fingertips from x = 78 back
  // to 73.5.
  for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(58, 45 + i * 5, 20 - i * 1.5, 5.5), 2.7, 2.7);
  // The right hand's thumb lying across the back of the left hand.
  QPainterPath thumb;
  thumb.moveTo(70, 43);
  thumb.cubicTo(62, 36, 50, 36, 44, 40);
  thumb.cubicTo(46, 44, 56, 45, 64, 46);
  thumb.closeSubpath();
  p.drawPath(thumb);
  return image;
}

QImage Flasks() {
  QImage image = Blank(kPictureWidth, kPictureHeight);
  Canvas c(image);
  QPainter& p = c.painter;
  const QPen glass(QColor(0x30, 0x30, 0x50), 2);
  // A conical flask with green liquid.
  QPainterPath conical;
  conical.moveTo(30, 10);
  conical.lineTo(44, 10);
  conical.lineTo(44, 36);
  conical.lineTo(66, 82);
  conical.lineTo(8, 82);
  conical.lineTo(30, 36);
  conical.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE8, 0xF4, 0xFF, 200));
  p.drawPath(conical);
  QPainterPath liquid;
  // The surface's ends lie on the sloping walls: the left wall runs from (30, 36) to (8, 82), so
  // at y = 58 it is at 30 - 22 * 22 / 46, about 19.5, and the right wall mirrors it at 54.5.
  // Moving the surface means working out both again.
  liquid.moveTo(19.5, 58);
  liquid.lineTo(54.5, 58);
  liquid.lineTo(66, 82);
  liquid.lineTo(8, 82);
  liquid.closeSubpath();
  p.setBrush(QColor(0x30, 0xB0, 0x40));
  p.drawPath(liquid);
  // The outline is stroked last and without a brush, so that it lies over the liquid's edge and
  // does not fill over the liquid.
  p.setBrush(Qt::NoBrush);
  p.setPen(glass);
  p.drawPath(conical);
  p.drawLine(QPointF(27, 10), QPointF(47, 10));
  // Bubbles.
  p.setPen(QPen(Qt::white, 1));
  p.drawEllipse(QPointF(32, 70), 3, 3);
  p.drawEllipse(QPointF(42, 64), 2, 2);
  p.drawEllipse(QPointF(38, 50), 2, 2);
  // A round-bottom flask with blue liquid.
  QPainterPath round;
  round.moveTo(86, 14);
  round.lineTo(86, 46);
  // The bulb is a circle of radius 20 around (90, 64). Qt counts angles counter-clockwise from
  // three o'clock, so the arc starts at 115 degrees, left of the neck, runs round the bottom and
  // ends at 425, that is 65 degrees. The 50 degrees left open at the top are the neck; arcTo
  // itself adds the short line from (86, 46) to the arc's start.
  round.arcTo(QRectF(70, 44, 40, 40), 115, 310);
  round.lineTo(94, 14);
  round.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE8, 0xF4, 0xFF, 200));
  p.drawPath(round);
  p.save();
  // The clip cuts a plain rectangle, whose top at y = 64 is the bulb's middle, to the flask's
  // shape. It must be undone before the outline is drawn, or the outer half of the stroke would be
  // lost.
  p.setClipPath(round);
  p.setBrush(QColor(0x30, 0x60, 0xE0));
  p.drawRect(QRectF(60, 64, 60, 30));
  p.restore();
  p.setBrush(Qt::NoBrush);
  p.setPen(glass);
  p.drawPath(round);
  p.drawLine(QPointF(83, 14), QPointF(97, 14));
  p.setPen(QPen(Qt::white, 1));
  p.drawEllipse(QPointF(96, 72), 2.5, 2.5);
  p.drawEllipse(QPointF(88, 60), 1.5, 1.5);
  return image;
}

QImage IndustrialPlant() {
  QImage image = Blank(kPictureWidth, kPictureHeight);
  Canvas c(image);
  QPainter& p = c.painter;
  // Smoke.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xB0, 0xB0, 0xB0, 220));
  p.drawEllipse(QPointF(26, 12), 8, 6);
  p.drawEllipse(QPointF(36, 8), 7, 5);
  p.drawEllipse(QPointF(48, 6), 5, 4);
  p.drawEllipse(QPointF(46, 22), 7, 5);
  p.drawEllipse(QPointF(56, 18), 6, 4);
  // Chimneys.
  p.setPen(QPen(QColor(0x50, 0x20, 0x10), 1));
  // Both chimneys reach down to y = 58, below the roof line at their place, so the hall drawn
  // afterwards hides their feet.
  p.setBrush(QColor(0xA0, 0x40, 0x20));
  p.drawRect(QRectF(20, 18, 10, 40));
  p.drawRect(QRectF(40, 28, 9, 30));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(20, 24, 10, 3));
  p.drawRect(QRectF(40, 33, 9, 3));
  // Hall with a saw-tooth roof.
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
  p.setBrush(QColor(0x90, 0x98, 0xA8));
  QPolygonF hall;
  hall << QPointF(6, 84) << QPointF(6, 58);
  for (int i = 0; i < 4; ++i) {
    // Each tooth is 27 wide: a slope up to y = 44, then a vertical drop to 58. For i = 0 it adds
    // (33, 44) and (33, 58); the last one ends at x = 6 + 4 * 27 = 114, where the right wall goes
    // down.
    const qreal x = 6 + i * 27;
    hall << QPointF(x + 27, 44) << QPointF(x + 27, 58);
  }
  hall << QPointF(114, 84);
  p.drawPolygon(hall);
  // Windows and a gate.
  p.setBrush(QColor(0xF0, 0xE0, 0x60));
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
  for (int i = 0; i < 4; ++i) p.drawRect(QRectF(12 + i * 27, 64, 10, 7));
  p.setBrush(QColor(0x50, 0x50, 0x58));
  p.drawRect(QRectF(50, 72, 18, 12));
  // Ground.
  p.setPen(QPen(QColor(0x40, 0x80, 0x30), 3));
  p.drawLine(QPointF(0, 86), QPointF(120, 86));
  return image;
}

QImage GreenTick() {
  QImage image = Blank(kPictureWidth, kPictureHeight);
  Canvas c(image);
  QPainter& p = c.painter;
  // The stroke reaches 8 pixels beyond its points, so the points keep at least that distance from
  // the image's edge. The round join shapes the tick's bend.
  QPen pen(QColor(0x00, 0x9A, 0x2E), 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.drawPolyline(QPolygonF({{28, 46}, {50, 70}, {94, 18}}));
  return image;
}

QImage RedCross() {
  QImage image = Blank(kPictureWidth, kPictureHeight);
  Canvas c(image);
  QPainter& p = c.painter;
  QPen pen(QColor(0xE0, 0x10, 0x10), 16, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  p.drawLine(QPointF(32, 14), QPointF(88, 76));
  p.drawLine(QPointF(88, 14), QPointF(32, 76));
  return image;
}

QImage HeaderSymbol() {
  // A small hand-held throttle: body, display and knob.
  QImage image = Blank(kGlyphSize, kGlyphSize);
  Canvas c(image);
  QPainter& p = c.painter;
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
  p.setBrush(Qt::white);
  // Half coordinates put a pen of width 1 exactly on one pixel row or column: around x = 3.5 it
  // covers 3 to 4. On whole numbers antialiasing would smear it over two.
  p.drawRoundedRect(QRectF(3.5, 0.5, 9, 15), 2, 2);
  p.setBrush(QColor(0x60, 0xC0, 0x60));
  p.drawRect(QRectF(5.5, 2.5, 5, 4));
  p.setBrush(QColor(0x20, 0x20, 0x20));
  p.drawEllipse(QPointF(8, 11), 2.2, 2.2);
  return image;
}

QImage GlyphCancel() {
  QImage image = Blank(kGlyphSize, kGlyphSize);
  Canvas c(image);
  QPainter& p = c.painter;
  p.setPen(QPen(QColor(0xD0, 0x00, 0x00), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(4, 4), QPointF(12, 12));
  p.drawLine(QPointF(12, 4), QPointF(4, 12));
  return image;
}

QImage GlyphArrow() {
  QImage image = Blank(kGlyphSize, kGlyphSize);
  Canvas c(image);
  QPainter& p = c.painter;
  p.setPen(QPen(QColor(0x00, 0x20, 0x90), 1));
  p.setBrush(QColor(0x20, 0x60, 0xE0));
  p.drawPolygon(QPolygonF({{1, 6}, {8, 6}, {8, 2}, {15, 8}, {8, 14}, {8, 10}, {1, 10}}));
  return image;
}

QImage GlyphDoor() {
  QImage image = Blank(kGlyphSize, kGlyphSize);
  Canvas c(image);
  QPainter& p = c.painter;
  // Frame, then the door standing open towards the viewer, with its knob.
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
  p.setBrush(QColor(0x20, 0x20, 0x20));
  p.drawRect(QRectF(3.5, 1.5, 9, 13));
  p.setBrush(QColor(0xB0, 0x70, 0x30));
  // The leaf shares the frame's left edge as its hinge and ends at x = 9.5, so a dark strip of the
  // opening stays visible up to 12.5.
  p.drawPolygon(QPolygonF({{3.5, 1.5}, {9.5, 3.5}, {9.5, 15.5}, {3.5, 14.5}}));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF0, 0xD0, 0x40));
  p.drawEllipse(QPointF(8, 9), 1, 1);
  return image;
}

QImage DisabledGlyph(const QImage& normal) {
  // The pixels are rewritten with straight alpha: in the premultiplied form a colour value may not
  // exceed its alpha, which a grey of 128 or more would do on faint edge pixels.
  QImage image = normal.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb px = line[x];
      // Squeezes brightness 0 to 255 into 128 to 213, giving a pale, low-contrast image. The
      // arrow's blue fill has qGray 94 and becomes 128 + 31 = 159. Alpha is kept, so transparent
      // pixels stay invisible.
      const int grey = 128 + qGray(px) / 3;
      line[x] = qRgba(grey, grey, grey, qAlpha(px));
    }
  }
  return image;
}

QIcon GlyphIcon(const QImage& normal) {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(DisabledGlyph(normal)), QIcon::Disabled);
  return icon;
}

} // namespace plu::pictures
