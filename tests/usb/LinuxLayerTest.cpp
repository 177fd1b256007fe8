/*
 * Checks the Linux layer from its pure parsing up to the whole component. Report descriptors are
 * turned into report lengths, and sysfs paths into ids that are then built into interface paths.
 * The node is cut back out of such a path before anything is opened. These steps work on literals
 * and need no device; only the last test goes through a platform and a component, and it skips
 * itself where a HID device is present.
 */
#include <gtest/gtest.h>

#include "usb/linux/LinuxHidPaths.h"
#include "usb/ReportDescriptor.h"
#include "tests/support/TestUiLoop.h"
#include "usb/USB.h"
#include "usb/linux/LinuxHid.h"

namespace plu {
namespace {

// When ok is false the expected lengths are not looked at, so those rows leave them empty.
struct DescriptorCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool ok;
  ReportLengths expected;
};

// A length is the bits of one report in whole bytes plus one byte for the report ID, counted even
// when the descriptor uses no IDs: 64 fields of 8 bits give 65. A kind without any report stays 0,
// not 1. The boot keyboard adds up 8 + 8 + 48 input bits, 8 bytes, so 9. After a pop the count is
// 4 again, so 2 + 4 bytes give 7.
TEST(ReportDescriptor, LengthsOfRealWorldDescriptors) {
  const DescriptorCase cases[] = {
      {"vendor-defined 64 bytes in and out",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,
        0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x09, 0x03, 0x95, 0x40, 0x91, 0x02, 0xC0},
       true,
       {65, 65, 0, false}},
      {"report IDs: the longest report of each kind counts",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x20, 0x09, 0x01, 0x81,
        0x02, 0x85, 0x02, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x85, 0x03, 0x75, 0x08, 0x95,
        0x10, 0x09, 0x01, 0x91, 0x02, 0x85, 0x04, 0x75, 0x08, 0x95, 0x07, 0x09, 0x01, 0xB1, 0x02, 0xC0},
       true,
       {64, 17, 8, true}},
      {"boot keyboard",
       {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
        0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
        0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
        0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0},
       true,
       {9, 2, 0, false}},
      {"push and pop restore size and count",
       {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x02, 0x81, 0x02, 0xB4, 0x81, 0x02},
       true,
       {7, 0, 0, false}},
      {"long item is skipped",
       {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02},
       true,
       {2, 0, 0, false}},
      {"item cut short", {0x75, 0x08, 0x26, 0xFF}, false, {}},
      {"pop without push", {0xB4}, false, {}},
      {"report ID 0", {0x85, 0x00}, false, {}},
      {"empty", {}, true, {0, 0, 0, false}},
  };
  for (const auto& c : cases) {
    ReportLengths got;
    // An ASSERT ends the test at the first wrong verdict, so later rows do not run; the name tells
    // which row it was.
    ASSERT_EQ(ParseReportDescriptor(c.bytes, got), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(got.input, c.expected.input) << c.name;
    EXPECT_EQ(got.output, c.expected.output) << c.name;
    EXPECT_EQ(got.feature, c.expected.feature) << c.name;
    EXPECT_EQ(got.usesReportIds, c.expected.usesReportIds) << c.name;
  }
}

// The interface number is what follows the dot in "1-4:1.2", here 2, and is written as two digits
// in "mi_02". The ids are lower case in the built part, while the instance keeps its upper case.
TEST(LinuxHidPaths, PathsCarryTheIdsTheWayMatchingExpects) {
  using linuxhid::HidIdentity;
  HidIdentity id;
  ASSERT_TRUE(linuxhid::ParseHidrawSyspath(
      "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.2/0003:16D0:04D3.0007/hidraw/hidraw3", id));
  EXPECT_EQ(id.vendorId, 0x16D0);
  EXPECT_EQ(id.productId, 0x04D3);
  EXPECT_EQ(id.interfaceNumber, 2);
  EXPECT_EQ(id.instance, "0003:16D0:04D3.0007");
  EXPECT_EQ(linuxhid::BuildInterfacePath("/dev/hidraw3", id, false),
            "/dev/hidraw3#vid_16d0&pid_04d3#0003:16D0:04D3.0007");
  EXPECT_EQ(linuxhid::BuildInterfacePath("/dev/hidraw3", id, true),
            "/dev/hidraw3#vid_16d0&pid_04d3&mi_02#0003:16D0:04D3.0007");
  // A device behind no USB interface (uhid, Bluetooth) has no interface number.
  ASSERT_TRUE(linuxhid::ParseHidrawSyspath("/sys/devices/virtual/misc/uhid/0005:046D:B33C.0002/hidraw/hidraw1", id));
  // The same id object is parsed into again, so -1 must replace the 2 left from the first path.
  // Without a number the built path has no "mi_" part, even when it is asked for.
  EXPECT_EQ(id.interfaceNumber, -1);
  EXPECT_EQ(linuxhid::BuildInterfacePath("/dev/hidraw1", id, true),
            "/dev/hidraw1#vid_046d&pid_b33c#0005:046D:B33C.0002");
  EXPECT_FALSE(linuxhid::ParseHidrawSyspath("/sys/devices/virtual/misc/hidraw/hidraw9", id));
  EXPECT_FALSE(linuxhid::ParseHidrawSyspath("", id));
}

// The node is the text before '#', and it counts only as "/dev/hidraw" followed by digits to its
// end. Anything else gives an empty string, so a path cannot lead to another file.
TEST(LinuxHidPaths, OnlyHidrawNodesAreOpened) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/hidraw3#vid_16d0&pid_04d3#0003:16D0:04D3.0007", "/dev/hidraw3"},
      {"/dev/hidraw12", "/dev/hidraw12"},
      {"/etc/passwd#vid_16d0&pid_04d3#x", ""},
      {"/dev/hidraw#vid_16d0&pid_04d3#x", ""},
      {"/dev/hidraw1/../sda#vid_16d0&pid_04d3#x", ""},
      {"", ""},
  };
  for (auto [path, node] : cases) EXPECT_EQ(linuxhid::NodeOfPath(path), node) << path;
}

// This machine has no HID devices: the Linux layer finds nothing and fails cleanly.
TEST(LinuxPlatform, WithoutDevicesEnumerationFindsNothingAndOpenFails) {
  auto platform = MakeLinuxHidPlatform();
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  usb.SetVendorID(0x16D0);
  usb.SetProductID(0x04D3);
  // The test never calls BindLibrary itself: the library has to be bound once the component
  // exists.
  ASSERT_TRUE(platform->LibraryBound());
  std::string path;
  if (platform->GetInterfacePath(0, true, path)) GTEST_SKIP() << "this machine has HID devices: " << path;
  int32_t index = 0;
  std::string name;
  EXPECT_FALSE(usb.GetDeviceList(index, name));
  EXPECT_FALSE(usb.Open("/dev/hidraw0#vid_16d0&pid_04d3#0003:16D0:04D3.0001"));
  // The ids in this path match the ones set above, so only the node can tell it from a HID device.
  EXPECT_FALSE(usb.Open("/etc/passwd#vid_16d0&pid_04d3#x"));
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(usb.EndPointList().Count(), 0);
}

} // namespace
} // namespace plu
