// Writes the window's artwork as PNG files for the Win32 window, which draws the same pictures
// as the Qt window without Qt: the five page pictures, the header symbol and the button glyphs
// with their disabled images.
//
//   plu_write_pictures <folder>      (the files in resources/pictures/ come from it)
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <utility>
#include <vector>

#include "app/Pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plu_write_pictures <folder>\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.exists() && !QDir().mkpath(folder.path())) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  namespace pic = plu::pictures;
  const std::vector<std::pair<const char*, QImage>> pictures = {
      {"handshake", pic::Handshake()},      {"flasks", pic::Flasks()},
      {"plant", pic::IndustrialPlant()},    {"tick", pic::GreenTick()},
      {"cross", pic::RedCross()},           {"header", pic::HeaderSymbol()},
      {"glyph_cancel", pic::GlyphCancel()}, {"glyph_cancel_disabled", pic::DisabledGlyph(pic::GlyphCancel())},
      {"glyph_arrow", pic::GlyphArrow()},   {"glyph_arrow_disabled", pic::DisabledGlyph(pic::GlyphArrow())},
      {"glyph_door", pic::GlyphDoor()},     {"glyph_door_disabled", pic::DisabledGlyph(pic::GlyphDoor())},
  };
  for (const auto& [name, image] : pictures) {
    const QString file = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (!image.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
