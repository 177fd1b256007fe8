// The progress display as a terminal and as a log see it, with the clock under the test's
// control.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Progress.h"

namespace plu::cli {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  ProgressDisplay::TimePoint now{};
  ProgressDisplay::Now Function() {
    return [this] { return now; };
  }
};

TEST(ProgressDisplay, LogGetsOneLineForEveryTenPercentAndTheEnd) {
  std::ostringstream out;
  FakeClock clock;
  ProgressDisplay progress(out, false, clock.Function());
  progress.Begin("update", "segments");
  // As the update run reports: position 0 .. N-1 of N, no final step.
  for (int i = 0; i < 235; ++i) progress.Update(i, 235);
  progress.End(true);
  EXPECT_EQ(out.str(),
            "update: 10% (24/235 segments)\n"
            "update: 20% (47/235 segments)\n"
            "update: 30% (71/235 segments)\n"
            "update: 40% (94/235 segments)\n"
            "update: 50% (118/235 segments)\n"
            "update: 60% (141/235 segments)\n"
            "update: 70% (165/235 segments)\n"
            "update: 80% (188/235 segments)\n"
            "update: 90% (212/235 segments)\n"
            "update: 100% (235/235 segments)\n");
}

TEST(ProgressDisplay, LogWithAJumpShowsOnlyTheTenReachedAndAFailureNoEnd) {
  std::ostringstream out;
  FakeClock clock;
  ProgressDisplay progress(out, false, clock.Function());
  progress.Begin("download", "bytes");
  progress.Update(0, 1000);
  progress.Update(350, 1000);
  progress.End(false);
  EXPECT_EQ(out.str(), "download: 30% (350/1000 bytes)\n");
}

TEST(ProgressDisplay, TerminalRedrawsOneLineWithBarPercentCountAndTimeLeft) {
  std::ostringstream out;
  FakeClock clock;
  ProgressDisplay progress(out, true, clock.Function());
  progress.Begin("update", "segments");
  progress.Update(0, 200);
  clock.now += 30s;
  progress.Update(50, 200); // a quarter in 30 s: 90 s to go
  progress.End(true);
  EXPECT_EQ(out.str(),
            "\rupdate [------------------------------]   0%  0/200 segments\x1b[K"
            "\rupdate [#######-----------------------]  25%  50/200 segments  1:30 left\x1b[K"
            "\rupdate [##############################] 100%  200/200 segments\x1b[K\n");
}

TEST(ProgressDisplay, TerminalLeavesNoEmptyLineForAPhaseThatShowedNothing) {
  std::ostringstream out;
  FakeClock clock;
  ProgressDisplay progress(out, true, clock.Function());
  progress.Begin("verify", "bytes");
  progress.End(false);
  EXPECT_EQ(out.str(), "");
}

// The bar shrinks to the terminal's width (one column spare, so that it never wraps) and goes
// when even a short bar would not fit.
TEST(ProgressDisplay, BarFitsTheTerminalsWidth) {
  using namespace std::chrono_literals;
  struct Case {
    int columns;
    std::string line;
  };
  const Case cases[] = {
      {120, "download [#######-----------------------]  25%  512/2048 bytes  0:03 left"},
      {60, "download [####------------]  25%  512/2048 bytes  0:03 left"},
      {45, "download  25%  512/2048 bytes  0:03 left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string line = ProgressDisplay::BarLine("download", 512, 2048, "bytes", 1000ms, c.columns);
    EXPECT_EQ(line, c.line);
    EXPECT_LT(static_cast<int>(line.size()), c.columns);
  }
}

TEST(ProgressDisplay, DisabledShowsNothing) {
  std::ostringstream out;
  FakeClock clock;
  ProgressDisplay progress(out, false, clock.Function());
  progress.SetEnabled(false);
  progress.Begin("update", "segments");
  progress.Update(100, 100);
  progress.End(true);
  EXPECT_EQ(out.str(), "");
}

} // namespace
} // namespace plu::cli
