/*
 * Implements auto-reset events as eventfd counters, and the waits over several of them. Set raises
 * the counter, which makes the descriptor readable; the waits poll all descriptors through
 * PollOnce, which spends the signal with TryConsume. Polling and taking are separate steps, so
 * when several threads wait on one event, one takes it and the others poll again.
 */
#include "usb/EventFd.h"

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

void UniqueFd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Non-blocking, so TryConsume returns at once instead of hanging when another waiter has already
// emptied the counter.
EventFd::EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventFd::~EventFd() = default;

void EventFd::Set() {
  uint64_t one = 1;
  // The counter only saturates after 2^64 - 2 signals; EAGAIN can be ignored.
  [[maybe_unused]] auto r = ::write(fd_.Get(), &one, sizeof one);
}

bool EventFd::TryConsume() {
  uint64_t value = 0;
  // The read fetches the whole counter and zeroes it, so three Sets before a wait end only one
  // wait.
  return ::read(fd_.Get(), &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

void UsePreciseTimers() {
  thread_local bool done = false;
  if (!done) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    done = true;
  }
}

namespace {

// Returns the index of the event taken, -1 when ppoll timed out or failed (a signal handler can
// interrupt it), -2 when none of the ready events could be taken. The lowest ready index goes
// first.
int PollOnce(std::span<HidEvent* const> events, std::vector<pollfd>& fds, const timespec* ts) {
  fds.clear();
  for (HidEvent* e : events) fds.push_back({static_cast<EventFd*>(e)->Fd(), POLLIN, 0});
  int r = ::ppoll(fds.data(), fds.size(), ts, nullptr);
  if (r <= 0) return -1;
  for (size_t i = 0; i < fds.size(); ++i) {
    // Another waiter may have taken the signal between poll and read: then look again.
    if ((fds[i].revents & POLLIN) && static_cast<EventFd*>(events[i])->TryConsume()) return static_cast<int>(i);
  }
  return -2;
}

timespec ToTimespec(std::chrono::nanoseconds d) {
  // ppoll refuses a negative time with EINVAL.
  if (d.count() < 0) d = std::chrono::nanoseconds(0);
  timespec ts;
  ts.tv_sec = static_cast<time_t>(d.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(d.count() % 1000000000);
  return ts;
}

} // namespace

int WaitForEventFds(std::span<HidEvent* const> events, std::optional<std::chrono::nanoseconds> timeout) {
  std::vector<pollfd> fds;
  fds.reserve(events.size());
  if (!timeout) {
    for (;;) {
      int r = PollOnce(events, fds, nullptr);
      if (r >= 0) return r;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + *timeout;
  for (;;) {
    auto left = deadline - std::chrono::steady_clock::now();
    timespec ts = ToTimespec(left);
    int r = PollOnce(events, fds, &ts);
    if (r >= 0) return r;
    if (std::chrono::steady_clock::now() >= deadline) {
      // A last look without waiting, so a signal set right at the deadline is not lost.
      timespec zero{0, 0};
      r = PollOnce(events, fds, &zero);
      return r >= 0 ? r : -1;
    }
  }
}

int WaitForEventFdsUntil(std::span<HidEvent* const> events, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  constexpr auto spin = microseconds(60);
  std::vector<pollfd> fds;
  for (;;) {
    auto now = steady_clock::now();
    if (now >= deadline) {
      timespec zero{0, 0};
      int r = PollOnce(events, fds, &zero);
      return r >= 0 ? r : -1;
    }
    auto left = deadline - now;
    // With 200 us left this sleeps 140 us; within the last 60 us it polls without sleeping,
    // leaving room for a late timer wake-up.
    timespec ts = left > spin ? ToTimespec(left - spin) : timespec{0, 0};
    int r = PollOnce(events, fds, &ts);
    if (r >= 0) return r;
    if (left <= spin) std::this_thread::yield();
  }
}

} // namespace plu
