#include <windows.h>

#include "common/ThreadName.h"
#include "common/Utf16.h"

namespace plu {

// SetThreadDescription came with Windows 10 1607 and is missing from older systems and
// some wine versions: looked up at run time, and naming is skipped without it.
void NameThisThread(const char* name) {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const SetThreadDescriptionFn setDescription = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  }();
  if (setDescription) setDescription(::GetCurrentThread(), Utf8ToWide(name).c_str());
}

// One step below time-critical.
void RaiseThisThreadPriority() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST); }

} // namespace plu
