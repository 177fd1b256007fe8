/*
 * Serves the millisecond tick through one process-wide atomic clock pointer; while it is null, the
 * steady clock answers.
 */
#include "common/TickCount.h"

#include <atomic>
#include <chrono>

namespace plu {
namespace {
std::atomic<Clock*> gClock{nullptr};
}

uint32_t SteadyTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  // The cast keeps the low 32 bits: 4294967297 ms reads as 1.
  return static_cast<uint32_t>(ms.count());
}

uint32_t TickCount() {
  Clock* c = gClock.load(std::memory_order_acquire);
  return c ? c->NowMs() : SteadyTickCount();
}

void SetClock(Clock* clock) { gClock.store(clock, std::memory_order_release); }

Clock* InstalledClock() { return gClock.load(std::memory_order_acquire); }

} // namespace plu
