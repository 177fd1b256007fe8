#pragma once
// A virtual station-like device and a component wired to it, for the transport tests.
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "tests/support/TestUiLoop.h"
#include "usb/USB.h"
#include "usb/VirtualHid.h"

namespace plu::test {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Records every output report; answers each with a reply when asked to.
class RecordingDevice : public vhid::Device {
public:
  void OnOutputReport(std::span<const uint8_t> report) override {
    {
      std::lock_guard l(m_);
      reports_.emplace_back(report.begin(), report.end());
    }
    if (echo_) {
      Bytes reply(report.begin(), report.end());
      reply[1] ^= 0xFF; // proves the reply came from the model
      SendInputReport(reply);
    }
    if (unplugAfter_ > 0 && --unplugAfter_ == 0) Unplug();
  }
  std::vector<Bytes> Reports() {
    std::lock_guard l(m_);
    return reports_;
  }
  size_t Count() {
    std::lock_guard l(m_);
    return reports_.size();
  }
  std::atomic<bool> echo_{false};
  std::atomic<int> unplugAfter_{0};

private:
  std::mutex m_;
  std::vector<Bytes> reports_;
};

inline vhid::DeviceInfo StationInfo() {
  vhid::DeviceInfo info;
  info.manufacturer = u"Müller & Söhne";
  info.product = u"railHUBneo";
  info.serialNumber = u"0001";
  return info;
}

// Waits for a condition that other threads make true, with a generous bound.
template <class Pred> bool Eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

} // namespace plu::test
