// The Linux layer end to end without hardware: a fake station in a fake sysfs under
// umockdev, found through the run-time bound libudev, opened through its hidraw node,
// exchanging reports through real write, poll and read calls.
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include "usb/TestUiLoop.h"
#include "usb/USB.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Vendor-defined, 64 data bytes each way, no report IDs: hidraw leaves the ID byte out.
const uint8_t kDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,
                               0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x09, 0x03, 0x95, 0x40, 0x91, 0x02, 0xC0};

// The station's side of the node: answers ioctls, records writes, echoes them as input.
struct FakeStation {
  std::mutex m;
  std::vector<Bytes> written;
  std::atomic<bool> unplugged{false};
  std::atomic<bool> echo{true};
  std::vector<uint8_t> descriptor{std::begin(kDescriptor), std::end(kDescriptor)};  // what the node reports
  int master = -1;

  void SendInput(const Bytes& report) {  // report data without an ID byte, as the device sends it
    [[maybe_unused]] auto r = ::write(master, report.data(), report.size());
  }
};

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  const std::vector<uint8_t>& descriptor = static_cast<FakeStation*>(user)->descriptor;
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  switch (umockdev_ioctl_client_get_request(client)) {
  case HIDIOCGRDESCSIZE: {
    UMockdevIoctlData* p = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
    int size = static_cast<int>(descriptor.size());
    umockdev_ioctl_data_update(p, 0, reinterpret_cast<guint8*>(&size), sizeof size);
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
  }
  case HIDIOCGRDESC: {
    UMockdevIoctlData* p = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
    umockdev_ioctl_data_update(p, 4, const_cast<guint8*>(descriptor.data()), descriptor.size());
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
  }
  default:
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
  }
}

gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto* station = static_cast<FakeStation*>(user);
  if (station->unplugged) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  Bytes report(arg->data, arg->data + arg->data_len);
  {
    std::lock_guard l(station->m);
    station->written.push_back(report);
  }
  umockdev_ioctl_client_complete(client, arg->data_len, 0);
  if (station->echo && !report.empty()) {
    Bytes reply(report.begin() + 1, report.end());  // the device sends no ID byte
    reply[0] ^= 0xFF;
    station->SendInput(reply);
  }
  return TRUE;
}

class UmockdevTest : public ::testing::Test {
protected:
  void SetUp() override {
    bed = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) GTEST_SKIP() << "not under umockdev";
    usbdev = Owned(umockdev_testbed_add_device(bed, "usb", "1-1", nullptr, "idVendor", "16d0", "idProduct", "04d3",
                                               "manufacturer", "Müller", "product", "railHUBneo", "serial", "0001",
                                               "bNumInterfaces", " 1", nullptr, "DEVTYPE", "usb_device", nullptr));
    iface = Owned(umockdev_testbed_add_device(bed, "usb", "1-1:1.0", usbdev.c_str(), "bInterfaceNumber", "00",
                                              nullptr, "DEVTYPE", "usb_interface", nullptr));
    hid = Owned(umockdev_testbed_add_device(bed, "hid", "0003:16D0:04D3.0001", iface.c_str(), nullptr, "HID_ID",
                                            "0003:000016D0:000004D3", "HID_NAME", "railHUBneo", "HID_UNIQ", "0001",
                                            nullptr));
    umockdev_testbed_set_attribute_binary(bed, hid.c_str(), "report_descriptor", const_cast<guint8*>(kDescriptor),
                                          sizeof kDescriptor);
    hidraw = hid + "/hidraw/hidraw0";
    std::string text = "P: " + hidraw.substr(4) + "\nN: hidraw0\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw0\n"
                       "E: MAJOR=240\nE: MINOR=0\n";
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(bed, text.c_str(), &error)) << (error ? error->message : "");
    handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), &station);
    g_signal_connect(handler, "handle-write", G_CALLBACK(OnWrite), &station);
    ASSERT_TRUE(umockdev_testbed_attach_ioctl(bed, "/dev/hidraw0", handler, &error)) << (error ? error->message : "");
    station.master = umockdev_testbed_get_dev_fd(bed, "/dev/hidraw0");
    ASSERT_GE(station.master, 0);
    termios t{};
    tcgetattr(station.master, &t);
    cfmakeraw(&t);
    tcsetattr(station.master, TCSANOW, &t);
    platform = plu::MakeLinuxHidPlatform();
    usb = std::make_unique<THidUsb>(*platform, ui);
    usb->SetVendorID(0x16D0);
    usb->SetProductID(0x04D3);
  }
  void TearDown() override {
    usb.reset();
    if (handler) g_object_unref(handler);
    if (bed) g_object_unref(bed);
  }
  static std::string Owned(gchar* s) {
    std::string r = s ? s : "";
    g_free(s);
    return r;
  }
  void Unplug() {
    station.unplugged = true;
    umockdev_testbed_uevent(bed, hidraw.c_str(), "remove");
    umockdev_testbed_remove_device(bed, hidraw.c_str());
    ::close(station.master);
  }

  UMockdevTestbed* bed = nullptr;
  UMockdevIoctlBase* handler = nullptr;
  std::string usbdev, iface, hid, hidraw;
  FakeStation station;
  plu::TestUiLoop ui;
  std::unique_ptr<plu::HidPlatform> platform;
  std::unique_ptr<THidUsb> usb;
};

const char kPath[] = "/dev/hidraw0#vid_16d0&pid_04d3#0003:16D0:04D3.0001";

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
    EXPECT_EQ(station.written[0], expected);  // the ID byte 0 goes to hidraw first
  }
  ASSERT_EQ(size, 64);
  EXPECT_EQ(reply[0], 0x05 ^ 0xFF);
  EXPECT_EQ(reply[1], 0x41);
  EXPECT_EQ(reply[2], 0x99);
  auto ep = usb->EndPointList().FindByParams(1, dRead);
  EXPECT_EQ(ep->CompleteByteCount(), 65u);  // the ID byte put back in front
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
  ASSERT_TRUE(ui.RunUntil([&] {
    std::lock_guard l(station.m);
    return station.written.size() == 1;
  }, 10s));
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
  ASSERT_TRUE(ui.RunUntil([&] {
    std::lock_guard l(station.m);
    return station.written.size() == 1;
  }, 10s));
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
  EXPECT_EQ(ep->LostPackageCount(), 1u);  // the one pending read, ended by the stop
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
