#pragma once
// The version rules of a handheld update: what a run writes, given the handheld's software
// version, the version the program carries and the user's two options; and how versions and
// progress read for the user. Pure functions, no device.
#include <cstdint>
#include <optional>
#include <string>

#include "update/LanguageSets.h"

namespace plu {

// A software version word as the user reads it: "V" + high byte + "." + the two digits of the
// low byte, hexadecimal, upper case, no leading zeros (0x0105 -> "V1.05", 0x1A3F -> "V1A.3F").
std::string FormatSoftwareVersion(uint16_t version);

// Position * 100 / max rounded to the nearest whole number, halves to the even one; max > 0.
int ProgressPercent(int32_t position, int32_t max);

// The options of the introduction page: "Gleiche Version ebenfalls aktualisieren", "Nur
// Firmware aktualisieren", and the display-language table written at 0x6C00
// (update/LanguageSets.h; the version rules do not depend on it).
struct UpdateOptions {
  bool UpdateSameVersion = false;
  bool FirmwareOnly = false;
  std::string LanguageSet = kDefaultLanguageSet;
};

enum class VersionVerdict {
  Update,         // go on: reset the handheld into its bootloader and write
  HandheldNewer,  // the handheld runs a newer version than the program carries
  AlreadyCurrent, // equal versions, firmware only wanted, same version not wanted
};

struct VersionDecision {
  VersionVerdict Verdict = VersionVerdict::Update;
  bool WritesFirmware = false; // segment 0 initialised, firmware placed
  bool WritesTable = false;    // segment 216 initialised, language table placed
  friend bool operator==(const VersionDecision&, const VersionDecision&) = default;
};

// handheld: the version the handheld reported, or nullopt when it answered only the boot-mode
// request (it sits in its bootloader, perhaps after a broken run: the firmware is always written).
VersionDecision DecideVersion(std::optional<uint16_t> handheld, uint16_t available, const UpdateOptions& options);

} // namespace plu
