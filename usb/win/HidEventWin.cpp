// HidEvent on Windows: an auto-reset kernel event, waited on with WaitForMultipleObjects.
#include <windows.h>
// After windows.h:
#include <timeapi.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "usb/win/HidEventWin.h"
#include "usb/HidEventWait.h"

namespace plu {
namespace {
HANDLE H(const HidEvent& e) { return EventHandle(e); }
} // namespace

HidEvent::HidEvent() : native_(reinterpret_cast<std::intptr_t>(::CreateEventW(nullptr, FALSE, FALSE, nullptr))) {
  if (!native_) throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEventW");
}

HidEvent::~HidEvent() { ::CloseHandle(H(*this)); }

void HidEvent::Set() { ::SetEvent(H(*this)); }

bool HidEvent::TryConsume() { return ::WaitForSingleObject(H(*this), 0) == WAIT_OBJECT_0; }

void UsePreciseTimers() {
  // The timer resolution is the process's: asking once is enough. Windows' default tick is
  // 15.6 ms. winmm is linked rather than loaded here: loading a library on the first timed
  // wait would delay exactly the exchange that is being timed.
  static const bool asked = ::timeBeginPeriod(1) == TIMERR_NOERROR;
  (void)asked;
}

namespace {

// One wait of at most `ms` milliseconds; the index of the event that ended it, or -1.
int WaitOnce(const std::vector<HANDLE>& handles, DWORD ms) {
  const DWORD r = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, ms);
  if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size()) return static_cast<int>(r - WAIT_OBJECT_0);
  return -1;
}

} // namespace

// With `precise`, the kernel wait (whole milliseconds) ends at the last whole
// millisecond before the deadline and the rest is spun through, so the wake-up is on time
// without a longer spin.
int WaitForEventsUntil(std::span<HidEvent* const> events, std::optional<std::chrono::steady_clock::time_point> deadline,
                       bool precise) {
  using namespace std::chrono;
  std::vector<HANDLE> handles;
  handles.reserve(events.size());
  for (HidEvent* e : events) handles.push_back(H(*e));
  if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS) return -1;
  if (!deadline) {
    for (;;)
      if (int r = WaitOnce(handles, INFINITE); r >= 0) return r;
  }
  for (;;) {
    const auto now = steady_clock::now();
    // A last look without waiting, so a signal set right at the deadline is not lost.
    if (now >= *deadline) return WaitOnce(handles, 0);
    const auto left = *deadline - now;
    // Rounded up when not precise, so the wait never ends before the deadline by itself.
    const auto wait = precise ? floor<milliseconds>(left) : ceil<milliseconds>(left);
    const DWORD ms = static_cast<DWORD>(std::min<milliseconds::rep>(wait.count(), INFINITE - 1));
    if (int r = WaitOnce(handles, ms); r >= 0) return r;
    if (ms == 0) std::this_thread::yield();
  }
}

} // namespace plu
