#pragma once
// The user-interface thread of a program without a window: one thread of its own that runs
// posted work in order. The transport delivers its device notices and synchronised calls
// here while the program's main thread talks to the station.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/UiThread.h"

namespace plu::cli {

class EventThread : public plu::UiThread {
public:
  EventThread();
  // Work still queued is dropped; a synchronised caller waiting for it is released.
  ~EventThread() override;
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;

  // The synchronised calls are UiThread's, built on these two.
  void Post(std::function<void()> fn) override;
  bool IsUiThread() const override { return std::this_thread::get_id() == fThread.get_id(); }

private:
  void Loop();

  // A plain flag under the lock, not the thread's stop token: a wait on a stop token ends in a
  // stop callback, whose hand-over between two threads can miss its wake-up in the MinGW
  // runtime and leave the program hanging at its end.
  std::mutex fLock;
  std::condition_variable fWake;
  std::deque<std::function<void()>> fQueue;
  bool fStopping = false;
  std::thread fThread; // last: started once the queue exists
};

} // namespace plu::cli
