// The Linux layer end to end without hardware: a fake station in a fake sysfs under
// umockdev, found through the run-time bound libudev, opened through its hidraw node,
// exchanging reports through real write, poll and read calls.
#include <future>

#include "UmockdevTest.h"

namespace {

using namespace plu::umockdevtest;

TEST_F(UmockdevTest, EnumerationFindsTheStationAndOpenReadsItsReportLengths) {
  int32_t index = 0;
  std::string name;
  ASSERT_TRUE(usb->GetDeviceList(index, name));
  EXPECT_EQ(name, kPath);
  ASSERT_TRUE(usb->Open(name));
  EXPECT_EQ(usb->Capabilities().InputReportByteLength, 65);
  EXPECT_EQ(usb->Capabilities().OutputReportByteLength, 65);
  EXPECT_EQ(usb->ManufacturerStr(), "Müller");
  EXPECT_EQ(usb->ProductStr(), "railHUBneo");
  EXPECT_EQ(usb->SerialNumberStr(), "0001");
  ++index;
  EXPECT_FALSE(usb->GetDeviceList(index, name));
}

TEST_F(UmockdevTest, ExchangeGoesThroughTheNodeWithTheReportIdByteHandled) {
  ASSERT_TRUE(usb->Open(kPath));
  const uint8_t request[3] = {0x05, 0x41, 0x99};
  uint8_t reply[64] = {};
  uint16_t size = 0;
  ASSERT_TRUE(usb->WriteAndRead(1, request, 3, 1, reply, 64, size, 3000));
  {
    std::lock_guard l(station.m);
    ASSERT_EQ(station.written.size(), 1u);
    Bytes expected(65, 0);
    expected[1] = 0x05;
    expected[2] = 0x41;
    expected[3] = 0x99;
    EXPECT_EQ(station.written[0], expected); // the ID byte 0 goes to hidraw first
  }
  ASSERT_EQ(size, 64);
  EXPECT_EQ(reply[0], 0x05 ^ 0xFF);
  EXPECT_EQ(reply[1], 0x41);
  EXPECT_EQ(reply[2], 0x99);
  auto ep = usb->EndPointList().FindByParams(1, dRead);
  EXPECT_EQ(ep->CompleteByteCount(), 65u); // the ID byte put back in front
}

TEST_F(UmockdevTest, ArrivalAndRemovalReachDeviceChangeOnTheUserInterfaceThread) {
  int arrivals = 0, removals = 0;
  usb->SetOnArrival([&](TUSB*) { ++arrivals; });
  usb->SetOnRemoval([&](TUSB*) { ++removals; });
  umockdev_testbed_uevent(bed, hidraw.c_str(), "add");
  ASSERT_TRUE(ui.RunUntil([&] { return arrivals == 1; }, 10s));
  ASSERT_TRUE(usb->Open(kPath));
  station.echo = false;
  auto exchange = std::async(std::launch::async, [&] {
    const uint8_t request[1] = {0x01};
    uint8_t reply[64];
    uint16_t size = 0;
    return usb->WriteAndRead(1, request, 1, 1, reply, 64, size, 30000);
  });
  ASSERT_TRUE(ui.RunUntil(
      [&] {
        std::lock_guard l(station.m);
        return station.written.size() == 1;
      },
      10s));
  Unplug();
  ASSERT_TRUE(ui.RunUntil([&] { return removals == 1; }, 10s));
  EXPECT_FALSE(usb->Connected());
  ASSERT_EQ(exchange.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(exchange.get());
}

// A device without input reports: the reader has nothing it could ask for, so its read
// stays pending until the stop instead of failing over and over; writes still go out.
TEST_F(UmockdevTest, ADeviceWithoutInputReportsLeavesTheReaderWaiting) {
  station.descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x03, 0x15, 0x00,
                        0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0xC0};
  station.echo = false;
  ASSERT_TRUE(usb->Open(kPath));
  EXPECT_EQ(usb->Capabilities().InputReportByteLength, 0);
  EXPECT_EQ(usb->Capabilities().OutputReportByteLength, 65);
  auto ep = usb->EndPointList().FindByParams(1, dRead);
  ASSERT_NE(ep, nullptr);
  const uint8_t request[2] = {0x07, 0x08};
  ASSERT_TRUE(usb->Write(1, request, 2, true));
  ASSERT_TRUE(ui.RunUntil(
      [&] {
        std::lock_guard l(station.m);
        return station.written.size() == 1;
      },
      10s));
  {
    std::lock_guard l(station.m);
    Bytes expected(65, 0);
    expected[1] = 0x07;
    expected[2] = 0x08;
    EXPECT_EQ(station.written[0], expected);
  }
  EXPECT_EQ(ep->LostPackageCount(), 0u);
  EXPECT_EQ(ep->CompletePackageCount(), 0u);
  usb->Close();
  EXPECT_EQ(ep->LostPackageCount(), 1u); // the one pending read, ended by the stop
}

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Outside umockdev's preload there is nothing to test here.
  UMockdevTestbed* probe = umockdev_testbed_new();
  bool mocked = umockdev_in_mock_environment();
  g_object_unref(probe);
  if (!mocked) return 77;
  return RUN_ALL_TESTS();
}
