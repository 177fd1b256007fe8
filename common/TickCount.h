#pragma once
// The system tick counter in milliseconds, and a replaceable clock for tests.
#include <cstdint>

namespace plu {

// Source of the millisecond tick. Tests install their own to steer time.
class Clock {
public:
  virtual ~Clock() = default;
  virtual uint32_t NowMs() = 0;
};

// Milliseconds of the steady clock, wrapping at 32 bits (through the installed clock).
uint32_t TickCount();

// Installs a clock; nullptr restores the steady clock. Not meant to be swapped while
// other threads read the tick.
void SetClock(Clock* clock);

// The installed clock; nullptr while the steady clock counts.
Clock* InstalledClock();

// The steady clock itself, whatever clock is installed.
uint32_t SteadyTickCount();

} // namespace plu
