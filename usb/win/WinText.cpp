/*
 * Both conversions call the system twice, once to measure and once to fill a string of exactly
 * that length. The length is passed explicitly, so zero characters inside the text survive and no
 * terminator is counted.
 */
#include <windows.h>

#include "usb/win/WinText.h"

namespace plu {

std::wstring Utf8ToWide(const std::string& text) {
  // The system call rejects a length of 0, so empty text is answered here.
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string SystemErrorText(unsigned long error) {
  wchar_t text[512] = {};
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = ::FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 512, nullptr);
  // Without an English text, language 0 lets the system search its own order of languages.
  if (n == 0) n = ::FormatMessageW(flags, nullptr, error, 0, text, 512, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
  // Also reached when trimming left nothing.
  if (n == 0) return "unknown error";
  return WideToUtf8(std::wstring(text, n));
}

} // namespace plu
