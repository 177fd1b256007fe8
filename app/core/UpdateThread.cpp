#include "app/core/UpdateThread.h"

#include <exception>

#include "app/core/ThreadPriority.h"
#include "app/core/WizardFlow.h"
#include "app/core/WizardTexts.h"
#include "common/ThreadName.h"

TUpdateThread::TUpdateThread(plu::WizardFlow* aMainForm, TDevice* aDevice)
    : fMainForm(aMainForm),
      fUi(aMainForm->Ui()),
      fDevice(aDevice),
      fOptions(aMainForm->State().Options),
      fListening(std::make_shared<bool>(true)),
      fThread([this] { Execute(); }) {}

TUpdateThread::~TUpdateThread() {
  DetachFromWindow();
  if (fThread.joinable()) fThread.join();
}

void TUpdateThread::DetachFromWindow() {
  *fListening = false;
  fCanceller.Cancel();
}

void TUpdateThread::Execute() {
  plu::NameThisThread("plu-update");
  plu::LowerThisThreadPriority();
  // The run itself never throws; this guards the wizard's side of the hand-overs.
  try {
    plu::UpdateRunOptions options;
    options.Options = fOptions;
    plu::HandheldUpdate update(*fDevice, fMainForm->PocketLokFirmware(), fMainForm->PocketLokResource(), options,
                               *this);
    fSucceeded = update.Execute() == plu::UpdateOutcome::Success;
    fErrorMessage = update.ErrorMessage();
  } catch (const std::exception& e) {
    if (fErrorMessage.empty()) fErrorMessage = plu::WizardText(plu::TextId::UnexpectedError) + e.what();
  } catch (...) {
    if (fErrorMessage.empty())
      fErrorMessage = plu::WizardText(plu::TextId::UnexpectedError) + plu::WizardText(plu::TextId::UnknownCause);
  }
  try {
    if (fSucceeded && fErrorMessage.empty())
      SyncSuccess();
    else
      SyncFailure();
  } catch (...) {
    // Nothing leaves the thread; the wizard keeps its update page.
  }
  fFinished = true;
}

void TUpdateThread::SetProgress(void* /*Sender*/, int32_t Max, int32_t Position) {
  fMaxProgress = Max;
  fPosition = Position;
  SyncProgress();
}

void TUpdateThread::SetUpdateMessage(const std::string& Text) {
  fUpdateMessage = Text;
  SyncUpdateMessage();
}

void TUpdateThread::Synchronize(const std::function<void()>& fn) {
  // False when the wizard is gone: the run goes on to its end without it.
  fUi.RunSynchronized(fn, fCanceller);
}

void TUpdateThread::SyncUpdateMessage() {
  Synchronize([this] { fMainForm->WorkerStatus(fUpdateMessage); });
}

void TUpdateThread::SyncStartProgress() {
  Synchronize([this] { fMainForm->WorkerStartProgress(); });
}

void TUpdateThread::SyncProgress() {
  // Posted in the same queue as the synchronised calls, so it keeps its place among them.
  fUi.Post([form = fMainForm, listening = fListening, position = fPosition, max = fMaxProgress] {
    if (*listening) form->WorkerProgress(position, max);
  });
}

void TUpdateThread::SyncSuccess() {
  Synchronize([this] { fMainForm->WorkerSuccess(fWrittenTable); });
}

void TUpdateThread::SyncFailure() {
  Synchronize([this] { fMainForm->WorkerFailure(fErrorMessage); });
}
