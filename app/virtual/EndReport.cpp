/*
 * Prints the handheld's state and writes the requested flash dumps, once per run. Write() may be
 * called from the window's thread and the watchdog's; the lock makes a second caller wait until
 * the first has finished, and it then finds fWritten set.
 */
#include "app/virtual/EndReport.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

namespace plu::edition {

bool EndReport::Write() {
  std::lock_guard<std::mutex> guard(fLock);
  if (fWritten) return true;
  fWritten = true;
  // The handheld guards its state itself, so this may run on any thread.
  if (fOptions.autopilot) std::cout << HandheldLine() << '\n' << std::flush;
  bool written = true;
  // A failed handheld dump does not stop the station's dump; either failure makes the result
  // false.
  if (!fOptions.dumpHandheldFile.empty() && !WriteFlash()) {
    std::cerr << "PL_Update_Virtual: cannot write '" << fOptions.dumpHandheldFile << "'\n";
    written = false;
  }
  std::string error;
  if (!fSetup.WriteStationDump(error)) {
    std::cerr << "PL_Update_Virtual: " << error << '\n';
    written = false;
  }
  return written;
}

std::string EndReport::HandheldLine() {
  if (!fSetup.HandheldPluggedIn()) return "handheld: none";
  auto& handheld = fSetup.Handheld();
  char text[80];
  const bool boot = handheld.CurrentState() == plu::sim::VirtualHandheld::State::Bootloader;
  std::snprintf(text, sizeof text, "handheld: version 0x%04X, %s", handheld.Version(),
                boot ? "bootloader" : "application");
  return text;
}

bool EndReport::WriteFlash() {
  const std::vector<uint8_t> flash = fSetup.Handheld().Flash();
  std::ofstream file(fOptions.dumpHandheldFile, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
  // Closing first pushes out buffered bytes, so a write error that shows up only then still
  // counts.
  file.close();
  return static_cast<bool>(file);
}

} // namespace plu::edition
