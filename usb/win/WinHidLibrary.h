#pragma once
// The run-time binding of the two system libraries of the Windows HID layer: hid.dll (every
// entry point of its table, called or not) and setupapi.dll (the four enumeration calls).
// Bound all or nothing by the first HID component, released at the end of the program. The
// typed entry points the layer calls are in WinHidEntryPoints.h.
#include <span>
#include <string>

#include "usb/ModuleLoader.h"

namespace plu::winhid {

// Every name of hid.dll that the binding requires, in the order they are looked up; a
// missing one fails the binding although the layer never calls it.
std::span<const char* const> HidEntryPointNames();
std::span<const char* const> SetupApiEntryPointNames();

bool LibrariesBound();
// Loads both libraries and looks up every entry point; when anything is missing, both are
// freed again and every entry point is null. A binding that is in place stays.
bool BindLibraries(const std::string& setupApiLibrary, const std::string& hidLibrary);
void ReleaseLibraries();
// The names the binding was made with; empty while nothing is bound.
const std::string& BoundSetupApiLibrary();
const std::string& BoundHidLibrary();
// The address bound for one name of either table; null when not bound.
void* BoundAddress(const std::string& name);

} // namespace plu::winhid
