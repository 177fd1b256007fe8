#pragma once
// The connection attempt's checks, without a window toolkit: exactly one station opened on the
// component, its identification (valid application firmware of version 135 or later, in
// dmProgram), the auto-inform flags read and written back with bit 3 set, and a handheld that
// answers PLU_ExitTestMode or else PLU_EnterBootMode. The wizard's "Weiter" and the command-line
// tool's update both start with it.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class TDevice;
class TUSB;

namespace plu {

enum class ConnectionFailure {
  None,
  NoStation,         // no station opened
  SeveralStations,   // more than one station opened
  StationFirmware,   // invalid, too old, or in its bootloader
  AutoInformRead,
  AutoInformWrite,
  NoHandheld,
};

struct StationConnection {
  ConnectionFailure Failure = ConnectionFailure::None;
  // The failed check's German sentence, exactly as the failure page shows it; empty when ready.
  std::string Error;
  // The station device object, created once exactly one station was opened; it stays (also
  // after a later check failed) until the caller releases it. Null when no station was opened.
  std::unique_ptr<TDevice> Device;

  bool Ready() const { return Failure == ConnectionFailure::None; }
};

// Waits between the enumerated devices; the default sleeps.
using ConnectionPause = std::function<void(std::chrono::milliseconds)>;

// Runs the checks on usb (vendor and product ID set) on the calling thread. After the two
// enumeration failures the component is closed; otherwise it stays open. Station and handheld
// exceptions are not caught here.
StationConnection ConnectStation(TUSB& usb, const ConnectionPause& pause = nullptr);

} // namespace plu
