#pragma once
// The window's caption and the version as the caption shows it.
#include <cstdint>
#include <string>

#include "ProgramVersion.h"

namespace plu {

// The caption: "pocketLOK Aktualisierungsprogramm V" + major + "." + the two digits of minor,
// each a hexadecimal digit of the low four bits.
std::string WindowCaption(uint8_t major, uint8_t minor);
// The version alone, as the caption shows it ("1.05").
std::string VersionText(uint8_t major, uint8_t minor);
char HexDigit(uint8_t value);

} // namespace plu
