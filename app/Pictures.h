#pragma once
// The window's artwork, drawn when the program starts: the page pictures (120 x 90), the
// header symbol (16 x 16) and the button glyphs (16 x 16, each with a normal and a disabled
// image).
#include <QIcon>
#include <QImage>

namespace plu::pictures {

QImage Handshake();       // introduction page
QImage Flasks();          // connection page
QImage IndustrialPlant(); // update page
QImage GreenTick();       // success page
QImage RedCross();        // failure page
QImage HeaderSymbol();    // header band

// Glyph images; DisabledGlyph gives the greyed form of any of them.
QImage GlyphCancel(); // red cross
QImage GlyphArrow();  // blue arrow
QImage GlyphDoor();   // door
QImage DisabledGlyph(const QImage& normal);

// A glyph with its normal and disabled image.
QIcon GlyphIcon(const QImage& normal);

} // namespace plu::pictures
