#pragma once
// What every command works with: the options, the streams, the platform with its
// user-interface thread, the trace, and the station chosen for the command.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Json.h"
#include "cli/Progress.h"
#include "cli/ReportTrace.h"
#include "cli/Tool.h"
#include "device/RHN_ConfigCode.h"

#include "usb/HidPlatform.h"

namespace plu {
class UiThread;
} // namespace plu

namespace plu::cli {

struct Context {
  const CommandLine& cl;
  Io& io;
  plu::HidPlatform& platform;
  plu::UiThread& ui;
  ReportTrace* trace = nullptr; // null when nothing traces the link
  bool realHardware = true;     // false for the virtual station

  // A failure: "plutool: message" on stderr (each line of it), and with --json the failure
  // document on stdout. Returns code.
  int Fail(int code, const std::string& message, Json details = Json::Object());
  // A note on stderr that is not a failure.
  void Note(const std::string& message);
  // Success: the document with --json, else the text, on stdout. Returns kExitOk.
  int Succeed(Json document, const std::string& text);
  // What was found, on stdout as for Succeed, then the failure as for Fail (the document
  // then says "ok": false and carries the error). Returns code.
  // shownError, when given, is the error as the terminal shows it (a list of translated
  // names that no template covers).
  int Emit(int code, Json document, const std::string& text, const std::string& error,
           const std::string& shownError = "");
};

// The railHUBneo's USB IDs, and the component set up for it: the one place plutool names them.
inline constexpr uint16_t kStationVendorID = 0x16D0;
inline constexpr uint16_t kStationProductID = 0x04D3;
void ConfigureStationUsb(TracingHidUsb& usb);

// A JSON document's first members: "schema", "ok", "exitCode".
Json JsonDocument(bool ok, int code);

// One station interface found by enumeration, and what opening it showed.
struct FoundStation {
  std::string path;
  std::string node; // the part of the path that is opened
  bool opened = false;
  std::optional<plu::HidOpenFailure> openFailure; // why it did not open, when the platform tells it
  std::string manufacturer, product, serial;
};

// A station that could not be opened for lack of access (a distinct exit status). The line
// that names it, the cause and the fix is the wizard's (plu::OpenFailureAdvice).
bool IsPermissionError(const plu::HidOpenFailure& failure);

// Why no station could be used: the sentence, a line for each node that would not open, and
// the exit code (kExitPermission when that is the cause).
struct NoStation {
  std::string message;
  int code = kExitStation;
  bool several = false; // more than one station, none chosen
};
NoStation NoStationFound(const std::vector<FoundStation>& found);

// The station to use among those found: the one with the serial text given, or the only one.
// Null with the message (naming the serial texts seen) and the exit code otherwise.
const FoundStation* ChooseStation(const std::vector<FoundStation>& found, const CommandLine& cl, NoStation& failure);

class StationSession {
public:
  explicit StationSession(Context& context);
  ~StationSession();
  StationSession(const StationSession&) = delete;
  StationSession& operator=(const StationSession&) = delete;

  // Every station interface, each opened once to read its texts and closed again; visit, when
  // given, runs while a station is open.
  using Visit = std::function<void(FoundStation&, TracingHidUsb&)>;
  std::vector<FoundStation> Survey(const Visit& visit = nullptr);

  // Chooses the station to use (ChooseStation), waiting for one with --wait.
  // kExitOk, or the exit code of a failure whose message was already given.
  int Choose();

  // Opens the station to use, creates the device object and identifies the station (sector
  // table included in bootloader mode). A station that does not answer is a failure.
  // kExitOk, or the exit code of a failure whose message was already given.
  int Open();

  // Opens the station again after it restarted (it may have left and come back under
  // another node); waits up to timeoutMs for it. True when it is open and identified.
  bool Reopen(uint32_t timeoutMs);

  TracingHidUsb& Usb() { return *fUsb; }
  TDevice& Device() { return *fDevice; }
  const FoundStation& Chosen() const { return fChosen; }

  // JSON and text of the chosen station's identity.
  Json StationJson() const;

private:
  Context& fContext;
  std::unique_ptr<TracingHidUsb> fUsb;
  std::unique_ptr<TDevice> fDevice;
  FoundStation fChosen;
};

// A message as plutool shows it on the terminal: the program's German sentences and plutool's
// own English ones in the user's language, line by line.
std::string ShownText(const std::string& message);

// Whether the answer to a question ending in [y/N] is yes: the English answer or the user's
// language's, in any case.
bool IsYesAnswer(const std::string& answer);

// A progress display as the options want it: off with --quiet, the bar as wide as the terminal.
void ConfigureProgress(ProgressDisplay& progress, const Context& context);

// Texts of identification values.
std::string ModeText(TDeviceMode mode);
std::string VersionText(uint16_t version); // "V1.05"

} // namespace plu::cli
