#pragma once
// Whether the data an update writes is the maker's or the generated stand-ins
// (resources/README.md), and the rule that stand-ins never reach a real handheld.
//
// The decision follows what goes to the handheld, item by item: the firmware image as the run
// builds it from the HEX lines (whatever the text's line endings or record lengths), and the
// language table. An item is a stand-in when its bytes hold the marker the generator puts into
// every stand-in, or when its digest is that of a stand-in. A run refuses when any item it may
// write is a stand-in: the firmware always counts (a handheld found in its bootloader gets the
// firmware whatever the versions say), the table unless only the firmware is written.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TBinaryContainer;
class TStringContainer;
class TUSB;

namespace plu {

// In the written bytes of every stand-in (tools/standins/generate_standins.cpp).
inline constexpr std::string_view kStandInMarker = "PL_Update stand-in data: never for a real pocketLOK";

// SHA-256 of the bytes, lower-case hexadecimal.
std::string ContentDigest(std::span<const uint8_t> Bytes);

// The digests of what the stand-ins write: the firmware images (V1.05 and V1.02) as built from
// their HEX text, and the six language tables.
extern const std::array<const char*, 2> kStandInFirmwareDigests;
extern const std::array<const char*, 6> kStandInTableDigests;

bool IsStandInFirmwareImage(std::span<const uint8_t> Image);
bool IsStandInLanguageTable(std::span<const uint8_t> Table);

// The firmware image as the run builds it from Firmware's lines; empty when it cannot be built.
std::vector<uint8_t> BuildFirmwareImage(const TStringContainer& Firmware);

// True when an item a run with these containers may write is a stand-in.
bool WritesStandIn(const TStringContainer& Firmware, const TBinaryContainer& Table, bool FirmwareOnly);

// The embedded items ("Firmware" and the six tables) that are stand-ins; computed once.
const std::vector<std::string>& EmbeddedStandIns();
// True when the program carries any stand-in.
bool CarriesStandInData();

// The sentence the failure page shows when a build with stand-ins meets real hardware.
std::string StandInRefusalText();
// For the console: how to build the program with the maker's data.
std::string StandInBuildHint();
// One line for the first page and --version of a build that carries stand-ins; empty otherwise.
std::string StandInNotice();
// False for a failure that a new attempt cannot cure (the stand-in refusal).
bool RestartCanHelp(const std::string& FailureText);
// The failure page's lines above and below such a failure, in place of those that recommend
// starting again.
std::string StandInFailAdvice();
std::string StandInFailInfo();

// The refusal when usb reaches real hardware and a run with the embedded firmware, the embedded
// language table of that name and these options would write a stand-in; else nullopt.
std::optional<std::string> StandInRefusal(const TUSB& usb, bool FirmwareOnly,
                                          std::string_view Table = "NED_ESP_POR_ENG");

} // namespace plu
