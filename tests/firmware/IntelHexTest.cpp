/*
 * Feeds Intel HEX records to BuildFirmwareEx and compares the resulting block, or the error text,
 * with what is expected. Most of the work is a table of cases run by one parameterized test, which
 * puts the lines in a container and builds from there; separate tests cover reading from a file
 * and missing sources. A successful build returns a block preset to 0xFF with the record data laid
 * over it and an empty error, while a failed one returns null and a message.
 */
#include "firmware/IntelHex.h"

#include <gtest/gtest.h>

#include <cctype>

#include "TestSupport.h"
#include "firmware/Containers.h"

namespace {

using plutest::HexRecord;

// Counts upwards from first, so a misplaced or shifted byte differs from its neighbours:
// Bytes(0x40, 32) runs from 0x40 to 0x5F.
std::vector<uint8_t> Bytes(uint8_t first, size_t count) {
  std::vector<uint8_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// Lines go in exactly as given, including malformed ones, since judging them is left to
// BuildFirmwareEx. The secure flag is set before the first line is added.
std::unique_ptr<TStringContainer> Lines(const std::vector<std::string>& lines, bool secure = true) {
  auto c = std::make_unique<TStringContainer>();
  c->SetSecure(secure);
  for (const auto& l : lines) c->AddLine(l);
  return c;
}

// The position counts from the start of the block, not from address 0: with start 0x10000, a byte
// for address 0x10010 is expected at 0x10.
struct Placed {
  uint32_t at;
  std::vector<uint8_t> bytes;
};

// Every byte of the block is 0xFF except the given runs.
void ExpectBlock(const uint8_t* block, uint32_t size, const std::vector<Placed>& runs) {
  std::vector<uint8_t> expected(size, 0xFF);
  for (const auto& r : runs) std::copy(r.bytes.begin(), r.bytes.end(), expected.begin() + r.at);
  // ASSERT leaves only this helper, but that is enough to keep a null block from being read below.
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(block, block + size), expected);
}

} // namespace

// One row of the table. An empty error means that the build must succeed and placed is compared;
// otherwise placed is ignored and the block must be null.
struct HexCase {
  const char* what;
  uint32_t start, offset, size;
  std::vector<std::string> lines;
  std::vector<Placed> placed; // when Error is empty
  std::string error;
};

// GoogleTest finds this overload through the type's namespace and prints the short name in reports
// instead of dumping the bytes of the struct.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.what; }

class IntelHexCases : public ::testing::TestWithParam<HexCase> {};

TEST_P(IntelHexCases, BuildsTheBlockOrFails) {
  const HexCase& tc = GetParam();
  // The container's secure setting must make no difference to the block or the error, so each case
  // runs with both.
  for (bool secure : {true, false}) {
    const auto c = Lines(tc.lines, secure);
    // The old text has to be gone afterwards, which proves that a successful build clears the
    // error and does not merely leave it alone.
    std::string error = "left from before";
    const auto block = BuildFirmwareEx(tc.start, tc.offset, tc.size, "", c.get(), error);
    EXPECT_EQ(error, tc.error);
    if (tc.error.empty())
      ExpectBlock(block.get(), tc.size, tc.placed);
    else
      EXPECT_EQ(block, nullptr);
  }
}

// The address before this text is the record address minus the start, in 32 bits and without the
// offset: 0x0800 with start 0x1000 gives 0xFFFFF800, and the case with offset 0x10 still reports
// 0x0000000F.
const std::string kOutside = "liegt ausserhalb des Flashbereichs";

// A record must fit as a whole after start and offset are applied. At size 0x7C00, 16 bytes at
// 0x7BF0 end exactly at the limit, and 0x7BF1 is refused; with offset 0x10 and size 0x20, two
// bytes at 0x0F would end at 0x21. In the case where reading stops, the malformed last line would
// give the other message if it were still read. Check sums are not compared, and an end record
// does not end the reading.
INSTANTIATE_TEST_SUITE_P(
    Records, IntelHexCases,
    ::testing::Values(
        HexCase{"sixteen bytes at 0",
                0,
                0,
                0x7C00,
                {":10000000000102030405060708090A0B0C0D0E0F78"},
                {{0, Bytes(0, 16)}},
                ""},
        HexCase{"last 16 bytes of the area",
                0,
                0,
                0x7C00,
                {HexRecord(0, 0x7BF0, Bytes(1, 16))},
                {{0x7BF0, Bytes(1, 16)}},
                ""},
        HexCase{"one byte past the area",
                0,
                0,
                0x7C00,
                {HexRecord(0, 0x7BF1, Bytes(1, 16))},
                {},
                "Die Adresse 0x00007BF1 " + kOutside},
        HexCase{"below the start address",
                0x1000,
                0,
                0x1000,
                {HexRecord(0, 0x0800, Bytes(1, 4))},
                {},
                "Die Adresse 0xFFFFF800 " + kOutside},
        HexCase{"reading stops at the refused record",
                0,
                0,
                0x10,
                {HexRecord(0, 0x0000, {1}), HexRecord(0, 0x0020, {2}), ":1"},
                {},
                "Die Adresse 0x00000020 " + kOutside},
        HexCase{"wrong check sum is placed", 0, 0, 0x10, {":0200040011220"}, {{4, {0x11, 0x22}}}, ""},
        HexCase{"no check sum at all", 0, 0, 0x10, {":020004001122"}, {{4, {0x11, 0x22}}}, ""},
        HexCase{"end of file in the middle",
                0,
                0,
                0x10,
                {HexRecord(0, 0, {1}), ":00000001FF", HexRecord(0, 1, {2})},
                {{0, {1, 2}}},
                ""},
        HexCase{"extended linear address",
                0x10000,
                0,
                0x100,
                {HexRecord(4, 0, {0x00, 0x01}), HexRecord(0, 0x0010, {0xAB})},
                {{0x10, {0xAB}}},
                ""},
        HexCase{"extended segment address",
                0x10000,
                0,
                0x100,
                {HexRecord(2, 0, {0x10, 0x00}), HexRecord(0, 0x0020, {0xCD})},
                {{0x20, {0xCD}}},
                ""},
        HexCase{"types 03 and 05 change nothing",
                0,
                0,
                0x20,
                {HexRecord(3, 0, {0, 0, 0x10, 0}), HexRecord(5, 0, {0, 0, 0x10, 0}), HexRecord(0, 2, {7})},
                {{2, {7}}},
                ""},
        HexCase{"later record overwrites",
                0,
                0,
                0x10,
                {HexRecord(0, 0, {1, 2, 3, 4}), HexRecord(0, 1, {9})},
                {{0, {1, 9, 3, 4}}},
                ""},
        HexCase{
            "lower-case digits", 0, 0, 0x10, {HexRecord(0, 0x000A, {0xAB, 0xCD}, true)}, {{0x0A, {0xAB, 0xCD}}}, ""},
        HexCase{"lines without a colon are skipped",
                0,
                0,
                0x10,
                {"", " :0100000001FE", "garbage", "\t:01", HexRecord(0, 3, {5})},
                {{3, {5}}},
                ""},
        HexCase{"no records: all erased", 0, 0, 0x40, {}, {}, ""},
        HexCase{"a lone digit", 0, 0, 0x10, {":1"}, {}, "Allgemeine Zugriffsverletzung"},
        HexCase{"colon alone", 0, 0, 0x10, {":"}, {}, "Allgemeine Zugriffsverletzung"},
        HexCase{"not hexadecimal", 0, 0, 0x10, {":0100000G01"}, {}, "Allgemeine Zugriffsverletzung"},
        HexCase{"data shorter than its count", 0, 0, 0x10, {":0200000011"}, {}, "Allgemeine Zugriffsverletzung"},
        HexCase{"half a data byte is read as one digit", 0, 0, 0x10, {":01000000A"}, {{0, {0x0A}}}, ""},
        HexCase{"thirty-two bytes in one record",
                0,
                0,
                0x40,
                {HexRecord(0, 0x10, Bytes(0x40, 32))},
                {{0x10, Bytes(0x40, 32)}},
                ""},
        HexCase{"255 bytes ending past the block",
                0,
                0,
                0x100,
                {HexRecord(0, 0x02, Bytes(0, 255))},
                {},
                "Die Adresse 0x00000002 " + kOutside},
        HexCase{"offset moves the bytes", 0, 8, 0x20, {HexRecord(0, 0x04, {1, 2})}, {{0x0C, {1, 2}}}, ""},
        HexCase{"offset would push past the block",
                0,
                0x10,
                0x20,
                {HexRecord(0, 0x0F, Bytes(1, 2))},
                {},
                "Die Adresse 0x0000000F " + kOutside},
        HexCase{"32-bit address wraps around",
                0,
                0,
                0x20,
                {HexRecord(4, 0, {0xFF, 0xFF}), HexRecord(0, 0xFFFF, {1}), HexRecord(0, 0, {2})},
                {},
                "Die Adresse 0xFFFFFFFF " + kOutside}),
    [](const ::testing::TestParamInfo<HexCase>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "32-bit address
      // wraps around" becomes 32_bit_address_wraps_around. Two descriptions that differ only in
      // punctuation would collide.
      std::string name;
      // The cast is needed because isalnum is undefined for negative char values.
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(IntelHex, FileIsReadAndWinsOverTheContainer) {
  plutest::TempDir dir;
  const auto path = (dir / "fw.hex").string();
  // The line ends are mixed on purpose: both CR LF and a bare LF must be accepted.
  plutest::WriteText(path, HexRecord(0, 0, {0x11, 0x22}) + "\r\n" + HexRecord(0, 4, {0x33}) + "\n" + ":00000001FF\r\n");
  const auto c = Lines({HexRecord(0, 8, {0x99})});
  std::string error;
  const auto block = BuildFirmwareEx(0, 0, 0x10, path, c.get(), error);
  EXPECT_EQ(error, "");
  // Byte 8 is expected to be 0xFF, so the container's 0x99 must not have been merged in.
  ExpectBlock(block.get(), 0x10, {{0, {0x11, 0x22}}, {4, {0x33}}});
}

TEST(IntelHex, MissingFileAndMissingSource) {
  std::string error;
  EXPECT_EQ(BuildFirmwareEx(0, 0, 0x10, "/no/such/dir/fw.hex", nullptr, error), nullptr);
  EXPECT_EQ(error, "Die Datei /no/such/dir/fw.hex wurde nicht gefunden!");
  // With neither a file name nor a container there is nothing to read, and the message repeats
  // both empty parameters.
  EXPECT_EQ(BuildFirmwareEx(0, 0, 0x10, "", nullptr, error), nullptr);
  EXPECT_EQ(error, "Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=, SC=0x00000000)!");
}

TEST(IntelHex, MalformedFileLineFailsLikeContainerLine) {
  plutest::TempDir dir;
  const auto path = (dir / "bad.hex").string();
  // The valid first record does not rescue the build: one malformed line later on discards the
  // whole block.
  plutest::WriteText(path, HexRecord(0, 0, {1}) + "\r\n:1\r\n");
  std::string error;
  EXPECT_EQ(BuildFirmwareEx(0, 0, 0x10, path, nullptr, error), nullptr);
  EXPECT_EQ(error, "Allgemeine Zugriffsverletzung");
}
