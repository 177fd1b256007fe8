// Writes from several threads: a waiting caller with nothing queued writes on its own thread,
// the others queue for the endpoint's thread. Every report must go out once, in the order each
// caller handed them in, and Close must end a caller's own write.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "VirtualFixture.h"

namespace plu::test {
namespace {

class WriteTurnTest : public StationFixture<> {
protected:
  void SetUp() override {
    AttachStation(false);
    ASSERT_TRUE(usb.Open(path));
  }
};

TEST_F(WriteTurnTest, ConcurrentWritersKeepEveryReportInTheirOrder) {
  constexpr int kWriters = 4, kReports = 60;
  // Each write holds the turn a little while, and the writers pause unevenly between their
  // writes, so turns change hands between a caller's queued report and its next one.
  bus.SetTap([](const std::string&, bool out, std::span<const uint8_t>) {
    if (out) std::this_thread::sleep_for(100us);
  });
  std::vector<std::thread> writers;
  std::atomic<int> refused{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kReports; ++i) {
        const uint8_t report[2] = {static_cast<uint8_t>(w), static_cast<uint8_t>(i)};
        // Waiting and non-waiting writes mixed, so both ways to the handle take turns.
        if (!usb.Write(1, report, 2, i % 3 == 0)) ++refused;
        std::this_thread::sleep_for(std::chrono::microseconds(((i + w) % 4) * 40));
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(refused.load(), 0);
  ASSERT_TRUE(Eventually([&] { return device->Count() == kWriters * kReports; }));

  int next[kWriters] = {};
  for (const Bytes& r : device->Reports()) {
    ASSERT_EQ(r.size(), 65u);
    ASSERT_EQ(r[0], 0); // report ID
    ASSERT_LT(r[1], kWriters);
    EXPECT_EQ(r[2], next[r[1]]) << "writer " << int(r[1]);
    next[r[1]] = r[2] + 1;
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kReports);
  auto ep = WriteEp();
  ASSERT_TRUE(Eventually([&] { return ep->CompletePackageCount() == kWriters * kReports; }));
  EXPECT_EQ(ep->LostPackageCount(), 0u);
  EXPECT_FALSE(ep->Packages().Available());
}

TEST_F(WriteTurnTest, CloseEndsACallersOwnHangingWrite) {
  device->SetWriteHang(true);
  // Each write finds the queue empty and hangs on the caller's thread until given up.
  std::atomic<bool> stop{false};
  auto writer = std::async(std::launch::async, [&] {
    const uint8_t x = 0x11;
    while (!stop.load())
      if (!usb.Write(1, &x, 1, true)) return true; // ended by Close
    return false;
  });
  auto ep = WriteEp();
  ASSERT_TRUE(Eventually([&] { return ep->LostPackageCount() >= 1; }));
  usb.Close();
  const bool ready = writer.wait_for(10s) == std::future_status::ready;
  stop = true;
  ASSERT_TRUE(ready);
  EXPECT_TRUE(writer.get());
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(device->Count(), 0u);
}

} // namespace
} // namespace plu::test
