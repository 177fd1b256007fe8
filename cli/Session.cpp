#include "cli/Session.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <sstream>
#include <thread>

#include "update/StationConnection.h"
#include "usb/HidPlatform.h"

namespace plu::cli {

namespace {

constexpr uint16_t kVendorID = 0x16D0;
constexpr uint16_t kProductID = 0x04D3;
const char kNoStation[] = "Es wurde keine railHUBneo gefunden";
const char kMoreThanOne[] = "Es darf nur EINE railHUBneo angeschlossen sein!";

} // namespace

// ---- Context ---------------------------------------------------------------------------------

int Context::Fail(int code, const std::string& message, Json details) {
  std::istringstream lines(message);
  for (std::string line; std::getline(lines, line);) io.err << "plutool: " << line << '\n';
  io.err.flush();
  if (cl.json) {
    Json doc = Json::Object();
    doc.Set("ok", false).Set("exitCode", code).Set("error", message);
    if (details.GetKind() == Json::Kind::Object && details.Size() > 0) doc.Set("details", std::move(details));
    io.out << doc.Dump() << std::flush;
  }
  return code;
}

int Context::Emit(int code, Json document, const std::string& text, const std::string& error) {
  if (code == kExitOk) return Succeed(std::move(document), text);
  if (!cl.json) io.out << text << std::flush;
  std::istringstream lines(error);
  for (std::string line; std::getline(lines, line);) io.err << "plutool: " << line << '\n';
  io.err.flush();
  if (cl.json) {
    Json doc = Json::Object();
    doc.Set("ok", false).Set("exitCode", code).Set("error", error);
    for (const auto& [key, value] : document.Items()) doc.Set(key, value);
    io.out << doc.Dump() << std::flush;
  }
  return code;
}

void Context::Note(const std::string& message) {
  std::istringstream lines(message);
  for (std::string line; std::getline(lines, line);) io.err << "plutool: " << line << '\n';
  io.err.flush();
}

int Context::Succeed(Json document, const std::string& text) {
  if (cl.json) {
    Json doc = Json::Object();
    doc.Set("ok", true);
    for (const auto& [key, value] : document.Items()) doc.Set(key, value);
    io.out << doc.Dump() << std::flush;
  } else {
    io.out << text << std::flush;
  }
  return kExitOk;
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
  std::snprintf(text, sizeof text, "V%X.%X%X", version >> 8, (version >> 4) & 0xF, version & 0xF);
  return text;
}

// ---- StationSession ----------------------------------------------------------------------------

StationSession::StationSession(Context& context) : fContext(context) {
  fUsb = std::make_unique<TracingHidUsb>(context.platform, context.ui, context.trace);
  fUsb->SetVendorID(kVendorID);
  fUsb->SetProductID(kProductID);
  fUsb->SetSyncDataReceived(false);
  fUsb->SetDropReceivedPackages(false);
}

StationSession::~StationSession() {
  fDevice.reset();
  fUsb.reset();
}

std::vector<FoundStation> StationSession::Survey() {
  std::vector<FoundStation> found;
  int32_t index = 0;
  std::string path;
  while (fUsb->GetDeviceList(index, path)) {
    FoundStation station;
    station.path = path;
    station.node = fContext.platform.NodeOfPath(path);
    if (fUsb->Open(path)) {
      station.opened = true;
      station.manufacturer = fUsb->ManufacturerStr();
      station.product = fUsb->ProductStr();
      station.serial = fUsb->SerialNumberStr();
    } else {
      station.openFailure = fUsb->LastOpenFailure();
    }
    fUsb->Close();
    found.push_back(station);
    ++index;
  }
  return found;
}

int StationSession::FailNoStation(const std::vector<FoundStation>& found) {
  std::string message = kNoStation;
  bool permission = false;
  for (const auto& f : found) {
    if (f.opened || !f.openFailure) continue;
    message += "\n" + plu::OpenFailureAdvice(*f.openFailure);
    permission |= IsPermissionError(*f.openFailure);
  }
  return fContext.Fail(permission ? kExitPermission : kExitStation, message);
}

int StationSession::Open() {
  const auto found = Survey();
  std::vector<const FoundStation*> opened;
  for (const auto& f : found)
    if (f.opened) opened.push_back(&f);

  const FoundStation* chosen = nullptr;
  if (fContext.cl.serialGiven) {
    for (const auto* f : opened)
      if (f->serial == fContext.cl.serial) chosen = f;
    if (chosen == nullptr) {
      if (opened.empty()) return FailNoStation(found);
      std::string message = "no station has the serial number '" + fContext.cl.serial + "'; found:";
      for (const auto* f : opened) message += "\n  " + f->serial + " at " + f->node;
      return fContext.Fail(kExitStation, message);
    }
  } else {
    if (opened.empty()) return FailNoStation(found);
    if (opened.size() > 1) {
      std::string message = std::string(kMoreThanOne) + "\nstations found (choose one with --serial SERIAL):";
      for (const auto* f : opened) message += "\n  " + f->serial + " at " + f->node;
      return fContext.Fail(kExitStation, message);
    }
    chosen = opened.front();
  }
  fChosen = *chosen;
  if (!fUsb->Open(fChosen.path)) {
    return fContext.Fail(kExitFailed, "the station at " + fChosen.node + " could not be opened again");
  }
  fDevice = std::make_unique<TDevice>(fUsb.get(), nullptr);
  fDevice->Update(false);
  return kExitOk;
}

bool StationSession::Reopen(uint32_t timeoutMs) {
  using namespace std::chrono;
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
    int32_t index = 0;
    std::string path;
    while (fUsb->GetDeviceList(index, path)) {
      if (fUsb->Open(path) && fUsb->SerialNumberStr() == fChosen.serial) {
        fChosen.path = path;
        fChosen.node = fContext.platform.NodeOfPath(path);
        break;
      }
      fUsb->Close();
      ++index;
    }
    fDevice = std::make_unique<TDevice>(fUsb.get(), nullptr);
  }
}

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
