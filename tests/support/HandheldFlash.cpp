/*
 * Works out expected flash contents by copying whole 128-byte segments over what was there before.
 * ComposeImage lays out the image, and SegmentCount and FlashAfter both leave the choice of
 * segments to SegmentEmpty, so the number sent and the bytes changed agree.
 */
#include "tests/support/HandheldFlash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "firmware/Containers.h"
#include "firmware/IntelHex.h"
#include "firmware/Resources.h"
#include "sim/VirtualHandheld.h"

namespace plu::test {

std::vector<uint8_t> ComposeImage(bool withFirmware, bool withTable, const char* table) {
  std::vector<uint8_t> image(kFlashSize, 0xFF);
  if (withFirmware) {
    TStringContainer firmware;
    EXPECT_TRUE(firmware.ReloadRes("Firmware", 261));
    std::string error;
    auto block = BuildFirmwareEx(0, 0, 0x7C00, "", &firmware, error);
    // EXPECT_TRUE goes on after a failure, hence the separate null check before the copy.
    EXPECT_TRUE(block) << error;
    if (block) std::copy_n(block.get(), 0x7C00, image.begin());
  }
  // 0x6C00 + 4096 = 0x7C00, so the table replaces the last 4 KiB of the firmware block and must be
  // copied after it.
  if (withTable) {
    auto bytes = plu::FindResource(table);
    EXPECT_EQ(bytes.size(), 4096u);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 4096), image.begin() + 0x6C00);
  }
  return image;
}

bool SegmentEmpty(const std::vector<uint8_t>& image, int s) {
  return std::all_of(image.begin() + s * kSegment, image.begin() + (s + 1) * kSegment,
                     [](uint8_t b) { return b == 0xFF; });
}

int SegmentCount(const std::vector<uint8_t>& image) {
  int n = 0;
  for (int s = 0; s < kUpdateSegments; ++s) n += !SegmentEmpty(image, s);
  return n;
}

// Both vectors need at least 248 * 128 = 0x7C00 bytes. A segment that is all 0xFF in `image` does
// not erase the old bytes.
std::vector<uint8_t> FlashAfter(std::vector<uint8_t> before, const std::vector<uint8_t>& image) {
  for (int s = 0; s < kUpdateSegments; ++s)
    if (!SegmentEmpty(image, s)) std::copy_n(image.begin() + s * kSegment, kSegment, before.begin() + s * kSegment);
  return before;
}

std::vector<uint8_t> FlashAtStart(bool bootloader, uint16_t version) {
  using State = plu::sim::VirtualHandheld::State;
  return plu::sim::VirtualHandheld(bootloader ? State::Bootloader : State::Application, version).Flash();
}

} // namespace plu::test
