#pragma once
// The Linux layer's tests under umockdev: the fake station (tests/support/UmockdevStation.h)
// with the HID component on the Linux platform, and small waiting and counting helpers.
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "tests/support/ProcEntries.h"
#include "tests/support/TestUiLoop.h"
#include "tests/support/UmockdevStation.h"
#include "usb/HidPlatform.h"
#include "usb/linux/LinuxHid.h"
#include "usb/USB.h"

namespace plu::umockdevtest {

using namespace std::chrono_literals;

// The fake station with the Linux layer's component opened on nothing yet.
class UmockdevTest : public UmockdevStationTest {
protected:
  void SetUp() override {
    SetUpStation(G_CALLBACK(OnWrite));
    if (IsSkipped() || HasFatalFailure()) return;
    platform = plu::MakeLinuxHidPlatform();
    usb = std::make_unique<THidUsb>(*platform, ui);
    usb->SetVendorID(0x16D0);
    usb->SetProductID(0x04D3);
  }
  void TearDown() override {
    usb.reset();
    UmockdevStationTest::TearDown();
  }

  plu::TestUiLoop ui;
  std::unique_ptr<plu::HidPlatform> platform;
  std::unique_ptr<THidUsb> usb;
};

const char kPath[] = "/dev/hidraw0#vid_16d0&pid_04d3#0003:16D0:04D3.0001";

using plu::test::CountHandles;
using plu::test::CountThreads;

template <class Pred> bool Eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

} // namespace plu::umockdevtest
