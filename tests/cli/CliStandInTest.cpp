// The stand-in rule on the real Linux path, whole-program: plutool builds that embed other data
// (tests/cli/write_data_folders.cpp) update a virtual station's handheld through a fake hidraw
// node under umockdev. The stand-ins in any clothes are refused before the first request; data
// of the maker's shape is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>

#include "CliProcess.h"
#include "firmware/IntelHex.h"
#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"
#include "tests/support/DataDisguises.h"
#include "tests/support/UmockdevStation.h"
#include "update/StandInData.h"

namespace {

using namespace plu::umockdevtest;
using plu::cli_test::ProcessResult;

constexpr uint16_t kOldVersion = 0x0104;

// The station behind the node is the virtual one: every written report reaches it, its answers
// come back through the node.
std::shared_ptr<plu::sim::VirtualStation> gStation;
// When set, the node refuses every write with this error number, as a failing link would.
std::atomic<int> gWriteError{0};

gboolean OnBridgedWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto* node = static_cast<FakeStation*>(user);
  if (const int error = gWriteError.load()) {
    umockdev_ioctl_client_complete(client, -1, error);
    return TRUE;
  }
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  Bytes report(arg->data, arg->data + arg->data_len);
  {
    std::lock_guard l(node->m);
    node->written.push_back(report);
  }
  umockdev_ioctl_client_complete(client, arg->data_len, 0);
  gStation->OnOutputReport(report);
  return TRUE;
}

class CliStandIn : public UmockdevStationTest {
protected:
  void SetUp() override {
    gStation = std::make_shared<plu::sim::VirtualStation>();
    handheld = std::make_shared<plu::sim::VirtualHandheld>(plu::sim::VirtualHandheld::State::Application, kOldVersion);
    gStation->SetHandheld(handheld);
    SetUpStation(G_CALLBACK(OnBridgedWrite));
    gStation->SetReportSink([this](std::vector<uint8_t> report, std::chrono::milliseconds) {
      if (report.size() > 1) station.SendInput(Bytes(report.begin() + 1, report.end())); // no ID byte on the wire
    });
  }
  void TearDown() override {
    gWriteError = 0;
    UmockdevStationTest::TearDown();
    gStation->SetReportSink(nullptr);
    gStation.reset();
  }
  ProcessResult RunVariant(const std::string& variant, std::vector<std::string> args) {
    args.insert(args.begin(), {"update", "--yes"});
    return plu::cli_test::RunProgram(std::string(PLU_VARIANT_DIR) + "/plutool_" + variant, args, {},
                                     std::chrono::seconds(120));
  }
  size_t Written() {
    std::lock_guard l(station.m);
    return station.written.size();
  }

  std::shared_ptr<plu::sim::VirtualHandheld> handheld;
};

// A firmware image as the program builds it from a data folder's HEX file.
std::vector<uint8_t> FolderImage(const std::string& variant) {
  std::string error;
  const auto block =
      BuildFirmwareEx(0, 0, 0x7C00, std::string(PLU_DATA_FOLDERS) + "/" + variant + "/Firmware.hex", nullptr, error);
  EXPECT_TRUE(block) << error;
  return block ? std::vector<uint8_t>(block.get(), block.get() + 0x7C00) : std::vector<uint8_t>();
}

struct Refused {
  const char* variant;
  std::vector<std::string> args;
  const char* what;
};

// Each disguise is refused with the wizard's sentence before anything goes to the station.
TEST_F(CliStandIn, StandInsInOtherClothesAreRefusedBeforeTheFirstRequest) {
  const Refused cases[] = {
      {"lf", {}, "the stand-ins with LF line endings"},
      {"records", {}, "the stand-in firmware in records of 32 bytes"},
      {"othertable", {}, "one byte changed in a table that is never written"},
      {"writtentable", {}, "the maker's firmware, the written table a stand-in with one byte changed"},
      {"standinfirmware", {"--firmware-only"}, "the stand-in firmware, lower case and LF, beside the maker's tables"},
      {"standinfirmware", {}, "the same without --firmware-only"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = RunVariant(c.variant, c.args);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    const auto lines = r.ErrLines();
    ASSERT_FALSE(lines.empty()) << r.Describe();
    EXPECT_EQ(lines[0], "plutool: " + plu::StandInRefusalText());
    EXPECT_EQ(Written(), 0u);
    EXPECT_EQ(handheld->Version(), kOldVersion);
    EXPECT_TRUE(handheld->WrittenSegments().empty());
  }
}

// Only what is written counts: the maker's firmware alone may go while the table is a stand-in.
TEST_F(CliStandIn, FirmwareOnlyWritesTheMakersFirmwareBesideAStandInTable) {
  const ProcessResult r = RunVariant("writtentable", {"--firmware-only"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(handheld->Version(), 0x0105);
  const std::vector<uint8_t> flash = handheld->Flash(), image = FolderImage("writtentable");
  ASSERT_EQ(image.size(), 0x7C00u);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 0x6C00, flash.begin()));
}

TEST_F(CliStandIn, DataOfTheMakersShapeUpdatesTheHandheld) {
  const ProcessResult r = RunVariant("maker", {});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(handheld->Version(), 0x0105);
  std::vector<uint8_t> expected = FolderImage("maker");
  const std::vector<uint8_t> table = plu::test::ReadBytes(std::string(PLU_DATA_FOLDERS) + "/maker/NED_ESP_POR_ENG.bin");
  ASSERT_EQ(expected.size(), 0x7C00u);
  std::copy(table.begin(), table.end(), expected.begin() + 0x6C00);
  const std::vector<uint8_t> flash = handheld->Flash();
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
}

// A firmware the run cannot build is refused before the handheld is reset: it keeps running
// its old firmware and nothing is written.
TEST_F(CliStandIn, FirmwareThatCannotBeBuiltLeavesTheHandheldRunning) {
  const ProcessResult r = RunVariant("outside", {});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  const auto lines = r.ErrLines();
  ASSERT_FALSE(lines.empty()) << r.Describe();
  EXPECT_EQ(lines.back(), "plutool: Die Adresse 0x00007C00 liegt ausserhalb des Flashbereichs");
  EXPECT_EQ(handheld->CurrentState(), plu::sim::VirtualHandheld::State::Application);
  EXPECT_FALSE(handheld->InTestMode());
  EXPECT_EQ(handheld->Version(), kOldVersion);
  EXPECT_TRUE(handheld->WrittenSegments().empty());
}

// The link fails in the middle of the segment writes: the German sentence and the line that says
// why, and the lost report with the system's cause in the -v trace and in the transcript.
TEST_F(CliStandIn, AFailingLinkNamesTheLostReportInTraceTranscriptAndDetail) {
  const std::string transcript =
      (std::filesystem::temp_directory_path() / ("plu-lost-" + std::to_string(::getpid()) + ".jsonl")).string();
  auto run = std::async(std::launch::async, [&] { return RunVariant("maker", {"-v", "--transcript", transcript}); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (Written() < 120 && std::chrono::steady_clock::now() < end &&
         run.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {}
  ASSERT_GE(Written(), 120u) << "the update did not get going";
  gWriteError = EIO;
  const ProcessResult r = run.get();
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  const std::string cause = "write: " + std::string(std::strerror(EIO)) + " (error 5)";
  const auto lines = r.ErrLines();
  ASSERT_GE(lines.size(), 2u) << r.Describe();
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("plutool: Fehler beim Schreiben von Segment ")) << r.Describe();
  EXPECT_TRUE(lines.back().starts_with("plutool: detail: ")) << r.Describe();
  EXPECT_TRUE(lines.back().ends_with("; a report was lost: " + cause)) << r.Describe();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "plutool: lost: " + cause), lines.end()) << r.Describe();
  std::ifstream file(transcript);
  std::stringstream text;
  text << file.rdbuf();
  std::filesystem::remove(transcript);
  EXPECT_NE(text.str().find(",\"note\":\"" + cause + "\"}\n"), std::string::npos) << text.str().substr(0, 2000);
}

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Outside umockdev's preload there is nothing to test here.
  UMockdevTestbed* probe = umockdev_testbed_new();
  const bool mocked = umockdev_in_mock_environment();
  g_object_unref(probe);
  if (!mocked) return 77;
  return RUN_ALL_TESTS();
}
