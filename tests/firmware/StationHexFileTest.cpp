// The HEX file check of station-flash on its own: what a file says where, and the refusals
// that need a sector table the virtual station does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/StationHexFile.h"

namespace plu {
namespace {

// The virtual station's layout, with sector 2 made read-only and a gap before sector 3.
const std::vector<SectorSpan> kSectors = {{1, 0x1000, 0x1000, true, false},
                                          {2, 0x2000, 0x1000, false, false},
                                          {3, 0x4000, 0x4000, true, false},
                                          {0, 0x8000, 0x400, false, true}};

TEST(StationHexFile, AddressesFollowTheExtendedRecordsAndAnyLineEnding) {
  // Segment 0x0100 (0x1000), then linear 0x0000 again; CR LF and LF mixed; blank lines after
  // the end-of-file record.
  const std::string text =
      ":020000020100FB\r\n"
      ":020010001122BB\r\n"
      ":020000040000FA\n"
      ":02400000556603\n"
      ":00000001FF\r\n"
      "\r\n";
  StationHexFile file;
  std::string error;
  ASSERT_TRUE(ParseStationHex(text, file, error)) << error;
  ASSERT_EQ(file.data.size(), 2u);
  EXPECT_EQ(file.data[0].address, 0x1010u);
  EXPECT_EQ(file.data[0].line, 2);
  EXPECT_EQ(file.data[1].address, 0x4000u);
  EXPECT_EQ(file.lowest, 0x1010u);
  EXPECT_EQ(file.highest, 0x4001u);
  EXPECT_EQ(file.lines, 5);

  ASSERT_TRUE(CheckAgainstSectors(file, kSectors, 0x1000, 0x7400, error)) << error;
  const auto image = BuildStationImage(file, 0x1000, 0x7400);
  std::vector<uint8_t> expected(0x7400, 0xFF);
  expected[0x10] = 0x11;
  expected[0x11] = 0x22;
  expected[0x3000] = 0x55;
  expected[0x3001] = 0x66;
  EXPECT_EQ(image, expected);
}

TEST(StationHexFile, SectorRefusalsNameTheLineAndTheFirstAddressOutside) {
  struct Case {
    const char* name;
    std::string record; // line 1; line 2 is the end-of-file record
    std::string error;
  };
  const Case cases[] = {
      {"ReadOnlySector", ":0220FE00AABB7B",
       "line 1: data at 0x000020FE lies in sector 2, which the station does not "
       "let be written"},
      {"RunsIntoReadOnly", ":041FFE0001020304D5",
       "line 1: data at 0x00002000 lies in sector 2, which the station "
       "does not let be written"},
      {"Gap", ":01300000428D", "line 1: data at 0x00003000 lies in none of the station's sectors"},
      {"ReadOnlyEEPROM", ":01800000423D",
       "line 1: data at 0x00008000 lies in the EEPROM, which the station does not "
       "let be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StationHexFile file;
    std::string error;
    ASSERT_TRUE(ParseStationHex(c.record + "\n:00000001FF\n", file, error)) << error;
    EXPECT_FALSE(CheckAgainstSectors(file, kSectors, 0x1000, 0x7400, error));
    EXPECT_EQ(error, c.error);
  }
}

} // namespace
} // namespace plu
