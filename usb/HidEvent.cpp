// The waits of HidEvent that are alike on every system.
#include "usb/HidEvent.h"

#include "usb/HidEventWait.h"

namespace plu {

int WaitForEvents(std::span<HidEvent* const> events, std::optional<std::chrono::nanoseconds> timeout) {
  if (!timeout) return WaitForEventsUntil(events, std::nullopt, false);
  return WaitForEventsUntil(events, std::chrono::steady_clock::now() + *timeout, false);
}

int WaitForEvents(std::span<HidEvent* const> events, std::chrono::steady_clock::time_point deadline) {
  return WaitForEventsUntil(events, deadline, true);
}

} // namespace plu
