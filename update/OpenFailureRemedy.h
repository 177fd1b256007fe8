#pragma once
// What gives a user access to a station on this system, as the start of the advice after
// "kein Zugriff (...). Abhilfe: "; the advice goes on with unplugging and replugging the
// station. Each system supplies its own (OpenFailureRemedyLinux.cpp, OpenFailureRemedyWin.cpp).
#include <string>

namespace plu {

std::string PermissionRemedy();

} // namespace plu
