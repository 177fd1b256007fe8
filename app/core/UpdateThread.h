#pragma once
// The worker that carries out one handheld update for the wizard: it runs plu::HandheldUpdate
// (update/HandheldUpdate.h) on a thread of its own, one step below normal priority, and hands
// status, progress and the result to the wizard on the user-interface thread. Status, the start
// of the progress and the result are synchronised calls (the worker waits until they have run);
// progress, once per block, is posted, so the next request does not wait for the paint.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "update/HandheldUpdate.h"
#include "common/UiThread.h"

class TDevice;

namespace plu {
class WizardFlow;
}

class TUpdateThread final : private plu::UpdateObserver {
public:
  // Starts the run at once with the wizard's options of now. The wizard and the device must
  // stay until the object is destroyed.
  TUpdateThread(plu::WizardFlow* aMainForm, TDevice* aDevice);
  // Calls off the hand-overs that have not run, then waits for the run to end.
  ~TUpdateThread() override;
  TUpdateThread(const TUpdateThread&) = delete;
  TUpdateThread& operator=(const TUpdateThread&) = delete;

  // From now on the run goes on without the wizard: no hand-over reaches it any more.
  void DetachFromWindow();
  // True once the run has handed over its result (or was detached and ended).
  bool Finished() const { return fFinished; }

  // Progress hand-over to the wizard (the shape of the device's progress callback).
  void SetProgress(void* Sender, int32_t Max, int32_t Position);

private:
  void Execute();
  void SetUpdateMessage(const std::string& Text);

  // plu::UpdateObserver: the run's reports, each handed to the wizard.
  void Status(const std::string& Text) override { SetUpdateMessage(Text); }
  void StartProgress() override { SyncStartProgress(); }
  void Progress(int32_t Position, int32_t Max) override { SetProgress(this, Max, Position); }
  // Always yes: the wizard asks nothing before writing. Notes which table the run writes.
  bool Confirm(const plu::UpdatePreview& Preview) override {
    fWrittenTable = Preview.WritesTable ? Preview.LanguageSet : std::string();
    return true;
  }

  void Synchronize(const std::function<void()>& fn);
  void SyncUpdateMessage();
  void SyncStartProgress();
  void SyncProgress();
  void SyncSuccess();
  void SyncFailure();

  int32_t fPosition = 0;
  int32_t fMaxProgress = 0;
  plu::WizardFlow* fMainForm;
  plu::UiThread& fUi;
  std::string fErrorMessage;
  bool fSucceeded = false;
  std::string fUpdateMessage;
  std::string fWrittenTable; // the language table the run writes; empty when none
  TDevice* fDevice;
  plu::UpdateOptions fOptions;
  plu::UiCallCanceller fCanceller;
  // Posted progress finds out through this whether the wizard still listens (UI thread only).
  std::shared_ptr<bool> fListening;
  std::atomic<bool> fFinished{false};
  std::thread fThread; // last: started once everything above is set
};
