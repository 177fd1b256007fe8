#pragma once
// The worker that carries out one handheld update: version rules, image, write plan, writing
// the segments through the station, and the result handed to the window.
#include <QThread>
#include <cstdint>
#include <functional>
#include <string>

class TDevice;
class TMainForm;

namespace plu {

// A software version word as the user reads it: "V" + high byte + "." + the two digits of the
// low byte, hexadecimal, upper case, no leading zeros (0x0105 -> "V1.05", 0x1A3F -> "V1A.3F").
std::string FormatSoftwareVersion(uint16_t version);

// Position * 100 / max rounded to the nearest whole number, halves to the even one; max > 0.
int ProgressPercent(int32_t position, int32_t max);

} // namespace plu

class TUpdateThread final : public QThread {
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
  void Execute();
  void Fail(const std::string& Message);
  bool Failed() const { return !fErrorMessage.empty(); }
  void SetUpdateMessage(const std::string& Text);
  bool WriteSegment(uint8_t Segment, const uint8_t* Data);

  // Each runs on the window's thread while the worker waits.
  void Synchronize(const std::function<void()>& fn);
  void SyncUpdateMessage();
  void SyncStartProgress();
  void SyncProgress();
  void SyncSuccess();
  void SyncFailure();

  uint8_t fXBusVersion = 0;
  uint8_t fXBusSubVersion = 0;
  uint16_t fFirmwareVersion = 0;
  bool fFirmwareUpdate = false;
  int32_t fSegmentsToWrite = 0;
  int32_t fSegmentsWritten = 0;
  int32_t fPosition = 0;
  int32_t fMaxProgress = 0;
  TMainForm* fMainForm;
  std::string fErrorMessage;
  std::string fUpdateMessage;
  TDevice* fDevice;
  bool fUpdateSameVersion;
  bool fFirmwareOnly;
};
