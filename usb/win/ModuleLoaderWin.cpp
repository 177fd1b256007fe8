// Loading a DLL at run time from the system folder: LoadLibraryExW, GetProcAddress, FreeLibrary.
#include <windows.h>

#include "usb/ModuleLoader.h"
#include "common/Utf16.h"

namespace plu {

bool LoadLibraryModule(ModuleHandle& Module, const std::string& LibraryName) {
  // A bare name is searched for in System32 alone; a full path names the file itself, whose
  // own imports again come from System32 only.
  if (!Module)
    Module = reinterpret_cast<ModuleHandle>(
        ::LoadLibraryExW(Utf8ToWide(LibraryName).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  return Module != nullptr;
}

void FreeLibraryModule(ModuleHandle& Module) {
  if (Module) ::FreeLibrary(static_cast<HMODULE>(Module));
  Module = nullptr;
}

void* ResolveEntryPoint(ModuleHandle Module, const std::string& EntryName, bool& AllFound) {
  // Entry-point names are plain ASCII, the same in every code page.
  void* address =
      Module ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Module), EntryName.c_str())) : nullptr;
  AllFound = AllFound && address != nullptr;
  return address;
}

void LoadLibrariesFromSystemFolderOnly() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

} // namespace plu
