// plutool keeps the computer from shutting down and sleeping while it writes the handheld
// (update) or the station (station-flash): the inhibitor lock of a stand-in for logind on a
// private bus, taken before the first report that changes the device and released after the
// last one, as the transcript written so far shows at each moment. Without a bus nothing changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "Transcript.h"
#include "tests/support/FakeLogin.h"

namespace plu::cli_test {
namespace {

const std::vector<uint8_t> kHandheldReset{0xD1, 0x09, 0xD8};
const std::vector<uint8_t> kHandheldExitBootMode{0xD1, 0xD4, 0x05};
constexpr uint8_t kRelay = 0x41, kStationReset = 0x02, kStationStart = 0xFC;
const char kWhy[] = "Im Moment läuft die Aktualisierung! Das Abbrechen ist daher derzeit nicht möglich!";

// The reports the program has written to its transcript so far (whole lines only).
std::size_t ReportsSoFar(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Index of the first (or last) sent report that matches, or reports.size().
template <typename Match>
std::size_t FirstSent(const std::vector<Report>& reports, Match match) {
  for (std::size_t i = 0; i < reports.size(); ++i)
    if (reports[i].out && match(reports[i])) return i;
  return reports.size();
}
template <typename Match>
std::size_t LastSent(const std::vector<Report>& reports, Match match) {
  for (std::size_t i = reports.size(); i-- > 0;)
    if (reports[i].out && match(reports[i])) return i;
  return reports.size();
}

bool IsRelay(const Report& r, const std::vector<uint8_t>& message) {
  return r.Header() == kRelay && r.Payload() == message;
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plu::test::FakeLogin login;
    if (!login.Ready()) GTEST_SKIP() << "dbus-daemon is missing";
    plu::test::SystemBusScope scope(login.Address());
    TempDir dir;
    const std::string transcript = dir.File("t.jsonl");
    std::mutex lock;
    std::size_t atInhibit = 0, atRelease = 0;
    login.SetOnInhibit([&] {
      std::lock_guard g(lock);
      atInhibit = ReportsSoFar(transcript);
    });
    login.SetOnRelease([&] {
      std::lock_guard g(lock);
      atRelease = ReportsSoFar(transcript);
    });
    std::vector<std::string> args = {"--virtual", "--transcript", transcript};
    if (c.station) {
      const std::string file = StationFile(dir);
      args.insert(args.end(), {"station-flash", "--yes", file});
      if (!c.locks) args.push_back("--verify-only");
    } else {
      args.insert(args.end(), {"update", "--yes"});
    }
    const auto r = RunTool(args);
    if (c.locks) {
      ASSERT_EQ(r.exitCode, 0) << r.Describe();
    }
    ASSERT_TRUE(login.WaitAllReleased(std::chrono::seconds(30)));
    const auto calls = login.Calls();
    if (!c.locks) {
      EXPECT_TRUE(calls.empty()) << "a run that writes nothing blocked the shutdown";
      continue;
    }
    ASSERT_EQ(calls.size(), 1u) << r.Describe();
    EXPECT_EQ(calls[0].what, "shutdown:sleep");
    EXPECT_EQ(calls[0].who, "PL_Update");
    EXPECT_EQ(calls[0].why, kWhy);
    EXPECT_EQ(calls[0].mode, "block");

    const auto reports = ReadTranscript(transcript);
    const auto first = c.station ? FirstSent(reports, [](const Report& p) { return p.Header() == kStationReset; })
                                 : FirstSent(reports, [](const Report& p) { return IsRelay(p, kHandheldReset); });
    const auto last = c.station ? LastSent(reports, [](const Report& p) { return p.Header() == kStationStart; })
                                : LastSent(reports, [](const Report& p) { return IsRelay(p, kHandheldExitBootMode); });
    ASSERT_LT(first, reports.size());
    ASSERT_LT(last, reports.size());
    std::lock_guard g(lock);
    EXPECT_LE(atInhibit, first) << "the first change went out before the inhibitor was taken";
    EXPECT_GT(atRelease, last) << "the inhibitor was released before the last change";
  }
}

// Without a system bus (a container) both commands run and say what they said before.
TEST(CliShutdownBlock, NoSystemBusChangesNothing) {
  plu::test::SystemBusScope scope(plu::test::NoBusAddress());
  TempDir dir;
  const auto update = RunTool({"--virtual", "update", "--yes"});
  EXPECT_EQ(update.exitCode, 0) << update.Describe();
  EXPECT_EQ(update.OutLines().back().rfind("The pocketLOK was updated: ", 0), 0u) << update.Describe();
  const auto flash = RunTool({"--virtual", "station-flash", "--yes", StationFile(dir)});
  EXPECT_EQ(flash.exitCode, 0) << flash.Describe();
  for (const auto* r : {&update, &flash})
    for (const auto& line : r->ErrLines()) EXPECT_EQ(line.rfind("plutool:", 0), std::string::npos) << line;
}

} // namespace
} // namespace plu::cli_test
