// Replies whose length byte claims more than one report carries: only the bytes that arrived
// count, so a record that needs more never passes its length check on bytes never sent.
#include <gtest/gtest.h>

#include "tests/device/ScriptedStation.h"

using namespace plu::test;

namespace {

struct ReplyLength : ::testing::Test {
  ReplyLength() : rig(std::make_shared<ScriptedStation>()) {}
  ScriptedRig rig;
  TDevice& dev() { return rig.Dev(); }
  ScriptedStation& st() { return rig.Station(); }

  void Identify(uint8_t mode) { IdentifyAs(rig, mode); }
};

// A full report of `header` whose length byte is `lengthByte`; payload byte i is 0x30 + i.
Bytes Report(uint8_t lengthByte, uint8_t header) {
  Bytes report(64);
  report[0] = lengthByte;
  report[1] = header;
  for (size_t i = 2; i < report.size(); ++i) report[i] = static_cast<uint8_t>(0x30 + i - 2);
  return report;
}

TEST_F(ReplyLength, CountIsWhatTheReportCarries) {
  struct Case {
    uint8_t lengthByte;
    uint16_t count;
  };
  const Case cases[] = {{2, 0}, {63, 61}, {64, 62}, {65, 62}, {68, 62}, {0xFF, 62}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lengthByte));
    st().Script({{Out(Report(c.lengthByte, 0x12))}});
    uint8_t buf[80];
    std::fill(std::begin(buf), std::end(buf), uint8_t{0x11});
    uint16_t size = 0xFFFF;
    ASSERT_TRUE(dev().Transfer(0x12, nullptr, 0, buf, sizeof buf, &size, 2000));
    EXPECT_EQ(size, c.count);
    for (uint16_t i = 0; i < c.count; ++i) ASSERT_EQ(buf[i], 0x30 + i) << i;
    EXPECT_EQ(buf[c.count], 0x11); // nothing beyond what arrived
  }
}

TEST_F(ReplyLength, WirelessModuleRecordClaimedInOneReportIsNotTaken) {
  Identify(2);
  // The record is 66 bytes; a station that puts length byte 68 into one report sends 62.
  st().Script({{Out(Concat({{68, 0x20, 0x02, 0x01}, Bytes(60, 'N')}))}});
  TWirelessModuleVersion module;
  module.Version = 0x4242;
  module.Name.fill('a');
  const TWirelessModuleVersion before = module;
  EXPECT_FALSE(dev().RHN_GetWirelessModuleVersion(module));
  EXPECT_EQ(module, before);
  rig.Settle();
  EXPECT_EQ(st().Sent(), std::vector<Bytes>{Frame(0x20)});

  // Other records keep their checks: a network-children reply that claims 68 bytes is too long.
  st().Script({{Out(Concat({{68, 0x86, 3}, Bytes(61, 0x01)}))}});
  TNetworkChildren children;
  EXPECT_FALSE(dev().RHN_GetNetworkChildren(children));
}

TEST_F(ReplyLength, DeviceWaitsByItsOwnClock) {
  // A clock that moves a second per look: a 500 ms wait is over before the first read, so the
  // reply on its way is left for the next exchange.
  struct Leaping : plu::Clock {
    uint32_t now = 0x12345678;
    uint32_t NowMs() override { return now += 1000; }
  } clock;
  TDevice device(&rig.Usb(), nullptr, &clock);
  st().Send(Out(Frame(0x10, {1, 2, 3, 4})));
  uint8_t buf[4] = {};
  uint16_t size = 0;
  EXPECT_FALSE(device.TransferEx(0, 0x10, nullptr, 0, buf, 4, &size, 500));
  EXPECT_EQ(size, 0);
  device.StartProgress(7);
  EXPECT_EQ(device.StartTime(), clock.now);
  // The steady tick counter of the device on the rig takes the same reply.
  EXPECT_TRUE(dev().TransferEx(0, 0x10, nullptr, 0, buf, 4, &size, 10000));
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
}

} // namespace
