#pragma once
// A small parser of HID report descriptors: the longest input, output and feature
// report, in bytes with the report ID byte counted, as the host's HID library gives them.
#include <cstdint>
#include <span>

namespace plu {

struct ReportLengths {
  uint16_t input = 0; // 0 when the device has no input report
  uint16_t output = 0;
  uint16_t feature = 0;
  bool usesReportIds = false;
};

// False when the descriptor is malformed (an item runs past the end, a pop without push,
// sizes beyond what a report can hold).
bool ParseReportDescriptor(std::span<const uint8_t> descriptor, ReportLengths& lengths);

} // namespace plu
