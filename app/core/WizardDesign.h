#pragma once
// The wizard window's stored design, without a toolkit: the window's size and place, the three
// bands, every control of the five pages with its place, size, text and colour, and the four
// buttons. The Qt and the Win32 window both build their controls from it.
#include <cstdint>
#include <span>

#include "app/core/WizardTexts.h"

namespace plu {

enum class WizardPage { Introduction, Connection, Update, Success, Fail };
inline constexpr int kWizardPageCount = 5;

// In the order of the button band (and of the tab order).
enum class WizardButton { Cancel, ReStart, Next, Close };
inline constexpr int kWizardButtonCount = 4;

struct Rgb {
  uint8_t R, G, B;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace design {

inline constexpr int kClientWidth = 392;
inline constexpr int kClientHeight = 268;
inline constexpr int kHeaderHeight = 22;  // PanelPageControl, at the top
inline constexpr int kButtonsHeight = 41; // PanelButtons, at the bottom
inline constexpr int kPageHeight = kClientHeight - kHeaderHeight - kButtonsHeight;
// Where the window stands when its stored place cannot be read.
inline constexpr int kDesignLeft = 400;
inline constexpr int kDesignTop = 201;

inline constexpr int kHeaderLabelX = 7;
inline constexpr int kHeaderLabelY = 1;
inline constexpr int kHeaderSymbolSize = 16; // centred in a kHeaderHeight square at the right edge

inline constexpr int kButtonY = 8;
inline constexpr int kButtonWidth = 105;
inline constexpr int kButtonHeight = 25;
inline constexpr int kGlyphSize = 16;

inline constexpr int kPictureX = 8;
inline constexpr int kPictureY = 8;
inline constexpr int kPictureWidth = 120;
inline constexpr int kPictureHeight = 90;

// Fonts: family and height in pixels.
inline constexpr const char* kWindowFont = "MS Sans Serif";
inline constexpr int kWindowFontPixels = 11;
inline constexpr const char* kHeaderFont = "Tahoma";
inline constexpr int kHeaderFontPixels = 15; // bold

inline constexpr Rgb kTeal{0x00, 0x80, 0x80};
inline constexpr Rgb kNavy{0x00, 0x00, 0x80};
inline constexpr Rgb kRed{0xFF, 0x00, 0x00};
inline constexpr Rgb kGrey{0x80, 0x80, 0x80};  // header band
inline constexpr Rgb kWhite{0xFF, 0xFF, 0xFF}; // header text

enum class Colour { WindowText, Teal, Navy, Red };
Rgb ColourValue(Colour colour); // WindowText has no fixed value: black as a fall-back

enum class Kind {
  Picture,    // 120 x 90, stretched, transparent
  Label,      // fixed size, wraps its words
  SizedLabel, // sized to its text (LabelUpdate)
  CheckBox,
  ProgressBar, // Min 0, Max 100
  ComboBox,    // a drop-down list to choose from, not editable
};

enum class Picture { Handshake, Flasks, IndustrialPlant, GreenTick, RedCross };
enum class Glyph { Cancel, Arrow, Door };

struct Page {
  WizardPage Id;
  const char* Name; // TabSheet...
  TextId Caption;
  const char* PictureName;
  Picture Art;
};

struct Control {
  WizardPage Page;
  Kind Type;
  const char* Name; // nullptr: unnamed in the design
  int X, Y, W, H;   // W and H are 0 for a label sized to its text
  TextId Text;
  Colour TextColour;
  bool Hidden;
};

struct Button {
  WizardButton Id;
  const char* Name;
  int X;
  TextId Caption;
  Glyph Image;
  bool GlyphRight; // the glyph behind the text
};

std::span<const Page> Pages();       // in the page control's order
std::span<const Control> Controls(); // pictures excluded; in creation (and tab) order per page
std::span<const Button> Buttons();   // in the band's and the tab order
const Page& PageOf(WizardPage page);
const Button& ButtonOf(WizardButton button);

} // namespace design
} // namespace plu
