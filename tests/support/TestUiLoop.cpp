/*
 * Runs posted functions on one thread: Post fills a locked queue and wakes the owner, and RunUntil
 * alternates between draining that queue through ProcessEvents and waiting for more. TestUiThread
 * puts such a loop on a thread of its own and forwards Post to it. Its constructor returns only
 * once the loop exists, so later calls find loop_ set.
 */
#include "tests/support/TestUiLoop.h"

#include <memory>

namespace plu {

TestUiLoop::TestUiLoop() : owner_(std::this_thread::get_id()) {}

TestUiLoop::~TestUiLoop() {
  // Work left over is dropped; a synchronised caller still waiting for it is released.
  std::lock_guard lock(mutex_);
  queue_.clear();
}

void TestUiLoop::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  wake_.notify_all();
}

int TestUiLoop::ProcessEvents() {
  int count = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return count;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called without the lock, so fn may itself Post to this loop without a deadlock.
    fn();
    ++count;
  }
}

void TestUiLoop::ProcessEventsFor(std::chrono::milliseconds duration) {
  RunUntil([] { return false; }, duration);
}

bool TestUiLoop::RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ProcessEvents();
    if (pred()) return true;
    std::unique_lock lock(mutex_);
    if (queue_.empty()) {
      // Wake on new work, and look at the predicate now and then for changes made elsewhere.
      auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
      wake_.wait_until(lock, until, [&] { return !queue_.empty(); });
    }
    // Work that came during the wait is still run after the deadline: the time-out ends the call
    // only when the queue is empty.
    if (std::chrono::steady_clock::now() >= deadline && queue_.empty()) {
      lock.unlock();
      return pred();
    }
  }
}

TestUiThread::TestUiThread()
    : thread_([this] {
        TestUiLoop loop;
        {
          std::lock_guard lock(mutex_);
          loop_ = &loop;
        }
        ready_.notify_all();
        while (!stop_) loop.RunUntil([this] { return stop_.load(); }, std::chrono::hours(1));
      }) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return loop_ != nullptr; });
}

TestUiThread::~TestUiThread() {
  // No notify is needed: an idle RunUntil looks at stop_ again within about 5 ms.
  stop_ = true;
  thread_.join();
}

void TestUiThread::Post(std::function<void()> fn) { loop_->Post(std::move(fn)); }

bool TestUiThread::IsUiThread() const { return std::this_thread::get_id() == thread_.get_id(); }

} // namespace plu
