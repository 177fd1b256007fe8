#pragma once
// The worker that carries out one handheld update for the window: it runs plu::HandheldUpdate
// (update/HandheldUpdate.h) on its own thread and hands status, progress and the result to
// the window through synchronised calls.
#include <QThread>
#include <cstdint>
#include <functional>
#include <string>

#include "update/HandheldUpdate.h"
#include "update/VersionRules.h"

class TDevice;
class TMainForm;

class TUpdateThread final : public QThread, private plu::UpdateObserver {
  Q_OBJECT

public:
  // Starts the run at once. The thread is a child of the window and deletes itself when it ends;
  // the window and the device must stay until then. The two options are taken from the window now.
  TUpdateThread(TMainForm* aMainForm, TDevice* aDevice);

  // Progress hand-over to the window (the shape of the device's progress callback).
  void SetProgress(QObject* Sender, int32_t Max, int32_t Position);

protected:
  void run() override;

private:
  void SetUpdateMessage(const std::string& Text);

  // plu::UpdateObserver: the run's reports, each handed to the window.
  void Status(const std::string& Text) override { SetUpdateMessage(Text); }
  void StartProgress() override { SyncStartProgress(); }
  void Progress(int32_t Position, int32_t Max) override { SetProgress(this, Max, Position); }
  bool Interrupted() override { return isInterruptionRequested(); }

  // Each runs on the window's thread while the worker waits; progress alone is handed over
  // without waiting (SyncProgress keeps the name the design gives all five).
  void Synchronize(const std::function<void()>& fn);
  void SyncUpdateMessage();
  void SyncStartProgress();
  void SyncProgress();
  void SyncSuccess();
  void SyncFailure();

  int32_t fPosition = 0;
  int32_t fMaxProgress = 0;
  TMainForm* fMainForm;
  std::string fErrorMessage;
  bool fSucceeded = false;
  std::string fUpdateMessage;
  TDevice* fDevice;
  plu::UpdateOptions fOptions;
};
