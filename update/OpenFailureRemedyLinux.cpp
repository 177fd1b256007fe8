#include "update/OpenFailureRemedy.h"

namespace plu {
namespace {
// Where the package installs the udev rule that gives users access to the stations.
constexpr const char* kUdevRulePath = "/usr/lib/udev/rules.d/70-pl-update.rules";
} // namespace

std::string PermissionRemedy() {
  return std::string("die udev-Regel ") + kUdevRulePath +
         " mit \"udevadm control --reload-rules\" und \"udevadm trigger\" laden oder ";
}

} // namespace plu
