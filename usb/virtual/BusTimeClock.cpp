#include "usb/virtual/BusTimeClock.h"

#include <algorithm>

namespace plu {

uint32_t BusTimeClock::NowMs() {
  std::lock_guard l(fLock);
  Clock* base = InstalledClock();
  if (base == this) base = nullptr; // installed itself: it runs on the steady clock
  const uint32_t ticks = base != nullptr ? base->NowMs() : SteadyTickCount();
  // Within the same tick the reading cannot move: the bus is not asked (asking takes every
  // link's lock, and a device asks several times per exchange). The overdue share of the
  // stretch is taken at the next tick, over the whole stretch since the last look.
  if (fStarted && base == fBase && ticks == fLastTicks) return Reading();
  const auto real = std::chrono::steady_clock::now();
  const auto overdue = fBus.OverdueTime();
  if (!fStarted || base != fBase) {
    // First reading, or another clock was installed: follow that one from here.
    fStarted = true;
    fBase = base;
    fOrigin = ticks;
    fElapsed = 0;
  } else {
    // The ticks since the last reading, less the share of that stretch a report was overdue.
    const auto realStep = std::chrono::duration_cast<std::chrono::nanoseconds>(real - fLastReal);
    const auto overdueStep = std::clamp<std::chrono::nanoseconds>(overdue - fLastOverdue, {}, realStep);
    double share = 1.0;
    if (realStep.count() > 0)
      share = static_cast<double>((realStep - overdueStep).count()) / static_cast<double>(realStep.count());
    // A report nobody takes must not stop the device's waits for good.
    share = std::max(share, kLeastShare);
    fElapsed += static_cast<double>(static_cast<uint32_t>(ticks - fLastTicks)) * share;
  }
  fLastTicks = ticks;
  fLastReal = real;
  fLastOverdue = overdue;
  return Reading();
}

uint32_t BusTimeClock::Reading() const { return fOrigin + static_cast<uint32_t>(static_cast<uint64_t>(fElapsed)); }

} // namespace plu
