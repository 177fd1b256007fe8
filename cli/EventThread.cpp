/*
 * Runs posted functions one at a time, in order, on its own thread. Post and Loop share the queue
 * and the stop flag under fLock; the destructor sets the flag, wakes the loop and joins it.
 */
#include "cli/EventThread.h"

#include <exception>

#include "common/ThreadName.h"

namespace plu::cli {

EventThread::EventThread() : fThread([this] { Loop(); }) {}

EventThread::~EventThread() {
  {
    std::lock_guard lock(fLock);
    fStopping = true;
  }
  fWake.notify_all();
  if (fThread.joinable()) fThread.join();
  std::lock_guard lock(fLock);
  fQueue.clear();
}

void EventThread::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(fLock);
    fQueue.push_back(std::move(fn));
  }
  fWake.notify_all();
}

void EventThread::Loop() {
  NameThisThread("plu-cli-events");
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(fLock);
      fWake.wait(lock, [this] { return fStopping || !fQueue.empty(); });
      // Stopping goes before queued work, so the destructor waits for at most the function now
      // running.
      if (fStopping) return;
      fn = std::move(fQueue.front());
      fQueue.pop_front();
    }
    // No exception may leave the thread; a notice handler that throws is dropped.
    try {
      // Runs without the lock, so that fn may itself call Post.
      fn();
    } catch (const std::exception&) {
    } catch (...) {}
  }
}

} // namespace plu::cli
