#pragma once
// What a run of the virtual edition leaves behind for whoever looks into it: the virtual
// handheld's state (with --autopilot) and its flash, and the station's flash when asked.
// Written once, at the end or by the watchdog, whichever comes first; any thread may write it.
#include <mutex>
#include <string>

#include "app/virtual/EditionOptions.h"
#include "sim/Scenario.h"

namespace plu::edition {

class EndReport {
public:
  EndReport(const EditionOptions& options, plu::sim::VirtualSetup& setup) : fOptions(options), fSetup(setup) {}

  // False when a flash dump could not be written.
  bool Write();

private:
  std::string HandheldLine();
  bool WriteFlash();

  const EditionOptions& fOptions;
  plu::sim::VirtualSetup& fSetup;
  std::mutex fLock;
  bool fWritten = false;
};

} // namespace plu::edition
