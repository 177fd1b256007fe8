// The X-Bus relay to the wired handheld: acknowledgement and answer reports, the
// handheld's application and bootloader, segment writes into its flash, and the faults.
#include <gtest/gtest.h>

#include <numeric>

#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"
#include "sim/XBus.h"
#include "tests/sim/StationHarness.h"

namespace plu::sim::test {
namespace {

// Messages go to a VirtualStation through the harness, without a bus or platform handles, and the
// tests compare the full list of reports each one brings. A message that is accepted first gets
// this acknowledgement from the station, then, if the plugged handheld has something to say, a
// second report with its answer. An acknowledgement alone therefore means that the handheld kept
// silent or that none is plugged in. Flash writes need a fixed order: open the block, send the
// encoded pieces, then close it with segment number and check sum. The fault tests switch on one
// disturbance and check which of the two reports is lost, changed or late.
const Bytes kAck = Report(0x41, {0x00, 0x00});

// Since 37 is odd, the 128 bytes all differ modulo 256, so a lost, shifted or swapped piece cannot
// go unnoticed. Seed 3 gives 3, 40, 77 and so on.
Bytes Segment(uint8_t seed) {
  Bytes plain(128);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(seed + i * 37);
  return plain;
}

class Relay : public ::testing::Test {
protected:
  // The fixture keeps its own pointer to the handheld so that tests can look into its flash and
  // state. Calling this again puts a new handheld in place of the old one, which the loops below
  // use to start each round afresh.
  void Plug(VirtualHandheld::State state, uint16_t version = 0x0104) {
    handheld = std::make_shared<VirtualHandheld>(state, version);
    station.SetHandheld(handheld);
  }
  std::vector<Bytes> Send(const Bytes& message) { return h.Exchange(0x41, message); }
  // Opens the block, sends the encoded segment in pieces of 14 and closes it.
  std::vector<Bytes> WriteSegment(uint8_t segment, const Bytes& plain, int pieces = 10, int checkSumDelta = 0) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(Send({0xD1, 0xD1, 0x00}), (std::vector<Bytes>{kAck, Report(0x41, {0xD1, 0xD1, 0x00})}));
    const auto encoded = xbus::EncodeSegment(std::span<const uint8_t, 128>(plain.data(), 128));
    for (int p = 0; p < pieces; ++p) {
      const std::size_t from = static_cast<std::size_t>(p) * 14;
      // 128 bytes make nine pieces of 14 and a last one of 2, which starts at 126. More than 10
      // pieces must not be asked for: the start would lie beyond 128 and the unsigned subtraction
      // would wrap.
      const std::size_t n = std::min<std::size_t>(14, 128 - from);
      Bytes data = {0xD2};
      data.insert(data.end(), encoded.begin() + from, encoded.begin() + from + n);
      lastPieceReplies = Send(xbus::MakeMessage(data));
    }
    // The check sum is taken over the plain bytes, not the encoded ones that were sent, so it also
    // proves the decoding. A checkSumDelta other than 0 spoils it on purpose, and the cast keeps
    // the sum within one byte.
    const uint8_t cs =
        static_cast<uint8_t>(xbus::SegmentCheckSum(std::span<const uint8_t, 128>(plain.data(), 128)) + checkSumDelta);
    return Send(xbus::MakeMessage({0xD3, segment, cs}));
  }

  VirtualStation station;
  // The harness is built on the station, so the station must be declared before it.
  StationHarness h{station};
  std::shared_ptr<VirtualHandheld> handheld;
  std::vector<Bytes> lastPieceReplies;
};

TEST_F(Relay, ApplicationAnswersTestModeVersionAndReset) {
  Plug(VirtualHandheld::State::Application, 0x0104);
  // The last byte is the XOR of those before it: 0xD2 ^ 0x01 ^ 0x00 = 0xD3. The handheld's answer
  // repeats the request.
  EXPECT_EQ(Send({0xD2, 0x01, 0x00, 0xD3}), (std::vector<Bytes>{kAck, Report(0x41, {0xD2, 0x01, 0x00, 0xD3})}));
  EXPECT_TRUE(handheld->InTestMode());
  EXPECT_EQ(Send({0xD1, 0x0B, 0xDA}),
            (std::vector<Bytes>{
                kAck, Report(0x41, {0xD5, 0x0B, 0x03, 0x01, 0x01, 0x04, 0xD5 ^ 0x0B ^ 0x03 ^ 0x01 ^ 0x01 ^ 0x04})}));
  EXPECT_EQ(Send({0xD2, 0x00, 0x00, 0xD2}), (std::vector<Bytes>{kAck, Report(0x41, {0xD2, 0x00, 0x00, 0xD2})}));
  EXPECT_FALSE(handheld->InTestMode());
  // Boot commands belong to the bootloader.
  EXPECT_EQ(Send({0xD1, 0xD0, 0x01}), std::vector<Bytes>{kAck});
  // The answer to the reset still comes, although the handheld is in its bootloader afterwards.
  EXPECT_EQ(Send({0xD1, 0x09, 0xD8}), (std::vector<Bytes>{kAck, Report(0x41, {0xD1, 0x09, 0xD8})}));
  EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Bootloader);
  // After the reset its bootloader waits for the host; entering boot mode holds it there,
  // and test mode and version go unanswered.
  EXPECT_EQ(Send({0xD1, 0xD0, 0x01}), (std::vector<Bytes>{kAck, Report(0x41, {0xD1, 0xD0, 0x01})}));
  EXPECT_EQ(Send({0xD2, 0x01, 0x00, 0xD3}), std::vector<Bytes>{kAck});
  EXPECT_EQ(Send({0xD1, 0x0B, 0xDA}), std::vector<Bytes>{kAck});
  EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Bootloader);
}

TEST_F(Relay, VersionComesFromTheFlashImage) {
  Plug(VirtualHandheld::State::Application, 0xABCD);
  const auto flash = handheld->Flash();
  ASSERT_EQ(flash.size(), 32768u);
  // The version word lies at 0x100, high byte first.
  EXPECT_EQ(flash[0x100], 0xAB);
  EXPECT_EQ(flash[0x101], 0xCD);
  EXPECT_TRUE(std::any_of(flash.begin(), flash.begin() + 128, [](uint8_t b) { return b != 0xFF; }));
  const auto replies = Send({0xD1, 0x0B, 0xDA});
  ASSERT_EQ(replies.size(), 2u);
  // In the report the message starts at index 3, so the fifth and sixth bytes of the answer, which
  // hold the version, are at 7 and 8.
  EXPECT_EQ(replies[1][7], 0xAB);
  EXPECT_EQ(replies[1][8], 0xCD);
}

TEST_F(Relay, SegmentLandsDecodedInFlash) {
  Plug(VirtualHandheld::State::Bootloader);
  const Bytes plain = Segment(3);
  EXPECT_EQ(WriteSegment(5, plain), (std::vector<Bytes>{kAck, Report(0x41, xbus::MakeMessage({0xD3, 5}))}));
  EXPECT_EQ(lastPieceReplies, std::vector<Bytes>{kAck}) << "data pieces get only the acknowledgement";
  const auto flash = handheld->Flash();
  EXPECT_EQ(Bytes(flash.begin() + 5 * 128, flash.begin() + 6 * 128), plain);
  // The pattern can hold 0xFF itself, so those bytes are added back. With seed 3 there is one, at
  // index 76 (3 + 76 * 37 = 2815, which is 0xFF in its low byte), and 32641 bytes of 0xFF are
  // expected.
  EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF), 32768 - 128 + std::count(plain.begin(), plain.end(), 0xFF));
  EXPECT_EQ(handheld->WrittenSegments(), std::vector<int>{5});
}

TEST_F(Relay, LastSegmentFillsTheEndOfFlash) {
  Plug(VirtualHandheld::State::Bootloader);
  const Bytes plain = Segment(9);
  // Segment 255 starts at 255 * 128 = 32640 and ends exactly at 32768.
  WriteSegment(255, plain);
  const auto flash = handheld->Flash();
  EXPECT_EQ(Bytes(flash.end() - 128, flash.end()), plain);
}

TEST_F(Relay, WrongCheckSumOrMissingPieceIsRefused) {
  Plug(VirtualHandheld::State::Bootloader);
  const Bytes refusal = Report(0x41, xbus::MakeMessage({VirtualHandheld::kRefusalByte, 7}));
  EXPECT_EQ(WriteSegment(7, Segment(1), 10, 1), (std::vector<Bytes>{kAck, refusal}));
  // Nine pieces carry 126 bytes, so two are missing. The check sum sent is the right one for the
  // whole segment, and the write is still refused.
  EXPECT_EQ(WriteSegment(7, Segment(1), 9), (std::vector<Bytes>{kAck, refusal}));
  const auto flash = handheld->Flash();
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(handheld->RefusedSegmentWrites(), 2);
  // Writing without opening a block is refused too.
  EXPECT_EQ(Send(xbus::MakeMessage({0xD3, 7, 0})), (std::vector<Bytes>{kAck, refusal}));
}

TEST_F(Relay, LeavingTheBootloaderStartsTheApplicationOnlyWithSegmentZero) {
  Plug(VirtualHandheld::State::Bootloader);
  const Bytes exitAnswer = Report(0x41, {0xD1, 0xD4, 0x05});
  WriteSegment(3, Segment(2));
  // The exit is answered in the same way whether or not the application starts, so the state has
  // to be asked for separately.
  EXPECT_EQ(Send({0xD1, 0xD4, 0x05}), (std::vector<Bytes>{kAck, exitAnswer}));
  EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Bootloader);
  EXPECT_EQ(Send({0xD1, 0x0B, 0xDA}), std::vector<Bytes>{kAck});

  WriteSegment(0, Segment(0));
  Bytes two = Segment(4);
  // Segment 2 starts at 2 * 128 = 0x100, so its first two bytes are the version word. 0x0105
  // differs from the 0x0104 given when plugging, which shows that the version is read from the
  // written flash.
  two[0] = 0x01; // version word at 0x0100 lies in segment 2
  two[1] = 0x05;
  WriteSegment(2, two);
  EXPECT_EQ(Send({0xD1, 0xD4, 0x05}), (std::vector<Bytes>{kAck, exitAnswer}));
  EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Application);
  EXPECT_EQ(handheld->Version(), 0x0105);
  EXPECT_EQ(Send({0xD1, 0x0B, 0xDA})[1][7], 0x01);
}

TEST_F(Relay, GarbledMessageIsRefusedByTheStation) {
  Plug(VirtualHandheld::State::Application);
  const std::vector<Bytes> refused = {Report(0x41, {0x00, 0x01})};
  // 0xD3 would be the right check byte here. In the next message the check byte is right, 0xD3 ^
  // 0x01 ^ 0x00 = 0xD2, so only the length can be the reason.
  EXPECT_EQ(Send({0xD2, 0x01, 0x00, 0x00}), refused) << "wrong check byte";
  EXPECT_EQ(Send({0xD3, 0x01, 0x00, 0xD2}), refused) << "length does not match the header";
  EXPECT_EQ(Send({0xD2}), refused);
  EXPECT_EQ(Send({}), refused);
}

TEST_F(Relay, NoHandheldMeansAcknowledgementOnly) {
  EXPECT_EQ(Send({0xD2, 0x00, 0x00, 0xD2}), std::vector<Bytes>{kAck});
  EXPECT_EQ(Send({0xD1, 0xD0, 0x01}), std::vector<Bytes>{kAck});
}

// ---- Faults ----------------------------------------------------------------------------

TEST_F(Relay, StationAcknowledgementFaults) {
  Plug(VirtualHandheld::State::Application);
  StationFaults f;
  f.noAck = true;
  station.SetFaults(f);
  // Without the acknowledgement the handheld's answer does not come either.
  EXPECT_TRUE(Send({0xD2, 0x00, 0x00, 0xD2}).empty());
  f = {};
  f.wrongAck = true;
  station.SetFaults(f);
  EXPECT_EQ(Send({0xD2, 0x01, 0x00, 0xD3}), std::vector<Bytes>{Report(0x41, {0x00, 0x01})});
  EXPECT_FALSE(handheld->InTestMode()) << "a refused message is not passed on";
  f = {};
  f.silent = true;
  station.SetFaults(f);
  EXPECT_TRUE(Send({0xD2, 0x00, 0x00, 0xD2}).empty());
  // A silent station also leaves the identification request unanswered, not just relayed messages.
  EXPECT_TRUE(h.Exchange(0x01, {}).empty());
  station.SetFaults({});
  EXPECT_EQ(Send({0xD2, 0x00, 0x00, 0xD2}).size(), 2u);
}

TEST_F(Relay, LateAcknowledgementAndLateAnswerCarryTheirDelays) {
  Plug(VirtualHandheld::State::Application);
  StationFaults sf;
  sf.lateAckMs = 40;
  station.SetFaults(sf);
  HandheldFaults hf;
  hf.lateAnswerMs = 700;
  handheld->SetFaults(hf);
  const auto sent = h.ExchangeWithDelays(0x41, {0xD1, 0x0B, 0xDA});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].report, kAck);
  EXPECT_EQ(sent[0].delay, std::chrono::milliseconds(40));
  // Both delays count from the same moment: the answer is due at 700 ms, not at 740.
  EXPECT_EQ(sent[1].delay, std::chrono::milliseconds(700));
}

TEST_F(Relay, HandheldThatAnswersNothing) {
  Plug(VirtualHandheld::State::Application);
  HandheldFaults hf;
  hf.noAnswer = true;
  handheld->SetFaults(hf);
  EXPECT_EQ(Send({0xD2, 0x01, 0x00, 0xD3}), std::vector<Bytes>{kAck});
  EXPECT_EQ(Send({0xD1, 0x0B, 0xDA}), std::vector<Bytes>{kAck});
}

TEST_F(Relay, RefusedDataPieceOnceOrAlways) {
  for (bool always : {false, true}) {
    Plug(VirtualHandheld::State::Bootloader);
    StationFaults f;
    // Pieces are counted from 1, so this is index 3 in the loop below. The count starts again with
    // each opened block, otherwise the second block could not meet the fault at the same place.
    f.refusePiece = 4;
    f.refusePieceAlways = always;
    station.SetFaults(f);
    const Bytes plain = Segment(6);
    // The block with the refused piece is incomplete and its write is refused.
    WriteSegment(1, plain);
    EXPECT_EQ(handheld->WrittenSegments().size(), 0u) << "always=" << always;
    // The next attempt: the fourth piece is refused again only when always.
    Send({0xD1, 0xD1, 0x00});
    const auto encoded = xbus::EncodeSegment(std::span<const uint8_t, 128>(plain.data(), 128));
    std::vector<std::size_t> acknowledged;
    for (int p = 0; p < 10; ++p) {
      Bytes data = {0xD2};
      const std::size_t from = static_cast<std::size_t>(p) * 14;
      data.insert(data.end(), encoded.begin() + from, encoded.begin() + std::min<std::size_t>(from + 14, 128));
      acknowledged.push_back(Send(xbus::MakeMessage(data)).size());
    }
    std::vector<std::size_t> expected(10, 1);
    // A refused piece gets no report at all, not even a refusing acknowledgement.
    if (always) expected[3] = 0;
    EXPECT_EQ(acknowledged, expected) << "always=" << always;
  }
}

TEST_F(Relay, RefusedSegmentOnceOrAlways) {
  for (bool always : {false, true}) {
    Plug(VirtualHandheld::State::Bootloader);
    HandheldFaults f;
    // This is the number of the segment, not a count of writes, so segment 3 is never affected.
    f.refuseSegment = 2;
    f.refuseSegmentAlways = always;
    handheld->SetFaults(f);
    const Bytes refusal = Report(0x41, xbus::MakeMessage({VirtualHandheld::kRefusalByte, 2}));
    const Bytes accepted = Report(0x41, xbus::MakeMessage({0xD3, 2}));
    // Index 0 is the station's acknowledgement, which comes even when the handheld refuses; index
    // 1 is the handheld's own answer.
    EXPECT_EQ(WriteSegment(2, Segment(8))[1], refusal);
    EXPECT_EQ(WriteSegment(2, Segment(8))[1], always ? refusal : accepted);
    EXPECT_EQ(WriteSegment(3, Segment(8))[1], Report(0x41, xbus::MakeMessage({0xD3, 3}))) << "other segments pass";
  }
}

TEST_F(Relay, ExitBootFailsLeavesItInTheBootloader) {
  Plug(VirtualHandheld::State::Bootloader);
  // With segment 0 written the exit would normally start the application, so staying in the
  // bootloader can only come from the fault.
  WriteSegment(0, Segment(1));
  HandheldFaults f;
  f.exitBootFails = true;
  handheld->SetFaults(f);
  EXPECT_EQ(Send({0xD1, 0xD4, 0x05}), std::vector<Bytes>{kAck});
  EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Bootloader);
}

TEST(StationFaultsSwitches, UnplugsItselfOnTheNthReport) {
  VirtualStation station;
  StationHarness h(station);
  StationFaults f;
  f.unplugAfter = 3;
  station.SetFaults(f);
  EXPECT_EQ(h.Exchange(0x01, {}).size(), 1u);
  EXPECT_EQ(h.Exchange(0x01, {}).size(), 1u);
  EXPECT_TRUE(h.Exchange(0x01, {}).empty());
  EXPECT_TRUE(h.Exchange(0x01, {}).empty());
  // The third report is counted although it pulls the cable and gets no answer; the fourth finds
  // the station gone and is not counted.
  EXPECT_EQ(station.OutputReportsReceived(), 3);
}

TEST(StationFaultsSwitches, SpontaneousReportsUntilSwitchedOff) {
  VirtualStation station;
  StationHarness h(station);
  StationFaults f;
  f.spontaneousMs = 5;
  station.SetFaults(f);
  ASSERT_TRUE(h.WaitFor(2));
  // Switched off before the reports are taken, so that none is left over to mix with the answer to
  // the request at the end.
  station.SetFaults({});
  const auto sent = h.Take();
  ASSERT_GE(sent.size(), 2u);
  // The station's own reports start with 0x84, which carries its current system state, and 0x61
  // follows.
  EXPECT_EQ(sent[0].report, Report(0x84, [&] {
              const auto s = station.SystemState();
              return Bytes(s.begin(), s.end());
            }()));
  EXPECT_EQ(sent[1].report, Report(0x61, {0x01, 0x00}));
  // Once switched off, nothing more comes; the answer to a request is all there is.
  EXPECT_EQ(h.Exchange(0x51, {}).size(), 1u);
}

} // namespace
} // namespace plu::sim::test
