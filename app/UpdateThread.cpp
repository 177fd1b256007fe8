#include "app/UpdateThread.h"

#include <QCheckBox>
#include <exception>

#include "app/MainForm.h"
#include "usb/ThreadName.h"

TUpdateThread::TUpdateThread(TMainForm* aMainForm, TDevice* aDevice)
    : QThread(aMainForm),
      fMainForm(aMainForm),
      fDevice(aDevice),
      fOptions{aMainForm->CheckBoxUpdateSameVersion->isChecked(), aMainForm->CheckBoxFirmwareOnly->isChecked()} {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  start(QThread::LowPriority);
}

void TUpdateThread::run() {
  plu::NameThisThread("plu-update");
  // The run itself never throws; this guards the window's side of the hand-overs.
  try {
    setPriority(QThread::LowPriority);
    plu::UpdateRunOptions options;
    options.Options = fOptions;
    plu::HandheldUpdate update(*fDevice, fMainForm->PocketLokFirmware(), fMainForm->PocketLokResource(), options,
                               *this);
    fSucceeded = update.Execute() == plu::UpdateOutcome::Success;
    fErrorMessage = update.ErrorMessage();
  } catch (const std::exception& e) {
    if (fErrorMessage.empty()) fErrorMessage = std::string("Unerwarteter Fehler: ") + e.what();
  } catch (...) {
    if (fErrorMessage.empty()) fErrorMessage = "Unerwarteter Fehler: unbekannte Ursache";
  }
  try {
    if (fSucceeded && fErrorMessage.empty())
      SyncSuccess();
    else
      SyncFailure();
  } catch (...) {
    // Nothing leaves the thread; the window keeps its update page.
  }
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

void TUpdateThread::Synchronize(const std::function<void()>& fn) { fMainForm->UiThread().RunSynchronized(fn); }

void TUpdateThread::SyncUpdateMessage() {
  Synchronize([this] { fMainForm->WorkerStatus(QString::fromStdString(fUpdateMessage)); });
}

void TUpdateThread::SyncStartProgress() {
  Synchronize([this] { fMainForm->WorkerStartProgress(); });
}

void TUpdateThread::SyncProgress() {
  // The name is the window design's, like its siblings', though this one does not wait.
  // Progress comes once per block: the worker hands it over without waiting for the window to
  // paint it, so the next request leaves at once. The hand-over keeps its place among the
  // status calls (one queue), and one still queued when the window goes is dropped with it.
  fMainForm->UiThread().Post(
      [form = fMainForm, position = fPosition, max = fMaxProgress] { form->WorkerProgress(position, max); });
}

void TUpdateThread::SyncSuccess() {
  Synchronize([this] { fMainForm->WorkerSuccess(); });
}

void TUpdateThread::SyncFailure() {
  Synchronize([this] { fMainForm->WorkerFailure(QString::fromStdString(fErrorMessage)); });
}
