#pragma once
// The connection attempt's checks, without a window toolkit: exactly one station opened on the
// component, its identification (valid application firmware of version 135 or later, in
// dmProgram), the auto-inform flags read and written back with bit 3 set, and a handheld that
// answers PLU_ExitTestMode or else PLU_EnterBootMode. The wizard's "Weiter" and the command-line
// tool's update both start with it.
//
// Once the station is open and before the first request to it: a build whose data for this
// update holds a stand-in (update/StandInData.h) refuses to go on when the component reaches
// real hardware.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/RHN_ConfigCode.h"
#include "update/VersionRules.h"
#include "usb/HidPlatform.h"

class TUSB;

namespace plu {

enum class ConnectionFailure {
  None,
  StandInData,     // real hardware, but the update would write a stand-in
  NoStation,       // no station opened
  SeveralStations, // more than one station opened
  StationFirmware, // invalid, too old, or in its bootloader
  AutoInformRead,
  AutoInformWrite,
  NoHandheld,
};

struct StationConnection {
  ConnectionFailure Failure = ConnectionFailure::None;
  // The failed check's German sentence, exactly as the failure page shows it; empty when ready.
  std::string Error;
  // One more line for the failure page and the console, under Error: why a station that was
  // found could not be opened, and what helps. Empty otherwise.
  std::string Advice;
  // For the console only (stderr), after Error and Advice: how to build a program that can update.
  std::string Hint;
  // Why the (first) station found could not be opened, when none could.
  std::optional<plu::HidOpenFailure> OpenFailure;
  // The station device object, created once exactly one station was opened; it stays (also
  // after a later check failed) until the caller releases it. Null when no station was opened.
  std::unique_ptr<TDevice> Device;

  bool Ready() const { return Failure == ConnectionFailure::None; }
  // What a program prints to stderr: Error, Advice and Hint, one per line, when Advice or Hint
  // says more than the failure page's sentence; empty otherwise.
  std::string ConsoleText() const;
};

// The line under "Es wurde keine railHUBneo gefunden" when a station was found but refused
// to open: the node, the cause, and the fix on this system (OpenFailureRemedy.h), or
// unplugging and replugging the station.
std::string OpenFailureAdvice(const plu::HidOpenFailure& failure);

// Waits between the enumerated devices; the default sleeps.
using ConnectionPause = std::function<void(std::chrono::milliseconds)>;

// Runs the checks on usb (vendor and product ID set) on the calling thread. After the two
// enumeration failures the component is closed; otherwise it stays open. Station and handheld
// exceptions are not caught here. Options say which data the update may write (the stand-in rule).
StationConnection ConnectStation(TUSB& usb, const ConnectionPause& pause = nullptr, const UpdateOptions& options = {});

} // namespace plu
