// A station record longer than one report: the wireless module version (66 bytes) goes out
// as a real station whose record is longer than its report sends it, with the length byte
// of the whole record and the first 62 bytes that fit.
#include <gtest/gtest.h>

#include <string>

#include "sim/VirtualStation.h"
#include "tests/sim/StationHarness.h"

namespace plu::sim::test {
namespace {

TEST(StationRecord, WirelessModuleVersionClaimsSixtySixBytesAndCarriesTheFirstSixtyTwo) {
  struct Case {
    const char* name;
    std::string moduleName;
  };
  const Case cases[] = {
      {"name fills the record", std::string(70, 'x').replace(0, 26, "ABCDEFGHIJKLMNOPQRSTUVWXYZ")},
      {"short name", "Funk"},
      {"no name", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualStation station;
    station.SetWirelessModule(0xA1B2, c.moduleName);
    StationHarness h(station);
    const auto replies = h.Exchange(0x20, {});
    ASSERT_EQ(replies.size(), 1u);
    const Bytes& report = replies[0];
    ASSERT_EQ(report.size(), 65u);
    EXPECT_EQ(report[1], 68) << "2 + the whole record of 66 bytes";
    EXPECT_EQ(report[2], 0x20);
    EXPECT_EQ(report[3], 0xB2);
    EXPECT_EQ(report[4], 0xA1);
    // The name's first 60 bytes fit; the rest of the record (up to its 64th name byte) does not.
    Bytes name(60, 0);
    std::copy_n(c.moduleName.begin(), std::min<std::size_t>(c.moduleName.size(), 60), name.begin());
    EXPECT_EQ(Bytes(report.begin() + 5, report.end()), name);
  }
}

TEST(StationRecord, RecordsThatFitGoOutWhole) {
  VirtualStation station;
  StationHarness h(station);
  const auto replies = h.Exchange(0x87, {});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0][1], 35) << "2 + the 33 bytes of the network children";
  EXPECT_EQ(replies[0][2], 0x86);
}

} // namespace
} // namespace plu::sim::test
