/*
 * A thread sleeps on a condition variable until it is disarmed or the timeout passes, then runs
 * the callback and ends the process.
 */
#include "Watchdog.h"

#include <cstdlib>

#include "common/ThreadName.h"

namespace plu::edition {

Watchdog::Watchdog(std::chrono::milliseconds timeout, int exitCode, std::function<void()> onExpired) {
  fThread = std::thread([this, timeout, exitCode, onExpired = std::move(onExpired)] {
    plu::NameThisThread("plu-watchdog");
    std::unique_lock<std::mutex> lock(fLock);
    if (fWake.wait_for(lock, timeout, [this] { return fDisarmed; })) return;
    // Without the unlock, Disarm() would block on fLock; now it waits in join() instead.
    lock.unlock();
    if (onExpired) onExpired();
    std::_Exit(exitCode);
  });
}

Watchdog::~Watchdog() { Disarm(); }

void Watchdog::Disarm() {
  {
    std::lock_guard<std::mutex> guard(fLock);
    fDisarmed = true;
  }
  fWake.notify_all();
  if (fThread.joinable()) fThread.join();
}

} // namespace plu::edition
