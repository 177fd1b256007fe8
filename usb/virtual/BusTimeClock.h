#pragma once
// The device clock on a virtual bus: it follows the installed clock (or the steady clock), but
// stands still while a report on the bus is overdue. A reply the model sends at once thus
// arrives at once by this clock, however long a busy machine keeps the link's threads waiting,
// while a reply that never comes or that a model delays on purpose still takes the device's
// full time-out. The virtual modes of the programs (plutool --virtual, PL_Update_Virtual) and
// the tests on a virtual bus time their devices' waits by it.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "common/TickCount.h"
#include "usb/virtual/VirtualHid.h"

namespace plu {

class BusTimeClock : public Clock {
public:
  explicit BusTimeClock(vhid::Bus& bus) : fBus(bus) {}

  uint32_t NowMs() override;

private:
  uint32_t Reading() const; // with fLock held
  static constexpr double kLeastShare = 0.02;
  vhid::Bus& fBus;
  std::mutex fLock;
  bool fStarted = false;
  Clock* fBase = nullptr;
  uint32_t fOrigin = 0;
  double fElapsed = 0; // ticks since fOrigin
  uint32_t fLastTicks = 0;
  std::chrono::steady_clock::time_point fLastReal{};
  std::chrono::nanoseconds fLastOverdue{};
};

// Installs a bus's clock as the tick of every device the code makes for itself, for the
// scope's life, then puts back the clock installed before.
class BusTimeScope {
public:
  explicit BusTimeScope(vhid::Bus& bus) : fClock(bus), fPrevious(InstalledClock()) { SetClock(&fClock); }
  ~BusTimeScope() { SetClock(fPrevious); }
  BusTimeScope(const BusTimeScope&) = delete;
  BusTimeScope& operator=(const BusTimeScope&) = delete;

private:
  BusTimeClock fClock;
  Clock* fPrevious;
};

} // namespace plu
