/*
 * Composes the flash picture and works out which segments to send in which order.
 * ShippedHandheldImage starts from an erased image and lays the chosen parts over it.
 * BuildWritePlan scans an image through SegmentEmpty and shuffles the segments it finds, holding
 * two back for the end.
 */
#include "firmware/HandheldImage.h"

#include <algorithm>
#include <stdexcept>

#include "firmware/Containers.h"
#include "firmware/IntelHex.h"
#include "firmware/Random.h"

bool SegmentEmpty(const THandheldImage& Image, int32_t Segment) {
  if (Segment < 0 || Segment >= static_cast<int32_t>(plu::kHandheldImageSize / plu::kSegmentSize))
    throw std::out_of_range("segment outside the handheld image");
  // Segment 216, for example, starts at 216 × 128 = 27648 = 0x6C00.
  const auto first = Image.begin() + static_cast<ptrdiff_t>(Segment) * plu::kSegmentSize;
  return std::all_of(first, first + plu::kSegmentSize, [](uint8_t b) { return b == 0xFF; });
}

namespace plu {

std::deque<uint8_t> BuildWritePlan(const THandheldImage& Image, int32_t& SegmentsToWrite,
                                   const std::function<bool()>& Terminated, const DrawBelow& draw) {
  SegmentsToWrite = 0;
  std::deque<uint8_t> plan;
  bool resetVectors = false;
  bool resourceTable = false;
  for (int32_t s = 0; s < kUpdateSegments; ++s) {
    // A stop gives a shortened plan, not an empty one: segments found so far stay in it, and the
    // two held back are still appended if already seen.
    if (Terminated && Terminated()) break;
    if (SegmentEmpty(Image, s)) continue;
    ++SegmentsToWrite;
    if (s == kResourceTableSegment) {
      resourceTable = true;
    } else if (s == kResetVectorSegment) {
      resetVectors = true;
    } else {
      // A new entry goes before the current last one at most, never behind it.
      const uint32_t n = static_cast<uint32_t>(plan.size());
      // draw is not called for an empty plan, as it needs n >= 1. Example: with the plan 2, 1 and
      // a draw of 1, segment 3 goes to index 1, giving 2, 3, 1; the first segment inserted stays
      // last.
      const uint32_t p = n == 0 ? 0 : std::min(draw(n), n - 1);
      plan.insert(plan.begin() + p, static_cast<uint8_t>(s));
    }
  }
  if (resourceTable) plan.push_back(static_cast<uint8_t>(kResourceTableSegment));
  if (resetVectors) plan.push_back(static_cast<uint8_t>(kResetVectorSegment));
  return plan;
}

std::deque<uint8_t> BuildWritePlan(const THandheldImage& Image, int32_t& SegmentsToWrite,
                                   const std::function<bool()>& Terminated) {
  return BuildWritePlan(Image, SegmentsToWrite, Terminated, [](uint32_t n) { return Random().Below(n); });
}

void ClearHandheldImage(THandheldImage& Image) { Image.fill(0xFF); }

void PlaceFirmwareBlock(THandheldImage& Image, const uint8_t* Block) {
  std::copy(Block, Block + kFirmwareAreaSize, Image.begin());
}

void PlaceLanguageTable(THandheldImage& Image, const uint8_t* Table, uint32_t TableSize) {
  // The room is 0x8000 - 0x6C00 = 5120 bytes; a longer table is cut without an error.
  const uint32_t count = std::min(TableSize, kHandheldImageSize - kResourceTableOffset);
  std::copy(Table, Table + count, Image.begin() + kResourceTableOffset);
}

THandheldImage ShippedHandheldImage(bool WithFirmware, bool WithTable, const char* Table) {
  THandheldImage image;
  ClearHandheldImage(image);
  if (WithFirmware) {
    TStringContainer firmware;
    firmware.ReloadRes("Firmware", kAvailableFirmwareVersion);
    std::string error;
    // The empty file name makes the builder read the container; start and offset 0 make the block
    // index equal the flash address.
    const auto block = BuildFirmwareEx(0, 0, kFirmwareAreaSize, "", &firmware, error);
    if (!block) throw std::runtime_error("Firmware: " + error);
    PlaceFirmwareBlock(image, block.get());
  }
  if (WithTable) {
    TBinaryContainer table;
    table.ReloadRes(Table, kAvailableFirmwareVersion);
    // Has to follow the firmware block, which fills 0x0000 to 0x7BFF and would overwrite the
    // table.
    PlaceLanguageTable(image, table.Data(), table.DataSize());
  }
  return image;
}

} // namespace plu
