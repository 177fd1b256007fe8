#pragma once
// A virtual station-like device and a component wired to it, for the transport tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/ProcEntries.h"
#include "tests/support/TestUiLoop.h"
#include "usb/USB.h"
#include "usb/virtual/VirtualHid.h"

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

// A component and one recording station on a virtual bus: where the transport tests start.
// Base is the test class (::testing::Test, or TestWithParam<...> for a table of cases).
template <class Base = ::testing::Test> class StationFixture : public Base {
protected:
  // Attaches the station, answering every report when `echo`, and lets its arrival pass; with
  // `withIds` the component looks for the station's vendor and product ID.
  void AttachStation(bool echo, bool withIds = true) {
    if (withIds) {
      usb.SetVendorID(0x16D0);
      usb.SetProductID(0x04D3);
    }
    device = std::make_shared<RecordingDevice>();
    device->echo_ = echo;
    path = bus.Attach(device, StationInfo());
    ui.ProcessEvents();
  }
  // One request through the endpoints, answered whole by the echoing station.
  bool Exchange(uint8_t request) {
    uint8_t reply[64] = {};
    uint16_t size = 0;
    return usb.WriteAndRead(1, &request, 1, 1, reply, 64, size, 5000) && size == 64 && reply[0] == (request ^ 0xFF);
  }
  std::shared_ptr<TEndPoint> ReadEp() { return usb.EndPointList().FindByParams(1, dRead); }
  std::shared_ptr<TEndPoint> WriteEp() { return usb.EndPointList().FindByParams(1, dWrite); }

  vhid::Bus bus;
  std::unique_ptr<HidPlatform> platform = vhid::MakeVirtualHidPlatform(bus);
  TestUiLoop ui;
  THidUsb usb{*platform, ui};
  std::shared_ptr<RecordingDevice> device;
  std::string path;
};

} // namespace plu::test
