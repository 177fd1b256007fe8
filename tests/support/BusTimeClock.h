#pragma once
// A device clock for tests on a virtual bus: it follows the installed clock (or the steady
// clock), but stands still while a report on the bus is overdue. A reply the model sends at
// once thus arrives at once by this clock, however long a busy machine keeps the link's
// threads waiting, while a reply that never comes or that a model delays on purpose still
// takes the device's full time-out.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "usb/TickCount.h"
#include "usb/VirtualHid.h"

namespace plu {

class BusTimeClock : public Clock {
public:
  explicit BusTimeClock(vhid::Bus& bus) : bus_(bus) {}

  uint32_t NowMs() override {
    std::lock_guard l(m_);
    Clock* base = InstalledClock();
    if (base == this) base = nullptr; // installed itself: it runs on the steady clock
    const uint32_t ticks = base != nullptr ? base->NowMs() : SteadyTickCount();
    const auto real = std::chrono::steady_clock::now();
    const auto overdue = bus_.OverdueTime();
    if (!started_ || base != base_) {
      // First reading, or a test installed another clock: follow that one from here.
      started_ = true;
      base_ = base;
      origin_ = ticks;
      elapsed_ = 0;
    } else {
      // The ticks since the last reading, less the share of that stretch a report was overdue.
      const auto realStep = std::chrono::duration_cast<std::chrono::nanoseconds>(real - lastReal_);
      const auto overdueStep = std::clamp<std::chrono::nanoseconds>(overdue - lastOverdue_, {}, realStep);
      double share = 1.0;
      if (realStep.count() > 0)
        share = static_cast<double>((realStep - overdueStep).count()) / static_cast<double>(realStep.count());
      // A report nobody takes must not stop the device's waits for good.
      share = std::max(share, kLeastShare);
      elapsed_ += static_cast<double>(static_cast<uint32_t>(ticks - lastTicks_)) * share;
    }
    lastTicks_ = ticks;
    lastReal_ = real;
    lastOverdue_ = overdue;
    return origin_ + static_cast<uint32_t>(static_cast<uint64_t>(elapsed_));
  }

private:
  static constexpr double kLeastShare = 0.02;
  vhid::Bus& bus_;
  std::mutex m_;
  bool started_ = false;
  Clock* base_ = nullptr;
  uint32_t origin_ = 0;
  double elapsed_ = 0; // ticks since origin_
  uint32_t lastTicks_ = 0;
  std::chrono::steady_clock::time_point lastReal_{};
  std::chrono::nanoseconds lastOverdue_{};
};

// Installs a bus's clock as the tick of every device the code under test makes for itself, for
// the scope's life, then puts back the clock installed before.
class BusTimeScope {
public:
  explicit BusTimeScope(vhid::Bus& bus) : clock_(bus), previous_(InstalledClock()) { SetClock(&clock_); }
  ~BusTimeScope() { SetClock(previous_); }
  BusTimeScope(const BusTimeScope&) = delete;
  BusTimeScope& operator=(const BusTimeScope&) = delete;

private:
  BusTimeClock clock_;
  Clock* previous_;
};

} // namespace plu
