// HidEvent in the WebAssembly build: a flag under one lock shared by every event, with one
// condition all waits sleep on. The browser has no descriptors to poll; the threads that wait
// here are few (the endpoint, dispatch and worker threads), so waking them all on a Set is cheap.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "usb/HidEvent.h"

namespace plu {

struct HidEventNative {
  static bool& Flag(HidEvent& event) { return *reinterpret_cast<bool*>(event.native_); }
};

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::condition_variable& Changed() {
  static std::condition_variable changed;
  return changed;
}

// The first set event among `events`, taken; -1 when none is set. Called under Lock().
int TakeFirst(std::span<HidEvent* const> events) {
  for (size_t i = 0; i < events.size(); ++i) {
    bool& flag = HidEventNative::Flag(*events[i]);
    if (flag) {
      flag = false;
      return static_cast<int>(i);
    }
  }
  return -1;
}

} // namespace

// The flag lives on the heap, owned by the event: native_ holds it from construction to
// destruction.
HidEvent::HidEvent() : native_(reinterpret_cast<std::intptr_t>(std::make_unique<bool>(false).release())) {}

HidEvent::~HidEvent() { std::unique_ptr<bool> owned(reinterpret_cast<bool*>(native_)); }

void HidEvent::Set() {
  {
    std::lock_guard lock(Lock());
    HidEventNative::Flag(*this) = true;
  }
  Changed().notify_all();
}

bool HidEvent::TryConsume() {
  std::lock_guard lock(Lock());
  bool& flag = HidEventNative::Flag(*this);
  const bool was = flag;
  flag = false;
  return was;
}

void UsePreciseTimers() {}

int WaitForEvents(std::span<HidEvent* const> events, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(Lock());
  for (;;) {
    if (int i = TakeFirst(events); i >= 0) return i;
    if (Changed().wait_until(lock, deadline) == std::cv_status::timeout) return TakeFirst(events);
  }
}

int WaitForEvents(std::span<HidEvent* const> events, std::optional<std::chrono::nanoseconds> timeout) {
  if (timeout) return WaitForEvents(events, std::chrono::steady_clock::now() + *timeout);
  std::unique_lock lock(Lock());
  for (;;) {
    if (int i = TakeFirst(events); i >= 0) return i;
    Changed().wait(lock);
  }
}

} // namespace plu
