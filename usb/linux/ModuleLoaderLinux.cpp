#include "usb/ModuleLoader.h"

#include <dlfcn.h>

namespace plu {

bool LoadLibraryModule(ModuleHandle& Module, const std::string& LibraryName) {
  if (!Module) Module = ::dlopen(LibraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
  return Module != nullptr;
}

void FreeLibraryModule(ModuleHandle& Module) {
  if (Module) ::dlclose(Module);
  Module = nullptr;
}

void* ResolveEntryPoint(ModuleHandle Module, const std::string& EntryName, bool& AllFound) {
  void* address = Module ? ::dlsym(Module, EntryName.c_str()) : nullptr;
  AllFound = AllFound && address != nullptr;
  return address;
}

// The dynamic loader's search path is the system's own affair on Linux.
void LoadLibrariesFromSystemFolderOnly() {}

} // namespace plu
