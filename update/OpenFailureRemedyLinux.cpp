#include "update/OpenFailureRemedy.h"

namespace plu {
namespace {
// Where this build installs the udev rule that gives users access to the stations (the
// package's is below /usr).
constexpr const char* kUdevRulePath = PLU_UDEV_RULE_PATH;
} // namespace

std::string PermissionRemedy() {
  return std::string("die udev-Regel ") + kUdevRulePath +
         " mit \"udevadm control --reload-rules\" und \"udevadm trigger\" laden oder ";
}

} // namespace plu
