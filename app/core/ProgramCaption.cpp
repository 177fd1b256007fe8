/*
 * Formats a version as hexadecimal digits and puts it behind the caption's prefix. Major 1 and
 * minor 0x2A give "1.2A"; the high four bits of major are not shown.
 */
#include "app/core/ProgramCaption.h"

#include "app/core/WizardTexts.h"

namespace plu {

char HexDigit(uint8_t value) {
  const uint8_t v = value & 0x0F;
  return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10));
}

std::string VersionText(uint8_t major, uint8_t minor) {
  std::string text;
  text += HexDigit(major);
  text += '.';
  text += HexDigit(static_cast<uint8_t>(minor >> 4));
  text += HexDigit(minor);
  return text;
}

std::string WindowCaption(uint8_t major, uint8_t minor) {
  return WizardText(TextId::CaptionPrefix) + VersionText(major, minor);
}

} // namespace plu
