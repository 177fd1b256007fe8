#pragma once
// Drives a virtual station report by report and catches what it sends back.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "sim/VirtualStation.h"

namespace plu::sim::test {

using Bytes = std::vector<uint8_t>;

// A whole 65-byte report: report ID 0, length = payload + 2, header, payload, zeros.
inline Bytes Report(uint8_t header, const Bytes& payload) {
  Bytes report(65, 0);
  report[1] = static_cast<uint8_t>(payload.size() + 2);
  report[2] = header;
  for (std::size_t i = 0; i < payload.size() && i < 62; ++i) report[3 + i] = payload[i];
  return report;
}

struct Sent {
  Bytes report;
  std::chrono::milliseconds delay;
};

class StationHarness {
public:
  explicit StationHarness(VirtualStation& station) : station_(station) {
    station_.SetReportSink([this](Bytes report, std::chrono::milliseconds delay) {
      std::lock_guard lock(mutex_);
      sent_.push_back({std::move(report), delay});
      changed_.notify_all();
    });
  }
  ~StationHarness() { station_.SetReportSink(nullptr); }

  // Sends one request and returns every report the station sent in return.
  std::vector<Bytes> Exchange(uint8_t header, const Bytes& payload) {
    Take();
    station_.OnOutputReport(Report(header, payload));
    std::vector<Bytes> reports;
    for (auto& s : Take()) reports.push_back(std::move(s.report));
    return reports;
  }
  std::vector<Sent> ExchangeWithDelays(uint8_t header, const Bytes& payload) {
    Take();
    station_.OnOutputReport(Report(header, payload));
    return Take();
  }
  std::vector<Sent> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }
  // Waits (generously) until at least n reports have come in without a request.
  bool WaitFor(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return sent_.size() >= n; });
  }

private:
  VirtualStation& station_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Sent> sent_;
};

} // namespace plu::sim::test
