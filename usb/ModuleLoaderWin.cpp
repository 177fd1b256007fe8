// Loading a DLL at run time: LoadLibraryW, GetProcAddress, FreeLibrary.
#include <windows.h>

#include "usb/ModuleLoader.h"
#include "usb/WinText.h"

namespace plu {

bool LoadLibraryModule(ModuleHandle& Module, const std::string& LibraryName) {
  if (!Module) Module = reinterpret_cast<ModuleHandle>(::LoadLibraryW(Utf8ToWide(LibraryName).c_str()));
  return Module != nullptr;
}

void FreeLibraryModule(ModuleHandle& Module) {
  if (Module) ::FreeLibrary(static_cast<HMODULE>(Module));
  Module = nullptr;
}

void* ResolveEntryPoint(ModuleHandle Module, const std::string& EntryName, bool& AllFound) {
  // Entry-point names are plain ASCII, the same in every code page.
  void* address = Module ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Module), EntryName.c_str()))
                         : nullptr;
  AllFound = AllFound && address != nullptr;
  return address;
}

} // namespace plu
