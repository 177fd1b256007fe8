#pragma once
// Auto-reset events over Linux eventfd, and waits on them together with device nodes.
#include <chrono>
#include <optional>
#include <span>

#include "usb/HidPlatform.h"

namespace plu {

class EventFd : public HidEvent {
public:
  EventFd();
  ~EventFd() override;
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;

  void Set() override;
  int Fd() const { return fd_; }
  // Takes the signal if it is there (the auto-reset); False when it was not set.
  bool TryConsume();

private:
  int fd_;
};

// Waits for the first of the events (all EventFd); index, or -1 after the time-out.
int WaitForEventFds(std::span<HidEvent* const> events, std::optional<std::chrono::nanoseconds> timeout);

// Waits until `deadline` or one of the events; spins through the last stretch so the
// wake-up is on time. Returns the event's index, or -1 at the deadline.
int WaitForEventFdsUntil(std::span<HidEvent* const> events, std::chrono::steady_clock::time_point deadline);

// Asks for exact timer wake-ups on the calling thread (once per thread).
void UsePreciseTimers();

} // namespace plu
