/*
 * Reads the calling thread's description and turns it into plain ASCII; a missing function, a
 * failed call or no text gives "?".
 */
#include <windows.h>

#include "tests/support/ThreadNames.h"

namespace plu::test {

// GetThreadDescription is looked up as the program looks up SetThreadDescription.
std::string ThisThreadName() {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto get = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void (*)()>(kernel ? ::GetProcAddress(kernel, "GetThreadDescription") : nullptr));
  PWSTR text = nullptr;
  if (!get || FAILED(get(::GetCurrentThread(), &text)) || !text) return "?";
  std::string name;
  // Each UTF-16 unit from 0x80 up becomes '?', so "Lä" reads "L?".
  for (const wchar_t* p = text; *p; ++p) name += static_cast<char>(*p < 0x80 ? *p : '?');
  ::LocalFree(text);
  return name;
}

} // namespace plu::test
