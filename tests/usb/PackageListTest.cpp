/*
 * Checks the small parts of the USB layer with no device attached: the package queue, a package's
 * copy of its bytes, endpoints made from an address byte or a raw descriptor, and the replaceable
 * tick clock. Each test builds its own objects. The installed clock outlives a test, so the last
 * one must take its own out again.
 */
#include <gtest/gtest.h>

#include "common/TickCount.h"
#include "usb/USB.h"

namespace {

std::unique_ptr<TPackage> Pkg(uint8_t tag) { return TPackage::CreateNew(&tag, 1); }

TEST(PackageList, FirstInFirstOutAndLastIsTheOldest) {
  TPackageList list;
  EXPECT_EQ(list.Last(), nullptr);
  list.Processed(); // nothing to do on an empty queue
  EXPECT_FALSE(list.Available());
  for (uint8_t t : {1, 2, 3}) list.Add(Pkg(t));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Last()->Data()[0], 1);
  list.Processed();
  EXPECT_EQ(list.Last()->Data()[0], 2);
  // Get counts from 0 at the oldest: the queue holds 2 and 3 here, so this is package 3, removed
  // from behind the head.
  TPackage* third = list.Get(1);
  list.Processed(third);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Last()->Data()[0], 2);
  list.Processed(nullptr);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get(-1), nullptr);
  EXPECT_EQ(list.Get(1), nullptr);
}

TEST(Package, CopiesItsBytes) {
  uint8_t data[3] = {7, 8, 9};
  auto p = TPackage::CreateNew(data, 3);
  data[0] = 0;
  ASSERT_EQ(p->DataSize(), 3);
  EXPECT_EQ(p->Data()[0], 7);
  EXPECT_EQ(p->Data()[2], 9);
}

TEST(EndPoint, AddressByteGivesAddressAndDirection) {
  // Bit 7 set means read, and the low five bits are the address: 0x7F gives 31, not 127.
  struct Case {
    uint8_t byte;
    uint8_t adress;
    TDirection dir;
  } cases[] = {{0x81, 1, dRead}, {0x01, 1, dWrite}, {0x9F, 31, dRead}, {0x7F, 31, dWrite}};
  for (const auto& c : cases) {
    auto ep = TEndPoint::CreateDirect(nullptr, c.byte, tmInterrupt, 65);
    EXPECT_EQ(ep->Adress(), c.adress) << int(c.byte);
    EXPECT_EQ(ep->Direction(), c.dir) << int(c.byte);
    EXPECT_EQ(ep->PacketSize(), 65);
  }
  // The packet size is stored low byte first: 0x40, 0x00 is 64.
  const uint8_t desc[7] = {7, 5, 0x82, 0x03, 0x40, 0x00, 1};
  auto ep = TEndPoint::CreateByDescriptor(nullptr, TEndPointDescriptor::Decode(desc));
  EXPECT_EQ(ep->Adress(), 2);
  EXPECT_EQ(ep->Direction(), dRead);
  EXPECT_EQ(ep->TransferMode(), tmInterrupt);
  EXPECT_EQ(ep->PacketSize(), 64);
}

TEST(EndPoint, DirectReadNestsAndNeverGoesBelowZero) {
  auto ep = TEndPoint::CreateDirect(nullptr, 0x81, tmInterrupt, 65);
  ep->DirectRead(false);
  EXPECT_EQ(ep->DirectReadCount(), 0);
  ep->DirectRead(true);
  ep->DirectRead(true);
  ep->DirectRead(false);
  EXPECT_EQ(ep->DirectReadCount(), 1);
  ep->DirectRead(false);
  EXPECT_EQ(ep->DirectReadCount(), 0);
}

TEST(TickCount, FollowsTheInstalledClock) {
  struct Fixed : plu::Clock {
    uint32_t NowMs() override { return 0xFFFFFFF0u; }
  } fixed;
  plu::SetClock(&fixed);
  EXPECT_EQ(plu::TickCount(), 0xFFFFFFF0u);
  // Needed before fixed goes out of scope, or later tick reads would go through a dead local.
  plu::SetClock(nullptr);
  uint32_t a = plu::SteadyTickCount(), b = plu::TickCount();
  EXPECT_LE(b - a, 1000u); // back on the steady clock
}

} // namespace
