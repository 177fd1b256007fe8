#pragma once
// Whether this build carries the maker's handheld firmware and language tables or only the
// generated stand-ins (resources/README.md), and the rule that stand-ins never reach a real
// handheld. The answer comes from the embedded data itself: a digest of it, computed at run
// time, compared with the digest of the stand-ins.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class TUSB;

namespace plu {

// One named piece of data.
struct NamedData {
  std::string Name;
  std::span<const uint8_t> Bytes;
};

// SHA-256, in lower-case hexadecimal, over each item in the order given: its name, a zero byte,
// its size (32 bits, low byte first) and its bytes.
std::string DataDigest(std::span<const NamedData> Items);

// The data an update can write, in digest order: "Firmware", then the six language tables.
inline constexpr int kUpdateDataCount = 7;
const char* UpdateDataName(int Index);

// The digest of the embedded update data (computed once, from the program's resources).
const std::string& EmbeddedDataDigest();

// The digest of the stand-ins that tools/standins generates.
extern const char* const kStandInDataDigest;

bool CarriesStandInData();

// The sentence the failure page shows when a build with stand-ins meets real hardware.
std::string StandInRefusalText();
// For the console: how to build the program with the maker's data.
std::string StandInBuildHint();

// The refusal when usb reaches real hardware and the program carries stand-ins; else nullopt.
std::optional<std::string> StandInRefusal(const TUSB& usb);

} // namespace plu
