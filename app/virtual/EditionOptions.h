#pragma once
// The virtual edition's own command-line switches. The station and handheld switches
// belong to the scenario parser of the virtual devices and are left in place for it.

#include <string>
#include <vector>

namespace plu::edition {

struct EditionOptions {
  bool help = false;
  bool version = false;
  bool autopilot = false;
  bool sameVersion = false;  // "Gleiche Version ebenfalls aktualisieren"
  bool firmwareOnly = false; // "Nur Firmware aktualisieren"
  std::string language;      // --language: the window's language; empty for the system's
  std::string languages;     // --language-table: the handheld's language table; empty for the last choice
  std::string transcriptFile;
  std::string dumpHandheldFile;
  std::string screenshotDir;
  int watchdogSeconds = 120; // 0: no watchdog
};

// Takes the edition's switches out of `args` (both "--name value" and "--name=value"),
// leaving every other argument in order. False with a message in `error` when a switch
// lacks its value or the value is malformed.
bool ParseEditionOptions(std::vector<std::string>& args, EditionOptions& options, std::string& error);

// Help text of the edition's own switches.
std::string EditionHelp();

} // namespace plu::edition
