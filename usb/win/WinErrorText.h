#pragma once
// The system's own words for a Windows error code.
#include <string>

namespace plu {

// The system's words for an error code (GetLastError()), in English where the system has
// them, without the line break at the end; "unknown error" when it has none.
std::string SystemErrorText(unsigned long error);

} // namespace plu
