#pragma once
// One update of the pocketLOK behind a station, without a window toolkit.
//
// Both the wizard's worker (TUpdateThread) and the command-line tool drive this class; they
// differ only in the UpdateObserver they pass. A driver first makes the connection checks
// (update/StationConnection.h), then runs the update on a thread of its own:
//
//   plu::StationConnection c = plu::ConnectStation(usb);
//   if (!c.Ready()) { report c.Error (and c.Advice); stop; }
//   plu::HandheldUpdate run(*c.Device, firmware, resource, options, observer);
//   switch (run.Execute()) {
//     case plu::UpdateOutcome::Success:   ...
//     case plu::UpdateOutcome::Failed:    report run.ErrorMessage(); ...
//     case plu::UpdateOutcome::Cancelled: ...  // Confirm said no, or Interrupted said yes
//   }
//
// The run, in order: reload the firmware and the chosen language table from the program's
// resources; refuse when an item the run may write is a stand-in and the station is real
// hardware (update/StandInData.h); status
// "Initialisierung des Programmiervorgangs (Bitte warten...)" and a pause; auto-inform flags
// read and set to 8; test mode and version query; the version rules (update/VersionRules.h);
// the image built (a firmware that cannot be built fails here, before the handheld is reset);
// the confirmation; reset into the bootloader and its confirmation; segment 0 and 216 written
// erased; the write plan (firmware/HandheldImage.h) written segment by segment, each retried
// once; the bootloader left. From the confirmation to the end of the run the computer is kept
// from shutting down and sleeping (update/ShutdownBlock.h). Every failure is one German
// sentence, the first one wins.
// Execute never throws: an unexpected exception becomes "Unerwarteter Fehler: ..." and, when the
// handheld had entered its bootloader, the bootloader is still left.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "device/ExchangeFault.h"
#include "update/VersionRules.h"

class TBinaryContainer;
class TDevice;
class TStringContainer;

namespace plu {

// What the run is about to do, shown to the user before anything changes on the handheld.
struct UpdatePreview {
  // The handheld answered only the boot-mode request: it sits in its bootloader and its
  // version is unknown (HandheldVersion is 0 then).
  bool HandheldInBootloader = false;
  uint16_t HandheldVersion = 0;
  uint16_t AvailableVersion = 0;
  bool WritesFirmware = false;
  bool WritesTable = false;
  int32_t Segments = 0;    // non-empty 128-byte segments that will be written
  std::string LanguageSet; // the table's resource name (written only when WritesTable)
};

// How the run talks to its driver. Every call comes from the thread that runs Execute and may
// take as long as it likes (the wizard waits for its window there). An exception thrown here
// ends the run as an unexpected failure.
class UpdateObserver {
public:
  virtual ~UpdateObserver() = default;
  // A new status line (German, exact).
  virtual void Status(const std::string& /*Text*/) {}
  // The write loop begins: progress 0 of 100.
  virtual void StartProgress() {}
  // Before each segment: Position segments of Max are done (Position runs 0 .. Max-1).
  virtual void Progress(int32_t /*Position*/, int32_t /*Max*/) {}
  // Called once, after the version decision and before the handheld is reset or anything is
  // written. False ends the run cleanly: the handheld goes back to its application
  // (PLU_ExitTestMode), or, when it was found in its bootloader, the bootloader is left
  // (PLU_ExitBootMode); the outcome is Cancelled and there is no failure text. Not called when
  // the firmware image cannot be built: the run then fails with the builder's message and
  // leaves the handheld the same way, before anything changed on it.
  virtual bool Confirm(const UpdatePreview& /*Preview*/) { return true; }
  // Asked while the write plan is built and before each segment. True stops the run: nothing
  // more is written, the bootloader is left, the outcome is Cancelled. A handheld stopped after
  // its first erased segment stays in its bootloader until a later run completes it.
  virtual bool Interrupted() { return false; }
};

enum class UpdateOutcome { Success, Failed, Cancelled };

struct UpdateRunOptions {
  UpdateOptions Options;
  std::chrono::milliseconds StartPause{500}; // after the first status line
};

class ShutdownBlock;

class HandheldUpdate {
public:
  // Nothing is sent before Execute. All references must outlive the run.
  HandheldUpdate(TDevice& Device, TStringContainer& Firmware, TBinaryContainer& Resource,
                 const UpdateRunOptions& Options, UpdateObserver& Observer);
  ~HandheldUpdate();
  HandheldUpdate(const HandheldUpdate&) = delete;
  HandheldUpdate& operator=(const HandheldUpdate&) = delete;

  // Runs the update once. Never throws.
  UpdateOutcome Execute();

  // The first failure's German sentence; empty unless the outcome is Failed.
  const std::string& ErrorMessage() const { return fErrorMessage; }
  // Why the station exchange behind that failure failed (None when the failure was no
  // exchange's, such as a version rule), for a program that shows the cause beneath it.
  ExchangeFault FailureFault() const { return fFailureFault; }

  // What the handheld reported (0 when it did not answer the version query).
  uint8_t XBusVersion() const { return fXBusVersion; }
  uint8_t XBusSubVersion() const { return fXBusSubVersion; }
  uint16_t FirmwareVersion() const { return fFirmwareVersion; }
  int32_t SegmentsToWrite() const { return fSegmentsToWrite; }
  int32_t SegmentsWritten() const { return fSegmentsWritten; }
  // True once anything was written to the handheld's flash (even an erased segment).
  bool HandheldChanged() const { return fHandheldChanged; }

private:
  struct Image;

  // The run's steps: the data and the station made ready; the handheld's version decided and
  // the handheld taken into its bootloader; the image written; the bootloader left.
  void Run();
  bool PrepareDataAndStation();
  bool DetachToBootloader();
  bool LeaveApplication(uint16_t Available);
  void Attach();
  void Fail(const std::string& Message);
  bool Failed() const { return !fErrorMessage.empty(); }
  bool EnterBootMode();
  bool ExitBootMode();
  bool PrepareImage(const VersionDecision& Decision);
  bool ConfirmRun(bool InBootloader, uint16_t Available);
  void WriteImage();
  int32_t WriteBlock(uint8_t Segment, const uint8_t* Data);

  TDevice& fDevice;
  TStringContainer& fFirmware;
  TBinaryContainer& fResource;
  UpdateRunOptions fOptions;
  UpdateObserver& fObserver;
  std::unique_ptr<Image> fImage;
  // From the go-ahead until the handheld has left its bootloader: no shutdown or sleep.
  std::unique_ptr<ShutdownBlock> fShutdownBlock;

  uint8_t fXBusVersion = 0;
  uint8_t fXBusSubVersion = 0;
  uint16_t fFirmwareVersion = 0;
  bool fFirmwareUpdate = false;
  bool fTableUpdate = false;
  int32_t fSegmentsToWrite = 0;
  int32_t fSegmentsWritten = 0;
  bool fInBootloader = false; // entered and not yet left: a fault must still leave it
  bool fHandheldChanged = false;
  bool fCancelled = false;
  std::string fLanguageSet; // the chosen table's resource name, as the program spells it
  std::string fErrorMessage;
  ExchangeFault fFailureFault = ExchangeFault::None;
};

} // namespace plu
