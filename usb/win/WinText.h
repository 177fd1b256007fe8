#pragma once
// Text between the program's UTF-8 and the UTF-16 of the Windows wide-character calls.
#include <string>

namespace plu {

// Invalid sequences become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// The system's words for an error code (GetLastError()), in English where the system has
// them, without the line break at the end; "unknown error" when it has none.
std::string SystemErrorText(unsigned long error);

} // namespace plu
