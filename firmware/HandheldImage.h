#pragma once
// The 32 KiB picture of the handheld's flash that an update run composes, the empty-segment
// test and the write plan (which segments to send, in which order).

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

namespace plu {
inline constexpr uint32_t kHandheldImageSize = 0x8000;
inline constexpr uint32_t kSegmentSize = 128;
inline constexpr int32_t kUpdateSegments = 248;          // segments 0 .. 247 (0x0000 .. 0x7BFF)
inline constexpr uint32_t kFirmwareAreaSize = 0x7C00;    // the image builder's block
inline constexpr uint32_t kResourceTableOffset = 0x6C00; // language table, segment 216 on
inline constexpr uint32_t kResourceTableSize = 0x1000;   // 4096 bytes, segments 216 .. 247
inline constexpr int32_t kResetVectorSegment = 0;
inline constexpr int32_t kResourceTableSegment = 216;
inline constexpr uint16_t kAvailableFirmwareVersion = 0x0105;
} // namespace plu

// Byte i is the handheld flash byte at address i; 0xFF is erased.
using THandheldImage = std::array<uint8_t, plu::kHandheldImageSize>;

// True when all 128 bytes of the segment are 0xFF. Segment must be 0 .. 255.
bool SegmentEmpty(const THandheldImage& Image, int32_t Segment);

namespace plu {

// Draws a place uniformly from 0 .. n-1 (n >= 1).
using DrawBelow = std::function<uint32_t(uint32_t n)>;

// The write plan over segments 0 .. 247: every non-empty segment once; all but 0 and 216 in a
// random order (each inserted at a uniformly drawn place before the current last entry), then
// 216, then 0. SegmentsToWrite receives the number of non-empty segments. Terminated is asked
// before each segment; when it says True the scan stops early.
std::deque<uint8_t> BuildWritePlan(const THandheldImage& Image, int32_t& SegmentsToWrite,
                                   const std::function<bool()>& Terminated);
// The same with the random draw given (tests); the other form draws from plu::Random().
std::deque<uint8_t> BuildWritePlan(const THandheldImage& Image, int32_t& SegmentsToWrite,
                                   const std::function<bool()>& Terminated, const DrawBelow& draw);

// Composition as a run does it.
void ClearHandheldImage(THandheldImage& Image);                       // all 0xFF
void PlaceFirmwareBlock(THandheldImage& Image, const uint8_t* Block); // 0x7C00 bytes at 0
// Table bytes from 0x6C00 on; never past the end of the image.
void PlaceLanguageTable(THandheldImage& Image, const uint8_t* Table, uint32_t TableSize);

// The image an update run builds from the data the program carries (the "Firmware" resource
// through the image builder and the language table of that name), for the given choice of
// parts. This is what the handheld's flash holds in segments 0 .. 247 after a good run.
THandheldImage ShippedHandheldImage(bool WithFirmware, bool WithTable, const char* Table = "NED_ESP_POR_ENG");

} // namespace plu
