// The Linux platform binds the device library it was made with (LinuxHidSystem::LibraryName).
// In its own program: the binding is process-wide.
#include <gtest/gtest.h>

#include "tests/support/TestUiLoop.h"
#include "usb/linux/Hid.h"
#include "usb/USB.h"
#include "usb/linux/LinuxHid.h"

namespace plu {
namespace {

std::unique_ptr<HidPlatform> PlatformWith(const char* library) {
  LinuxHidSystem system;
  system.LibraryName = library;
  return MakeLinuxHidPlatform(std::move(system));
}

TEST(LibraryName, AnIncompleteLibraryBindsNothingAndTheComponentFindsAndOpensNothing) {
  auto platform = PlatformWith(PLU_PARTIAL_LIBRARY);
  EXPECT_FALSE(platform->BindLibrary());
  EXPECT_FALSE(platform->LibraryBound());
  EXPECT_FALSE(HidLibraryBound()); // all or nothing
  std::string path;
  EXPECT_FALSE(platform->GetInterfacePath(0, true, path));

  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  EXPECT_FALSE(platform->LibraryBound());
  EXPECT_FALSE(usb.NoticesRegistered());
  usb.SetVendorID(0x16D0);
  usb.SetProductID(0x04D3);
  int32_t index = 0;
  std::string name;
  EXPECT_FALSE(usb.GetDeviceList(index, name));
  EXPECT_FALSE(usb.Open("/dev/hidraw0#vid_16d0&pid_04d3#0003:16D0:04D3.0001"));
  EXPECT_FALSE(usb.Connected());
}

TEST(LibraryName, ABindingCountsOnlyForPlatformsOfThatLibraryAndIsNotReplaced) {
  auto standard = MakeLinuxHidPlatform(); // empty name: the system's libudev
  ASSERT_TRUE(standard->BindLibrary());
  ASSERT_TRUE(standard->LibraryBound());
  ModuleHandle module = HidModule;

  auto partial = PlatformWith(PLU_PARTIAL_LIBRARY);
  EXPECT_FALSE(partial->LibraryBound());
  EXPECT_FALSE(partial->BindLibrary()); // the other binding stays in place
  EXPECT_FALSE(partial->LibraryBound());
  std::string path;
  EXPECT_FALSE(partial->GetInterfacePath(0, true, path));
  EXPECT_TRUE(standard->LibraryBound());
  EXPECT_EQ(HidModule, module);

  // The system's library under its own name is the same binding.
  EXPECT_TRUE(PlatformWith(DeviceLibraryName)->LibraryBound());
  ReleaseHidLibrary();
}

} // namespace
} // namespace plu
