#pragma once
// Loading a shared library at run time, looking up entry points and freeing it again.
#include <string>

namespace plu {

using ModuleHandle = void*; // null when no library is loaded

// Loads the library unless Module already holds one; True when Module is set afterwards.
// On Windows a bare name is looked for in the system folder (System32) only, never beside
// the program or in the working folder; a full path loads that very file.
bool LoadLibraryModule(ModuleHandle& Module, const std::string& LibraryName);
// Frees the library if one is loaded, and sets Module to null.
void FreeLibraryModule(ModuleHandle& Module);
// The entry point's address, or null; a missing entry point clears AllFound for good.
void* ResolveEntryPoint(ModuleHandle Module, const std::string& EntryName, bool& AllFound);

// Every library the process loads from now on by bare name, its own or one a system library
// pulls in, comes from the system folder only: a DLL planted beside the program (a zip
// unpacked into the downloads folder) is never loaded. Called first thing in every Windows
// program; does nothing elsewhere.
void LoadLibrariesFromSystemFolderOnly();

} // namespace plu
