#include "update/StationConnection.h"

#include <thread>

#include "device/RHN_ConfigCode.h"
#include "update/OpenFailureRemedy.h"
#include "update/StandInData.h"
#include "usb/USB.h"

namespace plu {
namespace {

// Stations older than this firmware cannot relay the handheld update.
constexpr uint32_t kMinimumStationFirmware = 135;
constexpr uint32_t kAutoInformHandheldRelay = 0x08;
constexpr std::chrono::milliseconds kOpenPause{100};

// Takes the connection by value and hands it back, so a Device or Advice already stored survives
// the failure; callers move it in because the unique_ptr cannot be copied.
StationConnection Failure(StationConnection c, ConnectionFailure failure, const char* message) {
  c.Failure = failure;
  c.Error = message;
  return c;
}

} // namespace

std::string OpenFailureAdvice(const plu::HidOpenFailure& failure) {
  // An error without a name is shown by its number, for example "Fehler 5".
  const std::string code = !failure.ErrorName.empty() ? failure.ErrorName : "Fehler " + std::to_string(failure.Error);
  const std::string replug = "die railHUBneo ab- und wieder anstecken.";
  switch (failure.Cause) {
  case HidOpenCause::Permission:
    return failure.Node + ": kein Zugriff (" + code + "). Abhilfe: " + PermissionRemedy() + replug;
  case HidOpenCause::Busy:
    return failure.Node + ": von einem anderen Programm belegt (" + code +
           "). Abhilfe: das andere Programm beenden oder " + replug;
  case HidOpenCause::Gone:
  case HidOpenCause::Other: break;
  }
  return failure.Node + ": nicht zu öffnen (" + code + "). Abhilfe: " + replug;
}

std::string StationConnection::ConsoleText() const {
  if (Advice.empty() && Hint.empty()) return std::string();
  std::string text = Error;
  for (const std::string* line : {&Advice, &Hint})
    if (!line->empty()) text += "\n" + *line;
  return text;
}

StationConnection ConnectStation(TUSB& usb, const ConnectionPause& pause, const UpdateOptions& options) {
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
    if (usb.Open(deviceName))
      ++opened;
    else if (!c.OpenFailure)
      c.OpenFailure = usb.LastOpenFailure();
    // Moves on after a failed open too, so one device that refuses does not keep the loop from the
    // next.
    ++index;
  }
  if (opened != 1) {
    usb.Close();
    if (opened == 0) {
      if (c.OpenFailure) c.Advice = OpenFailureAdvice(*c.OpenFailure);
      return Failure(std::move(c), ConnectionFailure::NoStation, "Es wurde keine railHUBneo gefunden");
    }
    // Another device may have refused to open, but with several open that is not the reason for
    // this failure.
    c.OpenFailure.reset();
    return Failure(std::move(c), ConnectionFailure::SeveralStations, "Es darf nur EINE railHUBneo angeschlossen sein!");
  }

  // Opening sent nothing; before the first request: no stand-ins onto real hardware.
  if (std::optional<std::string> refusal = StandInRefusal(usb, options.FirmwareOnly, options.LanguageSet)) {
    c.Failure = ConnectionFailure::StandInData;
    c.Error = *refusal;
    c.Hint = StandInBuildHint();
    return c;
  }

  c.Device = std::make_unique<TDevice>(&usb, nullptr);
  TDevice& device = *c.Device;
  device.Update(false);
  if (!device.FirmwareValid() || device.FirmwareVersion() < kMinimumStationFirmware || device.Mode() != dmProgram)
    return Failure(std::move(c), ConnectionFailure::StationFirmware,
                   "Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! "
                   "Aktualisieren Sie zuerst die Firmware der Zentrale!");

  uint32_t flags = 0;
  // The present flags are read first so that the write only adds a bit: 0x01 becomes 0x09, and a
  // flag already set stays.
  if (!device.RHN_GetAutoInformFlags(flags))
    return Failure(std::move(c), ConnectionFailure::AutoInformRead,
                   "Die AutoInformFlags konnten nicht ausgelesen werden!");
  if (!device.RHN_SetAutoInformFlags(flags | kAutoInformHandheldRelay))
    return Failure(std::move(c), ConnectionFailure::AutoInformWrite,
                   "Die AutoInformFlags konnten nicht gesetzt werden!");

  // PLU_EnterBootMode is tried only when PLU_ExitTestMode fails, so a handheld that answers the
  // first is not sent the second.
  if (!device.PLU_ExitTestMode() && !device.PLU_EnterBootMode())
    return Failure(std::move(c), ConnectionFailure::NoHandheld, "Es wurde keine pocketLOK gefunden!");
  return c;
}

} // namespace plu
