#pragma once
// The scenario of the virtual edition: how many stations, what they run, which
// handheld sits behind them and which faults they show; parsed from the command line.
#include <memory>
#include <string>
#include <vector>

#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"

namespace plu::vhid {
class Bus;
}

namespace plu::sim {

enum class HandheldPresence { None, Application, Bootloader };

struct Scenario {
  int stations = 1;
  uint32_t stationFirmware = 135;
  StationMode stationMode = StationMode::Program;
  bool stationFirmwareInvalid = false;
  HandheldPresence handheld = HandheldPresence::Application;
  uint16_t handheldVersion = 0x0104;
  double latencyMs = 0;
  StationFaults stationFaults;
  HandheldFaults handheldFaults;
  std::string dumpStationFile; // where the first station's program flash goes at the end; empty = nowhere

  // Takes the switches it knows out of args (both "--name value" and "--name=value")
  // and leaves the rest. False with a message in error on a bad value.
  static bool Parse(std::vector<std::string>& args, Scenario& out, std::string& error);
  static std::string Help();
};

// Builds the stations of a scenario and plugs them into a bus. The bus must outlive it;
// the stations are unplugged when it is destroyed.
class VirtualSetup {
public:
  VirtualSetup(const Scenario& scenario, plu::vhid::Bus& bus);
  ~VirtualSetup();
  VirtualSetup(const VirtualSetup&) = delete;
  VirtualSetup& operator=(const VirtualSetup&) = delete;

  int StationCount() const { return static_cast<int>(fStations.size()); }
  VirtualStation& Station(int i);
  std::shared_ptr<VirtualStation> StationPtr(int i);
  // The handheld of the first station. With no handheld in the scenario it exists but
  // is not plugged in.
  VirtualHandheld& Handheld();
  bool HandheldPluggedIn() const { return fHandheldPluggedIn; }
  // What ends a held answer of every station (StationFaults::holdAnswerTo).
  void SetHoldRelease(const VirtualStation::HoldRelease& release);

  // Writes the first station's program flash (see VirtualStation::ProgramFlash) to the
  // scenario's dump file, for a program to call at its end. True when none was asked for;
  // false with a message in error when there is no station or the file cannot be written.
  bool WriteStationDump(std::string& error) const;

private:
  plu::vhid::Bus& fBus;
  std::vector<std::shared_ptr<VirtualStation>> fStations;
  std::vector<std::shared_ptr<VirtualHandheld>> fHandhelds;
  bool fHandheldPluggedIn = false;
  std::string fDumpStationFile;
};

} // namespace plu::sim
