// The stations on the virtual bus, as a host sees them: whole reports through the
// platform's handles, enumeration, unplugging, latency and reports nobody asked for.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "sim/Scenario.h"
#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"
#include "tests/sim/StationHarness.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/VirtualHid.h"

namespace plu::sim::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A minimal host: one write handle, one read handle whose reports a thread collects.
class BusHost {
public:
  // If either handle fails to open, no thread starts and ended_ stays false, so Next would wait
  // out its whole limit. Tests that may meet this ask Opened first.
  BusHost(plu::HidPlatform& platform, const std::string& path)
      : write_(platform.Open(path, plu::HidAccess::Write)),
        read_(platform.Open(path, plu::HidAccess::Read)),
        stop_(platform.CreateEvent()),
        writeStop_(platform.CreateEvent()) {
    if (!write_ || !read_) return;
    reader_ = std::thread([this] {
      for (;;) {
        // A fresh buffer is needed for each round because the last one was moved into the queue.
        Bytes buffer(65);
        uint32_t n = 0;
        const auto result = read_->Read(buffer.data(), 65, n, *stop_);
        // The lock is taken after the blocking Read; held across it, it would keep Next from ever
        // seeing a report while the bus is quiet.
        std::lock_guard lock(mutex_);
        if (result != plu::TransferResult::Ok) {
          // Only Failed counts as a failure. A read ended by stop_ also ends the thread, but
          // WaitReadFailed must not take it for a pulled cable.
          readFailed_ = result == plu::TransferResult::Failed;
          ended_ = true;
          changed_.notify_all();
          return;
        }
        buffer.resize(n);
        // The time is taken here on arrival, so a test that fetches the report late still measures
        // the right delay.
        reports_.push_back({std::move(buffer), SteadyClock::now()});
        changed_.notify_all();
      }
    });
  }
  ~BusHost() {
    // The thread uses the handles, the queue and the mutex, so it must be stopped and joined
    // before the members go. When opening failed there is no thread to join.
    if (reader_.joinable()) {
      stop_->Set();
      reader_.join();
    }
  }
  bool Opened() const { return write_ && read_; }

  bool Write(uint8_t header, const Bytes& payload) {
    const Bytes report = Report(header, payload);
    uint32_t n = 0;
    return write_->Write(report.data(), 65, n, *writeStop_, 2000ms) == plu::TransferResult::Ok;
  }
  // The next input report; nothing when none came within a generous limit.
  std::optional<std::pair<Bytes, SteadyClock::time_point>> Next(std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    // The end of the reader wakes the wait too, so a failed handle does not cost the full limit.
    // Reports queued before the end are still handed out, because only an empty queue gives
    // nothing.
    changed_.wait_for(lock, limit, [&] { return !reports_.empty() || ended_; });
    if (reports_.empty()) return std::nullopt;
    auto r = std::move(reports_.front());
    reports_.pop_front();
    return r;
  }
  std::optional<Bytes> NextReport(std::chrono::milliseconds limit = 5000ms) {
    auto r = Next(limit);
    if (!r) return std::nullopt;
    return r->first;
  }
  bool WaitReadFailed() {
    std::unique_lock lock(mutex_);
    // False means either that the reader still ran after 5 s or that it ended for another reason
    // than a failure.
    return changed_.wait_for(lock, 5s, [&] { return ended_; }) && readFailed_;
  }

private:
  std::unique_ptr<plu::HidHandle> write_;
  std::unique_ptr<plu::HidHandle> read_;
  std::unique_ptr<plu::HidEvent> stop_;
  std::unique_ptr<plu::HidEvent> writeStop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<Bytes, SteadyClock::time_point>> reports_;
  bool ended_ = false;
  bool readFailed_ = false;
  std::thread reader_;
};

std::vector<std::string> Paths(plu::HidPlatform& platform) {
  std::vector<std::string> paths;
  std::string path;
  // The interfaces are numbered from 0 without gaps as far as this loop goes: the first index that
  // gives no path ends the list.
  for (uint32_t i = 0; platform.GetInterfacePath(i, true, path); ++i) paths.push_back(path);
  return paths;
}

class OnTheBus : public ::testing::Test {
protected:
  void SetUp() override {
    platform = plu::vhid::MakeVirtualHidPlatform(bus);
    platform->BindLibrary();
  }
  // Declared before the platform made from it, so it is destroyed after it. The tests keep the
  // same order: the setup comes before the host, and the host's reader is joined while the
  // stations still exist.
  plu::vhid::Bus bus;
  std::unique_ptr<plu::HidPlatform> platform;
};

TEST_F(OnTheBus, IdentificationAndRelayAsWholeReports) {
  Scenario s;
  s.handheldVersion = 0x0102;
  VirtualSetup setup(s, bus);
  const auto paths = Paths(*platform);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_NE(paths[0].find("#vid_16d0&pid_04d3#"), std::string::npos) << paths[0];
  BusHost host(*platform, paths[0]);
  ASSERT_TRUE(host.Opened());

  ASSERT_TRUE(host.Write(0x01, {}));
  const auto id = host.NextReport();
  ASSERT_TRUE(id);
  ASSERT_EQ(id->size(), 65u);
  EXPECT_EQ(Bytes(id->begin(), id->begin() + 13), (Bytes{0, 52, 0x01, 0x02, 0x01, 5, 0, 0, 0, 0x87, 0, 0, 0}));

  ASSERT_TRUE(host.Write(0x41, {0xD1, 0x0B, 0xDA}));
  EXPECT_EQ(host.NextReport(), Report(0x41, {0x00, 0x00}));
  // The handheld's version 0x0102 comes as the bytes 0x01 and 0x02, and the last byte is the XOR
  // of the six before it, here 0xDF. The acknowledgement has to come first, as a report of its
  // own.
  EXPECT_EQ(host.NextReport(),
            Report(0x41, {0xD5, 0x0B, 0x03, 0x01, 0x01, 0x02, 0xD5 ^ 0x0B ^ 0x03 ^ 0x01 ^ 0x01 ^ 0x02}));
}

TEST_F(OnTheBus, TwoStationsEnumerateSeparately) {
  Scenario s;
  s.stations = 2;
  VirtualSetup setup(s, bus);
  const auto paths = Paths(*platform);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_NE(paths[0], paths[1]);
  // The path is taken from the station itself, so the test does not rely on the order of
  // enumeration.
  BusHost second(*platform, setup.Station(1).Path());
  ASSERT_TRUE(second.Write(0x51, {}));
  EXPECT_TRUE(second.NextReport());
  EXPECT_EQ(setup.Station(1).OutputReportsReceived(), 1);
  EXPECT_EQ(setup.Station(0).OutputReportsReceived(), 0);
}

TEST_F(OnTheBus, StationUnplugsItselfOnTheNthReport) {
  Scenario s;
  s.stationFaults.unplugAfter = 2;
  VirtualSetup setup(s, bus);
  const std::string path = setup.Station(0).Path();
  BusHost host(*platform, path);
  ASSERT_TRUE(host.Write(0x01, {}));
  ASSERT_TRUE(host.NextReport());
  ASSERT_TRUE(host.Write(0x01, {}));
  EXPECT_TRUE(host.WaitReadFailed()) << "the open handle fails once the cable is pulled";
  EXPECT_FALSE(setup.Station(0).Attached());
  EXPECT_TRUE(Paths(*platform).empty());
  EXPECT_FALSE(host.Write(0x01, {}));
  // The report that pulls the cable is counted, but the write that failed afterwards never reached
  // the station.
  EXPECT_EQ(setup.Station(0).OutputReportsReceived(), 2);
}

TEST_F(OnTheBus, LatencyAndLateAnswerDelayTheReports) {
  Scenario s;
  s.latencyMs = 20;
  s.handheldFaults.lateAnswerMs = 150;
  VirtualSetup setup(s, bus);
  BusHost host(*platform, setup.Station(0).Path());
  // Taken before the write, so that the measured time can only be longer than the simulated delay,
  // never shorter.
  const auto sent = SteadyClock::now();
  ASSERT_TRUE(host.Write(0x41, {0xD2, 0x01, 0x00, 0xD3}));
  const auto ack = host.Next();
  const auto answer = host.Next();
  ASSERT_TRUE(ack && answer);
  EXPECT_EQ(ack->first, Report(0x41, {0x00, 0x00}));
  EXPECT_EQ(answer->first, Report(0x41, {0xD2, 0x01, 0x00, 0xD3}));
  // Lower bounds only: a report can come late on a busy machine, never early.
  EXPECT_GE(ack->second - sent, 40ms);
  // The 20 ms latency counts once on the way out and once on the way back, which gives 40 ms for
  // the acknowledgement; the late answer adds 150 ms, which gives 190 ms.
  EXPECT_GE(answer->second - sent, 190ms);
}

TEST_F(OnTheBus, SpontaneousReportsArriveWithoutARequest) {
  Scenario s;
  s.stationFaults.spontaneousMs = 10;
  VirtualSetup setup(s, bus);
  BusHost host(*platform, setup.Station(0).Path());
  const auto first = host.NextReport();
  const auto second = host.NextReport();
  ASSERT_TRUE(first && second);
  // They alternate; the first may have gone out before the host opened the device.
  const std::set<uint8_t> headers = {(*first)[2], (*second)[2]};
  // A set, because either of the two kinds may be the first this host gets to see.
  EXPECT_EQ(headers, (std::set<uint8_t>{0x61, 0x84}));
  EXPECT_EQ(first->size(), 65u);
}

TEST_F(OnTheBus, SetupUnplugsItsStationsWhenDestroyed) {
  {
    Scenario s;
    s.stations = 2;
    // With a report due every 5 ms, the stations are still sending on their own while the setup is
    // taken down.
    s.stationFaults.spontaneousMs = 5;
    VirtualSetup setup(s, bus);
    EXPECT_EQ(Paths(*platform).size(), 2u);
  }
  EXPECT_TRUE(Paths(*platform).empty());
}

} // namespace
} // namespace plu::sim::test
