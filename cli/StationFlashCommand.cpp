// station-flash: the station's own firmware from an Intel HEX file, through its bootloader.
#include <fstream>
#include <sstream>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "device/RHN_ConfigCode.h"
#include "firmware/IntelHex.h"

namespace plu::cli {

namespace {

// How long a restarting station may take to answer again (it may leave USB and come back).
constexpr uint32_t kRestartWaitMs = 10000;
const char kFinishMessage[] = "Fehler beim Übertragen der Finalisierungssequenz";

std::string ReplaceFirst(std::string text, const std::string& what, const std::string& with) {
  if (const auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

class StationFlash {
public:
  StationFlash(Context& context, StationSession& session)
      : fContext(context), fSession(session), fProgress(context.io.err, context.io.errIsTerminal) {}

  int Run(const std::string& fileName, bool verifyOnly);

private:
  // A failure in a step: "plutool: <step>: <message>" on stderr; the German message of the
  // device layer stays whole.
  int Fail(const std::string& step, const std::string& message) {
    fProgress.End(false);
    Json details = Json::Object();
    details.Set("step", step);
    fContext.io.err << "plutool: " << step << ": ";
    std::istringstream lines(message);
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false)
      fContext.io.err << (first ? "" : "plutool: ") << line << '\n';
    fContext.io.err.flush();
    if (fContext.cl.json) {
      Json doc = Json::Object();
      doc.Set("ok", false).Set("exitCode", kExitFailed).Set("step", step).Set("error", message);
      doc.Set("steps", fSteps);
      fContext.io.out << doc.Dump() << std::flush;
    }
    return kExitFailed;
  }
  void Step(const std::string& step) {
    fSteps.Push(step);
    if (!fContext.cl.json) fContext.io.out << "step: " << step << '\n' << std::flush;
  }
  // Leaves the station running its application again after a refusal before any change.
  void RestartApplication() {
    std::string ignored;
    if (fSession.Device().Start(ignored)) fSession.Reopen(kRestartWaitMs);
  }

  Context& fContext;
  StationSession& fSession;
  ProgressDisplay fProgress;
  Json fSteps = Json::Array();
};

int StationFlash::Run(const std::string& fileName, bool verifyOnly) {
  TDevice* device = &fSession.Device();
  device->RegisterEvents([this](TDevice*, int32_t max, int32_t position) { fProgress.Update(position, max); });
  const bool wasRunning = device->Mode() == dmProgram;

  Step("bootloader");
  if (device->Mode() == dmUnknown) return Fail("bootloader", "the station does not identify itself");
  if (device->Mode() == dmProgram) {
    std::string error;
    if (!device->Reset(false, error)) return Fail("bootloader", error);
    const bool back = fSession.Reopen(kRestartWaitMs);
    device = &fSession.Device();
    device->RegisterEvents([this](TDevice*, int32_t max, int32_t position) { fProgress.Update(position, max); });
    if (!back || device->Mode() != dmBootLoader) return Fail("bootloader", "the station did not start its bootloader");
  }

  Step("sector table");
  if (device->Count() == 0) return Fail("sector table", "the station's bootloader describes no sectors");

  // The whole file is checked against the sector table before anything is erased.
  Step("check file");
  std::string error;
  const std::unique_ptr<uint8_t[]> image = device->BuildFirmware(fileName, nullptr, error);
  if (!image) {
    if (wasRunning) RestartApplication();
    return Fail("check file", error);
  }
  const uint32_t base = device->GetLowestFlashAddress();
  const uint32_t total = device->GetTotalSectorSize();
  bool anyData = false;
  for (uint32_t k = 0; k < total; ++k) {
    if (image[k] == 0xFF) continue;
    anyData = true;
    const TSector* sector = device->FindSectorByAddress(base + k);
    std::string refusal;
    if (sector == nullptr)
      refusal = "the file has data at " + Hex(base + k, 8) + ", where the station has no sector";
    else if (!sector->Writeable())
      refusal = "the file has data at " + Hex(base + k, 8) + ", in sector " + std::to_string(sector->Number()) +
                ", which cannot be written";
    if (!refusal.empty()) {
      if (wasRunning) RestartApplication();
      return Fail("check file", refusal + "; nothing was erased or written");
    }
  }
  if (!anyData) {
    if (wasRunning) RestartApplication();
    return Fail("check file", "the file holds no data for the station's sectors; nothing was erased or written");
  }

  if (!verifyOnly) {
    Step("erase");
    fProgress.Begin("erase", "sectors");
    if (!device->Erase(error)) return Fail("erase", error);
    fProgress.End(true);

    Step("download");
    fProgress.Begin("download", "bytes");
    error.clear();
    // The download ends by finishing the programming and reading the sector table again.
    if (!device->DownloadEx(image.get(), error)) {
      if (error.empty()) return Fail("finish", "the station refused to finish the programming");
      if (error == kFinishMessage) return Fail("finish", error);
      return Fail("download", error);
    }
    fProgress.End(true);
    Step("finish");
  }

  Step("verify");
  fProgress.Begin("verify", "bytes");
  if (!device->VerifyEx(image.get(), error)) {
    // Nothing was changed: a station that ran its application runs it again.
    if (verifyOnly && wasRunning) RestartApplication();
    return Fail("verify", error);
  }
  fProgress.End(true);

  if (verifyOnly && !wasRunning) {
    Json doc = Json::Object();
    doc.Set("station", fSession.StationJson())
        .Set("steps", fSteps)
        .Set("verified", true)
        .Set("mode", ModeText(device->Mode()));
    return fContext.Succeed(std::move(doc), "The station's memory matches " + fileName + ".\n");
  }

  Step("start");
  if (!device->Start(error)) return Fail("start", error);

  Step("identify");
  if (!fSession.Reopen(kRestartWaitMs)) return Fail("identify", "the station did not answer after its start");
  device = &fSession.Device();
  if (device->Mode() != dmProgram || !device->FirmwareValid())
    return Fail("identify",
                "the station does not run a valid application after its start (mode " + ModeText(device->Mode()) + ")");

  Json doc = Json::Object();
  doc.Set("station", fSession.StationJson())
      .Set("steps", fSteps)
      .Set("verified", true)
      .Set("mode", ModeText(device->Mode()))
      .Set("firmwareValid", device->FirmwareValid())
      .Set("firmwareVersion", device->FirmwareVersion());
  std::string text = verifyOnly ? "The station's memory matches " + fileName + ".\n"
                                : "The station was programmed from " + fileName + ".\n";
  text += "Firmware version " + std::to_string(device->FirmwareVersion()) + ", mode " + ModeText(device->Mode()) + "\n";
  return fContext.Succeed(std::move(doc), text);
}

} // namespace

int RunStationFlash(Context& context) {
  const std::string& fileName = context.cl.operands.front();
  // A file that cannot be read is refused before the station is touched.
  if (!std::ifstream(fileName))
    return context.Fail(kExitFailed, ReplaceFirst(plu::kMsgHexFileNotFound, "%s", fileName));
  StationSession session(context);
  if (const int code = session.Open(); code != kExitOk) return code;
  StationFlash flash(context, session);
  return flash.Run(fileName, context.cl.verifyOnly);
}

} // namespace plu::cli
