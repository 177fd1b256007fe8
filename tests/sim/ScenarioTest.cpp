// The scenario switches of the virtual edition and the stations built from them.
#include <gtest/gtest.h>

#include "sim/Scenario.h"
#include "usb/virtual/VirtualHid.h"

namespace plu::sim {
namespace {

// Parse leaves what it does not know in place and in order, including t.txt, the value of a
// foreign switch. That lets another parser handle the rest of the command line.
TEST(ScenarioParse, DefaultsWithoutSwitches) {
  std::vector<std::string> args = {"--autopilot", "--transcript", "t.txt"};
  Scenario s;
  std::string error;
  ASSERT_TRUE(Scenario::Parse(args, s, error)) << error;
  EXPECT_EQ(args, (std::vector<std::string>{"--autopilot", "--transcript", "t.txt"}));
  // These are the values a Scenario has when no switch touches it; tests that set only a few
  // fields build on them.
  EXPECT_EQ(s.stations, 1);
  EXPECT_EQ(s.stationFirmware, 135u);
  EXPECT_EQ(s.stationMode, StationMode::Program);
  EXPECT_EQ(s.handheld, HandheldPresence::Application);
  EXPECT_EQ(s.handheldVersion, 0x0104);
  EXPECT_EQ(s.latencyMs, 0.0);
}

TEST(ScenarioParse, EverySwitchTakesItsValueAndTheRestStays) {
  // The list mixes both spellings, "--name value" and "--name=value", with switches that take no
  // value. Two foreign switches, one in the middle and one at the end, show that removing the
  // neighbours does not disturb them.
  std::vector<std::string> args = {"--stations",
                                   "2",
                                   "--station-firmware=134",
                                   "--station-mode",
                                   "bootloader",
                                   "--same-version",
                                   "--handheld",
                                   "bootloader",
                                   "--handheld-version",
                                   "0x01A3",
                                   "--latency-ms",
                                   "0.25",
                                   "--unplug-after",
                                   "40",
                                   "--refuse-segment",
                                   "216:always",
                                   "--refuse-piece=4",
                                   "--exit-boot-fails",
                                   "--spontaneous-ms",
                                   "30",
                                   "--no-ack",
                                   "--wrong-ack",
                                   "--late-ack-ms",
                                   "7",
                                   "--erase-ms",
                                   "1500",
                                   "--no-answer",
                                   "--late-answer-ms",
                                   "600",
                                   "--station-silent",
                                   "--station-firmware-invalid",
                                   "--hold-answer",
                                   "0xf9",
                                   "--help"};
  Scenario s;
  std::string error;
  ASSERT_TRUE(Scenario::Parse(args, s, error)) << error;
  EXPECT_EQ(args, (std::vector<std::string>{"--same-version", "--help"}));
  EXPECT_EQ(s.stations, 2);
  EXPECT_EQ(s.stationFirmware, 134u);
  EXPECT_EQ(s.stationMode, StationMode::Bootloader);
  EXPECT_TRUE(s.stationFirmwareInvalid);
  EXPECT_EQ(s.handheld, HandheldPresence::Bootloader);
  EXPECT_EQ(s.handheldVersion, 0x01A3);
  // The latency is a floating-point number, so fractions of a millisecond are kept.
  EXPECT_DOUBLE_EQ(s.latencyMs, 0.25);
  EXPECT_EQ(s.stationFaults.unplugAfter, 40);
  // One argument fills two fields: "216:always" gives the segment number 216 and sets the always
  // flag. The piece switch is given as plain 4 here, so its own flag stays off.
  EXPECT_EQ(s.handheldFaults.refuseSegment, 216);
  EXPECT_TRUE(s.handheldFaults.refuseSegmentAlways);
  EXPECT_EQ(s.stationFaults.refusePiece, 4);
  EXPECT_EQ(s.stationFaults.eraseMs, 1500);
  EXPECT_FALSE(s.stationFaults.refusePieceAlways);
  EXPECT_TRUE(s.handheldFaults.exitBootFails);
  EXPECT_EQ(s.stationFaults.spontaneousMs, 30);
  EXPECT_TRUE(s.stationFaults.noAck);
  EXPECT_TRUE(s.stationFaults.wrongAck);
  EXPECT_EQ(s.stationFaults.lateAckMs, 7);
  EXPECT_TRUE(s.handheldFaults.noAnswer);
  EXPECT_EQ(s.handheldFaults.lateAnswerMs, 600);
  EXPECT_TRUE(s.stationFaults.silent);
  // The header was written as 0xf9, so lower-case hexadecimal digits are accepted too.
  EXPECT_EQ(s.stationFaults.holdAnswerTo, 0xF9);
}

TEST(ScenarioParse, HandheldVersionWithoutPrefixIsHexadecimalToo) {
  // "0105" has to become 0x0105, which is 261; read as decimal it would be 105 and as octal 69.
  // Segment 0 is a real segment, so 0 must be accepted here, while piece numbers start at 1 and
  // refuse it.
  std::vector<std::string> args = {"--handheld-version", "0105", "--handheld", "none", "--refuse-segment", "0"};
  Scenario s;
  std::string error;
  ASSERT_TRUE(Scenario::Parse(args, s, error)) << error;
  EXPECT_EQ(s.handheldVersion, 0x0105);
  EXPECT_EQ(s.handheld, HandheldPresence::None);
  EXPECT_EQ(s.handheldFaults.refuseSegment, 0);
  EXPECT_FALSE(s.handheldFaults.refuseSegmentAlways);
}

TEST(ScenarioParse, BadValuesAreRefusedWithAClearMessage) {
  // Many entries sit just outside a limit: 4294967296 is one more than 32 bits hold, 0x10000 one
  // more than a 16-bit word, 256 one past the last segment. "nan" needs care because it compares
  // false with both ends of a range. An empty value after "=" is reported as a bad value, whereas
  // a value that is absent gives "needs a value".
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--stations"}, "--stations needs a value"},
      {{"--stations", "9"}, "--stations expects a number of stations from 0 to 8, not '9'"},
      {{"--stations", "-1"}, "--stations expects a number of stations from 0 to 8, not '-1'"},
      {{"--station-firmware", "1x"}, "--station-firmware expects a firmware version from 0 to 4294967295, not '1x'"},
      {{"--station-firmware", "4294967296"},
       "--station-firmware expects a firmware version from 0 to 4294967295, not '4294967296'"},
      {{"--station-mode", "Program"}, "--station-mode expects program or bootloader, not 'Program'"},
      {{"--handheld", "yes"}, "--handheld expects none, application or bootloader, not 'yes'"},
      {{"--handheld-version", "0x10000"},
       "--handheld-version expects a hexadecimal version word such as 0x0104, not '0x10000'"},
      {{"--handheld-version", "0x"}, "--handheld-version expects a hexadecimal version word such as 0x0104, not '0x'"},
      {{"--latency-ms", "-2"}, "--latency-ms expects milliseconds from 0 to 60000, not '-2'"},
      {{"--latency-ms", "nan"}, "--latency-ms expects milliseconds from 0 to 60000, not 'nan'"},
      {{"--latency-ms="}, "--latency-ms expects milliseconds from 0 to 60000, not ''"},
      {{"--latency-ms", "0,5"}, "--latency-ms expects milliseconds from 0 to 60000, not '0,5'"},
      {{"--latency-ms", "60000.5"}, "--latency-ms expects milliseconds from 0 to 60000, not '60000.5'"},
      {{"--unplug-after", "0"}, "--unplug-after expects a number of reports of at least 1, not '0'"},
      {{"--refuse-segment", "256"},
       "--refuse-segment expects a segment number from 0 to 255, optionally followed by :always, not '256'"},
      {{"--refuse-segment", "3:sometimes"},
       "--refuse-segment expects a segment number from 0 to 255, optionally followed by :always, not '3:sometimes'"},
      {{"--refuse-piece", "0"},
       "--refuse-piece expects a data message number from 1 to 255, optionally followed by :always, not '0'"},
      {{"--spontaneous-ms", "0"}, "--spontaneous-ms expects milliseconds from 1 to 60000, not '0'"},
      {{"--late-answer-ms", "soon"}, "--late-answer-ms expects milliseconds from 0 to 60000, not 'soon'"},
      {{"--no-ack=1"}, "--no-ack takes no value"},
      {{"--hold-answer", "0x00"}, "--hold-answer expects a request header from 0x01 to 0xFF such as 0xF9, not '0x00'"},
      {{"--hold-answer", "0x100"},
       "--hold-answer expects a request header from 0x01 to 0xFF such as 0xF9, not '0x100'"},
  };
  for (const auto& [input, message] : cases) {
    std::vector<std::string> args = input;
    // The extra switch stands right behind the input. After a bare "--stations" it must not be
    // swallowed as the value, so the message is still "needs a value"; "-1" and "-2", on the other
    // hand, are taken as values and then refused.
    args.push_back("--autopilot");
    Scenario s;
    // 5 is neither the default of 1 nor a number from the table, so both a reset to defaults and a
    // half-applied value would show up below.
    s.stations = 5;
    std::string error;
    EXPECT_FALSE(Scenario::Parse(args, s, error)) << input[0];
    EXPECT_EQ(error, message);
    EXPECT_EQ(s.stations, 5) << "a failed parse leaves the scenario alone";
  }
}

TEST(ScenarioParse, HelpNamesEverySwitch) {
  const std::string help = Scenario::Help();
  // The blank after "--handheld " is deliberate: without it the search would already succeed on
  // "--handheld-version", and a missing help entry would go unnoticed.
  for (const char* name :
       {"--stations", "--station-firmware", "--station-mode", "--handheld ", "--handheld-version", "--latency-ms",
        "--unplug-after", "--refuse-segment", "--exit-boot-fails", "--spontaneous-ms", "--no-ack", "--wrong-ack",
        "--no-answer", "--late-answer-ms", "--refuse-piece", "--hold-answer"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(VirtualSetupBuild, StationsAndHandheldFollowTheScenario) {
  plu::vhid::Bus bus;
  Scenario s;
  s.stations = 2;
  s.stationFirmware = 140;
  s.handheld = HandheldPresence::Bootloader;
  s.handheldFaults.exitBootFails = true;
  s.stationFaults.refusePiece = 3;
  // The setup is built from the finished scenario, so the fields have to be filled in before this
  // line.
  VirtualSetup setup(s, bus);
  ASSERT_EQ(setup.StationCount(), 2);
  // The station faults go to both stations, not just to the first.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(setup.Station(i).Attached());
    EXPECT_EQ(setup.Station(i).FirmwareVersion(), 140u);
    EXPECT_EQ(setup.Station(i).Faults().refusePiece, 3);
    ASSERT_NE(setup.Station(i).Handheld(), nullptr);
  }
  EXPECT_NE(setup.Station(0).Path(), setup.Station(1).Path());
  // Compares addresses: the station must hold the very handheld that the setup hands out, or
  // faults and state seen through one would not match the other.
  EXPECT_EQ(setup.Station(0).Handheld().get(), &setup.Handheld());
  EXPECT_TRUE(setup.HandheldPluggedIn());
  EXPECT_EQ(setup.Handheld().CurrentState(), VirtualHandheld::State::Bootloader);
  EXPECT_TRUE(setup.Handheld().Faults().exitBootFails);
  // The flash of 32768 bytes divided among segments 0 to 255 gives 128 bytes each, so the first
  // 128 bytes are segment 0. Erased to 0xFF they mean that there is no firmware to start, which
  // fits the bootloader state. The local variable also makes sure that both iterators belong to
  // the same object.
  const auto flash = setup.Handheld().Flash();
  EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 128, [](uint8_t b) { return b == 0xFF; }));
  // Two stations have the indices 0 and 1; 2 is the first one out of range and must throw.
  EXPECT_THROW(setup.Station(2), std::out_of_range);
}

TEST(VirtualSetupBuild, NoHandheldMeansNoneBehindTheStation) {
  plu::vhid::Bus bus;
  Scenario s;
  s.handheld = HandheldPresence::None;
  s.stationMode = StationMode::Bootloader;
  VirtualSetup setup(s, bus);
  // Without a handheld the station holds a null pointer, so code that goes through
  // Station(i).Handheld() has to check it first.
  EXPECT_EQ(setup.Station(0).Handheld(), nullptr);
  EXPECT_FALSE(setup.HandheldPluggedIn());
  EXPECT_EQ(setup.Station(0).Mode(), StationMode::Bootloader);
  // The setup's own handheld object exists even when it is not plugged in, so Handheld() stays
  // usable and has its full flash.
  EXPECT_EQ(setup.Handheld().Flash().size(), 32768u);
}

} // namespace
} // namespace plu::sim
