// plutool keeps the computer from shutting down and sleeping while it writes the handheld
// (update) or the station (station-flash): the inhibitor lock of a stand-in for logind on a
// private bus, taken before the first report that changes the device and held until the last
// one has gone out, as the report trace (-v) shows while it is written; plutool runs in-process
// so that the trace is seen as it grows. Without a bus nothing changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "SharedText.h"
#include "cli/Tool.h"
#include "tests/support/FakeLogin.h"

namespace plu::cli_test {
namespace {

const char kWhy[] = "Im Moment läuft die Aktualisierung! Das Abbrechen ist daher derzeit nicht möglich!";
// The trace lines of the reports that change the device first and last.
const char kHandheldReset[] = "plutool: -> 41 X-Bus relay: d1 09 d8";
const char kHandheldExitBootMode[] = "plutool: -> 41 X-Bus relay: d1 d4 05";
const char kStationReset[] = "plutool: -> 02";
const char kStationStart[] = "plutool: -> fc";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Index of the first line that begins with the text, or lines.size().
std::size_t First(const std::vector<std::string>& lines, const std::string& begin) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(begin, 0) == 0) return i;
  return lines.size();
}

// Runs plutool in-process against its virtual station, with the report trace on err.
int RunInProcess(const std::vector<std::string>& args, SharedText& errText) {
  std::ostringstream out;
  std::ostream err(&errText);
  std::istringstream in;
  plu::cli::Io io{out, err, in, false, false, nullptr, 0};
  return plu::cli::Run(args, io);
}

std::string StationFile(const TempDir& dir) {
  std::string text;
  // 16 bytes at 0x1000 in the virtual station's first writeable sector.
  text += ":10100000000102030405060708090A0B0C0D0E0F68\n";
  text += ":00000001FF\n";
  WriteText(dir.File("station.hex"), text);
  return dir.File("station.hex");
}

TEST(CliShutdownBlock, HeldWhileTheDeviceIsWritten) {
  struct Case {
    const char* name;
    bool station; // station-flash, else update
    bool locks;
  };
  const Case cases[] = {
      {"update", false, true},
      {"station-flash", true, true},
      {"station-flash --verify-only writes nothing", true, false},
  };
  // The first run in a process loads what later ones find ready, while the station's
  // identification waits 100 ms for its answer: a run beforehand keeps that out of the cases.
  SharedText warmUp;
  RunInProcess({"--virtual", "list"}, warmUp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plu::test::FakeLogin login;
    if (!login.Ready()) GTEST_SKIP() << "dbus-daemon is missing";
    plu::test::SystemBusScope scope(login.Address());
    TempDir dir;
    SharedText errText;
    const std::string firstChange = c.station ? kStationReset : kHandheldReset;
    const std::string lastChange = c.station ? kStationStart : kHandheldExitBootMode;
    std::mutex lock;
    std::size_t atInhibit = 0; // trace lines written by then
    login.SetOnInhibit([&] {
      std::lock_guard g(lock);
      atInhibit = Lines(errText.Text()).size();
    });
    // Whether the lock is held as the first and the last change go out (seen on the run's own
    // thread, so a release before them shows).
    std::vector<int> heldAtFirst, heldAtLast;
    errText.OnLine = [&](const std::string& line) {
      if (line.rfind(firstChange, 0) == 0) heldAtFirst.push_back(login.Held());
      if (line.rfind(lastChange, 0) == 0) heldAtLast.push_back(login.Held());
    };
    std::vector<std::string> args = {"--language", "de", "--virtual", "-v"};
    if (c.station) {
      args.insert(args.end(), {"station-flash", "--yes", StationFile(dir)});
      if (!c.locks) args.push_back("--verify-only");
    } else {
      args.insert(args.end(), {"update", "--yes"});
    }
    const int code = RunInProcess(args, errText);
    const int heldAfterwards = login.Held();
    const auto trace = Lines(errText.Text());
    if (c.locks) { ASSERT_EQ(code, 0) << errText.Text(); }
    ASSERT_TRUE(login.WaitAllReleased(std::chrono::seconds(30)));
    const auto calls = login.Calls();
    if (!c.locks) {
      EXPECT_TRUE(calls.empty()) << "a run that writes nothing blocked the shutdown";
      continue;
    }
    EXPECT_EQ(calls.size(), 1u);
    if (calls.size() != 1) continue;
    EXPECT_EQ(calls[0].what, "shutdown:sleep");
    EXPECT_EQ(calls[0].who, "PL_Update");
    EXPECT_EQ(calls[0].why, kWhy);
    EXPECT_EQ(calls[0].mode, "block");

    const auto first = First(trace, firstChange);
    ASSERT_LT(first, trace.size());
    std::lock_guard g(lock);
    EXPECT_LE(atInhibit, first) << "the first change went out before the inhibitor was taken";
    ASSERT_FALSE(heldAtFirst.empty());
    EXPECT_EQ(heldAtFirst.front(), 1);
    ASSERT_FALSE(heldAtLast.empty());
    EXPECT_EQ(heldAtLast.back(), 1) << "the inhibitor was released before the last change";
    EXPECT_EQ(heldAfterwards, 0) << "the inhibitor outlived the command";
  }
}

// Without a system bus (a container) both commands run and say what they said before.
TEST(CliShutdownBlock, NoSystemBusChangesNothing) {
  plu::test::SystemBusScope scope(plu::test::NoBusAddress());
  TempDir dir;
  const auto update = RunTool({"--virtual", "update", "--yes"});
  EXPECT_EQ(update.exitCode, 0) << update.Describe();
  ASSERT_FALSE(update.OutLines().empty()) << update.Describe();
  EXPECT_EQ(update.OutLines().back().rfind("The pocketLOK was updated: ", 0), 0u) << update.Describe();
  const auto flash = RunTool({"--virtual", "station-flash", "--yes", StationFile(dir)});
  EXPECT_EQ(flash.exitCode, 0) << flash.Describe();
  for (const auto* r : {&update, &flash})
    for (const auto& line : r->ErrLines()) EXPECT_EQ(line.rfind("plutool:", 0), std::string::npos) << line;
}

} // namespace
} // namespace plu::cli_test
