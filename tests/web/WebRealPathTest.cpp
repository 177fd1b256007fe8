// The browser edition on the real WebHID path, without hardware: Chromium, started inside
// umockdev's test bed, finds the faked station node (tests/wine/StationNode) with the virtual
// station and handheld behind it, and the page updates the handheld through WebHID. A managed
// policy grants the page the station, as an administrator would, so no chooser is needed.
// Run by tools/web-test.sh under umockdev-wrapper, as root (the policy lives in /etc), with
//   PLU_WEB_SITE           the page as built, on the stand-ins
//   PLU_WEB_TESTDATA_SITE  the page built on this test's data in place of the stand-ins
// This program carries the same test data, so the flash it expects is that data's image.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HandheldFlash.h"
#include "tests/wine/StationNode.h"
#include "update/StandInData.h"

namespace plu::webtest {
namespace {

using namespace std::chrono_literals;
using test::ProcessResult;
using winetest::StationNode;

constexpr int kStandInPort = 8141;
constexpr int kTestDataPort = 8142;
const char* const kPolicyFile = "/etc/chromium/policies/managed/plu-web-realpath-test.json";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string Origin(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// The project's server for one folder, on a fixed port (the policy names it).
class Server {
public:
  Server(const std::string& site, int port) {
    std::vector<std::string> args = {
        "python3", PLU_SOURCE_DIR "/tools/web-serve.py", "--port", std::to_string(port), "--dir", site};
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    std::this_thread::sleep_for(1s);
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

private:
  pid_t pid_ = -1;
};

// The test bed, the managed policy and both servers live as long as the program.
struct WebBed {
  static WebBed* instance;
  WebBed()
      : bed(umockdev_testbed_new()),
        standIns(Env("PLU_WEB_SITE"), kStandInPort),
        testData(Env("PLU_WEB_TESTDATA_SITE"), kTestDataPort) {
    std::filesystem::create_directories(std::filesystem::path(kPolicyFile).parent_path());
    std::ofstream(kPolicyFile) << "{\"WebHidAllowDevicesForUrls\":[{\"devices\":[{\"vendor_id\":5840,"
                                  "\"product_id\":1235}],\"urls\":[\""
                               << Origin(kStandInPort) << "\",\"" << Origin(kTestDataPort) << "\"]}]}\n";
  }
  ~WebBed() {
    std::filesystem::remove(kPolicyFile);
    node.reset();
    g_object_unref(bed);
  }
  UMockdevTestbed* bed;
  Server standIns;
  Server testData;
  std::unique_ptr<StationNode> node;
};
WebBed* WebBed::instance = nullptr;

class WebRealPath : public ::testing::Test {
protected:
  void SetUp() override {
    WebBed& env = *WebBed::instance;
    station = PlugFreshStation(env.bed, env.node);
    node = env.node.get();
    ASSERT_TRUE(node->Plugged()) << "the station was unplugged by an earlier test";
    startWritten = node->WrittenCount();
  }

  // The page with the autopilot, in headless Chromium; its console lines on stdout.
  static ProcessResult RunPage(int port, std::chrono::seconds limit = 240s) {
    return test::RunProcess("/usr/bin/env",
                            {"python3", PLU_SOURCE_DIR "/tests/web/pagerun.py",
                             Origin(port) + "/index.html?autopilot&lang=de", std::to_string(limit.count())},
                            {}, "", limit + 30s);
  }
  static std::string EndLine(const ProcessResult& r) {
    const auto lines = r.OutLines();
    return lines.empty() ? std::string() : lines.back();
  }

  std::shared_ptr<sim::VirtualStation> station;
  StationNode* node = nullptr;
  std::size_t startWritten = 0;
};

TEST_F(WebRealPath, TestDataBuildUpdatesTheHandheld) {
  const std::vector<uint8_t> before = station->Handheld()->Flash();
  const ProcessResult r = RunPage(kTestDataPort);
  EXPECT_EQ(EndLine(r), "PL_Update: page \"Erfolgreich\" exit 0") << r.Describe();
  EXPECT_EQ(station->Handheld()->Flash(), test::FlashAfter(before, test::ComposeImage(true, true)));
  EXPECT_GT(node->WrittenCount(), startWritten + 200u);
}

// A page built on the stand-ins refuses the real station before it sends anything.
TEST_F(WebRealPath, StandInBuildSendsNothing) {
  const ProcessResult r = RunPage(kStandInPort);
  EXPECT_EQ(EndLine(r), "PL_Update: page \"Fehler\" exit 1") << r.Describe();
  // Refused for its data, not missed: the station was found and opened.
  EXPECT_NE(r.err.find("failure page: " + StandInRefusalText()), std::string::npos) << r.Describe();
  EXPECT_EQ(node->WrittenCount(), startWritten);
  EXPECT_EQ(station->Handheld()->Flash(), test::FlashAtStart(false, 0x0104));
}

// Pulled out in the middle of the update: the page ends on the failure page. Comes last: the
// node cannot come back under the same name.
TEST_F(WebRealPath, UnplugEndsOnTheFailurePage) {
  auto page = std::async(std::launch::async, [] { return RunPage(kTestDataPort); });
  const auto give_up = std::chrono::steady_clock::now() + 240s;
  // A page that ended before the update began is not waited for.
  while (node->WrittenCount() < startWritten + 100 && std::chrono::steady_clock::now() < give_up &&
         page.wait_for(10ms) != std::future_status::ready) {}
  if (node->WrittenCount() < startWritten + 100) {
    const ProcessResult r = page.get();
    FAIL() << "the update did not begin\n" << r.Describe();
  }
  node->Unplug();
  const ProcessResult r = page.get();
  EXPECT_EQ(EndLine(r), "PL_Update: page \"Fehler\" exit 1") << r.Describe();
  EXPECT_NE(r.err.find("failure page: Fehler beim Schreiben von Segment "), std::string::npos) << r.Describe();
  EXPECT_NE(station->Handheld()->Flash(),
            test::FlashAfter(test::FlashAtStart(false, 0x0104), test::ComposeImage(true, true)));
}

} // namespace
} // namespace plu::webtest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  UMockdevTestbed* probe = umockdev_testbed_new();
  const bool mocked = umockdev_in_mock_environment();
  g_object_unref(probe);
  if (!mocked) {
    std::fprintf(stderr, "run under umockdev-wrapper\n");
    return 77;
  }
  for (const char* name : {"PLU_WEB_SITE", "PLU_WEB_TESTDATA_SITE"}) {
    if (plu::webtest::Env(name).empty()) {
      std::fprintf(stderr, "%s is not set\n", name);
      return 2;
    }
  }
  plu::webtest::WebBed bed;
  plu::webtest::WebBed::instance = &bed;
  return RUN_ALL_TESTS();
}
