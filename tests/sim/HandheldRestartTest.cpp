// What the wired handheld does after a reset, a handheld that refuses one, the station passing
// on X-Bus messages of any group, and a station that leaves a flags read unanswered.
#include <gtest/gtest.h>

#include "sim/Scenario.h"
#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"
#include "sim/XBus.h"
#include "tests/sim/StationHarness.h"

namespace plu::sim::test {
namespace {

// Header 0x41 carries X-Bus messages in both directions. The station's own reply has the payload
// 00 00 when it passed the message on and 00 01 when it refused it; an answer from the handheld
// follows as a second 0x41 report.
const Bytes kAck = Report(0x41, {0x00, 0x00});
// An X-Bus message is a header, its data and a check byte, the XOR of everything before it. The
// header's low nibble counts the data bytes: D1 announces one, and D1 ^ 09 = D8. Whoever changes a
// byte here must recompute the last one, or the station refuses the message.
const Bytes kReset = {0xD1, 0x09, 0xD8};
const Bytes kVersion = {0xD1, 0x0B, 0xDA};
const Bytes kEnterTestMode = {0xD2, 0x01, 0x00, 0xD3};
const Bytes kEnterBootMode = {0xD1, 0xD0, 0x01};
const Bytes kInitData = {0xD1, 0xD1, 0x00};

// The version goes out high byte first. MakeMessage puts the header in front and the check byte
// behind, so 0x0107 becomes D5 0B 03 01 01 07 DA.
Bytes VersionAnswer(uint16_t version) {
  return Report(
      0x41, xbus::MakeMessage({0x0B, 0x03, 0x01, static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)}));
}

class Restart : public ::testing::Test {
protected:
  // Puts a fresh handheld behind the station, so mode, test mode and faults of an earlier one do
  // not carry over. The test shares ownership in order to look at the handheld's state directly,
  // beside what the wire shows.
  void Plug(VirtualHandheld::State state, uint16_t version = 0x0104) {
    handheld = std::make_shared<VirtualHandheld>(state, version);
    station.SetHandheld(handheld);
  }
  // The result holds one report for a bare acknowledgement and two when the handheld answered as
  // well. The harness takes the reports as soon as the station hands them over and does not wait
  // out their delays.
  std::vector<Bytes> Send(const Bytes& message) { return h.Exchange(0x41, message); }

  // The order of these members matters: h is constructed from station and must come after it. On
  // teardown h goes first and detaches its report sink while the station still exists.
  VirtualStation station;
  StationHarness h{station};
  std::shared_ptr<VirtualHandheld> handheld;
};

TEST_F(Restart, FirstMessageAfterAResetDecidesBetweenBootloaderAndFirmware) {
  struct Case {
    const char* name;
    VirtualHandheld::State start; // Application: a firmware in flash; Bootloader: segment 0 empty
    Bytes first;
    std::vector<Bytes> answer;
    VirtualHandheld::State after;
  };
  const Case cases[] = {
      {"version query starts the firmware",
       VirtualHandheld::State::Application,
       kVersion,
       {kAck, VersionAnswer(0x0107)},
       VirtualHandheld::State::Application},
      {"test mode starts the firmware",
       VirtualHandheld::State::Application,
       kEnterTestMode,
       {kAck, Report(0x41, kEnterTestMode)},
       VirtualHandheld::State::Application},
      {"entering boot mode holds the bootloader",
       VirtualHandheld::State::Application,
       kEnterBootMode,
       {kAck, Report(0x41, kEnterBootMode)},
       VirtualHandheld::State::Bootloader},
      {"a block opened holds the bootloader",
       VirtualHandheld::State::Application,
       kInitData,
       {kAck, Report(0x41, kInitData)},
       VirtualHandheld::State::Bootloader},
      {"without firmware nothing starts",
       VirtualHandheld::State::Bootloader,
       kVersion,
       {kAck},
       VirtualHandheld::State::Bootloader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 0x0107 differs from Plug's default of 0x0104, so the expected answer can only come from the
    // version given here.
    Plug(c.start, 0x0107);
    EXPECT_EQ(Send(kReset), (std::vector<Bytes>{kAck, Report(0x41, kReset)}));
    // The reset alone leaves the handheld in the bootloader, even with a firmware in flash. Only
    // the next message settles where it goes.
    EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Bootloader);
    EXPECT_EQ(Send(c.first), c.answer);
    EXPECT_EQ(handheld->CurrentState(), c.after);
    // The choice stands: a bootloader that was held stays deaf to the version query.
    EXPECT_EQ(Send(kVersion).size(), c.after == VirtualHandheld::State::Application ? 2u : 1u);
  }
}

TEST_F(Restart, ResetInTheBootloaderRestartsItToo) {
  Plug(VirtualHandheld::State::Application, 0x0104);
  Send(kReset);
  Send(kEnterBootMode);
  // Shows that the bootloader really is held before the second reset. Without this check the
  // version answer at the end would prove nothing about that reset.
  EXPECT_EQ(Send(kVersion), std::vector<Bytes>{kAck});
  EXPECT_EQ(Send(kReset), (std::vector<Bytes>{kAck, Report(0x41, kReset)}));
  EXPECT_EQ(Send(kVersion), (std::vector<Bytes>{kAck, VersionAnswer(0x0104)}));
  EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Application);
}

TEST_F(Restart, RefusedResetIsNeitherAnsweredNorCarriedOut) {
  Plug(VirtualHandheld::State::Application, 0x0104);
  HandheldFaults f;
  f.refuseReset = true;
  handheld->SetFaults(f);
  // Test mode serves as a marker: it is entered before the reset, so finding it still on
  // afterwards shows that the firmware kept running.
  Send(kEnterTestMode);
  // The station acknowledges even here, because its acknowledgement only says that the message was
  // passed on, not that the handheld acted on it.
  EXPECT_EQ(Send(kReset), std::vector<Bytes>{kAck});
  EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Application);
  EXPECT_TRUE(handheld->InTestMode()) << "nothing was reset";
  EXPECT_EQ(Send(kEnterBootMode), std::vector<Bytes>{kAck}) << "the firmware knows no boot mode";
  EXPECT_EQ(Send(kVersion), (std::vector<Bytes>{kAck, VersionAnswer(0x0104)}));
}

TEST_F(Restart, StationPassesOnWholeMessagesOfAnyGroupAndTheHandheldIgnoresForeignOnes) {
  Plug(VirtualHandheld::State::Application);
  const Bytes refused = Report(0x41, {0x00, 0x01});
  const std::vector<std::pair<Bytes, std::vector<Bytes>>> cases = {
      {{0x62, 0x10, 0x20, 0x62 ^ 0x10 ^ 0x20}, {kAck}},    // another group: passed on, not taken
      {{0x20, 0x20}, {kAck}},                              // another group without data
      {{0x62, 0x01, 0x00, 0x63}, {kAck}},                  // looks like test mode, but not the handheld's group
      {{0xD1, 0x42, 0xD1 ^ 0x42}, {kAck}},                 // the handheld's group, a command it does not know
      {{0x62, 0x10, 0x20, 0x00}, {refused}},               // wrong check byte
      {{0x63, 0x10, 0x20, 0x63 ^ 0x10 ^ 0x20}, {refused}}, // length does not match the header
  };
  for (const auto& [message, replies] : cases) EXPECT_EQ(Send(message), replies) << int(message[0]);
  EXPECT_FALSE(handheld->InTestMode());
  // The genuine message still works after the foreign and refused ones, so the test mode flag was
  // off because they were ignored, not because the handheld had stopped listening.
  EXPECT_EQ(Send(kEnterTestMode), (std::vector<Bytes>{kAck, Report(0x41, kEnterTestMode)}));
}

TEST_F(Restart, ForeignMessagesDoNotCountAsDataPieces) {
  Plug(VirtualHandheld::State::Bootloader);
  StationFaults f;
  // Data pieces are counted from 1. The foreign message below has D2 as its first data byte, just
  // like a real piece; if it were counted, it would be the one refused and the real piece would
  // get its acknowledgement.
  f.refusePiece = 1;
  station.SetFaults(f);
  Send(kInitData);
  EXPECT_EQ(Send({0x62, 0xD2, 0x00, 0x62 ^ 0xD2}), std::vector<Bytes>{kAck});
  // A refused piece brings no report at all, unlike a malformed message, which is answered with 00
  // 01.
  EXPECT_TRUE(Send(xbus::MakeMessage({0xD2, 0x11, 0x22})).empty()) << "the first data piece is the one refused";
}

TEST(XBusWhole, AnyGroupWithLengthAndCheckByte) {
  // 00 00 is the shortest whole message: no data, and a check byte equal to the header. C2 D4 15
  // fails because C2 announces two data bytes and only one is there; C1 alone has no check byte.
  const std::vector<std::pair<Bytes, bool>> cases = {
      {{0xC1, 0xD4, 0x15}, true},  {{0x00, 0x00}, true},        {{0xD1, 0xD4, 0x05}, true},
      {{0xC1, 0xD4, 0x14}, false}, {{0xC2, 0xD4, 0x15}, false}, {{0xC1}, false},
  };
  for (const auto& [message, whole] : cases) EXPECT_EQ(xbus::IsWhole(message), whole) << int(message[0]);
  // Sixteen bytes are one more than the header's four-bit count can express. The result is cut to
  // 1 header + 15 data + 1 check = 17 bytes, with 0xDF announcing the 15.
  Bytes sixteen(16);
  for (std::size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<uint8_t>(i + 1);
  const Bytes message = xbus::MakeMessage(sixteen);
  ASSERT_EQ(message.size(), 17u) << "at most 15 data bytes";
  EXPECT_EQ(message[0], 0xDF);
  EXPECT_TRUE(xbus::IsWellFormed(message));
}

TEST(StationFlagsRead, OnlyTheNthReadGoesUnanswered) {
  VirtualStation station;
  station.SetAutoInformFlags(0x0C);
  StationFaults f;
  // Reads are counted from 1, so the first and third are answered and only the second stays
  // silent.
  f.refuseFlagsRead = 2;
  station.SetFaults(f);
  StationHarness h(station);
  const Bytes answer = Report(0x51, {0x0C, 0, 0, 0});
  EXPECT_EQ(h.Exchange(0x51, {}), std::vector<Bytes>{answer});
  EXPECT_TRUE(h.Exchange(0x51, {}).empty());
  EXPECT_EQ(h.Exchange(0x51, {}), std::vector<Bytes>{answer});
  // The flags write in between is taken as ever.
  EXPECT_TRUE(h.Exchange(0x50, {0x08, 0, 0, 0}).empty());
  // A flags write sends no report back, so its effect has to be read from the station itself.
  EXPECT_EQ(station.AutoInformFlags(), 8u);
}

TEST(ScenarioRefusals, SwitchesReachTheStationAndTheHandheld) {
  std::vector<std::string> args = {"--refuse-reset", "--refuse-flags-read", "2"};
  Scenario s;
  std::string error;
  ASSERT_TRUE(Scenario::Parse(args, s, error)) << error;
  // Parse removes the switches it has taken, together with their values; an empty list means that
  // it knew all three entries.
  EXPECT_TRUE(args.empty());
  // The bus is declared before the setup built on it and therefore outlives it.
  plu::vhid::Bus bus;
  VirtualSetup setup(s, bus);
  EXPECT_TRUE(setup.Handheld().Faults().refuseReset);
  EXPECT_EQ(setup.Station(0).Faults().refuseFlagsRead, 2);

  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"--refuse-flags-read", "0"}, "--refuse-flags-read expects a number of reads from 1 to 255, not '0'"},
      {{"--refuse-flags-read"}, "--refuse-flags-read needs a value"},
      {{"--refuse-reset=1"}, "--refuse-reset takes no value"},
  };
  for (const auto& [input, message] : bad) {
    args = input;
    EXPECT_FALSE(Scenario::Parse(args, s, error));
    EXPECT_EQ(error, message);
  }
  const std::string help = Scenario::Help();
  for (const char* name : {"--refuse-reset", "--refuse-flags-read N"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
}

} // namespace
} // namespace plu::sim::test
