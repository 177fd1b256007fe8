// The one hand-off to the user-interface thread: synchronised calls, and calling them off.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/TestUiLoop.h"

namespace plu {
namespace {

using namespace std::chrono_literals;

TEST(UiThread, ASynchronisedCallRunsOnTheUserInterfaceThreadAndReturnsAfterIt) {
  TestUiLoop ui;
  std::thread::id plainRanOn, cancellableRanOn;
  std::atomic<bool> returned{false};
  auto caller = std::async(std::launch::async, [&] {
    ui.RunSynchronized([&] { plainRanOn = std::this_thread::get_id(); });
    const bool plainWaited = plainRanOn != std::thread::id();
    UiCallCanceller canceller;
    bool ran = ui.RunSynchronized([&] { cancellableRanOn = std::this_thread::get_id(); }, canceller);
    returned = true;
    return ran && plainWaited;
  });
  ASSERT_TRUE(ui.RunUntil([&] { return returned.load(); }, 10s));
  EXPECT_TRUE(caller.get());
  EXPECT_EQ(plainRanOn, std::this_thread::get_id());
  EXPECT_EQ(cancellableRanOn, std::this_thread::get_id());
}

// A user-interface thread of its own (plutool's kind): both forms from outside wait for the
// call on that thread; from inside, a nested call runs at once instead of waiting for itself.
TEST(UiThread, AThreadOfItsOwnRunsBothFormsFromOutsideAndInside) {
  TestUiThread ui;
  std::thread::id ranOn;
  ui.RunSynchronized([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_NE(ranOn, std::this_thread::get_id());
  UiCallCanceller outside;
  std::thread::id cancellableRanOn;
  EXPECT_TRUE(ui.RunSynchronized([&] { cancellableRanOn = std::this_thread::get_id(); }, outside));
  EXPECT_EQ(cancellableRanOn, ranOn);
  int nested = 0;
  auto inside = std::async(std::launch::async, [&] {
    ui.RunSynchronized([&] {
      ui.RunSynchronized([&] { ++nested; });
      UiCallCanceller canceller;
      if (ui.RunSynchronized([&] { ++nested; }, canceller)) ++nested;
    });
  });
  ASSERT_EQ(inside.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(nested, 3);
}

TEST(UiThread, OnTheUserInterfaceThreadTheCallRunsAtOnce) {
  TestUiLoop ui;
  UiCallCanceller canceller;
  int runs = 0;
  EXPECT_TRUE(ui.RunSynchronized([&] { ++runs; }, canceller));
  ui.RunSynchronized([&] { ++runs; });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(ui.ProcessEvents(), 0);
}

// A user-interface thread the test runs by hand: posted work waits until RunAll or DropAll.
class ManualUi : public UiThread {
public:
  bool IsUiThread() const override { return false; } // the workers never are
  void Post(std::function<void()> fn) override {
    std::lock_guard l(m_);
    queue_.push_back(std::move(fn));
    posted_.notify_all();
  }
  bool WaitForPosted(size_t count) {
    std::unique_lock l(m_);
    return posted_.wait_for(l, 10s, [&] { return queue_.size() >= count; });
  }
  void RunAll() {
    for (auto& fn : Take()) fn();
  }
  void DropAll() { Take(); }

private:
  std::deque<std::function<void()>> Take() {
    std::lock_guard l(m_);
    return std::exchange(queue_, {});
  }
  std::mutex m_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

// The window-close wait: the user-interface thread calls off a worker's pending call and
// the worker goes on without it; its later calls are called off at once.
TEST(UiThread, ACallCalledOffBeforeItBeganDoesNotRunAndLaterOnesReturnAtOnce) {
  ManualUi ui;
  UiCallCanceller canceller;
  std::atomic<int> runs{0};
  auto worker = std::async(std::launch::async, [&] {
    bool first = ui.RunSynchronized([&] { ++runs; }, canceller);
    bool second = ui.RunSynchronized([&] { ++runs; }, canceller);
    return std::make_pair(first, second);
  });
  ASSERT_TRUE(ui.WaitForPosted(1));
  canceller.Cancel();
  ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
  auto [first, second] = worker.get();
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  ui.RunAll(); // the queued call finds itself called off
  EXPECT_EQ(runs.load(), 0);
}

TEST(UiThread, ACallThatAlreadyBeganFinishes) {
  ManualUi ui;
  UiCallCanceller canceller;
  int runs = 0;
  auto worker = std::async(std::launch::async, [&] {
    return ui.RunSynchronized(
        [&] {
          canceller.Cancel(); // the window closes while the call runs
          ++runs;
        },
        canceller);
  });
  ASSERT_TRUE(ui.WaitForPosted(1));
  ui.RunAll();
  ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(worker.get());
  EXPECT_EQ(runs, 1);
}

TEST(UiThread, AWaitingCallIsReleasedWhenTheLoopDropsItsWork) {
  ManualUi ui;
  auto worker = std::async(std::launch::async, [&] {
    UiCallCanceller canceller;
    return ui.RunSynchronized([] { ADD_FAILURE() << "dropped work ran"; }, canceller);
  });
  ASSERT_TRUE(ui.WaitForPosted(1));
  ui.DropAll();
  ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(worker.get());
}

} // namespace
} // namespace plu
