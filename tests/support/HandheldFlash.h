#pragma once
// What a handheld's flash must hold after an update, worked out independently of the program:
// the image composed from the embedded firmware and language table, and the segments an
// update writes. Shared by the whole-program tests of plutool and of the virtual edition.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plu::test {

inline constexpr std::size_t kFlashSize = 0x8000; // the handheld's flash
inline constexpr std::size_t kSegment = 128;      // one bootloader segment
inline constexpr int kUpdateSegments = 248;       // segments 0 .. 247 take part in an update

// The 32 KiB image an update writes: the firmware built from resource "Firmware" (version 261)
// and/or the language table `table` at 0x6C00, 0xFF elsewhere. A missing resource is a test
// failure.
std::vector<uint8_t> ComposeImage(bool withFirmware, bool withTable, const char* table = "NED_ESP_POR_ENG");

bool SegmentEmpty(const std::vector<uint8_t>& image, int s);
// How many of the update's segments of `image` are not empty (the segments an update sends).
int SegmentCount(const std::vector<uint8_t>& image);

// The handheld writes only the segments the run sends: the non-empty ones of segments
// 0 .. 247 of the image. Everything else keeps what the handheld held before.
std::vector<uint8_t> FlashAfter(std::vector<uint8_t> before, const std::vector<uint8_t>& image);

// The flash of a fresh virtual handheld in bootloader or application state with `version`.
std::vector<uint8_t> FlashAtStart(bool bootloader, uint16_t version);

} // namespace plu::test
