// A device that does not take an output report: a caller that does not wait for its report
// must not be held by it, while a handle that takes reports at once is written on the caller's
// own thread. And the handle that reads keeps as many input reports as the
// control handle. Both against a small platform whose device holds every write until the
// test lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "tests/support/TestUiLoop.h"
#include "usb/USB.h"

namespace plu::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kGenerous = 10s; // only a hang ever comes near it

// What the device and the test share.
struct HoldingDevice {
  HidEvent writeStarted; // a write reached the device
  HidEvent release;      // the device takes the report it holds
  std::atomic<std::thread::id> writer{};
  std::atomic<uint32_t> controlBuffers{0}, readBuffers{0};
  std::atomic<bool> refuseReadBuffers{false};
  std::atomic<bool> takesAtOnce{false}; // takes every report at once and says so
};

class HoldingHandle : public HidHandle {
public:
  HoldingHandle(HidAccess access, HoldingDevice& device) : access_(access), device_(device) {}
  bool GetReportLengths(uint16_t& in, uint16_t& out) override {
    in = out = 65;
    return true;
  }
  bool SetNumInputBuffers(uint32_t count) override {
    if (access_ == HidAccess::Read) {
      if (device_.refuseReadBuffers) return false;
      device_.readBuffers = count;
    } else {
      device_.controlBuffers = count;
    }
    return true;
  }
  bool GetManufacturerString(std::u16string&) override { return false; }
  bool GetProductString(std::u16string&) override { return false; }
  bool GetSerialNumberString(std::u16string&) override { return false; }
  TransferResult Read(uint8_t*, uint32_t, uint32_t&, HidEvent& stop) override {
    HidEvent* one[] = {&stop};
    WaitForEvents(one, std::nullopt);
    return TransferResult::Stopped;
  }
  bool WritesAtOnce() const override { return device_.takesAtOnce; }
  // Holds the report, whatever the time limit, until the device takes it or the stop.
  TransferResult Write(const uint8_t*, uint32_t size, uint32_t& transferred, HidEvent& stop,
                       std::chrono::milliseconds) override {
    device_.writer = std::this_thread::get_id();
    device_.writeStarted.Set();
    if (device_.takesAtOnce) {
      transferred = size;
      return TransferResult::Ok;
    }
    HidEvent* waits[] = {&device_.release, &stop};
    if (WaitForEvents(waits, std::nullopt) != 0) return TransferResult::Stopped;
    transferred = size;
    return TransferResult::Ok;
  }

private:
  HidAccess access_;
  HoldingDevice& device_;
};

class HoldingPlatform : public HidPlatform {
public:
  explicit HoldingPlatform(HoldingDevice& device) : device_(device) {}
  bool LibraryBound() const override { return true; }
  bool BindLibrary() override { return true; }
  bool GetInterfacePath(uint32_t, bool, std::string&) override { return false; }
  std::unique_ptr<HidHandle> Open(const std::string&, HidAccess access) override {
    return std::make_unique<HoldingHandle>(access, device_);
  }
  bool RealHardware() const override { return false; }
  std::unique_ptr<HidNoticeRegistration> RegisterNotices(UiThread&, NoticeHandler) override { return nullptr; }

private:
  HoldingDevice& device_;
};

const std::string kPath = "/held/hid0#vid_16d0&pid_04d3#0";

TEST(HeldWriteTest, AWriteThatDoesNotWaitReturnsWhileTheDeviceHoldsTheReport) {
  HoldingDevice device;
  HoldingPlatform platform(device);
  TestUiLoop ui;
  THidUsb usb(platform, ui);
  ASSERT_TRUE(usb.Open(kPath));
  auto writer = usb.EndPointList().FindByParams(1, dWrite);
  const uint8_t request[] = {0x21, 0x22, 0x23};
  auto written = std::async(std::launch::async, [&] { return usb.Write(1, request, sizeof request, false); });
  const bool returned = written.wait_for(kGenerous) == std::future_status::ready;
  ASSERT_TRUE(HidPlatform::WaitForEvent(device.writeStarted, kGenerous));
  // The report was handed to the endpoint's thread and is still held there.
  EXPECT_TRUE(returned);
  EXPECT_NE(device.writer.load(), std::thread::id{});
  EXPECT_EQ(writer->CompletePackageCount() + writer->LostPackageCount(), 0u);
  device.release.Set();
  EXPECT_TRUE(written.get());
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (writer->CompletePackageCount() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(writer->CompletePackageCount(), 1u);
  usb.Close();
}

TEST(HeldWriteTest, AHandleThatTakesReportsAtOnceIsWrittenOnTheCallersThread) {
  HoldingDevice device;
  device.takesAtOnce = true;
  HoldingPlatform platform(device);
  TestUiLoop ui;
  THidUsb usb(platform, ui);
  ASSERT_TRUE(usb.Open(kPath));
  auto writer = usb.EndPointList().FindByParams(1, dWrite);
  const uint8_t request[] = {0x31, 0x32};
  ASSERT_TRUE(usb.Write(1, request, sizeof request, false));
  // Done before the call returned, and by this thread: no hand-off to the endpoint's thread.
  EXPECT_EQ(device.writer.load(), std::this_thread::get_id());
  EXPECT_EQ(writer->CompletePackageCount(), 1u);
  EXPECT_FALSE(writer->Packages().Available());
  usb.Close();
}

TEST(HeldWriteTest, TheReadingHandleKeepsAsManyInputReportsAsTheControlHandle) {
  HoldingDevice device;
  HoldingPlatform platform(device);
  TestUiLoop ui;
  THidUsb usb(platform, ui);
  ASSERT_TRUE(usb.Open(kPath));
  EXPECT_EQ(device.controlBuffers.load(), 512u);
  EXPECT_EQ(device.readBuffers.load(), 512u);
  usb.Close();
  // A count the reading handle refuses fails the open, as one the control handle refuses.
  device.refuseReadBuffers = true;
  EXPECT_FALSE(usb.Open(kPath));
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(usb.EndPointList().Count(), 0);
}

} // namespace
} // namespace plu::test
