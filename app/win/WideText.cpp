/*
 * Converts text between UTF-8 and UTF-16 in two system calls each way: one measures the result,
 * the next fills a string of that size.
 */
#include "app/win/WideText.h"

#include <windows.h>

namespace plu::win {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  // The explicit length keeps a terminator out of the count: "ü", two bytes, gives n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return std::string();
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  // When measuring fails, n is 0 and the caller gets an empty string.
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

} // namespace plu::win
