/*
 * Carries one update from the version decision to the last flash segment. Execute wraps Run, whose
 * steps hand their results on through members: the two write flags, the composed image, the cancel
 * flag and the first error text. A step that returns false has already recorded why, as an error
 * or as a cancellation. The image is built and confirmed before the handheld is reset, and
 * WriteImage relies on it being there. Once the bootloader is confirmed, Run leaves it again
 * whatever the writing led to.
 */
#include "update/HandheldUpdate.h"

#include <deque>
#include <exception>
#include <optional>
#include <thread>

#include "device/RHN_ConfigCode.h"
#include "firmware/Containers.h"
#include "firmware/HandheldImage.h"
#include "firmware/IntelHex.h"
#include "firmware/Resources.h"
#include "update/ShutdownBlock.h"
#include "update/StandInData.h"
#include "usb/USB.h"

namespace plu {
namespace {

constexpr const char* kMsgStart = "Initialisierung des Programmiervorgangs (Bitte warten...)";
constexpr const char* kMsgPrepare = "Vorbereiten der Daten...";
constexpr const char* kMsgPlan = "Berechnen des Schreibpuffers";
constexpr const char* kMsgWriteAll = "Aktualisieren der Firmware und der Resourcen...";
constexpr const char* kMsgWriteTable = "Aktualisieren der Resourcen...";

constexpr const char* kErrAutoInform = "Die AutoInformFlags konnten nicht gesetzt werden!";
constexpr const char* kErrVersion =
    "Die Aktualisierung konnte nicht begonnen werden, da die Version nicht ausgelesen werden konnte!";
// The three pieces frame two versions, the handheld's first and the available one second.
constexpr const char* kErrNewer1 =
    "Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer (";
constexpr const char* kErrNewer2 = ") ist als die verfügbare (";
constexpr const char* kErrNewer3 = ") Software!";
constexpr const char* kErrUpToDate1 = "Die installierte Software ist bereits auf dem aktuellsten Stand (";
constexpr const char* kErrUpToDate2 = "). Eine Aktualisierung ist daher nicht notwendig!";
constexpr const char* kErrReset = "Die pocketLOK konnte nicht zurückgesetzt werden!";
constexpr const char* kErrBootMode = "Der BootModus konnte nicht initialisiert werden!";
constexpr const char* kErrNoAnswer =
    "Die Aktualisierung konnte nicht begonnen werden, da die pocketLOK nicht antwortet oder nicht "
    "angeschlossen ist!";
constexpr const char* kErrResetVector = "Fehler beim Initialisieren der Reset-Vektor Tabelle!";
constexpr const char* kErrBuildFirmware = "Fehler beim Berechnen der Firmware";
constexpr const char* kErrResourceTable = "Fehler beim Initialisieren der Ressourcen Tabelle!";
constexpr const char* kErrNothingToDo =
    "Die Aktualisierung konnte nicht durchgeführt werden, da keine Aktualisierung notwendig ist!";
constexpr const char* kErrSegment1 = "Fehler beim Schreiben von Segment ";
constexpr const char* kErrSegment2 = "!";
constexpr const char* kErrExitBootMode =
    "Fehler beim Beenden des Programmierroutine. Bitte stecken Sie pocketLOK ab und wieder an!";
constexpr const char* kErrUnexpected = "Unerwarteter Fehler: ";
constexpr const char* kErrUnknownTable1 = "Die Sprachtabelle ";
constexpr const char* kErrUnknownTable2 = " ist in diesem Programm nicht enthalten!";

constexpr uint32_t kAutoInformHandheldRelay = 0x08;

} // namespace

// The image a run writes, composed once the version decision is known.
struct HandheldUpdate::Image {
  THandheldImage Erased;        // what segment 0 is initialised with
  THandheldImage AfterFirmware; // erased, then the firmware block: what segment 216 is initialised with
  THandheldImage Full;          // then the language table: what the write plan covers
  // Filled by BuildFirmwareEx; ConfirmRun shows it as it stands, or kErrBuildFirmware when it is
  // empty.
  std::string BuilderError;
};

// The options are copied, while the device, both containers and the observer are kept as
// references.
HandheldUpdate::HandheldUpdate(TDevice& Device, TStringContainer& Firmware, TBinaryContainer& Resource,
                               const UpdateRunOptions& Options, UpdateObserver& Observer)
    : fDevice(Device), fFirmware(Firmware), fResource(Resource), fOptions(Options), fObserver(Observer) {}

// Defined here because Image and ShutdownBlock are only declared in the header, and unique_ptr
// needs the complete types to delete them.
HandheldUpdate::~HandheldUpdate() = default;

UpdateOutcome HandheldUpdate::Execute() {
  try {
    Run();
  } catch (const std::exception& e) { Fail(std::string(kErrUnexpected) + e.what()); } catch (...) {
    Fail(std::string(kErrUnexpected) + "unbekannte Ursache");
  }
  if (fInBootloader) {
    // Only a fault gets here with the bootloader still entered: leave it all the same, so the
    // handheld is not left waiting for segments that never come.
    try {
      // The answer is ignored: the fault that led here is already stored, and a second failure
      // would not replace it.
      ExitBootMode();
    } catch (...) {}
  }
  // Released only after the last attempt to leave the bootloader, so the computer stays awake
  // through it.
  fShutdownBlock.reset();
  // Failure is tested before cancellation: a cancelled run whose bootloader cannot be left has an
  // error text and counts as Failed.
  if (Failed()) return UpdateOutcome::Failed;
  return fCancelled ? UpdateOutcome::Cancelled : UpdateOutcome::Success;
}

// The text and the device's last fault are taken together, so they describe the same failure. A
// later call, such as Attach failing after a segment failed, changes neither. Message must not be
// empty, because Failed() judges by the text alone.
void HandheldUpdate::Fail(const std::string& Message) {
  if (Failed()) return;
  fErrorMessage = Message;
  fFailureFault = fDevice.LastFault();
}

// The flag is only ever raised here; a request without an answer leaves it as it was.
bool HandheldUpdate::EnterBootMode() {
  const bool answered = fDevice.PLU_EnterBootMode();
  if (answered) fInBootloader = true;
  return answered;
}

bool HandheldUpdate::ExitBootMode() {
  fInBootloader = false; // asked once, whatever the answer
  return fDevice.PLU_ExitBootMode();
}

void HandheldUpdate::Run() {
  if (!PrepareDataAndStation()) return;
  if (!DetachToBootloader()) return;
  fObserver.Status(kMsgPrepare);
  // Returns nothing on purpose for the control flow: failed, cancelled or complete, Attach has to
  // follow.
  WriteImage();
  Attach();
}

bool HandheldUpdate::PrepareDataAndStation() {
  const LanguageSet* table = FindLanguageSet(fOptions.Options.LanguageSet);
  if (table == nullptr) {
    Fail(kErrUnknownTable1 + fOptions.Options.LanguageSet + kErrUnknownTable2);
    return false;
  }
  // The search ignores case, so the table's own spelling is kept for the resource lookup and the
  // preview: "ned_esp_por_eng" becomes "NED_ESP_POR_ENG".
  fLanguageSet = table->Name;
  fFirmware.ReloadRes(kFirmwareResource, kAvailableFirmwareVersion);
  fResource.ReloadRes(fLanguageSet, kAvailableFirmwareVersion);
  // The same guard as the connection checks, for a driver that comes here another way: decided
  // on the very data this run would write, before anything is sent.
  if (fDevice.USB() && fDevice.USB()->RealHardware() &&
      WritesStandIn(fFirmware, fResource, fOptions.Options.FirmwareOnly)) {
    Fail(StandInRefusalText());
    return false;
  }

  fObserver.Status(kMsgStart);
  if (fOptions.StartPause.count() > 0) std::this_thread::sleep_for(fOptions.StartPause);

  uint32_t flags = 0;
  // The flags are set only if reading them succeeded. Either failure ends the run before test mode
  // is entered, so there is nothing to undo on the handheld.
  if (!fDevice.RHN_GetAutoInformFlags(flags) || !fDevice.RHN_SetAutoInformFlags(kAutoInformHandheldRelay)) {
    Fail(kErrAutoInform);
    return false;
  }
  return true;
}

bool HandheldUpdate::DetachToBootloader() {
  // Read after ReloadRes, so it is the version of the data this run would write.
  const uint16_t available = fFirmware.SoftwareVersion();
  if (fDevice.PLU_EnterTestMode()) {
    if (!LeaveApplication(available)) return false;
  } else if (EnterBootMode()) {
    // No test-mode answer: the handheld sits in its bootloader, perhaps after a broken run.
    const VersionDecision decision = DecideVersion(std::nullopt, available, fOptions.Options);
    // Both flags must be set before ConfirmRun, which builds the image and the preview from them.
    fFirmwareUpdate = decision.WritesFirmware;
    fTableUpdate = decision.WritesTable;
    if (!ConfirmRun(true, available)) {
      ExitBootMode();
      return false;
    }
  } else {
    Fail(kErrNoAnswer);
    return false;
  }

  // Confirm the bootloader before anything is written; without it the bootloader is not left.
  if (!fDevice.PLU_EnterBootMode()) {
    fInBootloader = false;
    Fail(kErrBootMode);
    return false;
  }
  return true;
}

// Takes a running application into the bootloader. Everything that can refuse the run, namely the
// version rules, the image build and the user, comes before PLU_ResetCPU, while leaving test mode
// is still enough to restore the application.
bool HandheldUpdate::LeaveApplication(uint16_t Available) {
  if (!fDevice.PLU_GetVersionInfo(fXBusVersion, fXBusSubVersion, fFirmwareVersion)) {
    Fail(kErrVersion); // the handheld stays in test mode
    return false;
  }
  const VersionDecision decision = DecideVersion(fFirmwareVersion, Available, fOptions.Options);
  if (decision.Verdict == VersionVerdict::HandheldNewer) {
    fDevice.PLU_ExitTestMode();
    Fail(std::string(kErrNewer1) + FormatSoftwareVersion(fFirmwareVersion) + kErrNewer2 +
         FormatSoftwareVersion(Available) + kErrNewer3);
    return false;
  }
  if (decision.Verdict == VersionVerdict::AlreadyCurrent) {
    Fail(std::string(kErrUpToDate1) + FormatSoftwareVersion(fFirmwareVersion) + kErrUpToDate2);
    fDevice.PLU_ExitTestMode();
    return false;
  }
  fFirmwareUpdate = decision.WritesFirmware;
  fTableUpdate = decision.WritesTable;
  // False means either a refusal by the user or an image that could not be built; test mode is
  // left in both cases.
  if (!ConfirmRun(false, Available)) {
    fDevice.PLU_ExitTestMode();
    return false;
  }
  if (!fDevice.PLU_ResetCPU(false)) {
    Fail(kErrReset);
    return false;
  }
  // The second request goes out only when the first gets no answer. If both fail, fInBootloader
  // stays false and Execute sends no exit request.
  if (!EnterBootMode() && !EnterBootMode()) {
    Fail(kErrBootMode);
    return false;
  }
  return true;
}

void HandheldUpdate::Attach() {
  if (!ExitBootMode()) Fail(kErrExitBootMode);
}

// Builds the three stages by copying each into the next. With firmware only, Full equals
// AfterFirmware; with the table only, AfterFirmware equals Erased and Full adds just the table. On
// false, fImage still exists so that ConfirmRun can read BuilderError.
bool HandheldUpdate::PrepareImage(const VersionDecision& Decision) {
  fImage = std::make_unique<Image>();
  Image& image = *fImage;
  ClearHandheldImage(image.Erased);
  image.AfterFirmware = image.Erased;
  if (Decision.WritesFirmware) {
    std::unique_ptr<uint8_t[]> block =
        BuildFirmwareEx(0, 0, kFirmwareAreaSize, std::string(), &fFirmware, image.BuilderError);
    if (!block) return false;
    PlaceFirmwareBlock(image.AfterFirmware, block.get());
  }
  image.Full = image.AfterFirmware;
  if (Decision.WritesTable) {
    std::vector<uint8_t> table(fResource.DataSize());
    fResource.GetData(table.data(), static_cast<uint32_t>(table.size()));
    PlaceLanguageTable(image.Full, table.data(), static_cast<uint32_t>(table.size()));
  }
  return true;
}

bool HandheldUpdate::ConfirmRun(bool InBootloader, uint16_t Available) {
  // The verdict is a filler: PrepareImage looks only at the two write flags.
  const VersionDecision decision{VersionVerdict::Update, fFirmwareUpdate, fTableUpdate};
  if (!PrepareImage(decision)) {
    // Refused before the handheld is reset: an image that cannot be built must not cost the
    // handheld its reset vectors.
    Fail(fImage->BuilderError.empty() ? std::string(kErrBuildFirmware) : fImage->BuilderError);
    return false;
  }
  UpdatePreview preview;
  preview.HandheldInBootloader = InBootloader;
  preview.HandheldVersion = InBootloader ? 0 : fFirmwareVersion;
  preview.AvailableVersion = Available;
  preview.WritesFirmware = fFirmwareUpdate;
  preview.WritesTable = fTableUpdate;
  preview.LanguageSet = fLanguageSet;
  // Counted on the full image, so the number covers firmware and table together.
  for (int32_t s = 0; s < kUpdateSegments; ++s)
    if (!SegmentEmpty(fImage->Full, s)) ++preview.Segments;
  if (fObserver.Confirm(preview)) {
    // Created after the go-ahead, so a user who takes long to answer does not keep the computer
    // awake.
    fShutdownBlock = std::make_unique<ShutdownBlock>();
    return true;
  }
  fCancelled = true;
  return false;
}

int32_t HandheldUpdate::WriteBlock(uint8_t Segment, const uint8_t* Data) {
  // Set before the exchange: a write that fails or throws may still have touched the flash.
  fHandheldChanged = true;
  return fDevice.PLU_WriteBlock(Segment, Data);
}

void HandheldUpdate::WriteImage() {
  const Image& image = *fImage;
  // The reset vectors and the start of the table go out erased first and with their contents
  // last, so a broken run leaves a handheld that stays in its bootloader.
  if (fFirmwareUpdate && WriteBlock(kResetVectorSegment, image.Erased.data()) <= 0) Fail(kErrResetVector);
  if (!Failed() && fTableUpdate) {
    // Taken from AfterFirmware rather than Erased, so this segment keeps whatever the firmware
    // block placed there and lacks only the table. Both of these first writes are tried once,
    // without the retry used in the loop below.
    if (WriteBlock(kResourceTableSegment, image.AfterFirmware.data() + kResourceTableOffset) <= 0)
      Fail(kErrResourceTable);
  }
  if (Failed()) return;

  fObserver.Status(kMsgPlan);
  fSegmentsWritten = 0;
  fSegmentsToWrite = 0;
  // The callback latches fCancelled, so one yes from the observer stops the planning for good. The
  // segment count comes back through fSegmentsToWrite.
  std::deque<uint8_t> plan = BuildWritePlan(image.Full, fSegmentsToWrite, [this] {
    if (fObserver.Interrupted()) fCancelled = true;
    return fCancelled;
  });
  if (fCancelled) return; // a partial plan is never written
  if (plan.empty()) {
    Fail(kErrNothingToDo);
    return;
  }
  fObserver.Status(fFirmwareUpdate ? kMsgWriteAll : kMsgWriteTable);
  fObserver.StartProgress();
  while (!Failed() && !plan.empty() && fSegmentsToWrite > 0) {
    if (fObserver.Interrupted()) {
      fCancelled = true;
      return;
    }
    const uint8_t segment = plan.front();
    // The position is what has already left the queue: with 10 segments planned, the first pass
    // reports 10 - 10 = 0 and the last 10 - 1 = 9.
    fObserver.Progress(fSegmentsToWrite - static_cast<int32_t>(plan.size()), fSegmentsToWrite);
    // Segments lie back to back in the image, so with 128 bytes each, segment 216 starts at byte
    // 216 * 128 = 27648.
    const uint8_t* data = image.Full.data() + segment * kSegmentSize;
    // The number in the error text is the place in the plan counted from 0, not the flash segment:
    // a failure at the fourth entry reports 3.
    if (WriteBlock(segment, data) <= 0 && WriteBlock(segment, data) <= 0)
      Fail(kErrSegment1 + std::to_string(fSegmentsWritten) + kErrSegment2);
    plan.pop_front();
    ++fSegmentsWritten;
  }
}

} // namespace plu
