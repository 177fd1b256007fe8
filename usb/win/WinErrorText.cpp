/*
 * Turns a Windows error code into UTF-8 text through FormatMessageW, trimming the trailing line
 * break and spaces.
 */
#include <windows.h>

#include "common/Utf16.h"
#include "usb/win/WinErrorText.h"

namespace plu {

std::string SystemErrorText(unsigned long error) {
  wchar_t text[512] = {};
  // Without IGNORE_INSERTS, messages holding placeholders such as %1 would need arguments, and
  // none are passed.
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = ::FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 512, nullptr);
  // Language 0 lets the system choose a language when the US English lookup gives nothing.
  if (n == 0) n = ::FormatMessageW(flags, nullptr, error, 0, text, 512, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
  if (n == 0) return "unknown error";
  return WideToUtf8(std::wstring_view(text, n));
}

} // namespace plu
