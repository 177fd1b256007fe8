#pragma once
// The one wait that each system's HidEvent supplies; WaitForEvents (HidEvent.cpp) is built on it.
#include <chrono>
#include <optional>
#include <span>

#include "usb/HidEvent.h"

namespace plu {

// Waits for the first of the events until `deadline` (nullopt: no limit) and returns its index,
// -1 when the deadline passed. With `precise` the deadline is met on time: the last stretch is
// spun through.
int WaitForEventsUntil(std::span<HidEvent* const> events, std::optional<std::chrono::steady_clock::time_point> deadline,
                       bool precise);

} // namespace plu
