// The data the program carries: shapes of the firmware HEX text, the older firmware held by the
// stored design and the language tables, and their embedded copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "TestSupport.h"
#include "firmware/Resources.h"

namespace {

const std::string kDataDir = PLU_TEST_DATA_DIR;

// stoi throws if there is no digit at all but stops quietly at a bad second one, so "1G" would
// read as 1. Parse therefore checks the characters separately.
int Hex(const std::string& s, size_t at, size_t n) { return std::stoi(s.substr(at, n), nullptr, 16); }

struct Record {
  int count, address, type;
  std::vector<uint8_t> data;
};

// Parses a well-formed line and checks its check sum.
Record Parse(const std::string& line) {
  // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(line[0], ':') << line;
  Record r{Hex(line, 1, 2), Hex(line, 3, 4), Hex(line, 7, 2), {}};
  // Eleven characters are fixed: the colon, two for the count, four for the address, two for the
  // type and two for the check sum. Each data byte adds two more.
  EXPECT_EQ(line.size(), 11u + 2u * r.count) << line;
  int sum = r.count + (r.address >> 8) + (r.address & 0xFF) + r.type;
  for (int i = 0; i < r.count; ++i) {
    r.data.push_back(static_cast<uint8_t>(Hex(line, 9 + 2 * i, 2)));
    sum += r.data.back();
  }
  // All bytes including the check sum must add up to a multiple of 256, as in :00000001FF, where
  // 0x01 + 0xFF = 0x100.
  EXPECT_EQ((sum + Hex(line, 9 + 2 * r.count, 2)) & 0xFF, 0) << line;
  EXPECT_EQ(line.find_first_not_of(":0123456789ABCDEF"), std::string::npos) << line;
  return r;
}

// Checks that the records cover 0 .. end-1 in order without gaps; returns the image.
std::vector<uint8_t> Contiguous(const std::vector<std::string>& lines, std::vector<int>& sizes) {
  std::vector<uint8_t> image;
  // The last line is left out because it must be the end record, which is compared as text below.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const Record r = Parse(lines[i]);
    EXPECT_EQ(r.type, 0);
    // The bytes gathered so far give the next address, so a gap, an overlap or a swapped record
    // fails here.
    EXPECT_EQ(static_cast<size_t>(r.address), image.size());
    image.insert(image.end(), r.data.begin(), r.data.end());
    sizes.push_back(r.count);
  }
  EXPECT_EQ(lines.back(), ":00000001FF");
  return image;
}

} // namespace

TEST(ShippedData, FirmwareHexHasItsShape) {
  const std::string text = plutest::ReadText(kDataDir + "/Firmware.hex");
  const auto lines = plutest::CrLfLines(text);
  // 1664 data records and the end record. 1663 records of 16 bytes and a last one of 4 make 26612
  // bytes, which is 0x67F4.
  ASSERT_EQ(lines.size(), 1665u);
  // Equal counts of CR and LF, matching the number of lines, rule out stray line ends.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1665);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 1665);
  std::vector<int> sizes;
  const auto image = Contiguous(lines, sizes);
  ASSERT_EQ(image.size(), 0x67F4u);
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 16), 1663);
  EXPECT_EQ(sizes.back(), 4);
  // Each of the 208 segments holds something other than 0xFF, so a write plan leaves none of them
  // out. The last one is only partly covered, with 116 bytes from 26496 on.
  for (size_t s = 0; s <= 207; ++s) {
    const auto first = image.begin() + static_cast<ptrdiff_t>(s * 128);
    const auto last = std::min(first + 128, image.end());
    EXPECT_FALSE(std::all_of(first, last, [](uint8_t b) { return b == 0xFF; })) << "segment " << s;
  }
  EXPECT_EQ(image[0x0100], 0x01);
  EXPECT_EQ(image[0x0101], 0x05);
}

TEST(ShippedData, OlderFirmwareHasItsShape) {
  const auto lines = plutest::CrLfLines(plutest::ReadText(PLU_TEST_OLD_FIRMWARE));
  ASSERT_EQ(lines.size(), 1730u);
  std::map<size_t, int> lengths;
  for (const auto& l : lines) ++lengths[l.size()];
  // 43 characters are a record of 16 bytes, 27 one of 8 and 11 the end record. Together they hold
  // 1727 * 16 + 2 * 8 = 27648 bytes, so this image ends at 0x6C00.
  EXPECT_EQ(lengths, (std::map<size_t, int>{{11, 1}, {27, 2}, {43, 1727}}));
  std::vector<int> sizes;
  const auto image = Contiguous(lines, sizes);
  EXPECT_EQ(image[0x0100], 0x01);
  EXPECT_EQ(image[0x0101], 0x02);
}

TEST(ShippedData, LanguageTablesHaveTheirShape) {
  for (const char* name : plu::kLanguageTableNames) {
    const auto table = plutest::ReadBytes(kDataDir + "/" + name + ".bin");
    ASSERT_EQ(table.size(), 4096u) << name;
    EXPECT_EQ(std::string(table.begin(), table.begin() + 4), "LPLR") << name;
    // The count is stored low byte first right after the four letters, and the offsets of the
    // texts follow from byte 6 in the same byte order.
    const int count = table[4] | table[5] << 8;
    EXPECT_GT(count, 0) << name;
    for (int i = 0; i < count; ++i) {
      const size_t offset = table[6 + 2 * i] | table[7 + 2 * i] << 8;
      ASSERT_LT(offset, 4096u) << name;
      // A text cannot start inside the offset list: with three texts the list ends at 12, so 12 is
      // the lowest valid offset.
      EXPECT_GE(offset, 6u + 2u * count) << name;
      // Each text needs a zero byte before the table ends, or a reader would run past it.
      EXPECT_NE(std::find(table.begin() + offset, table.end(), 0), table.end()) << name << " text " << i;
    }
  }
}

TEST(ShippedData, WrittenTableHasExactlyFiveEmptySegments) {
  const auto table = plutest::ReadBytes(kDataDir + "/NED_ESP_POR_ENG.bin");
  ASSERT_EQ(table.size(), 4096u);
  std::set<int> empty;
  for (int s = 0; s < 32; ++s)
    if (std::all_of(table.begin() + s * 128, table.begin() + s * 128 + 128, [](uint8_t b) { return b == 0xFF; }))
      empty.insert(s);
  // Placed at segment 216, these become 222, 223, 239, 246 and 247, the segments a write plan for
  // this table skips. The other 27 are written.
  EXPECT_EQ(empty, (std::set<int>{6, 7, 23, 30, 31}));
}

TEST(ShippedData, EmbeddedResourcesAreTheFiles) {
  // The main form's resource is not compared with a file; only its name is checked further down.
  std::vector<std::pair<std::string, std::string>> files = {{"Firmware", "Firmware.hex"}};
  for (const char* name : plu::kLanguageTableNames) files.emplace_back(name, std::string(name) + ".bin");
  for (const auto& [name, file] : files) {
    const auto embedded = plu::FindResource(name);
    EXPECT_EQ(std::vector<uint8_t>(embedded.begin(), embedded.end()), plutest::ReadBytes(kDataDir + "/" + file))
        << name;
  }
  auto names = plu::ResourceNames();
  // Sorting keeps the test independent of the order in which the names are returned.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CES_MAG_POL_SLO", "DAE_SKA_SVE_ENG", "DEU_ENG_FRA_IT", "ENG_ITA_POL_RUS",
                                             "FIRMWARE", "NED_ENG_DEU_FRA", "NED_ESP_POR_ENG", "TMAINFORM"}));
}

TEST(ShippedData, ResourcesAreFoundWithoutRegardToCase) {
  EXPECT_TRUE(plu::HasResource("tmainform"));
  EXPECT_TRUE(plu::HasResource("Ned_Esp_Por_Eng"));
  // The extension belongs to the file, not to the resource name, so the lookup must not accept it.
  EXPECT_FALSE(plu::HasResource("Firmware.hex"));
  EXPECT_FALSE(plu::HasResource(""));
  try {
    plu::FindResource("FIRMWARE_");
    FAIL() << "no exception";
  } catch (const plu::EResNotFound& e) {
    // The exception keeps the name as it was asked for, so that the message can tell which
    // resource is absent.
    EXPECT_EQ(e.ResName(), "FIRMWARE_");
    EXPECT_STREQ(e.what(), "Die Ressource FIRMWARE_ wurde nicht gefunden!");
  }
}
