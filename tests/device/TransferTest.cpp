// The request primitives on a scripted station: bytes on the wire, reply matching, time-outs,
// the wireless stages, and the direct-read count around every exchange.
#include <gtest/gtest.h>

#include <future>

#include "tests/device/ScriptedStation.h"

using namespace plu::test;
using namespace std::chrono_literals;

namespace {

// Exercises Transfer, TransferEx and TransferWireless on a device whose station is scripted in
// memory. A test queues reports with Script, to be released by a request, or with Send, which
// needs none; it then makes the call and checks the result, the output buffer and size, and what
// the station received. Reports that a call does not take stay queued, so later reads can prove
// how far an exchange got. The last tests cover progress calls, a new device's state and
// reopening.
struct TransferTest : ::testing::Test {
  TransferTest() : rig(std::make_shared<ScriptedStation>()) {}
  ScriptedRig rig;
  TDevice& dev() { return rig.Dev(); }
  ScriptedStation& st() { return rig.Station(); }
};

TEST_F(TransferTest, RequestGoesOutAsLengthHeaderPayloadPaddedWithZeros) {
  ASSERT_TRUE(rig.Opened());
  const uint8_t payload[] = {0xAA, 0xBB, 0xCC};
  EXPECT_TRUE(dev().TransferEx(0x33, 0x33, payload, 3, nullptr, 0, nullptr, 100));
  // A valid pointer with size 0 must act like no payload: the length byte is 2 and this zero is
  // not counted.
  const uint8_t noPayload = 0;
  EXPECT_TRUE(dev().Transfer(0x44, &noPayload, 0, nullptr, 0, nullptr, 100));
  // The calls return once the write is accepted, so the test waits until the station has seen both
  // reports.
  ASSERT_TRUE(rig.Ui().RunUntil([&] { return st().RawReports().size() == 2; }, 5s));
  auto raw = st().RawReports();
  Bytes first(65, 0);
  // The length byte counts itself and the header: 3 payload bytes + 2 = 5. Index 0 of the raw
  // report is the report ID, so the frame starts at index 1.
  first[1] = 5;
  first[2] = 0x33;
  first[3] = 0xAA;
  first[4] = 0xBB;
  first[5] = 0xCC;
  EXPECT_EQ(raw[0], first); // report ID 0, then the request, then zeros
  Bytes second(65, 0);
  second[1] = 2;
  second[2] = 0x44;
  EXPECT_EQ(raw[1], second);
}

// A length byte of 0 or 1 cannot even cover itself and the header, so those two reports are
// dropped although their header 0x21 matches. The fourth report is the one taken.
TEST_F(TransferTest, ReplyIsTakenAfterSkippingOtherHeadersAndBadLengthBytes) {
  st().Script({{Out(Frame(0x99, {1, 2})), Out(Bytes{0, 0x21, 7}), Out(Bytes{1, 0x21, 7}),
                Out(Frame(0x21, {0x10, 0x20, 0x30}))}});
  uint8_t buf[8] = {};
  uint16_t size = 0xEEEE;
  ASSERT_TRUE(dev().Transfer(0x21, nullptr, 0, buf, sizeof buf, &size, 2000));
  EXPECT_EQ(size, 3);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0x10, 0x20, 0x30, 0}));
  // One request only: skipping a report goes on reading and does not send again.
  EXPECT_EQ(st().Sent(), std::vector<Bytes>{Frame(0x21)});
}

// With write header 0 the call only reads. Other tests use this form to look for reports that an
// earlier exchange left behind.
TEST_F(TransferTest, WriteHeaderZeroSendsNothingAndTakesAMatchingReport) {
  st().Send(Out(Frame(0x06, {1})));
  uint8_t buf[4] = {};
  uint16_t size = 0;
  ASSERT_TRUE(dev().TransferEx(0, 0x06, nullptr, 0, buf, sizeof buf, &size, 2000));
  EXPECT_EQ(size, 1);
  EXPECT_EQ(buf[0], 1);
  rig.Settle();
  EXPECT_TRUE(st().Requests().empty());
}

// An empty reply is still a success: the size becomes 0 and the buffer keeps its 9s.
TEST_F(TransferTest, ReplyOfLengthTwoGivesAnEmptyPayload) {
  st().Script({{Out(Frame(0x10))}});
  uint8_t buf[4] = {9, 9, 9, 9};
  uint16_t size = 77;
  ASSERT_TRUE(dev().Transfer(0x10, nullptr, 0, buf, sizeof buf, &size, 2000));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(buf[0], 9);
}

// The reply with header 0x11 is skipped, and the wait then runs out. The presets 9 and 77 would
// reveal any write to the outputs.
TEST_F(TransferTest, NoMatchingReplyGivesFalseAndLeavesTheOutputsAlone) {
  st().Script({{Out(Frame(0x11, {1, 2, 3}))}});
  uint8_t buf[4] = {9, 9, 9, 9};
  uint16_t size = 77;
  EXPECT_FALSE(dev().Transfer(0x10, nullptr, 0, buf, sizeof buf, &size, 150));
  EXPECT_EQ(size, 77);
  EXPECT_EQ(buf[0], 9);
}

TEST_F(TransferTest, ZeroTimeOutReadsNothingAndLeavesTheReportQueued) {
  st().Send(Out(Frame(0x06, {1})));
  uint8_t buf[4] = {};
  uint16_t size = 0;
  // Let the report arrive first, so that a read would have found it.
  ASSERT_TRUE(dev().TransferEx(0, 0x77, nullptr, 0, nullptr, 0, nullptr, 0));
  std::this_thread::sleep_for(50ms);
  // The report is there, but a time-out of 0 skips the read altogether. The next call finds the
  // same report, so this one did not consume it.
  EXPECT_FALSE(dev().TransferEx(0, 0x06, nullptr, 0, buf, sizeof buf, &size, 0));
  EXPECT_TRUE(dev().TransferEx(0, 0x06, nullptr, 0, buf, sizeof buf, &size, 2000));
}

// A reply is wanted only when both the read buffer and the size pointer are given. If either is
// null, the call ends after the write, whatever the time-out.
TEST_F(TransferTest, WithoutReplyWantedAWrittenRequestIsTrueAtOnceAndARefusedWriteFalse) {
  uint8_t buf[4];
  uint16_t size = 0;
  EXPECT_TRUE(dev().Transfer(0x50, nullptr, 0, nullptr, 4, &size, 5000)); // no read buffer
  EXPECT_TRUE(dev().Transfer(0x50, nullptr, 0, buf, 4, nullptr, 5000));   // no size pointer
  // Fetched before Close, so that the direct-read count can still be checked once the component no
  // longer has an end point.
  auto endPoint = rig.ReadEndPoint();
  ASSERT_TRUE(endPoint);
  rig.Usb().Close();
  EXPECT_FALSE(dev().Transfer(0x50, nullptr, 0, nullptr, 0, nullptr, 0));
  EXPECT_EQ(endPoint->DirectReadCount(), 0);
}

// Both primitives must give up before they write or switch direct reading on; the size keeps its
// preset 5.
TEST_F(TransferTest, ComponentWithoutReadEndPointSendsNothing) {
  auto endPoint = rig.ReadEndPoint();
  rig.Usb().Close();
  uint8_t buf[4];
  uint16_t size = 5;
  EXPECT_FALSE(dev().Transfer(0x10, nullptr, 0, buf, 4, &size, 100));
  EXPECT_FALSE(dev().TransferWireless(0x1234, 0xF0, nullptr, 0, buf, 4, &size, 100));
  EXPECT_EQ(size, 5);
  EXPECT_TRUE(st().Requests().empty());
  EXPECT_EQ(endPoint->DirectReadCount(), 0);
}

TEST_F(TransferTest, DirectReadIsSwitchedOffOnEveryPath) {
  auto endPoint = rig.ReadEndPoint();
  ASSERT_TRUE(endPoint);
  uint8_t buf[8];
  uint16_t size = 0;
  // One entry per request: a matching reply, silence, and a wireless acceptance with status 0.
  // They lead through success, time-out and a refused first stage, and the count must be back at 0
  // after each.
  st().Script({{Out(Frame(0x10, {1}))}, {}, {Out(Frame(0x04, {0x34, 0x12, 0xF0, 0}))}});
  EXPECT_TRUE(dev().Transfer(0x10, nullptr, 0, buf, 8, &size, 2000));
  EXPECT_EQ(endPoint->DirectReadCount(), 0);
  EXPECT_FALSE(dev().Transfer(0x10, nullptr, 0, buf, 8, &size, 100));
  EXPECT_EQ(endPoint->DirectReadCount(), 0);
  EXPECT_FALSE(dev().TransferWireless(0x1234, 0xF0, nullptr, 0, buf, 8, &size, 2000));
  EXPECT_EQ(endPoint->DirectReadCount(), 0);
}

// The room given is 4 although the array has 6 bytes, so a write past the room would show in the
// last two. The reported size of 6 exceeds what was copied, so a caller must not read that many
// bytes from its buffer without comparing it with the room.
TEST_F(TransferTest, LongerPayloadThanTheBufferIsCutButItsLengthReported) {
  st().Script({{Out(Frame(0x12, {1, 2, 3, 4, 5, 6}))}});
  uint8_t buf[6] = {};
  uint16_t size = 0;
  ASSERT_TRUE(dev().Transfer(0x12, nullptr, 0, buf, 4, &size, 2000));
  EXPECT_EQ(size, 6);
  EXPECT_EQ(Bytes(buf, buf + 6), (Bytes{1, 2, 3, 4, 0, 0}));
}

TEST_F(TransferTest, LengthByteBeyondTheReportIsCutAtTheReportsEnd) {
  // A length byte of 0xFF claims 253 payload bytes; one report holds 62, and only those count.
  Bytes reply(64, 0xAB);
  reply[0] = 0xFF;
  reply[1] = 0x20;
  st().Script({{Out(reply)}});
  // The buffer is larger than a report, so it is the report's end and not the room that limits the
  // copy: 64 bytes less length and header leave 62.
  uint8_t buf[100];
  std::fill(std::begin(buf), std::end(buf), uint8_t{0x11});
  uint16_t size = 0;
  ASSERT_TRUE(dev().Transfer(0x20, nullptr, 0, buf, sizeof buf, &size, 2000));
  EXPECT_EQ(size, 62);
  EXPECT_EQ(buf[61], 0xAB);
  EXPECT_EQ(buf[62], 0x11); // nothing copied beyond the report
}

TEST_F(TransferTest, WrapOfTheTickCounterDuringAWaitNeitherEndsItNorHangsIt) {
  // The counter starts at 0xFFFFFFE1. When the reply comes after 120 ms it stands near 0x59, and
  // only the unsigned difference still gives 120. An end tick computed as start + 3000 would wrap
  // to 2969, and a plain comparison with it would end the wait at once.
  FastClock clock(0xFFFFFFFFu - 30, 1); // wraps 30 ms into the wait
  ClockScope scope(&clock);
  st().Script({{Out(Frame(0x10, {5}), 120ms)}, {}});
  uint8_t buf[4] = {};
  uint16_t size = 0;
  EXPECT_TRUE(dev().Transfer(0x10, nullptr, 0, buf, 4, &size, 3000));
  EXPECT_EQ(buf[0], 5);

  // The first clock is past its wrap by now, so the time-out case needs a new one that wraps
  // during its own wait.
  FastClock clock2(0xFFFFFFFFu - 30, 1);
  plu::SetClock(&clock2);
  // Measured with the steady clock, because the wrapping clock under test cannot tell whether the
  // wait hung.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(dev().Transfer(0x10, nullptr, 0, buf, 4, &size, 200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s); // ends; no 49-day wait
}

TEST_F(TransferTest, RemovalDuringAWaitEndsTheExchangeEarly) {
  // The exchange runs on a worker, as in an update run; the removal notice reaches the
  // user-interface thread, which closes the component under the waiting exchange.
  auto result = std::async(std::launch::async, [&] {
    uint8_t buf[4];
    uint16_t size = 0;
    return dev().Transfer(0x10, nullptr, 0, buf, 4, &size, 60000);
  });
  // Gives the worker time to send its request and start waiting before the device is removed.
  rig.Ui().ProcessEventsFor(100ms);
  rig.Bus().Detach(rig.Path());
  // Events must be processed while waiting, since the removal is handled on this thread; a plain
  // get() here would block it. The limit of 30 s is half the exchange's time-out, so an exchange
  // that merely timed out would fail the test.
  ASSERT_TRUE(rig.Ui().RunUntil([&] { return result.wait_for(0ms) == std::future_status::ready; }, 30s));
  EXPECT_FALSE(result.get());
  EXPECT_FALSE(rig.Usb().Connected());
  uint8_t buf[4];
  uint16_t size = 0;
  EXPECT_FALSE(dev().Transfer(0x10, nullptr, 0, buf, 4, &size, 60000)); // ends at once: nothing open
}

// ---- Wireless stages ----

constexpr uint16_t kAddr = 0x1234;
constexpr uint8_t kWl = 0xE6;

// First-stage report: the request's address, low byte first, its header and a status, by default
// 34 12 E6 01. Each parameter lets a test spoil a single field.
Bytes Accepted(uint16_t addr = kAddr, uint8_t header = kWl, uint8_t status = 1) {
  return Frame(0x04, {static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8), header, status});
}
Bytes Finished(uint8_t b = 1) { return Frame(0x06, {b}); }
// Third-stage report: address and header again, then the data, so the payload is always 3 bytes
// longer than the data.
Bytes Answer(const Bytes& data, uint16_t addr = kAddr, uint8_t header = kWl) {
  return Frame(0x05, Concat({LE16(addr), {header}, data}));
}

// All three reports are released by the one request, and each stage picks its own by header 0x04,
// 0x06 or 0x05. The size of 3 covers the data alone, without the address and header before it.
TEST_F(TransferTest, WirelessRequestFramesAddressHeaderAndDataAndCopiesTheAnswer) {
  st().Script({{Out(Accepted()), Out(Finished()), Out(Answer({7, 8, 9}))}});
  const uint8_t data[] = {0xA1, 0xA2};
  uint8_t buf[8] = {};
  uint16_t size = 0;
  ASSERT_TRUE(dev().TransferWireless(kAddr, kWl, data, 2, buf, 8, &size, 2000));
  EXPECT_EQ(st().Sent(), std::vector<Bytes>{Frame(0x03, {0x34, 0x12, kWl, 0xA1, 0xA2})});
  EXPECT_EQ(size, 3);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{7, 8, 9}));
}

// The acceptance must repeat the address and header, carry status 1 and be exactly 4 bytes long.
// Each case breaks one of these conditions.
TEST_F(TransferTest, WirelessAcceptanceMismatchStopsBeforeTheLaterStages) {
  struct Case {
    const char* name;
    Bytes acceptance;
  };
  const Case cases[] = {
      {"status 0", Accepted(kAddr, kWl, 0)},           {"other address", Accepted(0x1235)},
      {"other header", Accepted(kAddr, 0xE7)},         {"five bytes", Frame(0x04, {0x34, 0x12, kWl, 1, 0})},
      {"three bytes", Frame(0x04, {0x34, 0x12, kWl})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st().Script({{Out(c.acceptance), Out(Finished()), Out(Answer({1}))}});
    uint8_t buf[8];
    uint16_t size = 0;
    EXPECT_FALSE(dev().TransferWireless(kAddr, kWl, nullptr, 0, buf, 8, &size, 2000));
    // Stages 2 and 3 never ran: their reports are still waiting in the queue.
    uint8_t b[8];
    uint16_t n = 0;
    // These two reads also empty the queue, so no completion or answer is carried over into the
    // next case.
    EXPECT_TRUE(dev().TransferEx(0, 0x06, nullptr, 0, b, 8, &n, 2000));
    EXPECT_TRUE(dev().TransferEx(0, 0x05, nullptr, 0, b, 8, &n, 2000));
  }
}

// Without a buffer the answer stage is left out; success then means that the completion arrived
// with a 1.
TEST_F(TransferTest, WirelessWithoutReadBufferEndsAfterTheCompletion) {
  st().Script({{Out(Accepted()), Out(Finished()), Out(Answer({1}))}});
  EXPECT_TRUE(dev().TransferWireless(kAddr, kWl, nullptr, 0, nullptr, 0, nullptr, 2000));
  uint8_t b[8];
  uint16_t n = 0;
  EXPECT_TRUE(dev().TransferEx(0, 0x05, nullptr, 0, b, 8, &n, 2000)); // the answer was not taken
}

TEST_F(TransferTest, WirelessCompletionMustCarryOne) {
  st().Script({{Out(Accepted()), Out(Finished(0)), Out(Answer({1}))}});
  EXPECT_FALSE(dev().TransferWireless(kAddr, kWl, nullptr, 0, nullptr, 0, nullptr, 2000));
  // The answer from the first script is still queued here. It does no harm, because the read for
  // the acceptance skips other headers.
  st().Script({{Out(Accepted()), Out(Frame(0x06)), Out(Answer({1}))}}); // no byte at all
  EXPECT_FALSE(dev().TransferWireless(kAddr, kWl, nullptr, 0, nullptr, 0, nullptr, 300));
}

TEST_F(TransferTest, WirelessAnswerChecks) {
  struct Case {
    const char* name;
    Bytes answer;
    // The capacity passed to the call, which may be less than the 8 bytes of the real buffer.
    uint16_t room;
    bool ok;
    Bytes data;
  };
  const Case cases[] = {
      {"other address", Answer({1}, 0x1235), 8, false, {}},
      {"other header", Answer({1}, kAddr, 0xE5), 8, false, {}},
      {"fewer than 3 bytes", Frame(0x05, {0x34, 0x12}), 8, false, {}},
      {"no data", Answer({}), 8, true, {}},
      {"more than the room", Answer({1, 2, 3, 4, 5}), 3, true, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st().Script({{Out(Accepted()), Out(Finished()), Out(c.answer)}});
    uint8_t buf[8] = {};
    uint16_t size = 0xEEEE;
    // The cases that must fail get a short time-out, to keep the test quick if a stage waits for
    // another report.
    const bool ok = dev().TransferWireless(kAddr, kWl, nullptr, 0, buf, c.room, &size, c.ok ? 2000 : 300);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      // Unlike Transfer, the wireless call reports the bytes copied: 5 data bytes with room for 3
      // give a size of 3, not 5.
      EXPECT_EQ(size, c.data.size());
      EXPECT_EQ(Bytes(buf, buf + c.data.size()), c.data);
      // The byte after the data is untouched, which for the cut answer means nothing was written
      // past its room of 3.
      EXPECT_EQ(buf[c.data.size()], 0);
    }
  }
}

// ---- Progress and the sector list ----

TEST_F(TransferTest, ProgressPassesTheMaxOfTheLastStart) {
  // The maximum is kept even though no callback is registered yet, so the first reported call
  // still carries 10.
  dev().StartProgress(10);
  dev().SetProgress(3); // no callback: nothing happens
  std::vector<std::tuple<TDevice*, int32_t, int32_t>> calls;
  dev().RegisterEvents([&](TDevice* d, int32_t max, int32_t pos) { calls.emplace_back(d, max, pos); });
  dev().SetProgress(4);
  dev().StartProgress(99);
  dev().SetProgress(7);
  // Two calls in all: StartProgress stores the new maximum without calling back itself.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_tuple(&dev(), 10, 4));
  EXPECT_EQ(calls[1], std::make_tuple(&dev(), 99, 7));
  dev().StopProgress();
  EXPECT_EQ(dev().StartTime(), 0u);
}

// Clearing an empty sector list is allowed, and an index outside the list gives a null pointer
// instead of failing.
TEST_F(TransferTest, NewDeviceKnowsItsPathAndNothingElse) {
  EXPECT_EQ(dev().DeviceName(), rig.Path());
  EXPECT_EQ(dev().Mode(), dmUnknown);
  EXPECT_FALSE(dev().FirmwareValid());
  EXPECT_EQ(dev().Count(), 0);
  dev().DestroyAll();
  EXPECT_EQ(dev().Count(), 0);
  EXPECT_EQ(dev().Get(0), nullptr);
}

// Arrival only has to reopen the component; the identification is checked after OnConnected. The
// reply's first byte 2 means the application is running, and its last four bytes 87 00 00 00 are
// the version, 0x87 = 135.
TEST_F(TransferTest, ArrivalReopensTheDeviceAndConnectedIdentifiesIt) {
  rig.Usb().Close();
  ASSERT_FALSE(rig.Usb().Connected());
  st().Script({{Out(Frame(0x01, {2, 1, 5, 0, 0, 0, 0x87, 0, 0, 0}))}});
  dev().OnArrival(&rig.Usb());
  EXPECT_TRUE(rig.Usb().Connected());
  dev().OnConnected(&rig.Usb());
  EXPECT_EQ(dev().Mode(), dmProgram);
  EXPECT_EQ(dev().FirmwareVersion(), 135u);
}

} // namespace
