#include "app/UpdateThread.h"

#include <QCheckBox>
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <memory>

#include "app/MainForm.h"
#include "device/RHN_ConfigCode.h"
#include "firmware/Containers.h"
#include "firmware/HandheldImage.h"
#include "firmware/IntelHex.h"
#include "firmware/Resources.h"

namespace plu {

std::string FormatSoftwareVersion(uint16_t version) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "V";
  const unsigned high = version >> 8;
  if (high >= 0x10) text += kDigits[high >> 4];
  text += kDigits[high & 0x0F];
  text += '.';
  text += kDigits[(version >> 4) & 0x0F];
  text += kDigits[version & 0x0F];
  return text;
}

int ProgressPercent(int32_t position, int32_t max) {
  const double exact = static_cast<double>(position) * 100.0 / static_cast<double>(max);
  const double lower = std::floor(exact);
  const double fraction = exact - lower;
  double rounded = lower;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(lower, 2.0) != 0.0)) rounded = lower + 1.0;
  return static_cast<int>(rounded);
}

} // namespace plu

namespace {

constexpr const char* kMsgStart = "Initialisierung des Programmiervorgangs (Bitte warten...)";
constexpr const char* kMsgPrepare = "Vorbereiten der Daten...";
constexpr const char* kMsgPlan = "Berechnen des Schreibpuffers";
constexpr const char* kMsgWriteAll = "Aktualisieren der Firmware und der Resourcen...";
constexpr const char* kMsgWriteTable = "Aktualisieren der Resourcen...";

constexpr const char* kErrAutoInform = "Die AutoInformFlags konnten nicht gesetzt werden!";
constexpr const char* kErrVersion =
    "Die Aktualisierung konnte nicht begonnen werden, da die Version nicht ausgelesen werden konnte!";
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

constexpr unsigned long kStartPauseMs = 500;
constexpr uint32_t kAutoInformHandheldRelay = 0x08;

} // namespace

TUpdateThread::TUpdateThread(TMainForm* aMainForm, TDevice* aDevice)
    : QThread(aMainForm),
      fMainForm(aMainForm),
      fDevice(aDevice),
      fUpdateSameVersion(aMainForm->CheckBoxUpdateSameVersion->isChecked()),
      fFirmwareOnly(aMainForm->CheckBoxFirmwareOnly->isChecked()) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  start(QThread::LowPriority);
}

void TUpdateThread::run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    if (!Failed()) fErrorMessage = std::string(kErrUnexpected) + e.what();
  } catch (...) {
    if (!Failed()) fErrorMessage = std::string(kErrUnexpected) + "unbekannte Ursache";
  }
  if (Failed())
    SyncFailure();
  else
    SyncSuccess();
}

void TUpdateThread::Fail(const std::string& Message) {
  if (!Failed()) fErrorMessage = Message;
}

void TUpdateThread::Execute() {
  setPriority(QThread::LowPriority);

  TStringContainer& firmware = fMainForm->PocketLokFirmware();
  TBinaryContainer& resource = fMainForm->PocketLokResource();
  firmware.ReloadRes(plu::kFirmwareResource, plu::kAvailableFirmwareVersion);
  resource.ReloadRes(plu::kLanguageTableResource, plu::kAvailableFirmwareVersion);
  const uint16_t available = firmware.SoftwareVersion();

  SetUpdateMessage(kMsgStart);
  QThread::msleep(kStartPauseMs);

  uint32_t flags = 0;
  if (!fDevice->RHN_GetAutoInformFlags(flags) || !fDevice->RHN_SetAutoInformFlags(kAutoInformHandheldRelay)) {
    Fail(kErrAutoInform);
    return;
  }

  // Version rules: what to write, and bring the handheld into its bootloader.
  if (fDevice->PLU_EnterTestMode()) {
    if (!fDevice->PLU_GetVersionInfo(fXBusVersion, fXBusSubVersion, fFirmwareVersion)) {
      Fail(kErrVersion);  // the handheld stays in test mode
    } else if (available < fFirmwareVersion) {
      fDevice->PLU_ExitTestMode();
      Fail(std::string(kErrNewer1) + plu::FormatSoftwareVersion(fFirmwareVersion) + kErrNewer2 +
           plu::FormatSoftwareVersion(available) + kErrNewer3);
    } else {
      fFirmwareUpdate = available > fFirmwareVersion || fUpdateSameVersion;
      if (!fFirmwareUpdate && fFirmwareOnly) {
        Fail(std::string(kErrUpToDate1) + plu::FormatSoftwareVersion(fFirmwareVersion) + kErrUpToDate2);
        fDevice->PLU_ExitTestMode();
      } else if (!fDevice->PLU_ResetCPU(false)) {
        Fail(kErrReset);
      } else if (!fDevice->PLU_EnterBootMode() && !fDevice->PLU_EnterBootMode()) {
        Fail(kErrBootMode);
      }
    }
  } else if (fDevice->PLU_EnterBootMode()) {
    // No test-mode answer: the handheld sits in its bootloader, perhaps after a broken run.
    fFirmwareUpdate = true;
  } else {
    Fail(kErrNoAnswer);
  }
  if (Failed()) return;

  // Confirm the bootloader before anything is written.
  if (!fDevice->PLU_EnterBootMode()) {
    Fail(kErrBootMode);
    return;
  }

  SetUpdateMessage(kMsgPrepare);
  auto image = std::make_unique<THandheldImage>();
  plu::ClearHandheldImage(*image);

  if (fFirmwareUpdate) {
    // The reset vectors go out erased first and with their contents last, so a broken run
    // leaves a handheld that stays in its bootloader.
    if (fDevice->PLU_WriteBlock(plu::kResetVectorSegment, image->data()) <= 0) {
      Fail(kErrResetVector);
    } else {
      std::string builderError;
      std::unique_ptr<uint8_t[]> block =
          BuildFirmwareEx(0, 0, plu::kFirmwareAreaSize, std::string(), &firmware, builderError);
      if (block)
        plu::PlaceFirmwareBlock(*image, block.get());
      else
        Fail(builderError.empty() ? std::string(kErrBuildFirmware) : builderError);
    }
  }

  if (!Failed() && !fFirmwareOnly) {
    if (fDevice->PLU_WriteBlock(plu::kResourceTableSegment, image->data() + plu::kResourceTableOffset) <= 0) {
      Fail(kErrResourceTable);
    } else {
      std::vector<uint8_t> table(resource.DataSize());
      resource.GetData(table.data(), static_cast<uint32_t>(table.size()));
      plu::PlaceLanguageTable(*image, table.data(), static_cast<uint32_t>(table.size()));
    }
  }

  if (!Failed()) {
    SetUpdateMessage(kMsgPlan);
    fSegmentsWritten = 0;
    fSegmentsToWrite = 0;
    std::deque<uint8_t> plan =
        plu::BuildWritePlan(*image, fSegmentsToWrite, [this] { return isInterruptionRequested(); });
    if (plan.empty()) {
      Fail(kErrNothingToDo);
    } else {
      SetUpdateMessage(fFirmwareUpdate ? kMsgWriteAll : kMsgWriteTable);
      SyncStartProgress();
      while (!Failed() && !plan.empty() && fSegmentsToWrite > 0) {
        const uint8_t segment = plan.front();
        SetProgress(this, fSegmentsToWrite, fSegmentsToWrite - static_cast<int32_t>(plan.size()));
        const uint8_t* data = image->data() + segment * plu::kSegmentSize;
        if (fDevice->PLU_WriteBlock(segment, data) <= 0 && fDevice->PLU_WriteBlock(segment, data) <= 0)
          Fail(kErrSegment1 + std::to_string(fSegmentsWritten) + kErrSegment2);
        plan.pop_front();
        ++fSegmentsWritten;
      }
    }
  }

  if (!fDevice->PLU_ExitBootMode()) Fail(kErrExitBootMode);
}

void TUpdateThread::SetProgress(QObject* /*Sender*/, int32_t Max, int32_t Position) {
  fMaxProgress = Max;
  fPosition = Position;
  SyncProgress();
}

void TUpdateThread::SetUpdateMessage(const std::string& Text) {
  fUpdateMessage = Text;
  SyncUpdateMessage();
}

void TUpdateThread::Synchronize(const std::function<void()>& fn) {
  if (QThread::currentThread() == fMainForm->thread())
    fn();
  else
    QMetaObject::invokeMethod(fMainForm, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void TUpdateThread::SyncUpdateMessage() {
  Synchronize([this] { fMainForm->WorkerStatus(QString::fromStdString(fUpdateMessage)); });
}

void TUpdateThread::SyncStartProgress() {
  Synchronize([this] { fMainForm->WorkerStartProgress(); });
}

void TUpdateThread::SyncProgress() {
  Synchronize([this] { fMainForm->WorkerProgress(fPosition, fMaxProgress); });
}

void TUpdateThread::SyncSuccess() {
  Synchronize([this] { fMainForm->WorkerSuccess(); });
}

void TUpdateThread::SyncFailure() {
  Synchronize([this] { fMainForm->WorkerFailure(QString::fromStdString(fErrorMessage)); });
}
