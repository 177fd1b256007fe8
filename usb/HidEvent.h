#pragma once
// Auto-reset events, and waits on several of them. The event is one class on every
// system: on Linux it is an eventfd (HidEvent.cpp); another system supplies its own
// HidEvent.cpp for the same class.
#include <chrono>
#include <optional>
#include <span>

namespace plu {

// Auto-reset event: one Set releases one wait and is then spent; a Set while nobody
// waits stays pending for the next wait. Several Sets before a wait count as one.
class HidEvent {
public:
  // Throws std::system_error when the system has no descriptor left.
  HidEvent();
  ~HidEvent();
  HidEvent(const HidEvent&) = delete;
  HidEvent& operator=(const HidEvent&) = delete;

  void Set();
  // Takes the signal if it is there (the auto-reset); False when it was not set.
  bool TryConsume();
  // The descriptor that is readable while the event is set, for a poll(2) together with
  // device nodes; TryConsume after it reports the event.
  int Fd() const { return fd_; }

private:
  int fd_;
};

// Waits for the first of the events and returns its index; the event that ends the wait
// is spent. -1 when the time-out passed (nullopt: no limit).
int WaitForEvents(std::span<HidEvent* const> events, std::optional<std::chrono::nanoseconds> timeout);
// The same, until `deadline`, which is met on time: the last stretch is spun through.
int WaitForEvents(std::span<HidEvent* const> events, std::chrono::steady_clock::time_point deadline);

// Asks for exact timer wake-ups on the calling thread (once per thread).
void UsePreciseTimers();

} // namespace plu
