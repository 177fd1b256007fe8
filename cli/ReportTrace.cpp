/*
 * Records the reports that pass over a HID link as readable lines, as transcript entries or as
 * both. TracingHidUsb lets its base class do each Write and Read first and hands the data to
 * ReportTrace only on success; after success and failure alike it looks for losses the endpoints
 * have noted. Out, In and Lost share one lock, so reports moved by different threads do not mix in
 * the output.
 */
#include "cli/ReportTrace.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "device/StationProtocol.h"
#include "sim/TranscriptWriter.h"

namespace plu::cli {

namespace st = plu::station;

ReportTrace::ReportTrace(std::ostream* readable, plu::sim::TranscriptWriter* transcript)
    : fReadable(readable), fTranscript(transcript) {}

// An unknown header gives an empty string and not null, so Describe can test the first character
// without a null check.
const char* ReportTrace::HeaderName(uint8_t header) {
  switch (header) {
  case st::kHdrIdentify: return "identify";
  case st::kHdrReset: return "reset";
  case st::kHdrWirelessRequest: return "wireless request";
  case st::kHdrWirelessAccepted: return "wireless accepted";
  case st::kHdrWirelessAnswer: return "wireless answer";
  case st::kHdrWirelessFinished: return "wireless finished";
  case st::kHdrReadSerialNumber: return "read serial number";
  case st::kHdrWriteSerialNumber: return "write serial number";
  case st::kHdrReadSettings: return "read settings";
  case st::kHdrWriteSettings: return "write settings";
  case st::kHdrReadSecurity: return "read security";
  case st::kHdrWriteSecurity: return "write security";
  case st::kHdrReadDCCSettings: return "read DCC settings";
  case st::kHdrWriteDCCSettings: return "write DCC settings";
  case st::kHdrWirelessModuleVersion: return "wireless module version";
  case st::kHdrXBusRelay: return "X-Bus relay";
  case st::kHdrSetAutoInformFlags: return "set auto-inform flags";
  case st::kHdrGetAutoInformFlags: return "get auto-inform flags";
  case st::kHdrRMBusGetData: return "feedback bus data";
  case st::kHdrRMBusProgramModule: return "feedback bus program module";
  case st::kHdrSystemStateReply: return "system state";
  case st::kHdrSystemStateRequest: return "system state request";
  case st::kHdrNetworkChildrenReply: return "network children";
  case st::kHdrNetworkChildrenRequest: return "network children request";
  case st::kHdrRailComReply: return "RailCom data";
  case st::kHdrRailComRequest: return "RailCom request";
  case st::kHdrDescribeSector: return "describe sector";
  case st::kHdrEraseSector: return "erase sector";
  case st::kHdrReadMemory: return "read memory";
  case st::kHdrWriteMemory: return "write memory";
  case st::kHdrStartApplication: return "start application";
  case st::kHdrFinishProgramming: return "finish programming";
  default: return "";
  }
}

std::string ReportTrace::Describe(bool out, std::span<const uint8_t> data) {
  std::string line = out ? "-> " : "<- ";
  // The first byte is a length that counts itself and the header byte, so a value below 2 cannot
  // describe a report.
  if (data.size() < 2 || data[0] < 2) {
    line += "(no station report)";
    return line;
  }
  // Room for a space, two hex digits and the terminating zero.
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02x", data[1]);
  line += hex;
  if (const char* name = HeaderName(data[1]); *name != '\0') {
    line += ' ';
    line += name;
  }
  line += ':';
  // The length byte tells the payload; a report cannot hold more than it carries.
  const std::size_t payload = std::min<std::size_t>(data[0] - 2u, data.size() - 2);
  // Bytes beyond the stated length are left out. With a length byte of 6 and only 5 bytes present,
  // min(4, 3) shows 3 payload bytes and the line ends in "(cut off)".
  for (std::size_t i = 0; i < payload; ++i) {
    std::snprintf(hex, sizeof hex, " %02x", data[2 + i]);
    line += hex;
  }
  if (payload < static_cast<std::size_t>(data[0] - 2u)) line += " (cut off)";
  return line;
}

void ReportTrace::Out(std::span<const uint8_t> data, uint16_t reportLength) {
  std::lock_guard lock(fLock);
  if (fReadable) *fReadable << "plutool: " << Describe(true, data) << '\n' << std::flush;
  if (fTranscript) {
    // Byte 0 stays zero in the place of the report ID and the data starts at byte 1. With a
    // reportLength of 65, 5 bytes of data are followed by 59 zeros. The maximum keeps the copy
    // inside the buffer when reportLength is smaller than the data needs.
    std::vector<uint8_t> report(std::max<std::size_t>(reportLength, data.size() + 1), 0);
    std::copy(data.begin(), data.end(), report.begin() + 1);
    fTranscript->Record(true, report);
  }
}

void ReportTrace::In(std::span<const uint8_t> data) {
  std::lock_guard lock(fLock);
  if (fReadable) *fReadable << "plutool: " << Describe(false, data) << '\n' << std::flush;
  if (fTranscript) {
    // Incoming data gets the ID byte in front but no padding, so its length in the transcript
    // follows what was received.
    std::vector<uint8_t> report(data.size() + 1, 0);
    std::copy(data.begin(), data.end(), report.begin() + 1);
    fTranscript->Record(false, report);
  }
}

void ReportTrace::Lost(const std::string& cause) {
  std::lock_guard lock(fLock);
  if (fReadable) *fReadable << "plutool: lost: " << cause << '\n' << std::flush;
  if (fTranscript) fTranscript->Note(cause);
}

TracingHidUsb::TracingHidUsb(plu::HidPlatform& platform, plu::UiThread& ui, ReportTrace* trace)
    : THidUsb(platform, ui), fTrace(trace) {}

TracingHidUsb::~TracingHidUsb() = default;

bool TracingHidUsb::Write(uint8_t EndPointAdress, const uint8_t* Buffer, uint16_t DataSize, bool WaitFor) {
  const bool ok = THidUsb::Write(EndPointAdress, Buffer, DataSize, WaitFor);
  if (ok && fTrace && Buffer) fTrace->Out({Buffer, DataSize}, Capabilities().OutputReportByteLength);
  ShowNewLosses();
  return ok;
}

bool TracingHidUsb::Read(uint8_t EndPointAdress, uint8_t* Buffer, uint16_t MaxReadBufferSize, uint16_t& DataSize,
                         uint32_t Timeout) {
  const bool ok = THidUsb::Read(EndPointAdress, Buffer, MaxReadBufferSize, DataSize, Timeout);
  // The span ends at DataSize as it stands after the call, not at MaxReadBufferSize, so unused
  // buffer space is not traced.
  if (ok && fTrace) fTrace->In({Buffer, DataSize});
  ShowNewLosses();
  return ok;
}

void TracingHidUsb::ShowNewLosses() {
  if (!fTrace) return;
  // Without this lock a Write and a Read on two threads could both show the same loss. Lost takes
  // the trace's own lock while this one is held, so code running under that lock must not call
  // back into here.
  std::lock_guard lock(fLossLock);
  const TEndPointList& list = EndPointList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    std::shared_ptr<TEndPoint> ep = list.Get(i);
    const std::optional<TTransferLoss> loss = ep ? ep->LastLoss() : std::nullopt;
    if (!loss) continue;
    // The list holds shared pointers, so an endpoint stays alive while it is remembered and a new
    // one cannot get its address and be taken for it.
    auto shown = std::find_if(fLossesShown.begin(), fLossesShown.end(), [&](const auto& e) { return e.first == ep; });
    // An endpoint met for the first time starts at 0, so a loss with any other number is shown.
    if (shown == fLossesShown.end()) shown = fLossesShown.insert(fLossesShown.end(), {ep, 0});
    if (loss->Number == shown->second) continue;
    shown->second = loss->Number;
    fTrace->Lost(loss->Text());
  }
}

} // namespace plu::cli
