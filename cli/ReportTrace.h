#pragma once
// What -v and --transcript see of the link to a real station: every report the program
// sends and every report it takes in. The readable trace names the station header of each
// report; the transcript writes the whole report as the virtual edition does.
#include <cstdint>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "usb/USB.h"

namespace plu::sim {
class TranscriptWriter;
}

namespace plu::cli {

class ReportTrace {
public:
  // Either may be null.
  ReportTrace(std::ostream* readable, plu::sim::TranscriptWriter* transcript);

  // One report without its report ID byte, as the station protocol sees it; reportLength is
  // the whole report with its ID byte (for the transcript, which pads outgoing reports).
  void Out(std::span<const uint8_t> data, uint16_t reportLength);
  void In(std::span<const uint8_t> data);
  // A report the link lost, with the system's cause ("write: No such device (error 19)").
  void Lost(const std::string& cause);

  // The readable line of one report ("-> 41 X-Bus relay: d2 01 00 d3").
  static std::string Describe(bool out, std::span<const uint8_t> data);
  // The name of a station header, or "" when it has none.
  static const char* HeaderName(uint8_t header);

private:
  std::mutex fLock;
  std::ostream* fReadable;
  plu::sim::TranscriptWriter* fTranscript;
};

// The station's HID component with every report it moves shown to a trace.
class TracingHidUsb : public THidUsb {
public:
  TracingHidUsb(plu::HidPlatform& platform, plu::UiThread& ui, ReportTrace* trace);
  ~TracingHidUsb() override;

  bool Write(uint8_t EndPointAdress, const uint8_t* Buffer, uint16_t DataSize, bool WaitFor) override;
  bool Read(uint8_t EndPointAdress, uint8_t* Buffer, uint16_t MaxReadBufferSize, uint16_t& DataSize,
            uint32_t Timeout) override;

private:
  // Shows each loss an endpoint recorded since the last look, once.
  void ShowNewLosses();

  ReportTrace* fTrace;
  std::mutex fLossLock;
  std::vector<std::pair<std::shared_ptr<TEndPoint>, uint32_t>> fLossesShown; // endpoint, its last loss shown
};

} // namespace plu::cli
