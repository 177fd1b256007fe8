#pragma once
// A fake station in a fake sysfs under umockdev: a USB device with its interface, the hid
// device and its hidraw node, whose ioctls and writes a handler in the test answers. Header
// only: the tests that include it link umockdev themselves.
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace plu::umockdevtest {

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
  std::vector<uint8_t> descriptor{std::begin(kDescriptor), std::end(kDescriptor)}; // what the node reports
  std::atomic<int> master{-1}; // set by the test after the handler thread has started
  // While held, every write waits in the kernel, as with a station that takes reports slowly.
  std::mutex holdM;
  std::condition_variable holdCv;
  bool hold = false;
  int heldWrites = 0;

  void Hold() {
    std::lock_guard l(holdM);
    hold = true;
  }
  void Release() {
    std::lock_guard l(holdM);
    hold = false;
    holdCv.notify_all();
  }
  bool WaitForHeldWrite(std::chrono::milliseconds limit) {
    std::unique_lock l(holdM);
    return holdCv.wait_for(l, limit, [&] { return heldWrites > 0; });
  }
  void HoldHere() {
    std::unique_lock l(holdM);
    if (!hold) return;
    ++heldWrites;
    holdCv.notify_all();
    holdCv.wait(l, [&] { return !hold; });
  }

  void SendInput(const Bytes& report) { // report data without an ID byte, as the device sends it
    [[maybe_unused]] auto r = ::write(master, report.data(), report.size());
  }
};

inline gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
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
  default: umockdev_ioctl_client_complete(client, -1, ENOTTY); return TRUE;
  }
}

// Records each write and echoes it as input with the first data byte inverted.
inline gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto* station = static_cast<FakeStation*>(user);
  station->HoldHere();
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
    Bytes reply(report.begin() + 1, report.end()); // the device sends no ID byte
    reply[0] ^= 0xFF;
    station->SendInput(reply);
  }
  return TRUE;
}

// The fixture: builds the fake station's devices and node at SetUpStation, removes them at
// TearDown. Outside umockdev's preload the test is skipped (check IsSkipped() after the call).
class UmockdevStationTest : public ::testing::Test {
protected:
  // `onWrite` answers the node's writes (a handle-write handler, given `&station`).
  void SetUpStation(GCallback onWrite) {
    bed = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) GTEST_SKIP() << "not under umockdev";
    usbdev = Owned(umockdev_testbed_add_device(bed, "usb", "1-1", nullptr, "idVendor", "16d0", "idProduct", "04d3",
                                               "manufacturer", "Müller", "product", "railHUBneo", "serial", "0001",
                                               "bNumInterfaces", " 1", nullptr, "DEVTYPE", "usb_device", nullptr));
    iface = Owned(umockdev_testbed_add_device(bed, "usb", "1-1:1.0", usbdev.c_str(), "bInterfaceNumber", "00", nullptr,
                                              "DEVTYPE", "usb_interface", nullptr));
    hid = Owned(umockdev_testbed_add_device(bed, "hid", "0003:16D0:04D3.0001", iface.c_str(), nullptr, "HID_ID",
                                            "0003:000016D0:000004D3", "HID_NAME", "railHUBneo", "HID_UNIQ", "0001",
                                            nullptr));
    umockdev_testbed_set_attribute_binary(bed, hid.c_str(), "report_descriptor", const_cast<guint8*>(kDescriptor),
                                          sizeof kDescriptor);
    hidraw = hid + "/hidraw/hidraw0";
    std::string text = "P: " + hidraw.substr(4) +
                       "\nN: hidraw0\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw0\n"
                       "E: MAJOR=240\nE: MINOR=0\n";
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(bed, text.c_str(), &error)) << (error ? error->message : "");
    handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), &station);
    g_signal_connect(handler, "handle-write", onWrite, &station);
    ASSERT_TRUE(umockdev_testbed_attach_ioctl(bed, "/dev/hidraw0", handler, &error)) << (error ? error->message : "");
    station.master = umockdev_testbed_get_dev_fd(bed, "/dev/hidraw0");
    ASSERT_GE(station.master, 0);
    termios t{};
    tcgetattr(station.master, &t);
    cfmakeraw(&t);
    tcsetattr(station.master, TCSANOW, &t);
  }
  void TearDown() override {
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
};

} // namespace plu::umockdevtest
