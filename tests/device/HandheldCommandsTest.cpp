// Handheld update commands relayed through the station: the X-Bus messages on the wire, the
// acknowledgement and answer tests, segment encoding and the block write.
#include <gtest/gtest.h>

#include "tests/device/ScriptedStation.h"

using namespace plu::test;
using namespace std::chrono_literals;

namespace {

// The station's own acknowledgement of a relay request. It says nothing about the handheld, whose
// answer follows as a separate 0x41 frame.
const Bytes kAck = Frame(0x41, {0, 0});

// An X-Bus answer with its check byte.
Bytes XAnswer(Bytes message) {
  // The check byte is the XOR of all message bytes: 0xD1 and 0x0B give 0xDA.
  uint8_t x = 0;
  for (uint8_t b : message) x ^= b;
  message.push_back(x);
  return Frame(0x41, message);
}

struct HandheldTest : ::testing::Test {
  HandheldTest() : rig(std::make_shared<ScriptedStation>()) {}
  ScriptedRig rig;
  TDevice& dev() { return rig.Dev(); }
  ScriptedStation& st() { return rig.Station(); }

  // The station acknowledges every relay request; the handheld answers with answerFor(message).
  void Relay(std::function<std::vector<Out>(const Bytes& message)> answerFor) {
    // The acknowledgement goes first because the device looks for it before it takes an answer. An
    // empty list from answerFor thus plays a handheld that stays silent behind a working station.
    // The handler is captured by value, as it is called long after Relay() has returned.
    st().SetResponder([answerFor](const Bytes& req) -> std::vector<Out> {
      if (req[1] != 0x41) return {};
      Bytes message(req.begin() + 2, req.begin() + req[0]);
      std::vector<Out> out{Out(kAck)};
      for (auto& a : answerFor(message)) out.push_back(a);
      return out;
    });
  }
  // The X-Bus messages sent, each with its check byte.
  std::vector<Bytes> Messages() {
    rig.Settle();
    std::vector<Bytes> out;
    // Drops the two leading frame bytes, so that index 0 is the group and length byte and index 1
    // the command.
    for (auto& r : st().Sent()) out.emplace_back(r.begin() + 2, r.end());
    return out;
  }
};

TEST_F(HandheldTest, FixedCommandsSendTheirMessagesAndCheckTheAnswer) {
  struct Case {
    const char* name;
    std::function<bool(TDevice&)> run;
    Bytes sent;
    uint8_t command;
  };
  // The low half of the first byte counts the bytes that follow it without the check byte: 0xD3
  // for WriteData covers the command and two values. Its check byte is 0xD3 ^ 0xD3 ^ 0x12 ^ 0x34 =
  // 0x26.
  const Case cases[] = {
      {"EnterTestMode", [](TDevice& d) { return d.PLU_EnterTestMode(); }, {0xD2, 0x01, 0x00, 0xD3}, 0x01},
      {"ExitTestMode", [](TDevice& d) { return d.PLU_ExitTestMode(); }, {0xD2, 0x00, 0x00, 0xD2}, 0x00},
      {"EnterBootMode", [](TDevice& d) { return d.PLU_EnterBootMode(); }, {0xD1, 0xD0, 0x01}, 0xD0},
      {"InitData", [](TDevice& d) { return d.PLU_InitData(); }, {0xD1, 0xD1, 0x00}, 0xD1},
      {"WriteData", [](TDevice& d) { return d.PLU_WriteData(0x12, 0x34); }, {0xD3, 0xD3, 0x12, 0x34, 0x26}, 0xD3},
      {"ExitBootMode", [](TDevice& d) { return d.PLU_ExitBootMode(); }, {0xD1, 0xD4, 0x05}, 0xD4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t cmd = c.command;
    // The answer repeats the command byte, which is what the device compares; the lambda keeps its
    // own copy of it.
    Relay([cmd](const Bytes&) { return std::vector<Out>{Out(XAnswer({0xD1, cmd}))}; });
    st().ClearRequests();
    EXPECT_TRUE(c.run(dev()));
    EXPECT_EQ(Messages(), std::vector<Bytes>{c.sent});

    // Another command byte, another group, or too short an answer fails the command.
    for (const Bytes& wrong :
         {XAnswer({0xD1, static_cast<uint8_t>(cmd ^ 0x40)}), XAnswer({0xE1, cmd}), Frame(0x41, {0xD1, cmd})}) {
      Relay([wrong](const Bytes&) { return std::vector<Out>{Out(wrong)}; });
      EXPECT_FALSE(c.run(dev()));
    }
  }
}

// The length comes from the low half of the first byte, not from the array. 0xD0 announces no
// data, so 0x55 and 0x66 stay behind; 0xD3 takes three bytes and leaves 0x99. The result 0 means
// acknowledged with no answer asked for.
TEST_F(HandheldTest, SendBufferAppendsTheCheckByteAndCountsOnlyTheHeadersDataBytes) {
  Relay([](const Bytes&) { return std::vector<Out>{}; });
  const uint8_t headerOnly[] = {0xD0, 0x55, 0x66};
  EXPECT_EQ(dev().PLU_SendBuffer(headerOnly, nullptr, 0), 0);
  const uint8_t three[] = {0xD3, 0x01, 0x02, 0x04, 0x99};
  uint8_t rx[8];
  EXPECT_EQ(dev().PLU_SendBuffer(three, rx, 0), 0); // no room: no answer wanted
  EXPECT_EQ(Messages(), (std::vector<Bytes>{{0xD0, 0xD0}, {0xD3, 0x01, 0x02, 0x04, 0xD4}}));
}

// 0xD3 announces three bytes but only one is there. The call must fail before it reads past the
// end of the array, and an empty array has no length byte at all.
TEST_F(HandheldTest, SendArrayShorterThanItsHeaderAnnouncesSendsNothing) {
  Relay([](const Bytes&) { return std::vector<Out>{}; });
  const uint8_t shortData[] = {0xD3, 0x01};
  EXPECT_EQ(dev().PLU_SendArray(shortData, nullptr, 0), -1);
  EXPECT_EQ(dev().PLU_SendArray({}, nullptr, 0), -1);
  rig.Settle();
  EXPECT_TRUE(st().Requests().empty());
}

TEST_F(HandheldTest, AcknowledgementMustBeTwoZeroBytesAndNoAnswerIsAwaitedOtherwise) {
  // A wrong second byte, one byte too many and one too few: both the length and the content of the
  // acknowledgement count.
  for (const Bytes& ack : {Frame(0x41, {0, 1}), Frame(0x41, {0, 0, 0}), Frame(0x41, {0})}) {
    st().SetResponder([ack](const Bytes&) { return std::vector<Out>{Out(ack), Out(XAnswer({0xD1, 0x0B}))}; });
    uint8_t rx[16];
    const uint8_t msg[] = {0xD1, 0x0B};
    EXPECT_EQ(dev().PLU_SendBuffer(msg, rx, sizeof rx), -1);
    // The answer was not taken: it is still queued.
    uint16_t n = 0;
    EXPECT_TRUE(dev().TransferEx(0, 0x41, nullptr, 0, rx, sizeof rx, &n, 2000));
    EXPECT_EQ(n, 3);
  }
}

// The length includes the check byte, hence 4 for a message of three bytes. With room for an
// answer, silence is -1 even though the station acknowledged the request.
TEST_F(HandheldTest, SendBufferGivesTheAnswerLengthOrMinusOne) {
  Relay([](const Bytes&) { return std::vector<Out>{Out(XAnswer({0xD2, 0x0B, 0x07}))}; });
  const uint8_t msg[] = {0xD1, 0x0B};
  uint8_t rx[16] = {};
  EXPECT_EQ(dev().PLU_SendBuffer(msg, rx, sizeof rx), 4);
  EXPECT_EQ(Bytes(rx, rx + 4), (Bytes{0xD2, 0x0B, 0x07, 0xDE}));
  Relay([](const Bytes&) { return std::vector<Out>{}; });
  EXPECT_EQ(dev().PLU_SendBuffer(msg, rx, sizeof rx), -1);
}

TEST_F(HandheldTest, VersionInfoNeedsSixBytesAndIsBigEndian) {
  Relay([](const Bytes&) { return std::vector<Out>{Out(XAnswer({0xD1, 0x0B}))}; });
  // Start values other than 0 show that a failed query clears all three outputs.
  uint8_t major = 9, minor = 9;
  uint16_t version = 9;
  EXPECT_FALSE(dev().PLU_GetVersionInfo(major, minor, version));
  EXPECT_EQ(major, 0);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(version, 0);
  EXPECT_EQ(Messages().back(), (Bytes{0xD1, 0x0B, 0xDA}));

  // The values follow the command byte: 3, 1, then 0x01 and 0x02 with the high byte first, which
  // makes 0x0102.
  Relay([](const Bytes&) { return std::vector<Out>{Out(XAnswer({0xD5, 0x0B, 0x03, 0x01, 0x01, 0x02}))}; });
  EXPECT_TRUE(dev().PLU_GetVersionInfo(major, minor, version));
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(version, 0x0102);
}

// The station's acknowledgement is enough here; the silent handheld does not turn the result into
// a failure.
TEST_F(HandheldTest, ResetWithoutWaitIgnoresTheAnswer) {
  Relay([](const Bytes&) { return std::vector<Out>{}; });
  EXPECT_TRUE(dev().PLU_ResetCPU(false));
  EXPECT_EQ(Messages(), std::vector<Bytes>{Bytes({0xD1, 0x09, 0xD8})});
}

TEST_F(HandheldTest, ResetWithWaitPollsTheVersionUntilItComes) {
  std::atomic<int> polls{0};
  Relay([&polls](const Bytes& m) -> std::vector<Out> {
    // Polls are counted for the version query alone, as the reset itself carries 0x09 and fails
    // the first test. Two queries get an unfitting answer and the third gets the version, so four
    // messages are sent in total.
    if (m[1] == 0x0B && ++polls == 3) return {Out(XAnswer({0xD5, 0x0B, 3, 1, 1, 5}))};
    return {Out(XAnswer({0xD1, 0x7F}))}; // answers, but not the version
  });
  EXPECT_TRUE(dev().PLU_ResetCPU(true));
  EXPECT_EQ(polls.load(), 3);
  auto m = Messages();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], (Bytes{0xD1, 0x09, 0xD8}));
  EXPECT_EQ(m[3], (Bytes{0xD1, 0x0B, 0xDA}));
}

TEST_F(HandheldTest, ResetWithWaitGivesUpAfterFiveSecondsWithoutVersion) {
  FastClock clock(1000, 40); // five seconds of ticks pass in about 125 ms
  // Declared after the clock and therefore destroyed before it, so the clock outlives its use.
  ClockScope scope(&clock);
  std::atomic<int> polls{0};
  // The handheld keeps answering, so no missing reply ends the wait; only the elapsed time can.
  Relay([&polls](const Bytes& m) -> std::vector<Out> {
    if (m[1] == 0x0B) ++polls;
    return {Out(XAnswer({0xD1, 0x7F}))};
  });
  EXPECT_FALSE(dev().PLU_ResetCPU(true));
  EXPECT_GE(polls.load(), 1);
}

// The low half of the first byte goes up to 15 and one of these is the command 0xD2, which leaves
// 14 for data. The result tells the caller how many bytes were taken. No answer is awaited, only
// the acknowledgement.
TEST_F(HandheldTest, SendDataTakesAtMostFourteenBytes) {
  Relay([](const Bytes&) { return std::vector<Out>{}; });
  uint8_t data[20];
  for (int i = 0; i < 20; ++i) data[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(dev().PLU_SendData(data, 20), 14);
  EXPECT_EQ(dev().PLU_SendData(data, 2), 2);
  auto m = Messages();
  ASSERT_EQ(m.size(), 2u);
  Bytes first{0xDF, 0xD2};
  uint8_t x = 0xDF ^ 0xD2;
  for (int i = 0; i < 14; ++i) {
    first.push_back(data[i]);
    x ^= data[i];
  }
  first.push_back(x);
  EXPECT_EQ(m[0], first);
  EXPECT_EQ(m[1], (Bytes{0xD3, 0xD2, 0x01, 0x02, static_cast<uint8_t>(0xD3 ^ 0xD2 ^ 0x01 ^ 0x02)}));

  st().SetResponder([](const Bytes&) { return std::vector<Out>{}; });
  EXPECT_EQ(dev().PLU_SendData(data, 2), -1);
}

// The twelve messages of one block write, as the handheld must receive them.
std::vector<Bytes> BlockMessages(uint8_t segment, const Bytes& encoded, uint8_t checkSum) {
  std::vector<Bytes> out{{0xD1, 0xD1, 0x00}};
  // 128 bytes make nine pieces of 14 and a last one of 2, so the first byte is 0xDF nine times and
  // then 0xD3. With the opening and the closing message that is twelve.
  for (size_t pos = 0; pos < encoded.size(); pos += 14) {
    const size_t n = std::min<size_t>(14, encoded.size() - pos);
    Bytes m{static_cast<uint8_t>(0xD1 + n), 0xD2};
    m.insert(m.end(), encoded.begin() + static_cast<std::ptrdiff_t>(pos),
             encoded.begin() + static_cast<std::ptrdiff_t>(pos + n));
    uint8_t x = 0;
    for (uint8_t b : m) x ^= b;
    m.push_back(x);
    out.push_back(m);
  }
  // The two 0xD3 bytes cancel out in the XOR, so the check byte is just segment ^ checkSum.
  out.push_back({0xD3, 0xD3, segment, checkSum, static_cast<uint8_t>(segment ^ checkSum)});
  return out;
}

TEST_F(HandheldTest, WriteBlockEncodesTheSegmentInTenPieces) {
  // Opening and closing need an answer from the handheld; the data messages in between are only
  // acknowledged.
  Relay([](const Bytes& m) -> std::vector<Out> {
    if (m[1] == 0xD1) return {Out(XAnswer({0xD1, 0xD1}))};
    if (m[1] == 0xD3) return {Out(XAnswer({0xD1, 0xD3}))};
    return {};
  });
  struct Case {
    const char* name;
    Bytes plain;
    Bytes encoded;
    uint8_t checkSum;
  };
  Bytes zerosEncoded(128, 0xFF);
  zerosEncoded[0] = 0x00;
  Bytes ramp(128);
  for (int i = 0; i < 128; ++i) ramp[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3);
  Bytes rampEncoded(128);
  uint8_t rampSum = 0;
  // The first byte is sent as it is, each later one as the inverted XOR with its plain
  // predecessor: 0, 3, 6 becomes 0x00, 0xFC, 0xFA. The check sum is the XOR of the plain bytes, so
  // 128 equal bytes give 0.
  for (int i = 0; i < 128; ++i) {
    rampSum ^= ramp[static_cast<size_t>(i)];
    rampEncoded[static_cast<size_t>(i)] =
        i == 0 ? ramp[0] : static_cast<uint8_t>(~(ramp[static_cast<size_t>(i - 1)] ^ ramp[static_cast<size_t>(i)]));
  }
  const Case cases[] = {
      {"all 0xFF", Bytes(128, 0xFF), Bytes(128, 0xFF), 0},
      {"all 0x00", Bytes(128, 0x00), zerosEncoded, 0},
      {"ramp", ramp, rampEncoded, rampSum},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st().ClearRequests();
    EXPECT_EQ(dev().PLU_WriteBlock(0x21, c.plain.data()), 128);
    EXPECT_EQ(Messages(), BlockMessages(0x21, c.encoded, c.checkSum));
  }
}

// Opening and closing failures share the result -3, and a lost data message gives -2. The number
// of messages sent shows at which step the write stopped.
TEST_F(HandheldTest, WriteBlockFailures) {
  const Bytes seg(128, 0x5A);
  // Opening the block fails: nothing more is sent.
  Relay([](const Bytes&) { return std::vector<Out>{}; });
  st().ClearRequests();
  EXPECT_EQ(dev().PLU_WriteBlock(3, seg.data()), -3);
  EXPECT_EQ(Messages().size(), 1u);

  // The fourth data message is not acknowledged: no closing message.
  std::atomic<int> pieces{0};
  st().SetResponder([&pieces](const Bytes& req) -> std::vector<Out> {
    // req is the whole frame, so the command is at index 3 here and not at 1 as in Relay().
    if (req[3] == 0xD1) return {Out(kAck), Out(XAnswer({0xD1, 0xD1}))};
    if (req[3] == 0xD2) return ++pieces == 4 ? std::vector<Out>{} : std::vector<Out>{Out(kAck)};
    return {Out(kAck), Out(XAnswer({0xD1, 0xD3}))};
  });
  st().ClearRequests();
  EXPECT_EQ(dev().PLU_WriteBlock(3, seg.data()), -2);
  EXPECT_EQ(Messages().size(), 5u); // open and four pieces

  // Closing fails.
  Relay([](const Bytes& m) -> std::vector<Out> {
    if (m[1] == 0xD1) return {Out(XAnswer({0xD1, 0xD1}))};
    return {};
  });
  st().ClearRequests();
  EXPECT_EQ(dev().PLU_WriteBlock(3, seg.data()), -3);
  // The opening, ten pieces and the closing message all went out, so it was the last step that
  // failed.
  EXPECT_EQ(Messages().size(), 12u);
}

} // namespace
