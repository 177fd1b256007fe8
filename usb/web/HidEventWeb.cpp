// HidEvent in the WebAssembly build: a flag under one lock shared by every event. The browser
// has no descriptors to poll, so a wait registers itself with each event it waits for, and a
// Set wakes only the waits registered with that event (waking every waiting thread for every
// report would cost each exchange a round of needless thread switches).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "usb/HidEvent.h"
#include "usb/HidEventWait.h"

namespace plu {
namespace {

// One thread inside WaitForEvents.
struct Waiter {
  std::condition_variable Woken;
};

struct EventState {
  bool Set = false;
  std::vector<Waiter*> Waiters; // the waits on this event now
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

} // namespace

struct HidEventNative {
  static EventState& State(HidEvent& event) { return *reinterpret_cast<EventState*>(event.native_); }
};

namespace {

// The first set event among `events`, taken; -1 when none is set. Called under Lock().
int TakeFirst(std::span<HidEvent* const> events) {
  for (size_t i = 0; i < events.size(); ++i) {
    EventState& state = HidEventNative::State(*events[i]);
    if (state.Set) {
      state.Set = false;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Registers `waiter` with every event for as long as it lives; under Lock().
class Registration {
public:
  Registration(std::span<HidEvent* const> events, Waiter& waiter) : fEvents(events), fWaiter(waiter) {
    for (HidEvent* e : fEvents) HidEventNative::State(*e).Waiters.push_back(&fWaiter);
  }
  ~Registration() {
    for (HidEvent* e : fEvents) std::erase(HidEventNative::State(*e).Waiters, &fWaiter);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

private:
  std::span<HidEvent* const> fEvents;
  Waiter& fWaiter;
};

int Wait(std::span<HidEvent* const> events, std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(Lock());
  if (int i = TakeFirst(events); i >= 0) return i;
  Waiter waiter;
  Registration registration(events, waiter);
  for (;;) {
    if (!deadline) {
      waiter.Woken.wait(lock);
    } else if (waiter.Woken.wait_until(lock, *deadline) == std::cv_status::timeout) {
      return TakeFirst(events);
    }
    if (int i = TakeFirst(events); i >= 0) return i;
  }
}

} // namespace

// The state lives on the heap, owned by the event: native_ holds it from construction to
// destruction.
HidEvent::HidEvent() : native_(reinterpret_cast<std::intptr_t>(std::make_unique<EventState>().release())) {}

HidEvent::~HidEvent() { std::unique_ptr<EventState> owned(reinterpret_cast<EventState*>(native_)); }

void HidEvent::Set() {
  std::lock_guard lock(Lock());
  EventState& state = HidEventNative::State(*this);
  state.Set = true;
  for (Waiter* w : state.Waiters) w->Woken.notify_one();
}

bool HidEvent::TryConsume() {
  std::lock_guard lock(Lock());
  EventState& state = HidEventNative::State(*this);
  const bool was = state.Set;
  state.Set = false;
  return was;
}

void UsePreciseTimers() {}

// A condition's wait is on time by itself: `precise` asks nothing more of it.
int WaitForEventsUntil(std::span<HidEvent* const> events, std::optional<std::chrono::steady_clock::time_point> deadline,
                       bool) {
  return Wait(events, deadline);
}

} // namespace plu
