// A whole update of the station's own firmware through the device library against the virtual
// station of a scenario, step by step as a tool would run it: into the bootloader, the sector
// table, erase, download and verify an Intel HEX file, finish, start, identify again. The
// station's program flash dumped at the end must hold exactly the file's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "device/RHN_ConfigCode.h"
#include "sim/Scenario.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/BusTimeClock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestUiLoop.h"
#include "usb/USB.h"
#include "usb/virtual/VirtualHid.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFlashStart = 0x1000; // the virtual station's program flash
constexpr uint32_t kFlashSize = 0x7000;

// Intel HEX text of data records (16 bytes a line) for the given runs, then the end record.
std::string HexText(const std::map<uint32_t, Bytes>& runs) {
  std::string text;
  char line[80];
  for (const auto& [start, bytes] : runs) {
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
      const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
      const uint32_t address = start + static_cast<uint32_t>(at);
      uint8_t sum = static_cast<uint8_t>(n + (address >> 8) + address);
      int len = std::snprintf(line, sizeof line, ":%02zX%04X00", n, address & 0xFFFF);
      for (std::size_t i = 0; i < n; ++i) {
        len += std::snprintf(line + len, sizeof line - len, "%02X", bytes[at + i]);
        sum = static_cast<uint8_t>(sum + bytes[at + i]);
      }
      std::snprintf(line + len, sizeof line - len, "%02X\n", static_cast<uint8_t>(-sum));
      text += line;
    }
  }
  return text + ":00000001FF\n";
}

// Runs of data in all three flash sectors, across the sector boundaries, with 0xFF inside.
std::map<uint32_t, Bytes> ImageRuns() {
  std::map<uint32_t, Bytes> runs;
  Bytes a(0x300), b(0x123), c(0x41);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7 + 1);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i % 5 == 0 ? 0xFF : i ^ 0xA5);
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(0x80 + i);
  runs[0x1000] = a;
  runs[0x1F80] = b; // runs from sector 1 into sector 2
  runs[0x7FBF] = c; // ends on the last byte of sector 3
  return runs;
}

Bytes ExpectedFlash(const std::map<uint32_t, Bytes>& runs) {
  Bytes flash(kFlashSize, 0xFF);
  for (const auto& [start, bytes] : runs) std::copy(bytes.begin(), bytes.end(), flash.begin() + (start - kFlashStart));
  return flash;
}

// The virtual station of a scenario, opened by the HID component, with a TDevice on it that
// times its waits by the bus's time.
class ScenarioRig {
public:
  explicit ScenarioRig(const plu::sim::Scenario& scenario)
      : setup_(scenario, bus_), platform_(plu::vhid::MakeVirtualHidPlatform(bus_)) {
    usb_ = std::make_unique<THidUsb>(*platform_, ui_);
    usb_->SetVendorID(0x16D0);
    usb_->SetProductID(0x04D3);
    opened_ = usb_->Open(setup_.Station(0).Path());
    device_ = std::make_unique<TDevice>(usb_.get(), nullptr, &clock_);
  }
  ~ScenarioRig() {
    device_.reset();
    usb_->Close();
    ui_.ProcessEvents();
  }
  bool Opened() const { return opened_; }
  TDevice& Dev() { return *device_; }
  plu::sim::VirtualSetup& Setup() { return setup_; }

private:
  plu::TestUiLoop ui_;
  plu::vhid::Bus bus_;
  plu::sim::VirtualSetup setup_;
  plu::BusTimeClock clock_{bus_};
  std::unique_ptr<plu::HidPlatform> platform_;
  std::unique_ptr<THidUsb> usb_;
  std::unique_ptr<TDevice> device_;
  bool opened_ = false;
};

TEST(StationFlashRun, WholeUpdateLeavesTheFileInTheStationsFlash) {
  plu::test::TempDir dir;
  const auto runs = ImageRuns();
  const std::string hexFile = dir.File("station.hex");
  std::ofstream(hexFile) << HexText(runs);

  plu::sim::Scenario scenario;
  scenario.dumpStationFile = dir.File("station.bin");
  ScenarioRig rig(scenario);
  ASSERT_TRUE(rig.Opened());
  TDevice& dev = rig.Dev();
  std::string error;

  dev.Update(false);
  ASSERT_EQ(dev.Mode(), dmProgram);
  ASSERT_TRUE(dev.Reset(false, error)) << error;
  dev.Update(false);
  ASSERT_EQ(dev.Mode(), dmBootLoader);
  ASSERT_EQ(dev.Count(), 4);
  EXPECT_EQ(dev.GetLowestFlashAddress(), kFlashStart);

  ASSERT_TRUE(dev.Erase(error)) << error;
  EXPECT_FALSE(dev.FirmwareValid()) << "the old application is gone";
  for (int32_t i = 0; i < dev.Count(); ++i) {
    if (dev.Get(i)->IsFlash()) { EXPECT_TRUE(dev.Get(i)->Erased()) << "sector " << dev.Get(i)->Number(); }
  }

  ASSERT_TRUE(dev.DownloadFile(hexFile, error)) << error;
  ASSERT_TRUE(dev.VerifyFile(hexFile, error)) << error;
  ASSERT_TRUE(dev.FinishProgram(error)) << error;
  ASSERT_TRUE(dev.Start(error)) << error;
  EXPECT_EQ(dev.Mode(), dmUnknown);
  dev.Update(false);
  EXPECT_EQ(dev.Mode(), dmProgram);
  EXPECT_TRUE(dev.FirmwareValid());
  EXPECT_EQ(dev.Count(), 0);

  ASSERT_TRUE(rig.Setup().WriteStationDump(error)) << error;
  const Bytes dump = plu::test::ReadFileBytes(scenario.dumpStationFile);
  const Bytes expected = ExpectedFlash(runs);
  ASSERT_EQ(dump.size(), expected.size());
  EXPECT_TRUE(dump == expected);
}

TEST(StationFlashRun, AnErasedStationRefusesToStartUntilAnImageIsFinished) {
  ScenarioRig rig(plu::sim::Scenario{});
  ASSERT_TRUE(rig.Opened());
  TDevice& dev = rig.Dev();
  std::string error;
  ASSERT_TRUE(dev.Reset(true, error)) << error; // also clears the firmware-valid state
  dev.Update(false);
  ASSERT_EQ(dev.Mode(), dmBootLoader);
  EXPECT_FALSE(dev.FirmwareValid());
  ASSERT_TRUE(dev.Erase(error)) << error;

  EXPECT_FALSE(dev.Start(error));
  EXPECT_EQ(error, "Die Applikation ist nicht gültig!");
  dev.Update(true);
  EXPECT_EQ(dev.Mode(), dmBootLoader);
  // Finishing an erased flash leaves nothing valid to start either.
  ASSERT_TRUE(dev.FinishProgram(error)) << error;
  error.clear();
  EXPECT_FALSE(dev.Start(error));
  EXPECT_EQ(error, "Die Applikation ist nicht gültig!");
  // Station commands belong to the application: the bootloader leaves them unanswered.
  uint8_t reply[64] = {};
  uint16_t size = 0;
  EXPECT_FALSE(dev.Transfer(0x51, nullptr, 0, reply, sizeof reply, &size, 200));
}

} // namespace
