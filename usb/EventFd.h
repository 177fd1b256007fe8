#pragma once
// Auto-reset events over Linux eventfd, and waits on them together with device nodes.
#include <chrono>
#include <optional>
#include <span>

#include "usb/HidPlatform.h"

namespace plu {

// Owns one file descriptor and closes it; -1 owns nothing.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

private:
  int fd_ = -1;
};

class EventFd : public HidEvent {
public:
  // Throws std::system_error when the system has no descriptor left.
  EventFd();
  ~EventFd() override;
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;

  void Set() override;
  int Fd() const { return fd_.Get(); }
  // Takes the signal if it is there (the auto-reset); False when it was not set.
  bool TryConsume();

private:
  UniqueFd fd_;
};

// Waits for the first of the events (all EventFd); index, or -1 after the time-out.
int WaitForEventFds(std::span<HidEvent* const> events, std::optional<std::chrono::nanoseconds> timeout);

// Waits until `deadline` or one of the events; spins through the last stretch so the
// wake-up is on time. Returns the event's index, or -1 at the deadline.
int WaitForEventFdsUntil(std::span<HidEvent* const> events, std::chrono::steady_clock::time_point deadline);

// Asks for exact timer wake-ups on the calling thread (once per thread).
void UsePreciseTimers();

} // namespace plu
