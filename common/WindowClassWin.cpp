#include "common/WindowClassWin.h"

namespace plu {

std::wstring ProcessWindowClassName(std::wstring_view prefix) {
  return std::wstring(prefix) + std::to_wstring(::GetCurrentProcessId());
}

ProcessWindowClass::ProcessWindowClass(std::wstring_view prefix, WNDPROC windowProc)
    : fName(ProcessWindowClassName(prefix)), fInstance(::GetModuleHandleW(nullptr)) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = fInstance;
  windowClass.lpszClassName = fName.c_str();
  fRegistered = ::RegisterClassExW(&windowClass) != 0;
  fUsable = fRegistered || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

ProcessWindowClass::~ProcessWindowClass() {
  // Fails while another window of the class lives; the class then stays with the process.
  if (fRegistered) ::UnregisterClassW(fName.c_str(), fInstance);
}

} // namespace plu
