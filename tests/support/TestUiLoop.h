#pragma once
// A user-interface thread for tests: the thread that creates it owns it. Posted work and
// synchronised calls from other threads wait until the owner processes events.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/UiThread.h"

namespace plu {

class TestUiLoop : public UiThread {
public:
  TestUiLoop();
  ~TestUiLoop() override;

  void Post(std::function<void()> fn) override;
  bool IsUiThread() const override { return IsOwnerThread(); }

  // On the owning thread: runs everything queued (and what that queues); returns the count.
  int ProcessEvents();
  // Processes events as they come for the given time.
  void ProcessEventsFor(std::chrono::milliseconds duration);
  // Processes events until pred() is true (checked after every batch) or the time-out
  // passes; returns pred()'s last value.
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

  bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

private:
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

// A user-interface thread of its own, as plutool has: a TestUiLoop that a second thread
// creates and runs until this object goes. Work still queued then is dropped.
class TestUiThread : public UiThread {
public:
  TestUiThread();
  ~TestUiThread() override;
  TestUiThread(const TestUiThread&) = delete;
  TestUiThread& operator=(const TestUiThread&) = delete;

  void Post(std::function<void()> fn) override;
  bool IsUiThread() const override;

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  TestUiLoop* loop_ = nullptr; // guarded by mutex_ until ready_; set while the thread runs
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace plu
