#pragma once
// Loading a shared library at run time, looking up entry points and freeing it again.
#include <string>

namespace plu {

using ModuleHandle = void*; // null when no library is loaded

// Loads the library unless Module already holds one; True when Module is set afterwards.
bool LoadLibraryModule(ModuleHandle& Module, const std::string& LibraryName);
// Frees the library if one is loaded, and sets Module to null.
void FreeLibraryModule(ModuleHandle& Module);
// The entry point's address, or null; a missing entry point clears AllFound for good.
void* ResolveEntryPoint(ModuleHandle Module, const std::string& EntryName, bool& AllFound);

} // namespace plu
