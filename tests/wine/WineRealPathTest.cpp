// plutool.exe and the wizard PL_Update.exe on the real Windows HID path, without hardware:
// under wine, through wine's SetupAPI and hid.dll, to a faked station node in umockdev's test
// bed with the virtual station and handheld behind it. Run by tools/windows-e2e.sh under
// umockdev-wrapper, on a virtual display, with
//   PLU_WINEPREFIX            the wine prefix (prepared on first use)
//   PLU_PLUTOOL_EXE           plutool.exe as built and shipped
//   PLU_PLUTOOL_TESTDATA_EXE  plutool.exe carrying this test's data instead of the stand-ins,
//                             which a real station must never get
//   PLU_WIZARD_EXE            PL_Update.exe as built and shipped
//   PLU_WIZARD_DRIVER_EXE     plu_wizard_driver.exe, which clicks through the wizard's window
//                             and reads what it shows (WizardDriver.cpp)
// This program carries the same test data, so the flash it expects is that data's image.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"
#include "tests/support/HandheldFlash.h"
#include "tests/wine/StationNode.h"
#include "tests/wine/WineSession.h"
#include "update/LanguageSets.h"
#include "update/StandInData.h"

namespace plu::winetest {
namespace {

using namespace std::chrono_literals;
using test::ProcessResult;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The test bed and the wine server inside it live as long as the program: wine's device
// processes keep reading the test bed they started in. The station node stays plugged in
// from test to test with a fresh virtual station behind it (see StationNode); the test that
// unplugs it comes last.
struct WineBed {
  static WineBed* instance;

  WineBed() : bed(umockdev_testbed_new()), wine(std::make_unique<WineSession>(Env("PLU_WINEPREFIX"))) {}
  ~WineBed() {
    wine.reset(); // the server first: its device processes still read the test bed
    node.reset();
    g_object_unref(bed);
  }
  WineBed(const WineBed&) = delete;
  WineBed& operator=(const WineBed&) = delete;

  UMockdevTestbed* bed;
  std::unique_ptr<StationNode> node; // outlives the server (see StationNode)
  std::unique_ptr<WineSession> wine;
};
WineBed* WineBed::instance = nullptr;

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

class WineRealPath : public ::testing::Test {
protected:
  void SetUp() override {
    WineBed& env = *WineBed::instance;
    ASSERT_TRUE(env.wine->Ready()) << env.wine->Problem();
    station = PlugFreshStation(env.bed, env.node);
    node = env.node.get();
    ASSERT_TRUE(node->Plugged()) << "the station was unplugged by an earlier test";
    startWritten = node->WrittenCount();
    ASSERT_TRUE(WaitUntilListed()) << listing.Describe();
  }

  // Wine's bus takes the node in a moment after its add event; until then `list` shows no
  // station.
  bool WaitUntilListed() {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      listing = Tool({"list"});
      const auto lines = listing.OutLines();
      if (listing.exitCode == 0 && lines.size() == 2 && Fields(lines[1]).size() == 6 &&
          Fields(lines[1])[2] == node->Serial())
        return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  static ProcessResult Tool(const std::vector<std::string>& args, std::chrono::seconds limit = 120s) {
    return WineBed::instance->wine->Run(Env("PLU_PLUTOOL_EXE"), args, limit);
  }
  static ProcessResult TestDataTool(const std::vector<std::string>& args, std::chrono::seconds limit = 300s) {
    return WineBed::instance->wine->Run(Env("PLU_PLUTOOL_TESTDATA_EXE"), args, limit);
  }

  std::shared_ptr<sim::VirtualStation> station;
  StationNode* node = nullptr;
  std::size_t startWritten = 0; // reports on the node before this test
  ProcessResult listing;        // the last `list` that found the station
};

TEST_F(WineRealPath, ListShowsTheStationFoundThroughSetupApi) {
  const auto lines = listing.OutLines();
  ASSERT_EQ(lines.size(), 2u) << listing.Describe();
  EXPECT_EQ(Fields(lines[0]), (std::vector<std::string>{"NODE", "PRODUCT", "SERIAL", "FIRMWARE", "MODE", "VALID"}));
  const auto row = Fields(lines[1]);
  EXPECT_EQ(row[0].rfind("\\\\?\\hid#vid_16d0&pid_04d3#", 0), 0u) << row[0];
  EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end()),
            (std::vector<std::string>{"railHUBneo", node->Serial(), "135", "program", "yes"}));
  // This plutool carries the stand-ins: on real hardware it says so (and lists all the same).
  EXPECT_EQ(listing.err,
            "plutool: this plutool carries stand-in data: it updates virtual handhelds only, never a real pocketLOK\n");
  // What reached the node: identification requests, 65 bytes each, report number 0 first.
  Bytes identify(65, 0);
  identify[1] = 2;
  identify[2] = 1;
  const auto written = node->Written();
  ASSERT_GT(written.size(), startWritten);
  EXPECT_EQ(written[startWritten], identify);
}

TEST_F(WineRealPath, UpdateWritesTheTestDataIntoTheHandheldsFlash) {
  const std::vector<uint8_t> before = station->Handheld()->Flash();
  const ProcessResult r = TestDataTool({"update", "--yes"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.OutLines().back(), "The pocketLOK was updated: firmware and language table NED_ESP_POR_ENG written (" +
                                     std::to_string(test::SegmentCount(test::ComposeImage(true, true))) +
                                     " segments); it now runs V1.05.")
      << r.Describe();
  const std::vector<uint8_t> image = test::ComposeImage(true, true);
  EXPECT_EQ(station->Handheld()->Flash(), test::FlashAfter(before, image));
  EXPECT_EQ(station->Handheld()->Version(), 0x0105);
  EXPECT_EQ(station->Handheld()->CurrentState(), sim::VirtualHandheld::State::Application);
}

// One Intel HEX data record.
std::string HexRecord(uint16_t address, const Bytes& data) {
  Bytes bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                 0};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(-sum));
  std::string line = ":";
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    line += two;
  }
  return line + "\r\n";
}

TEST_F(WineRealPath, StationFlashProgramsTheStationsMemory) {
  // Two stretches in two sectors; address -> byte.
  std::map<uint32_t, uint8_t> expected;
  std::string hex;
  auto add = [&](uint16_t address, const Bytes& data) {
    hex += HexRecord(address, data);
    for (std::size_t i = 0; i < data.size(); ++i) expected[address + static_cast<uint32_t>(i)] = data[i];
  };
  for (uint16_t a = 0x1000; a < 0x1300; a += 16) {
    Bytes data(16);
    for (std::size_t i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>((a + i) * 7 + 3);
    add(a, data);
  }
  add(0x4F00, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
  test::TempDir dir;
  test::WriteText(dir.File("station.hex"), hex + ":00000001FF\r\n");

  const ProcessResult r = Tool({"station-flash", WineSession::WindowsPath(dir.File("station.hex"))});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  std::size_t differing = 0;
  for (const auto& [address, value] : expected) differing += station->ReadMemory(address, 1).at(0) != value;
  EXPECT_EQ(differing, 0u) << "of " << expected.size() << " bytes";
  EXPECT_EQ(station->Mode(), sim::StationMode::Program);
}

// The shipped build carries the stand-ins: refused before the first request to the station.
TEST_F(WineRealPath, StandInDataNeverReachesTheStation) {
  ASSERT_TRUE(Tool({"--version"}).out.find("stand-in data") != std::string::npos)
      << "PLU_PLUTOOL_EXE must be the build with the stand-ins";
  const std::size_t before = node->WrittenCount();
  const ProcessResult r = Tool({"update", "--yes"});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  const auto lines = r.ErrLines();
  ASSERT_GE(lines.size(), 1u) << r.Describe();
  EXPECT_EQ(lines[0], "plutool: " + StandInRefusalText());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(node->WrittenCount(), before);
  EXPECT_EQ(station->Handheld()->Flash(), test::FlashAtStart(false, 0x0104));
}

// One run of the wizard's window, driven by plu_wizard_driver.exe; its report read back.
struct WizardRun {
  ProcessResult driver;
  std::string window;                                    // the window's caption
  std::vector<std::map<std::string, std::string>> dumps; // per --dump: control name -> text shown
  std::vector<std::map<std::string, std::string>> facts; // per --dump: page, focus, list, place, workarea
  std::vector<std::string> err;                          // the wizard's standard error
  int exitCode = -1;                                     // the wizard's
  std::vector<std::string> stored;                       // NAME=VALUE, after the end
};

WizardRun DriveWizard(const std::vector<std::string>& steps) {
  std::vector<std::string> args = steps;
  args.insert(args.end(), {"--", WineSession::WindowsPath(Env("PLU_WIZARD_EXE")), "--language", "de"});
  WizardRun run;
  run.driver = WineBed::instance->wine->Run(Env("PLU_WIZARD_DRIVER_EXE"), args, 300s);
  for (const std::string& line : run.driver.OutLines()) {
    const std::size_t colon = line.find(": ");
    const std::string key = line.substr(0, colon), value = colon == std::string::npos ? "" : line.substr(colon + 2);
    if (line == "dump") {
      run.dumps.emplace_back();
      run.facts.emplace_back();
    } else if (!run.dumps.empty() &&
               (key == "page" || key == "focus" || key == "list" || key == "place" || key == "workarea")) {
      run.facts.back()[key] = value;
    } else if (key == "window") {
      run.window = value;
    } else if (key == "stderr") {
      run.err.push_back(value);
    } else if (key == "exit") {
      run.exitCode = std::atoi(value.c_str());
    } else if (key == "stored") {
      run.stored.push_back(value);
    } else if (!run.dumps.empty()) {
      run.dumps.back()[key] = value;
    }
  }
  return run;
}

// The wizard as shipped carries the stand-ins as well: it says so on its first page, and ends
// on the failure page before its first request to the station.
// (Why a station would not open cannot be shown on this path: wine's bus, not the program,
// opens the hidraw node, and wine's HID device objects ignore the share mode, so another
// program holding the station without sharing does not keep the wizard out. The failure
// page's cause line is shown in tests/wizard/Win32FailCauseTest.cpp, over the Windows layer
// with a refusing CreateFileW.)
TEST_F(WineRealPath, WizardRefusesTheStandInsBeforeAnyRequest) {
  const std::size_t before = node->WrittenCount();
  const WizardRun run = DriveWizard({"--dump", "--click", "&Starten", "--click", "Wei&ter", "--until", "LabelFail",
                                     "--dump", "--click", "Abbrechen"});
  ASSERT_EQ(run.driver.exitCode, 0) << run.driver.Describe();
  EXPECT_EQ(run.window.rfind("pocketLOK Aktualisierungsprogramm V", 0), 0u) << run.window;
  EXPECT_EQ(run.window.find("virtuelle"), std::string::npos) << "PLU_WIZARD_EXE must be the real edition";
  ASSERT_EQ(run.dumps.size(), 2u) << run.driver.Describe();
  EXPECT_EQ(run.dumps[0].at("LabelStandIn"), "Nur Testdaten: kann keine echte pocketLOK aktualisieren!");
  // The whole failure page: no cause line, no "Erneut starten" (it cannot help).
  EXPECT_EQ(run.dumps[1], (std::map<std::string, std::string>{{"LabelFail", StandInRefusalText()},
                                                              {"LabelFailAdvice", StandInFailAdvice()},
                                                              {"LabelFailInfo", StandInFailInfo()},
                                                              {"BitBtnCancel", "Abbrechen"}}));
  EXPECT_EQ(run.err, (std::vector<std::string>{StandInRefusalText(), StandInBuildHint()}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(node->WrittenCount(), before);
  EXPECT_EQ(station->Handheld()->Flash(), test::FlashAtStart(false, 0x0104));
}

// Closed on the connection page, before any attempt: exit status 0, and nothing was sent.
TEST_F(WineRealPath, WizardClosedBeforeAnyAttemptEndsWithStatusZero) {
  const std::size_t before = node->WrittenCount();
  const WizardRun run = DriveWizard({"--click", "&Starten", "--until", "Label2", "--click", "Abbrechen"});
  ASSERT_EQ(run.driver.exitCode, 0) << run.driver.Describe();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, std::vector<std::string>{});
  EXPECT_EQ(node->WrittenCount(), before);
}

// The language list, opened with the keyboard: Escape and Enter close the list and nothing else;
// only a choice taken with Enter is the one stored for the next start. (Plain tests, not
// parameterised ones: those would run after the test that unplugs the station.)
void ExpectTheOpenListTakes(const char* key, bool taken) {
  const auto sets = LanguageSets();
  const LanguageSet* start = FindLanguageSet(kDefaultLanguageSet);
  ASSERT_TRUE(start != nullptr && start != sets.data());
  const LanguageSet& chosen = taken ? *(start - 1) : *start;
  const WizardRun run = DriveWizard({"--store", std::string("LanguageSet=") + start->Name, "--tab-to",
                                     "ComboBoxLanguageSet", "--key", "Alt+Down", "--dump", "--key", "Up", "--key", key,
                                     "--dump", "--click", "Abbrechen", "--stored", "LanguageSet"});
  ASSERT_EQ(run.driver.exitCode, 0) << run.driver.Describe();
  ASSERT_EQ(run.dumps.size(), 2u) << run.driver.Describe();
  EXPECT_EQ(run.facts[0].count("list"), 1u) << run.driver.Describe();
  // Still the first page, the list closed, showing the choice.
  EXPECT_EQ(run.facts[1].at("page"), "Einleitung");
  EXPECT_EQ(run.facts[1].count("list"), 0u);
  EXPECT_EQ(run.facts[1].at("focus"), "ComboBoxLanguageSet");
  EXPECT_EQ(run.dumps[1].at("ComboBoxLanguageSet"), LanguageSetWords(chosen));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.stored, (std::vector<std::string>{std::string("LanguageSet=") + chosen.Name}));
}

TEST_F(WineRealPath, WizardOpenListTakesEscape) { ExpectTheOpenListTakes("Esc", false); }
TEST_F(WineRealPath, WizardOpenListTakesEnter) { ExpectTheOpenListTakes("Enter", true); }

// An entry only highlighted in the open list when the window closes is not the choice.
TEST_F(WineRealPath, WizardStoresNoHighlightedEntry) {
  const WizardRun run =
      DriveWizard({"--store", std::string("LanguageSet=") + kDefaultLanguageSet, "--tab-to", "ComboBoxLanguageSet",
                   "--key", "Alt+Down", "--key", "Up", "--dump", "--close", "--stored", "LanguageSet"});
  ASSERT_EQ(run.driver.exitCode, 0) << run.driver.Describe();
  ASSERT_EQ(run.dumps.size(), 1u);
  EXPECT_EQ(run.facts[0].count("list"), 1u) << run.driver.Describe();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.stored, (std::vector<std::string>{std::string("LanguageSet=") + kDefaultLanguageSet}));
}

// The close box while the checks run is acted on when they end: here on the failure page (the
// stand-ins are refused), so the window closes with that page's status.
TEST_F(WineRealPath, WizardClosesAfterTheChecksWhenAskedDuringThem) {
  const WizardRun run = DriveWizard({"--click", "&Starten", "--click", "Wei&ter", "--close"});
  ASSERT_EQ(run.driver.exitCode, 0) << run.driver.Describe();
  EXPECT_EQ(run.exitCode, 1) << run.driver.Describe();
  EXPECT_EQ(run.err, (std::vector<std::string>{StandInRefusalText(), StandInBuildHint()}));
}

// A place stored while another monitor was attached: shown inside the work area; at the end the
// place where it stood is stored.
TEST_F(WineRealPath, WizardFarOutsideIsShownOnTheScreen) {
  const WizardRun run =
      DriveWizard({"--store", "Left=5000", "--store", "Top=4000", "--dump", "--close", "--stored", "Left"});
  ASSERT_EQ(run.driver.exitCode, 0) << run.driver.Describe();
  ASSERT_EQ(run.dumps.size(), 1u);
  const auto place = Fields(run.facts[0].at("place"));
  const auto area = Fields(run.facts[0].at("workarea"));
  ASSERT_EQ(place.size(), 2u);
  ASSERT_EQ(area.size(), 4u);
  const int left = std::stoi(place[0]), top = std::stoi(place[1]);
  EXPECT_GE(left, std::stoi(area[0]));
  EXPECT_GE(top, std::stoi(area[1]));
  EXPECT_LT(left, std::stoi(area[2]) - 300) << run.driver.Describe();
  EXPECT_LT(top, std::stoi(area[3]) - 200) << run.driver.Describe();
  EXPECT_EQ(run.stored, (std::vector<std::string>{"Left=" + place[0]}));
}

// The cable pulled in the middle of the segment writes: one German sentence, no hang. Last:
// the node stays unplugged.
TEST_F(WineRealPath, UnplugDuringTheUpdateEndsInOneClearSentence) {
  const std::size_t start = node->WrittenCount();
  auto run = std::async(std::launch::async, [] { return TestDataTool({"update", "--yes"}, 120s); });
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (node->WrittenCount() < start + 120 && std::chrono::steady_clock::now() < end &&
         run.wait_for(10ms) == std::future_status::timeout) {}
  ASSERT_GE(node->WrittenCount(), start + 120) << "the update did not get going";
  node->Unplug();
  const ProcessResult r = run.get();
  EXPECT_FALSE(r.timedOut) << r.Describe();
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  const auto lines = r.ErrLines();
  // The German sentence, then the line that says why the last exchange failed.
  ASSERT_EQ(lines.size(), 2u) << r.Describe();
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("plutool: Fehler beim Schreiben von Segment [0-9]+!"))) << lines[0];
  EXPECT_EQ(lines[1], "plutool: detail: the station went away (unplugged or restarted)");
  EXPECT_NE(station->Handheld()->Flash(),
            test::FlashAfter(test::FlashAtStart(false, 0x0104), test::ComposeImage(true, true)));
}

} // namespace
} // namespace plu::winetest

int main(int argc, char** argv) {
  using plu::winetest::Env;
  ::testing::InitGoogleTest(&argc, argv);
  // Outside umockdev's preload, or without the programs, there is nothing to test here.
  UMockdevTestbed* probe = umockdev_testbed_new();
  const bool mocked = umockdev_in_mock_environment();
  g_object_unref(probe);
  if (!mocked || Env("PLU_WINEPREFIX").empty() || Env("PLU_PLUTOOL_EXE").empty() ||
      Env("PLU_PLUTOOL_TESTDATA_EXE").empty() || Env("PLU_WIZARD_EXE").empty() || Env("PLU_WIZARD_DRIVER_EXE").empty())
    return 77;
  plu::winetest::WineBed bed;
  plu::winetest::WineBed::instance = &bed;
  return RUN_ALL_TESTS();
}
