// HidEvent on Linux: an eventfd counter, waited on with ppoll(2).
#include "usb/linux/HidEventLinux.h"
#include "usb/HidEventWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace plu {

HidEvent::HidEvent() : native_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (native_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

HidEvent::~HidEvent() { ::close(EventFd(*this)); }

void HidEvent::Set() {
  uint64_t one = 1;
  // The counter only saturates after 2^64 - 2 signals; EAGAIN can be ignored.
  [[maybe_unused]] auto r = ::write(EventFd(*this), &one, sizeof one);
}

bool HidEvent::TryConsume() {
  uint64_t value = 0;
  return ::read(EventFd(*this), &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

void UsePreciseTimers() {
  thread_local bool done = false;
  if (!done) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    done = true;
  }
}

namespace {

int PollOnce(std::span<HidEvent* const> events, std::vector<pollfd>& fds, const timespec* ts) {
  fds.clear();
  for (HidEvent* e : events) fds.push_back({EventFd(*e), POLLIN, 0});
  int r = ::ppoll(fds.data(), fds.size(), ts, nullptr);
  if (r <= 0) return -1;
  for (size_t i = 0; i < fds.size(); ++i) {
    // Another waiter may have taken the signal between poll and read: then look again.
    if ((fds[i].revents & POLLIN) && events[i]->TryConsume()) return static_cast<int>(i);
  }
  return -2;
}

timespec ToTimespec(std::chrono::nanoseconds d) {
  if (d.count() < 0) d = std::chrono::nanoseconds(0);
  timespec ts;
  ts.tv_sec = static_cast<time_t>(d.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(d.count() % 1000000000);
  return ts;
}

} // namespace

// With `precise`, the poll ends a little before the deadline and the rest
// is spun through, so the wake-up is on time.
int WaitForEventsUntil(std::span<HidEvent* const> events, std::optional<std::chrono::steady_clock::time_point> deadline,
                       bool precise) {
  using namespace std::chrono;
  constexpr auto spin = microseconds(60);
  std::vector<pollfd> fds;
  fds.reserve(events.size());
  for (;;) {
    if (!deadline) {
      if (int r = PollOnce(events, fds, nullptr); r >= 0) return r;
      continue;
    }
    const auto now = steady_clock::now();
    if (now >= *deadline) {
      // A last look without waiting, so a signal set right at the deadline is not lost.
      timespec zero{0, 0};
      int r = PollOnce(events, fds, &zero);
      return r >= 0 ? r : -1;
    }
    const auto left = *deadline - now;
    const nanoseconds early = precise ? spin : nanoseconds(0);
    timespec ts = left > early ? ToTimespec(left - early) : timespec{0, 0};
    if (int r = PollOnce(events, fds, &ts); r >= 0) return r;
    if (precise && left <= spin) std::this_thread::yield();
  }
}

} // namespace plu
