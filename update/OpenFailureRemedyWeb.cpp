// The browser edition: the browser opens the station itself. On Linux it needs the same udev
// rule as the desktop program, which the user writes by hand (the page installs nothing), and
// a browser packaged as a snap cannot reach USB HID devices at all.
#include "update/OpenFailureRemedy.h"

namespace plu {
namespace {
// The line of resources/udev/70-pl-update.rules.
constexpr const char* kUdevRuleLine =
    "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"16d0\", ATTRS{idProduct}==\"04d3\", MODE=\"0660\", TAG+=\"uaccess\"";
} // namespace

std::string PermissionRemedy() {
  return std::string("die udev-Regel ") + PLU_UDEV_RULE_PATH + " (unter Linux, mit der Zeile " + kUdevRuleLine +
         "; ein Browser aus einem Snap-Paket erreicht keine USB-HID-Geräte) mit \"udevadm control --reload-rules\" "
         "und \"udevadm trigger\" laden oder ";
}

} // namespace plu
