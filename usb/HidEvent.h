#pragma once
// Auto-reset events, and waits on several of them. The event is one class on every
// system; each system supplies its implementation and its one wait, HidEventWait.h
// (linux/HidEventLinux.cpp: an eventfd, win/HidEventWin.cpp: a kernel event,
// web/HidEventWeb.cpp: flags under one lock).
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace plu {

// Auto-reset event: one Set releases one wait and is then spent; a Set while nobody
// waits stays pending for the next wait. Several Sets before a wait count as one.
class HidEvent {
public:
  // Throws std::system_error when the system has no event left to give.
  HidEvent();
  ~HidEvent();
  HidEvent(const HidEvent&) = delete;
  HidEvent& operator=(const HidEvent&) = delete;

  void Set();
  // Takes the signal if it is there (the auto-reset); False when it was not set.
  bool TryConsume();

private:
  // The system's own handle of the event; only the system's implementation reads it.
  friend struct HidEventNative;
  std::intptr_t native_;
};

// Waits for the first of the events and returns its index; the event that ends the wait
// is spent. -1 when the time-out passed (nullopt: no limit).
int WaitForEvents(std::span<HidEvent* const> events, std::optional<std::chrono::nanoseconds> timeout);
// The same, until `deadline`, which is met on time: the last stretch is spun through.
int WaitForEvents(std::span<HidEvent* const> events, std::chrono::steady_clock::time_point deadline);

// Asks for exact timer wake-ups on the calling thread (once per thread).
void UsePreciseTimers();

} // namespace plu
