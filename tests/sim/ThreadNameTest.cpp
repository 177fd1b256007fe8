// The virtual station's own thread carries a name, so a debugger or `top -H` tells it apart.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "sim/VirtualStation.h"
#include "tests/support/ThreadNames.h"

namespace plu::sim::test {
namespace {

using plu::test::ThisThreadName;

TEST(StationThreads, SpontaneousReportsComeFromANamedThread) {
  VirtualStation station;
  std::mutex m;
  std::condition_variable cv;
  std::string name;
  // The sink runs on the thread that sends the report.
  station.SetReportSink([&](std::vector<uint8_t>, std::chrono::milliseconds) {
    std::lock_guard l(m);
    if (name.empty()) name = ThisThreadName();
    cv.notify_all();
  });
  StationFaults faults;
  faults.spontaneousMs = 5;
  station.SetFaults(faults);
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return !name.empty(); }));
  }
  station.SetFaults({});
  station.SetReportSink(nullptr);
  EXPECT_EQ(name, "plu-vst-spont");
}

} // namespace
} // namespace plu::sim::test
