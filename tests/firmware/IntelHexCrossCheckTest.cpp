// The image builder against an independent reader of Intel HEX (srecord's srec_cat).

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "TestSupport.h"
#include "firmware/Containers.h"
#include "firmware/IntelHex.h"

namespace {

// Records of 1 .. 16 bytes, some overlapping, under extended segment and extended linear
// addresses, in upper- or lower-case digits. No record crosses a 64 KiB boundary, where the
// two kinds of extended address would disagree about wrapping.
std::string RandomHex(std::mt19937& rng, uint32_t size) {
  std::string text;
  const bool lower = rng() % 2;
  for (int i = 0; i < 300; ++i) {
    const uint32_t len = 1 + rng() % 16;
    // The highest start is size - len, so a record can end exactly at the image end but not beyond
    // it.
    const uint32_t address = rng() % (size - len + 1);
    const uint32_t upper = address >> 16;
    uint32_t low = address & 0xFFFF;
    // Moves a record that would cross the boundary back so that it ends there: 16 bytes at 0xFFFA
    // start at 0xFFF0 instead.
    if (low + len > 0x10000) low = 0x10000 - len;
    std::vector<uint8_t> data(len);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    // An extended address goes before each data record, since the previous one would otherwise
    // stay in force and place the data in the wrong 64 KiB.
    if (rng() % 2) {
      text += plutest::HexRecord(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)}, lower) + "\r\n";
    } else {
      // A segment address counts in units of 16 bytes: upper 2 becomes 0x2000, which stands for
      // 0x20000.
      const uint32_t segment = upper << 12; // the same base through a segment address
      text +=
          plutest::HexRecord(2, 0, {static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)}, lower) + "\r\n";
    }
    text += plutest::HexRecord(0, static_cast<uint16_t>(low), data, lower) + "\r\n";
    // About one record in four has its first byte written again, so both readers must let the
    // later value win.
    if (rng() % 4 == 0) // overlap the record just written
      text += plutest::HexRecord(0, static_cast<uint16_t>(low), {static_cast<uint8_t>(rng())}, lower) + "\r\n";
  }
  text += plutest::HexRecord(1, 0, {}, lower) + "\r\n";
  return text;
}

} // namespace

TEST(IntelHexCrossCheck, SameImageAsSrecCat) {
  const std::string srecCat = PLU_TEST_SREC_CAT;
  if (srecCat.empty()) GTEST_SKIP() << "srec_cat is not installed";
  plutest::TempDir dir;
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(2024);
  for (uint32_t size : {0x7C00u, 0x30000u}) {
    for (int round = 0; round < 4; ++round) {
      const auto hexPath = (dir / "in.hex").string();
      const auto binPath = (dir / "out.bin").string();
      const std::string hex = RandomHex(rng, size);
      plutest::WriteText(hexPath, hex);
      // -multiple lets srec_cat accept contradictory values for one address, which the overlapping
      // records produce. The fill covers 0 to size, so that gaps read as erased flash and the
      // output has exactly size bytes.
      const std::string command = srecCat + " -multiple " + hexPath + " -Intel -fill 0xFF 0 " + std::to_string(size) +
                                  " -o " + binPath + " -Binary 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      const auto expected = plutest::ReadBytes(binPath);
      // The block is compared over size bytes, so the reference must have that length first.
      ASSERT_EQ(expected.size(), size);

      std::string error;
      const auto fromFile = BuildFirmwareEx(0, 0, size, hexPath, nullptr, error);
      ASSERT_EQ(error, "");
      EXPECT_EQ(std::vector<uint8_t>(fromFile.get(), fromFile.get() + size), expected) << "size " << size;

      // The same text goes in a second time as container lines, because file and container are
      // separate sources of BuildFirmwareEx and must give equal blocks.
      TStringContainer lines;
      for (const auto& l : plutest::CrLfLines(hex)) lines.AddLine(l);
      const auto fromLines = BuildFirmwareEx(0, 0, size, "", &lines, error);
      ASSERT_EQ(error, "");
      EXPECT_EQ(std::vector<uint8_t>(fromLines.get(), fromLines.get() + size), expected);
    }
  }
}

TEST(IntelHexCrossCheck, ShippedFirmwareAsSrecCatReadsIt) {
  const std::string srecCat = PLU_TEST_SREC_CAT;
  if (srecCat.empty()) GTEST_SKIP() << "srec_cat is not installed";
  plutest::TempDir dir;
  const auto binPath = (dir / "fw.bin").string();
  // Without -multiple here, contradictory bytes in the shipped file would make srec_cat fail.
  const std::string command = srecCat + " " + std::string(PLU_TEST_DATA_DIR) +
                              "/Firmware.hex -Intel -fill 0xFF 0 0x7C00 -o " + binPath + " -Binary";
  ASSERT_EQ(std::system(command.c_str()), 0) << command; // also proves the check sums
  TStringContainer fw;
  fw.ReloadRes("Firmware", 261);
  std::string error;
  // The block is larger than the firmware, so the comparison also covers the erased tail, which
  // srec_cat fills with 0xFF.
  const auto block = BuildFirmwareEx(0, 0, 0x7C00, "", &fw, error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(std::vector<uint8_t>(block.get(), block.get() + 0x7C00), plutest::ReadBytes(binPath));
}
