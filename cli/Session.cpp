/*
 * Takes a command from its context to an open station and brings its result to the output.
 * StationSession::Open calls Choose, which repeats Survey and ChooseStation until a station is
 * picked or waiting ends, then opens the picked path again and puts a TDevice on the connection.
 * Reopen later finds the same station by the serial number stored in that choice. Commands report
 * through Succeed, Fail or Emit, which return the exit code and, in JSON mode, write a single
 * document to io.out.
 */
#include "cli/Session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <sstream>
#include <thread>

#include "cli/Interrupt.h"
#include "i18n/Translate.h"
#include "update/StationConnection.h"
#include "usb/HidPlatform.h"

namespace plu::cli {

namespace {

// These sentences also reach scripts unchanged, in the JSON member "error", so a new wording is
// visible outside the program.
const char kNoStation[] = "Es wurde keine railHUBneo gefunden";
const char kMoreThanOne[] = "Es darf nur EINE railHUBneo angeschlossen sein!";

} // namespace

// ---- Context ---------------------------------------------------------------------------------

Json JsonDocument(bool ok, int code) {
  // These three members are set first and so lead the document. Members added later follow them,
  // but one with the same key replaces the value in place.
  Json doc = Json::Object();
  doc.Set("schema", kJsonSchema).Set("ok", ok).Set("exitCode", code);
  return doc;
}

std::string ShownText(const std::string& message) { return plu::LocalizeTool(plu::Localize(message)); }

bool IsYesAnswer(const std::string& answer) {
  const auto lower = [](std::string text) {
    // The cast is needed because std::tolower is undefined for negative values other than EOF,
    // which bytes above 127 become where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string given = lower(answer);
  // TRANSLATORS: the answers to a question ending in [y/N]; use the letter the question shows.
  const std::string yes[] = {"y", "yes", lower(plu::LocalizeTool("y")), lower(plu::LocalizeTool("yes"))};
  // An empty answer counts as no, even if a translation of "y" or "yes" were empty.
  return !given.empty() && std::find(std::begin(yes), std::end(yes), given) != std::end(yes);
}

int Context::Fail(int code, const std::string& message, Json details) {
  // The station's and the handheld's German sentences and plutool's own in the user's
  // language; JSON keeps them as they are, for scripts.
  std::istringstream lines(ShownText(message));
  for (std::string line; std::getline(lines, line);) io.err << "plutool: " << line << '\n';
  io.err.flush();
  if (cl.json) {
    Json doc = JsonDocument(false, code);
    doc.Set("error", message);
    // A null value or an empty object adds no member.
    if (details.GetKind() == Json::Kind::Object && details.Size() > 0) doc.Set("details", std::move(details));
    io.out << doc.Dump() << std::flush;
  }
  return code;
}

int Context::Emit(int code, Json document, const std::string& text, const std::string& error,
                  const std::string& shownError) {
  if (code == kExitOk) return Succeed(std::move(document), text);
  // A failed command still shows the text it has, ahead of the error. In JSON mode it is held
  // back, since io.out must carry nothing but the document.
  if (!cl.json) io.out << text << std::flush;
  std::istringstream lines(shownError.empty() ? ShownText(error) : shownError);
  for (std::string line; std::getline(lines, line);) io.err << "plutool: " << line << '\n';
  io.err.flush();
  if (cl.json) {
    Json doc = JsonDocument(false, code);
    doc.Set("error", error);
    // The command's own members stand beside "error" at the top level, not in a nested object as
    // the details of Fail do.
    for (const auto& [key, value] : document.Items()) doc.Set(key, value);
    io.out << doc.Dump() << std::flush;
  }
  return code;
}

void Context::Note(const std::string& message) {
  // Only notes fall silent with quiet; Fail and Emit print their errors regardless. Notes go to
  // io.err, which keeps them out of a JSON document on io.out.
  if (cl.quiet) return;
  std::istringstream lines(ShownText(message));
  for (std::string line; std::getline(lines, line);) io.err << "plutool: " << line << '\n';
  io.err.flush();
}

int Context::Succeed(Json document, const std::string& text) {
  if (cl.json) {
    Json doc = JsonDocument(true, kExitOk);
    for (const auto& [key, value] : document.Items()) doc.Set(key, value);
    io.out << doc.Dump() << std::flush;
  } else {
    io.out << text << std::flush;
  }
  return kExitOk;
}

void ConfigureProgress(ProgressDisplay& progress, const Context& context) {
  progress.SetEnabled(!context.cl.quiet);
  progress.SetColumns(context.io.errColumns);
}

// ---- Texts -----------------------------------------------------------------------------------

bool IsPermissionError(const plu::HidOpenFailure& failure) { return failure.Cause == plu::HidOpenCause::Permission; }

std::string ModeText(TDeviceMode mode) {
  switch (mode) {
  case dmProgram: return "program";
  case dmBootLoader: return "bootloader";
  default: return "unknown";
  }
}

std::string VersionText(uint16_t version) {
  char text[16];
  // Each hex digit is one digit of the version: 0x0123 gives V1.23 and 0x1205 gives V12.05.
  std::snprintf(text, sizeof text, "V%X.%X%X", version >> 8, (version >> 4) & 0xF, version & 0xF);
  return text;
}

// ---- Choosing a station -----------------------------------------------------------------------

void ConfigureStationUsb(TracingHidUsb& usb) {
  usb.SetVendorID(kStationVendorID);
  usb.SetProductID(kStationProductID);
  usb.SetSyncDataReceived(false);
  usb.SetDropReceivedPackages(false);
}

NoStation NoStationFound(const std::vector<FoundStation>& found) {
  // One permission failure is enough to turn the code into kExitPermission, whatever kept the
  // other stations from opening. A station that failed without a stated cause adds no advice.
  NoStation result{kNoStation, kExitStation};
  for (const auto& f : found) {
    if (f.opened || !f.openFailure) continue;
    result.message += "\n" + plu::OpenFailureAdvice(*f.openFailure);
    if (IsPermissionError(*f.openFailure)) result.code = kExitPermission;
  }
  return result;
}

namespace {

std::string SerialsSeen(const std::vector<FoundStation>& found) {
  std::string list;
  for (const auto& f : found)
    if (f.opened) list += "\n" + plu::FormatText(T_("  %s at %s"), {f.serial, f.node});
  return list;
}

} // namespace

// The result points into found, so that vector must outlive it; Choose therefore copies the
// station. failure is filled in only when the result is null.
const FoundStation* ChooseStation(const std::vector<FoundStation>& found, const CommandLine& cl, NoStation& failure) {
  std::vector<const FoundStation*> opened;
  for (const auto& f : found)
    if (f.opened) opened.push_back(&f);
  if (opened.empty()) {
    failure = NoStationFound(found);
    return nullptr;
  }
  if (cl.serialGiven) {
    // If two stations carry the same serial number, the first in survey order is taken.
    for (const auto* f : opened)
      if (f->serial == cl.serial) return f;
    failure = {plu::FormatText(T_("no station has the serial number '%s'; found:"), {cl.serial}) + SerialsSeen(found),
               kExitStation};
    return nullptr;
  }
  if (opened.size() > 1) {
    // The last value sets the flag "several", which makes Choose give up at once instead of
    // waiting.
    failure = {
        std::string(kMoreThanOne) + "\n" + T_("stations found (choose one with --serial SERIAL):") + SerialsSeen(found),
        kExitStation, true};
    return nullptr;
  }
  return opened.front();
}

// ---- StationSession ----------------------------------------------------------------------------

StationSession::StationSession(Context& context) : fContext(context) {
  fUsb = std::make_unique<TracingHidUsb>(context.platform, context.ui, context.trace);
  ConfigureStationUsb(*fUsb);
}

StationSession::~StationSession() {
  // The device holds a plain pointer to the USB object and has to go first.
  fDevice.reset();
  fUsb.reset();
}

std::vector<FoundStation> StationSession::Survey(const Visit& visit) {
  std::vector<FoundStation> found;
  int32_t index = 0;
  std::string path;
  // Stations are opened one at a time and closed before the next. The strings are read and visit
  // is called in between, so visit must not keep using the connection after it returns.
  while (fUsb->GetDeviceList(index, path)) {
    FoundStation station;
    station.path = path;
    station.node = fContext.platform.NodeOfPath(path);
    if (fUsb->Open(path)) {
      station.opened = true;
      station.manufacturer = fUsb->ManufacturerStr();
      station.product = fUsb->ProductStr();
      station.serial = fUsb->SerialNumberStr();
      if (visit) visit(station, *fUsb);
    } else {
      station.openFailure = fUsb->LastOpenFailure();
    }
    fUsb->Close();
    found.push_back(station);
    ++index;
  }
  return found;
}

int StationSession::Choose() {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(fContext.cl.waitSeconds);
  bool told = false;
  for (;;) {
    NoStation failure;
    const auto found = Survey();
    if (const FoundStation* chosen = ChooseStation(found, fContext.cl, failure)) {
      fChosen = *chosen;
      return kExitOk;
    }
    // Waiting helps only while the station is missing; several stations need --serial.
    const bool late = fContext.cl.waitSeconds > 0 && steady_clock::now() >= deadline;
    // With waitSeconds at 0 "late" stays false, so waiting has no time limit and ends only with a
    // station, several stations or a signal.
    if (!fContext.cl.wait || failure.several || late) return fContext.Fail(failure.code, failure.message);
    // Tested after the survey, so a station found in the same round wins over a signal.
    if (const int signal = InterruptShield::Received())
      return fContext.Fail(kExitInterrupted, plu::FormatText(T_("%s while waiting for a station"),
                                                             {InterruptShield::SignalName(signal)}));
    if (!told) fContext.Note(T_("waiting for a station to appear ..."));
    told = true;
    std::this_thread::sleep_for(milliseconds(250));
  }
}

int StationSession::Open() {
  if (const int code = Choose(); code != kExitOk) return code;
  // Survey has closed the station again, and it may have been unplugged since, so this second
  // opening can fail.
  if (!fUsb->Open(fChosen.path))
    return fContext.Fail(kExitFailed,
                         plu::FormatText(T_("the station at %s could not be opened again"), {fChosen.node}));
  fDevice = std::make_unique<TDevice>(fUsb.get(), nullptr);
  fDevice->Update(false);
  if (fDevice->Mode() == dmUnknown)
    return fContext.Fail(kExitFailed, plu::FormatText(T_("the station at %s does not answer: it was found and opened, "
                                                         "but gives no identification (unplug it, plug it in again and "
                                                         "retry)"),
                                                      {fChosen.node}));
  return kExitOk;
}

bool StationSession::Reopen(uint32_t timeoutMs) {
  using namespace std::chrono;
  // Needs an earlier successful Open, which sets fDevice and fChosen. The deadline is tested after
  // an attempt, so a timeout of 0 still checks the present connection once.
  const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
  for (;;) {
    if (fUsb->Connected()) {
      fDevice->Update(false);
      if (fDevice->Mode() != dmUnknown) return true;
    }
    if (steady_clock::now() >= deadline) return false;
    // A station that restarted may come back under another node: find it by its serial text.
    fDevice.reset();
    fUsb->Close();
    std::this_thread::sleep_for(milliseconds(200));
    if (fUsb->OpenWithSerialNumber(fChosen.serial)) {
      // The new path and node replace the old ones, so later messages and StationJson name the
      // place where the station is now.
      fChosen.path = fUsb->DeviceName();
      fChosen.node = fContext.platform.NodeOfPath(fChosen.path);
    }
    // Made even when opening failed, so that fDevice is not null when the next round or the caller
    // uses it.
    fDevice = std::make_unique<TDevice>(fUsb.get(), nullptr);
  }
}

// Node and path follow a Reopen; the other members date from the survey that chose the station.
Json StationSession::StationJson() const {
  Json station = Json::Object();
  station.Set("node", fChosen.node)
      .Set("path", fChosen.path)
      .Set("manufacturer", fChosen.manufacturer)
      .Set("product", fChosen.product)
      .Set("serial", fChosen.serial);
  return station;
}

} // namespace plu::cli
