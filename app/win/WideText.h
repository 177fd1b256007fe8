#pragma once
// UTF-8 <-> UTF-16 for the system's wide-character calls.
#include <string>

namespace plu::win {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

} // namespace plu::win
