#pragma once
// A window class of this process alone, for the hidden windows through which the system tells
// a program things (device changes, the end of the session). Its name carries the process id,
// so that another program cannot find such a window by a fixed name and close or fool it.
#include <windows.h>

#include <string>
#include <string_view>

namespace plu {

// `prefix` followed by the process id.
std::wstring ProcessWindowClassName(std::wstring_view prefix);

// The class registered for as long as the object lives, on the thread that makes the windows.
// A class of that name that the process registered before serves as well; only a class this
// object registered is unregistered at its end.
class ProcessWindowClass {
public:
  ProcessWindowClass(std::wstring_view prefix, WNDPROC windowProc);
  ~ProcessWindowClass();
  ProcessWindowClass(const ProcessWindowClass&) = delete;
  ProcessWindowClass& operator=(const ProcessWindowClass&) = delete;

  // False when the system refused the class: no window of it can be made.
  bool Usable() const { return fUsable; }
  const wchar_t* Name() const { return fName.c_str(); }
  HINSTANCE Instance() const { return fInstance; }

private:
  const std::wstring fName;
  const HINSTANCE fInstance;
  bool fRegistered = false;
  bool fUsable = false;
};

} // namespace plu
