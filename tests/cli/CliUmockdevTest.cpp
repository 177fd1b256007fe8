// plutool on the real Linux path, without hardware: a fake station in a fake sysfs under
// umockdev, found through libudev and opened through its hidraw node. The refused open
// comes from the platform's open seam (a permission bit on the fake node does not stop
// root), so that case runs the tool in this process; the listing runs it as a child.
#include <cerrno>
#include <sstream>

#include "CliProcess.h"
#include "cli/CommandLine.h"
#include "cli/Tool.h"
#include "tests/support/UmockdevStation.h"
#include "update/StandInData.h"
#include "update/StationConnection.h"
#include "usb/HidPlatform.h"
#include "usb/linux/LinuxHid.h"

namespace {

using namespace plu::umockdevtest;
using plu::cli_test::ProcessResult;

// Identification: application mode, firmware valid, bootloader 5, firmware 135, and the
// texts "Fake" and "Hub".
Bytes IdentificationReply() {
  Bytes payload = {2, 1, 5, 0, 0, 0, 135, 0, 0, 0};
  for (char16_t c : std::u16string(u"Fake")) payload.insert(payload.end(), {static_cast<uint8_t>(c), 0});
  payload.insert(payload.end(), {0, 0});
  for (char16_t c : std::u16string(u"Hub")) payload.insert(payload.end(), {static_cast<uint8_t>(c), 0});
  payload.insert(payload.end(), {0, 0});
  Bytes reply(64, 0);
  reply[0] = static_cast<uint8_t>(payload.size() + 2);
  reply[1] = 0x01;
  std::copy(payload.begin(), payload.end(), reply.begin() + 2);
  return reply;
}

// The station's side of the node: records writes and answers the identification request.
gboolean OnStationWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto* station = static_cast<FakeStation*>(user);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  Bytes report(arg->data, arg->data + arg->data_len);
  {
    std::lock_guard l(station->m);
    station->written.push_back(report);
  }
  umockdev_ioctl_client_complete(client, arg->data_len, 0);
  if (report.size() >= 3 && report[1] == 2 && report[2] == 0x01) station->SendInput(IdentificationReply());
  return TRUE;
}

class CliUmockdev : public UmockdevStationTest {
protected:
  void SetUp() override { SetUpStation(G_CALLBACK(OnStationWrite)); }
};

TEST_F(CliUmockdev, ListFindsTheStationThroughItsHidrawNode) {
  const ProcessResult r = plu::cli_test::RunTool({"list"}, "", std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.OutLines(), (std::vector<std::string>{"NODE          PRODUCT     SERIAL  FIRMWARE  MODE     VALID",
                                                    "/dev/hidraw0  railHUBneo  0001    135       program  yes"}));
  // On real hardware the list says when this build cannot update a real handheld.
  EXPECT_EQ(r.err.find("plutool: this plutool carries stand-in data") != std::string::npos, plu::CarriesStandInData())
      << r.err;
  std::lock_guard l(station.m);
  ASSERT_FALSE(station.written.empty());
  Bytes identify(65, 0);
  identify[1] = 2;
  identify[2] = 1;
  EXPECT_EQ(station.written.front(), identify);
}

// A build with stand-in data meets real hardware: refused before the first request.
TEST_F(CliUmockdev, UpdateWithStandInDataSendsNothingToARealStation) {
  if (!plu::CarriesStandInData()) GTEST_SKIP() << "built with the maker's data";
  const ProcessResult r = plu::cli_test::RunTool({"update", "--yes"}, "", std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  const auto lines = r.ErrLines();
  ASSERT_GE(lines.size(), 2u) << r.Describe();
  EXPECT_EQ(lines[0], "plutool: " + plu::StandInRefusalText());
  EXPECT_EQ(r.out, "");
  std::lock_guard l(station.m);
  EXPECT_TRUE(station.written.empty());
}

// The node exists but opening it is refused for lack of permission: exit status 4, the
// wizard's sentence and one line with the node, the cause and the fix.
TEST_F(CliUmockdev, RefusedNodeGivesThePermissionAdviceAndExitFour) {
  for (const std::string command : {"list", "info", "update"}) {
    SCOPED_TRACE(command);
    std::ostringstream out, err;
    std::istringstream in;
    plu::cli::Io io{out, err, in, false, false, [] {
                      plu::LinuxHidSystem system;
                      system.OpenNode = [](const char*, int) {
                        errno = EACCES;
                        return -1;
                      };
                      return plu::MakeLinuxHidPlatform(system);
                    }};
    const int code = plu::cli::Run({command}, io);
    EXPECT_EQ(code, plu::cli::kExitPermission) << err.str();
    std::istringstream lines(err.str());
    std::string first, second, rest;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first, "plutool: Es wurde keine railHUBneo gefunden");
    EXPECT_EQ(second, "plutool: " + plu::OpenFailureAdvice(plu::HidOpenFailure{"/dev/hidraw0", EACCES}));
    EXPECT_FALSE(std::getline(lines, rest)) << err.str();
    EXPECT_EQ(out.str(), "");
  }
  std::lock_guard l(station.m);
  EXPECT_TRUE(station.written.empty());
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
