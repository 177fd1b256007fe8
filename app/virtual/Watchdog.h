#pragma once
// Ends the process when a run has not finished in time. It runs on its own thread, so a
// blocked user-interface thread cannot keep it from firing.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace plu::edition {

class Watchdog {
public:
  // After `timeout`, `onExpired` runs on the watchdog's thread and the process ends with
  // `exitCode` (std::_Exit: nothing else gets a chance to hang). Disarm() or the
  // destructor stops it.
  Watchdog(std::chrono::milliseconds timeout, int exitCode, std::function<void()> onExpired);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Disarm();

private:
  std::mutex fLock;
  std::condition_variable fWake;
  bool fDisarmed = false;
  std::thread fThread;
};

} // namespace plu::edition
