// The cause of a failed open, as the virtual layer hands it up through the component.
#include <gtest/gtest.h>

#include <cerrno>

#include "VirtualFixture.h"

namespace plu::test {
namespace {

// The error is an errno value, handed to the virtual device and expected back unchanged.
struct RefusalCase {
  const char* name;
  int error;
};

class OpenFailureTest : public StationFixture<::testing::TestWithParam<RefusalCase>> {
protected:
  void SetUp() override { AttachStation(false, false); }
};

// The refusal is set on the device, so Open gets as far as the node and can report both node and
// error. A later successful Open clears the cause.
TEST_P(OpenFailureTest, ARefusedOpenKeepsNodeAndErrorUntilTheNextOpen) {
  device->SetOpenFail(GetParam().error);
  EXPECT_FALSE(usb.Open(path));
  EXPECT_FALSE(usb.Connected());
  ASSERT_TRUE(usb.LastOpenFailure().has_value());
  // The node is the interface path up to '#': "/virtual/hid99#vid_16d0" would give
  // "/virtual/hid99".
  EXPECT_EQ(usb.LastOpenFailure()->Node, path.substr(0, path.find('#')));
  EXPECT_EQ(usb.LastOpenFailure()->Node.rfind("/virtual/hid", 0), 0u);
  EXPECT_EQ(usb.LastOpenFailure()->Error, GetParam().error);
  usb.Close();
  EXPECT_TRUE(usb.LastOpenFailure().has_value()); // a Close does not forget it
  device->SetOpenFail(0);
  ASSERT_TRUE(usb.Open(path));
  EXPECT_FALSE(usb.LastOpenFailure().has_value());
}

// The case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Causes, OpenFailureTest,
                         ::testing::Values(RefusalCase{"NoPermission", EACCES}, RefusalCase{"Busy", EBUSY},
                                           RefusalCase{"Gone", ENODEV}),
                         [](const auto& info) { return std::string(info.param.name); });

// GoogleTest does not let TEST_F and TEST_P share a fixture class, hence this one. GetParam must
// not be called in its tests, as they have no parameter.
class OpenCauseTest : public OpenFailureTest {};

TEST_F(OpenCauseTest, TrueStandsForADeviceHeldByAnotherProgram) {
  // True must arrive as EBUSY, not as the number 1, which is EPERM on Linux.
  device->SetOpenFail(true);
  EXPECT_FALSE(usb.Open(path));
  ASSERT_TRUE(usb.LastOpenFailure().has_value());
  EXPECT_EQ(usb.LastOpenFailure()->Error, EBUSY);
  device->SetOpenFail(false);
  EXPECT_TRUE(usb.Open(path));
}

TEST_F(OpenCauseTest, AnOpenThatFailsForAnotherReasonForgetsAnEarlierCause) {
  device->SetOpenFail(EACCES);
  EXPECT_FALSE(usb.Open(path));
  ASSERT_TRUE(usb.LastOpenFailure().has_value());
  // A device that is gone has no node to refuse.
  EXPECT_FALSE(usb.Open("/virtual/hid99#vid_16d0&pid_04d3#99"));
  // The station is still set to refuse with EACCES, but neither path here leads to it, so the old
  // cause must not linger.
  EXPECT_FALSE(usb.LastOpenFailure().has_value());
  EXPECT_FALSE(usb.Open(""));
  EXPECT_FALSE(usb.LastOpenFailure().has_value());
}

TEST_F(OpenCauseTest, OnlyTheSystemsLayerIsRealHardware) {
  EXPECT_FALSE(usb.RealHardware());
  auto hidraw = MakeSystemHidPlatform();
  EXPECT_TRUE(hidraw->RealHardware());
  // Declared after the platform it refers to, so it is destroyed first.
  THidUsb real(*hidraw, ui);
  EXPECT_TRUE(real.RealHardware());
}

} // namespace
} // namespace plu::test
