// The bus's overdue time and the test clock built on it: a report counts as overdue only from
// its due time until it is taken, never while a device delays it on purpose; the clock stands
// still while one is overdue and otherwise follows the clock it is based on.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "usb/virtual/BusTimeClock.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/VirtualHid.h"
#include "VirtualFixture.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Holds every output report inside OnOutputReport until the test lets it go.
class HoldingDevice : public plu::vhid::Device {
public:
  void OnOutputReport(std::span<const uint8_t>) override {
    std::unique_lock l(m_);
    inside_ = true;
    changed_.notify_all();
    changed_.wait(l, [&] { return released_; });
    inside_ = false;
    changed_.notify_all();
  }
  bool WaitInside(bool inside) {
    std::unique_lock l(m_);
    return changed_.wait_for(l, 10s, [&] { return inside_ == inside; });
  }
  void Release() {
    std::lock_guard l(m_);
    released_ = true;
    changed_.notify_all();
  }
  ~HoldingDevice() override { Release(); }

private:
  std::mutex m_;
  std::condition_variable changed_;
  bool inside_ = false;
  bool released_ = false;
};

struct BusTime : ::testing::Test {
  BusTime() : platform(plu::vhid::MakeVirtualHidPlatform(bus)), device(std::make_shared<HoldingDevice>()) {
    path = bus.Attach(device, plu::vhid::DeviceInfo{});
  }
  // Reading it twice across a pause shows whether a report is overdue now.
  bool Growing() {
    const auto before = bus.OverdueTime();
    std::this_thread::sleep_for(30ms);
    return bus.OverdueTime() > before;
  }
  // The link's thread ends a stretch just after its model returned: wait for that, generously.
  bool StopsGrowing() {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end)
      if (!Growing()) return true;
    return false;
  }
  plu::vhid::Bus bus;
  std::unique_ptr<plu::HidPlatform> platform;
  std::shared_ptr<HoldingDevice> device;
  std::string path;
};

TEST_F(BusTime, ARequestIsOverdueUntilItsModelHasTakenIt) {
  auto write = platform->Open(path, plu::HidAccess::Write);
  ASSERT_TRUE(write);
  EXPECT_FALSE(Growing());
  Bytes report(65, 0);
  uint32_t n = 0;
  auto stop = plu::HidPlatform::CreateEvent();
  ASSERT_EQ(write->Write(report.data(), 65, n, *stop, 2000ms), plu::TransferResult::Ok);
  ASSERT_TRUE(device->WaitInside(true));
  const auto before = bus.OverdueTime();
  std::this_thread::sleep_for(50ms);
  EXPECT_GE(bus.OverdueTime() - before, 50ms);
  device->Release();
  ASSERT_TRUE(device->WaitInside(false));
  EXPECT_TRUE(StopsGrowing());
}

TEST_F(BusTime, AReplyIsOverdueFromItsDueTimeUntilTheHostReadsItAndNeverAfterTheUnplugging) {
  auto read = platform->Open(path, plu::HidAccess::Read);
  ASSERT_TRUE(read);
  device->SendInputReport(Bytes(65, 1), 10min); // delayed on purpose: not overdue
  EXPECT_FALSE(Growing());

  auto other = std::make_shared<HoldingDevice>();
  const std::string otherPath = bus.Attach(other, plu::vhid::DeviceInfo{});
  auto otherRead = platform->Open(otherPath, plu::HidAccess::Read);
  ASSERT_TRUE(otherRead);
  other->SendInputReport(Bytes(65, 2)); // due at once, nobody reads it
  EXPECT_TRUE(Growing());
  Bytes buffer(65);
  uint32_t n = 0;
  auto stop = plu::HidPlatform::CreateEvent();
  ASSERT_EQ(otherRead->Read(buffer.data(), 65, n, *stop), plu::TransferResult::Ok);
  EXPECT_EQ(buffer[1], 2);
  EXPECT_FALSE(Growing());

  other->SendInputReport(Bytes(65, 3));
  EXPECT_TRUE(Growing());
  const auto beforeUnplug = bus.OverdueTime();
  other->Unplug(); // its report will never be read
  EXPECT_FALSE(Growing());
  EXPECT_GE(bus.OverdueTime(), beforeUnplug); // the time already overdue still counts
}

// Ten times faster than the steady clock, from a chosen start; counts its readings.
class TenTimes : public plu::Clock {
public:
  explicit TenTimes(uint32_t start) : start_(start) {}
  uint32_t NowMs() override {
    ++readings_;
    return start_ + (plu::SteadyTickCount() - origin_) * 10;
  }
  int Readings() const { return readings_; }

private:
  uint32_t start_;
  uint32_t origin_ = plu::SteadyTickCount();
  std::atomic<int> readings_{0};
};

TEST_F(BusTime, ClockStandsStillWhileAReportIsOverdueAndFollowsTheInstalledClockOtherwise) {
  auto read = platform->Open(path, plu::HidAccess::Read);
  ASSERT_TRUE(read);
  plu::BusTimeClock clock(bus);
  const uint32_t start = clock.NowMs();
  std::this_thread::sleep_for(100ms);
  const uint32_t afterQuiet = clock.NowMs();
  EXPECT_GE(static_cast<uint32_t>(afterQuiet - start), 99u);

  device->SendInputReport(Bytes(65, 1)); // overdue at once: nobody reads
  const auto realStart = std::chrono::steady_clock::now();
  const uint32_t stillStart = clock.NowMs();
  std::this_thread::sleep_for(200ms);
  const uint32_t stillEnd = clock.NowMs();
  const auto realMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - realStart);
  // Only the least share it keeps running at, so that nothing waits for good.
  EXPECT_LE(static_cast<uint32_t>(stillEnd - stillStart), static_cast<uint32_t>(realMs.count() / 50 + 2));

  Bytes buffer(65);
  uint32_t n = 0;
  auto stop = plu::HidPlatform::CreateEvent();
  ASSERT_EQ(read->Read(buffer.data(), 65, n, *stop), plu::TransferResult::Ok);
  TenTimes fast(0xFFFFFF00u); // wraps within 26 ms
  plu::SetClock(&fast);
  const uint32_t before = fast.NowMs();
  const uint32_t fastStart = clock.NowMs(); // follows the newly installed clock from its value
  const uint32_t after = fast.NowMs();
  std::this_thread::sleep_for(100ms);
  const uint32_t fastEnd = clock.NowMs();
  plu::SetClock(nullptr);
  EXPECT_LE(static_cast<uint32_t>(fastStart - before), static_cast<uint32_t>(after - before));
  EXPECT_GE(static_cast<uint32_t>(fastEnd - fastStart), 990u);
  EXPECT_LT(static_cast<uint32_t>(fastEnd - fastStart), 0x80000000u); // across the wrap, forward
}

TEST_F(BusTime, ScopeInstallsTheClockAndPutsBackTheEarlierOne) {
  TenTimes fast(0);
  plu::SetClock(&fast);
  {
    plu::BusTimeScope scope(bus);
    const int readings = fast.Readings();
    const uint32_t a = plu::TickCount();
    std::this_thread::sleep_for(50ms);
    const uint32_t b = plu::TickCount();
    EXPECT_EQ(fast.Readings(), readings); // the bus's clock runs on the steady clock alone
    EXPECT_GE(static_cast<uint32_t>(b - a), 49u);
  }
  EXPECT_EQ(plu::InstalledClock(), &fast);
  plu::SetClock(nullptr);
}

// The transport's own queues are the machine's as much as the link is: a report waiting for
// the write endpoint's thread (here behind a write the device never completes, given up after
// 50 ms) and a reply the reader took that no caller has taken yet both count as overdue.
struct HostQueues : plu::test::StationFixture<> {
  bool Growing() {
    const auto before = bus.OverdueTime();
    std::this_thread::sleep_for(30ms);
    return bus.OverdueTime() > before;
  }
};

TEST_F(HostQueues, ReportsTheTransportHoldsCountAsOverdue) {
  AttachStation(true);
  ASSERT_TRUE(usb.Open(path));
  device->SetWriteHang(true);
  const uint8_t request = 0x21;
  const auto beforeWrite = bus.OverdueTime();
  ASSERT_TRUE(usb.Write(1, &request, 1, false)); // queued for the write endpoint's thread
  ASSERT_TRUE(plu::test::Eventually([&] { return !WriteEp()->Packages().Available(); }));
  EXPECT_GE(bus.OverdueTime() - beforeWrite, 45ms);

  device->SetWriteHang(false);
  ASSERT_TRUE(usb.Write(1, &request, 1, false));
  ASSERT_TRUE(plu::test::Eventually([&] { return ReadEp()->Packages().Available(); })); // the echo, untaken
  EXPECT_TRUE(Growing());
  uint8_t reply[64] = {};
  uint16_t size = 0;
  ASSERT_TRUE(usb.Read(1, reply, 64, size, 1000));
  EXPECT_EQ(reply[0], request ^ 0xFF);
  EXPECT_TRUE(plu::test::Eventually([&] { return !Growing(); }));
}

} // namespace
