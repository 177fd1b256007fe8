#include "update/StationConnection.h"

#include <thread>

#include "device/RHN_ConfigCode.h"
#include "usb/USB.h"

namespace plu {
namespace {

// Stations older than this firmware cannot relay the handheld update.
constexpr uint32_t kMinimumStationFirmware = 135;
constexpr uint32_t kAutoInformHandheldRelay = 0x08;
constexpr std::chrono::milliseconds kOpenPause{100};

StationConnection Failure(StationConnection c, ConnectionFailure failure, const char* message) {
  c.Failure = failure;
  c.Error = message;
  return c;
}

} // namespace

StationConnection ConnectStation(TUSB& usb, const ConnectionPause& pause) {
  StationConnection c;

  int32_t index = 0;
  int opened = 0;
  std::string deviceName;
  while (usb.GetDeviceList(index, deviceName)) {
    if (pause)
      pause(kOpenPause);
    else
      std::this_thread::sleep_for(kOpenPause);
    // Every device found after the first successful open counts as well (Open says True).
    if (usb.Open(deviceName)) ++opened;
    ++index;
  }
  if (opened != 1) {
    usb.Close();
    if (opened == 0) return Failure(std::move(c), ConnectionFailure::NoStation, "Es wurde keine railHUBneo gefunden");
    return Failure(std::move(c), ConnectionFailure::SeveralStations, "Es darf nur EINE railHUBneo angeschlossen sein!");
  }

  c.Device = std::make_unique<TDevice>(&usb, nullptr);
  TDevice& device = *c.Device;
  device.Update(false);
  if (!device.FirmwareValid() || device.FirmwareVersion() < kMinimumStationFirmware || device.Mode() != dmProgram)
    return Failure(std::move(c), ConnectionFailure::StationFirmware,
                   "Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! "
                   "Aktualisieren Sie zuerst die Firmware der Zentrale!");

  uint32_t flags = 0;
  if (!device.RHN_GetAutoInformFlags(flags))
    return Failure(std::move(c), ConnectionFailure::AutoInformRead,
                   "Die AutoInformFlags konnten nicht ausgelesen werden!");
  if (!device.RHN_SetAutoInformFlags(flags | kAutoInformHandheldRelay))
    return Failure(std::move(c), ConnectionFailure::AutoInformWrite,
                   "Die AutoInformFlags konnten nicht gesetzt werden!");

  if (!device.PLU_ExitTestMode() && !device.PLU_EnterBootMode())
    return Failure(std::move(c), ConnectionFailure::NoHandheld, "Es wurde keine pocketLOK gefunden!");
  return c;
}

} // namespace plu
