// OnConnected and OnDisconnected run with no transport lock held: a handler may wait for
// another thread that opens, closes or asks about the component.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "VirtualFixture.h"

namespace plu::test {
namespace {

// Bound for waits that only a held lock could make long.
constexpr auto kGenerous = 10s;

int ThreadCount() { return CountThreads(); }

class CallbackLockTest : public StationFixture<> {
protected:
  void SetUp() override { AttachStation(true); }
};

TEST_F(CallbackLockTest, OnConnectedMayWaitForAnotherThreadThatAsksOpensAndCloses) {
#ifdef _WIN32
  // Under wine this test hung in some runs (never on Linux, nor under ThreadSanitizer there);
  // the cause is not found yet. Skipped on Windows until it is, so that it stays visible.
  GTEST_SKIP() << "hangs now and then under wine: cause not found yet";
#endif
  const int threads = ThreadCount();
  std::atomic<int> disconnected{0};
  usb.SetOnDisconnected([&](TUSB*) { ++disconnected; });
  // Kept outside the handler: a future destroyed inside it would wait for the thread.
  std::future<bool> other;
  bool otherInTime = false;
  usb.SetOnConnected([&](TUSB* s) {
    other = std::async(std::launch::async, [s, this] {
      const bool connected = s->Connected();
      const bool opened = s->Open(path); // already open: True at once
      s->Close();
      return connected && opened;
    });
    otherInTime = other.wait_for(kGenerous) == std::future_status::ready;
  });
  // The other thread closed the connection this Open made: no dispatch thread for it.
  EXPECT_FALSE(usb.Open(path));
  ASSERT_TRUE(other.valid());
  EXPECT_TRUE(otherInTime);
  EXPECT_TRUE(other.get());
  EXPECT_EQ(disconnected.load(), 1);
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(usb.DeviceName(), "");
  EXPECT_EQ(usb.EndPointList().Count(), 0);
  EXPECT_EQ(ThreadCount(), threads);
  // The component opens again as usual.
  usb.SetOnConnected(nullptr);
  ASSERT_TRUE(usb.Open(path));
  EXPECT_TRUE(Exchange(0x21));
}

TEST_F(CallbackLockTest, CloseOnAnotherThreadWhileOnConnectedRunsEndsCleanly) {
  const int threads = ThreadCount();
  std::atomic<int> disconnected{0};
  usb.SetOnDisconnected([&](TUSB* s) {
    ++disconnected;
    EXPECT_FALSE(s->Connected());
  });
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> connected{0};
  usb.SetOnConnected([&](TUSB*) {
    if (connected++ > 0) return;
    entered.set_value();
    released.wait_for(kGenerous);
  });
  auto opening = std::async(std::launch::async, [&] { return usb.Open(path); });
  ASSERT_EQ(entered.get_future().wait_for(kGenerous), std::future_status::ready);
  auto closing = std::async(std::launch::async, [&] { usb.Close(); });
  // The Close finishes while the handler still runs.
  const bool closedInTime = closing.wait_for(kGenerous) == std::future_status::ready;
  EXPECT_EQ(disconnected.load(), closedInTime ? 1 : 0);
  release.set_value();
  EXPECT_TRUE(closedInTime);
  EXPECT_FALSE(opening.get());
  closing.get();
  EXPECT_EQ(disconnected.load(), 1);
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(usb.EndPointList().Count(), 0);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_TRUE(device->Reports().empty());
  ASSERT_TRUE(usb.Open(path));
  EXPECT_TRUE(Exchange(0x22));
  EXPECT_EQ(connected.load(), 2);
}

TEST_F(CallbackLockTest, OnDisconnectedMayWaitForAnotherThreadThatOpensAgain) {
  ASSERT_TRUE(usb.Open(path));
  std::future<bool> reopen;
  bool reopenedInTime = false;
  std::atomic<int> disconnected{0};
  usb.SetOnDisconnected([&](TUSB* s) {
    if (disconnected++ > 0) return;
    reopen = std::async(std::launch::async, [s, this] { return s->Open(path); });
    reopenedInTime = reopen.wait_for(kGenerous) == std::future_status::ready;
  });
  usb.Close();
  ASSERT_TRUE(reopen.valid());
  EXPECT_TRUE(reopenedInTime);
  EXPECT_TRUE(reopen.get());
  EXPECT_TRUE(usb.Connected());
  EXPECT_EQ(usb.DeviceName(), path);
  EXPECT_EQ(usb.EndPointList().Count(), 2);
  EXPECT_TRUE(Exchange(0x23));
  usb.Close();
  EXPECT_EQ(disconnected.load(), 2);
  EXPECT_FALSE(usb.Connected());
}

TEST_F(CallbackLockTest, AHandlerThatOpensAgainWhileTheComponentIsDestroyedLeavesNothingBehind) {
  const int threads = ThreadCount();
  int disconnected = 0;
  {
    THidUsb own(*platform, ui);
    own.SetVendorID(0x16D0);
    own.SetProductID(0x04D3);
    own.SetOnDisconnected([&](TUSB* s) {
      ++disconnected;
      EXPECT_TRUE(s->Open(path));
    });
    ASSERT_TRUE(own.Open(path));
  }
  // Raised once, by the destructor's Close; what the handler opened goes without a call.
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(ThreadCount(), threads);
  ASSERT_TRUE(usb.Open(path));
  EXPECT_TRUE(Exchange(0x24));
}

} // namespace
} // namespace plu::test
