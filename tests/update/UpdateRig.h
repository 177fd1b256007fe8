#pragma once
// Virtual stations on a bus, the HID component the program uses on them, and a record of every
// report that crossed the link; no window toolkit. The devices time their waits by the bus's time.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/Scenario.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/BusTimeClock.h"
#include "tests/support/TestUiLoop.h"
#include "usb/USB.h"
#include "usb/virtual/VirtualHid.h"

namespace plu::test {

// One report as it crossed the link: header and payload (report ID and length byte removed).
struct Frame {
  bool out = false;
  uint8_t header = 0;
  std::vector<uint8_t> payload;
};

class UpdateRig {
public:
  explicit UpdateRig(const plu::sim::Scenario& scenario = plu::sim::Scenario()) {
    bus.SetTap([this](const std::string&, bool out, std::span<const uint8_t> report) {
      Frame f;
      f.out = out;
      if (report.size() >= 3) {
        f.header = report[2];
        const std::size_t length = report[1] >= 2 ? report[1] - 2u : 0u;
        f.payload.assign(report.begin() + 3, report.begin() + 3 + std::min(length, report.size() - 3));
      }
      std::lock_guard lock(fLock);
      fFrames.push_back(std::move(f));
    });
    setup = std::make_unique<plu::sim::VirtualSetup>(scenario, bus);
    platform = plu::vhid::MakeVirtualHidPlatform(bus);
    usb = std::make_unique<THidUsb>(*platform, ui);
    usb->SetVendorID(0x16D0);
    usb->SetProductID(0x04D3);
    usb->SetSyncDataReceived(false);
  }
  ~UpdateRig() {
    usb->Close();
    ui.ProcessEvents();
    usb.reset();
    platform.reset();
    setup.reset();
    bus.SetTap(nullptr);
  }

  plu::sim::VirtualStation& Station(int i = 0) { return setup->Station(i); }
  plu::sim::VirtualHandheld& Handheld() { return setup->Handheld(); }

  // The X-Bus messages relayed to the handheld, in order (the payloads of requests with header 0x41).
  std::vector<std::vector<uint8_t>> HandheldMessages() {
    std::lock_guard lock(fLock);
    std::vector<std::vector<uint8_t>> out;
    for (const Frame& f : fFrames)
      if (f.out && f.header == 0x41) out.push_back(f.payload);
    return out;
  }
  int Count(const std::vector<uint8_t>& message) {
    const auto all = HandheldMessages();
    return static_cast<int>(std::count(all.begin(), all.end(), message));
  }

  plu::TestUiLoop ui;
  plu::vhid::Bus bus;
  plu::BusTimeScope busTime{bus};
  std::unique_ptr<plu::sim::VirtualSetup> setup;
  std::unique_ptr<plu::HidPlatform> platform;
  std::unique_ptr<THidUsb> usb;

private:
  std::mutex fLock;
  std::vector<Frame> fFrames;
};

// The fixed handheld messages, check byte included.
inline const std::vector<uint8_t> kEnterTestMode{0xD2, 0x01, 0x00, 0xD3};
inline const std::vector<uint8_t> kExitTestMode{0xD2, 0x00, 0x00, 0xD2};
inline const std::vector<uint8_t> kVersionQuery{0xD1, 0x0B, 0xDA};
inline const std::vector<uint8_t> kReset{0xD1, 0x09, 0xD8};
inline const std::vector<uint8_t> kEnterBootMode{0xD1, 0xD0, 0x01};
inline const std::vector<uint8_t> kInitData{0xD1, 0xD1, 0x00};
inline const std::vector<uint8_t> kExitBootMode{0xD1, 0xD4, 0x05};

} // namespace plu::test
