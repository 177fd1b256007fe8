/*
 * Formats a version, rounds progress to a percentage and decides from the two versions and the
 * options what an update writes.
 */
#include "update/VersionRules.h"

#include <cmath>

namespace plu {

std::string FormatSoftwareVersion(uint16_t version) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "V";
  const unsigned high = version >> 8;
  // 0x0105 gives V1.05, while 0x1203 needs the second digit and gives V12.03.
  if (high >= 0x10) text += kDigits[high >> 4];
  text += kDigits[high & 0x0F];
  text += '.';
  text += kDigits[(version >> 4) & 0x0F];
  text += kDigits[version & 0x0F];
  return text;
}

int ProgressPercent(int32_t position, int32_t max) {
  const double exact = static_cast<double>(position) * 100.0 / static_cast<double>(max);
  const double lower = std::floor(exact);
  const double fraction = exact - lower;
  double rounded = lower;
  // Halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(lower, 2.0) != 0.0)) rounded = lower + 1.0;
  return static_cast<int>(rounded);
}

VersionDecision DecideVersion(std::optional<uint16_t> handheld, uint16_t available, const UpdateOptions& options) {
  VersionDecision d;
  d.WritesTable = !options.FirmwareOnly;
  if (!handheld) {
    d.WritesFirmware = true;
    return d;
  }
  if (available < *handheld) return {VersionVerdict::HandheldNewer, false, false};
  // A newer handheld has returned above, so UpdateSameVersion matters only when both versions are
  // equal.
  d.WritesFirmware = available > *handheld || options.UpdateSameVersion;
  if (!d.WritesFirmware && options.FirmwareOnly) return {VersionVerdict::AlreadyCurrent, false, false};
  return d;
}

} // namespace plu
