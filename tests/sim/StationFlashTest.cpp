// Programming the station's own flash as a host sees it on the wire: the reset into the
// bootloader, erasing and writing taking the application's validity away until the
// programming is finished, starting it again, and the dump of the program flash.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/Scenario.h"
#include "sim/VirtualStation.h"
#include "tests/sim/StationHarness.h"
#include "tests/support/ChildProcess.h"
#include "usb/virtual/VirtualHid.h"

namespace plu::sim::test {
namespace {

// Builds the payload of a 0xFB write: the byte count, a zero, the address in four bytes with the
// lowest first, then the data from offset 6. Address 0x1000 with 12 34 gives 02 00 00 10 00 00 12
// 34, padded with zeros to 62 bytes. Data may be at most 56 bytes long, since the copy does not
// check the length.
Bytes WriteRequest(uint32_t address, const Bytes& data) {
  Bytes payload(62, 0);
  payload[0] = static_cast<uint8_t>(data.size());
  for (int i = 0; i < 4; ++i) payload[2 + i] = static_cast<uint8_t>(address >> (8 * i));
  std::copy(data.begin(), data.end(), payload.begin() + 6);
  return payload;
}

// Mode byte and firmware-valid byte of the identification reply.
std::pair<uint8_t, uint8_t> Identify(StationHarness& h) {
  const auto replies = h.Exchange(0x01, {});
  EXPECT_EQ(replies.size(), 1u);
  // A failed EXPECT does not leave the function, so an empty list has to be caught before it is
  // indexed. 0xEE is neither a mode nor a valid flag the tests expect, so the caller's comparison
  // fails as well.
  if (replies.empty()) return {0xEE, 0xEE};
  // The payload begins at offset 3 of the report. Mode 1 is the bootloader and 2 the application;
  // the second byte is 1 while the firmware is valid.
  return {replies[0][3], replies[0][4]};
}

TEST(StationFlashProgramming, ApplicationIsInvalidFromTheFirstEraseUntilTheProgrammingIsFinished) {
  VirtualStation station(StationMode::Program);
  StationHarness h(station);
  EXPECT_EQ(Identify(h), std::make_pair(uint8_t{2}, uint8_t{1}));

  // A plain reset brings the application down into the bootloader; the firmware stays valid.
  EXPECT_EQ(h.Exchange(0x02, {0x00}), std::vector<Bytes>{Report(0x02, {1})});
  EXPECT_EQ(Identify(h), std::make_pair(uint8_t{1}, uint8_t{1}));

  // The erase request names a sector by its index. Erasing sector 1 is enough to make the
  // application invalid, before a single byte has been written.
  EXPECT_EQ(h.Exchange(0xF9, {1}), std::vector<Bytes>{Report(0xF9, {1})});
  EXPECT_EQ(Identify(h), std::make_pair(uint8_t{1}, uint8_t{0})) << "the application's sector is gone";
  EXPECT_EQ(h.Exchange(0xFC, {}), std::vector<Bytes>{Report(0xFC, {0})}) << "nothing valid to start";
  EXPECT_EQ(station.Mode(), StationMode::Bootloader);

  // The reply gives the result 1 and the number of bytes written, here 2. Writing does not bring
  // the validity back; only the 0xFD request below does, and until then 0xFC answers 0 and the
  // station stays in the bootloader.
  EXPECT_EQ(h.Exchange(0xFB, WriteRequest(0x1000, {0x12, 0x34})), std::vector<Bytes>{Report(0xFB, {1, 2})});
  EXPECT_EQ(h.Exchange(0xFC, {}), std::vector<Bytes>{Report(0xFC, {0})}) << "written but not finished";
  EXPECT_EQ(h.Exchange(0xFD, {}), std::vector<Bytes>{Report(0xFD, {1})});
  EXPECT_EQ(Identify(h), std::make_pair(uint8_t{1}, uint8_t{1}));
  EXPECT_EQ(h.Exchange(0xFC, {}), std::vector<Bytes>{Report(0xFC, {1})});
  EXPECT_EQ(Identify(h), std::make_pair(uint8_t{2}, uint8_t{1}));
  // The running application no longer serves the bootloader's requests.
  EXPECT_TRUE(h.Exchange(0xFB, WriteRequest(0x1000, {0x00})).empty());
  // Had the running application carried out the last write, the first byte would now be 0x00
  // instead of 0x12.
  EXPECT_EQ(station.ReadMemory(0x1000, 2), (Bytes{0x12, 0x34}));
}

TEST(StationFlashProgramming, WritingTheEEPromLeavesTheApplicationValid) {
  VirtualStation station(StationMode::Bootloader);
  StationHarness h(station);
  // 0x8000 is the first address behind the program flash. A write there needs no 0xFD afterwards:
  // the start request succeeds straight away.
  EXPECT_EQ(h.Exchange(0xFB, WriteRequest(0x8000, {0x55})), std::vector<Bytes>{Report(0xFB, {1, 1})});
  EXPECT_EQ(Identify(h), std::make_pair(uint8_t{1}, uint8_t{1}));
  EXPECT_EQ(h.Exchange(0xFC, {}), std::vector<Bytes>{Report(0xFC, {1})});
}

TEST(StationFlashProgramming, ProgramFlashSpansTheFlashSectorsWithoutTheEEProm) {
  VirtualStation station(StationMode::Bootloader);
  const auto range = station.ProgramFlashRange();
  EXPECT_EQ(range.address, 0x1000u);
  // 0x1000 + 0x7000 = 0x8000, so the last address in the range is 0x7FFF.
  EXPECT_EQ(range.size, 0x7000u);
  StationHarness h(station);
  // Erasing the three sectors first sets the whole range to 0xFF, so the bytes not written below
  // have a known value.
  for (uint8_t index : {1, 2, 3}) h.Exchange(0xF9, {index});
  h.Exchange(0xFB, WriteRequest(0x1000, {0xA0}));
  h.Exchange(0xFB, WriteRequest(0x1FFF, {0xA1}));
  h.Exchange(0xFB, WriteRequest(0x2000, {0xA2}));
  h.Exchange(0xFB, WriteRequest(0x7FFE, {0xA3, 0xA4}));
  h.Exchange(0xFB, WriteRequest(0x8000, {0xEE})); // the EEPROM right behind
  // An index here is the address minus 0x1000: 0x1FFF lands at 0x0FFF, and the two bytes from
  // 0x7FFE fill the last places, 0x6FFE and 0x6FFF. The byte at 0x8000 would be index 0x7000, one
  // past the end, and must not appear.
  Bytes expected(0x7000, 0xFF);
  expected[0x0000] = 0xA0;
  expected[0x0FFF] = 0xA1;
  expected[0x1000] = 0xA2;
  expected[0x6FFE] = 0xA3;
  expected[0x6FFF] = 0xA4;
  EXPECT_EQ(station.ProgramFlash(), expected);
}

// ---- the dump of a scenario -------------------------------------------------------------

TEST(StationDump, ScenarioSwitchNamesTheFile) {
  std::vector<std::string> args = {"--dump-station", "flash.bin", "--autopilot"};
  Scenario s;
  std::string error;
  ASSERT_TRUE(Scenario::Parse(args, s, error)) << error;
  EXPECT_EQ(s.dumpStationFile, "flash.bin");
  EXPECT_EQ(args, std::vector<std::string>{"--autopilot"});
  // An empty file name is refused while parsing, so it cannot pass for a scenario that asks for no
  // dump.
  args = {"--dump-station="};
  EXPECT_FALSE(Scenario::Parse(args, s, error));
  EXPECT_EQ(error, "--dump-station expects a file name, not ''");
  EXPECT_NE(Scenario::Help().find("--dump-station FILE"), std::string::npos);
}

TEST(StationDump, WritesTheFirstStationsProgramFlash) {
  plu::test::TempDir dir;
  plu::vhid::Bus bus;
  Scenario s;
  s.stations = 2;
  s.dumpStationFile = dir.File("station.bin");
  VirtualSetup setup(s, bus);
  // The stations get different bytes at the same address, so a dump taken from the wrong one would
  // be noticed.
  setup.Station(0).LoadMemory(0x4000, Bytes{1, 2, 3});
  setup.Station(1).LoadMemory(0x4000, Bytes{9, 9, 9});
  std::string error;
  ASSERT_TRUE(setup.WriteStationDump(error)) << error;
  const Bytes dump = plu::test::ReadFileBytes(s.dumpStationFile);
  // The size has to be settled before the slice below, whose iterators would otherwise run past a
  // short file. Address 0x4000 is found at offset 0x3000, because the dump starts at 0x1000.
  ASSERT_EQ(dump.size(), 0x7000u);
  EXPECT_EQ(dump, setup.Station(0).ProgramFlash());
  EXPECT_EQ(Bytes(dump.begin() + 0x3000, dump.begin() + 0x3003), (Bytes{1, 2, 3}));
}

TEST(StationDump, NothingAskedForNothingWritten) {
  plu::vhid::Bus bus;
  VirtualSetup setup(Scenario{}, bus);
  // The preset text shows that a call with nothing to do reports success and leaves the caller's
  // error string alone.
  std::string error = "untouched";
  EXPECT_TRUE(setup.WriteStationDump(error));
  EXPECT_EQ(error, "untouched");
}

TEST(StationDump, FailuresAreNamed) {
  plu::test::TempDir dir;
  struct Case {
    int stations;
    std::string file;
    std::string error;
  };
  // The folder does not exist, and the dump must fail rather than create it.
  const std::string unwritable = dir.File("no-such-folder/station.bin");
  const Case cases[] = {
      {1, unwritable, "cannot write '" + unwritable + "'"},
      {0, dir.File("s.bin"), "no virtual station whose flash could go to '" + dir.File("s.bin") + "'"},
  };
  for (const auto& c : cases) {
    plu::vhid::Bus bus;
    Scenario s;
    s.stations = c.stations;
    s.dumpStationFile = c.file;
    VirtualSetup setup(s, bus);
    std::string error;
    EXPECT_FALSE(setup.WriteStationDump(error));
    EXPECT_EQ(error, c.error);
    // Neither failure may leave a file behind, not even an empty one when there is no station to
    // read from.
    EXPECT_FALSE(std::filesystem::exists(c.file));
  }
}

} // namespace
} // namespace plu::sim::test
