/*
 * Binds libudev at run time from one list of entry points, expanded first into null function
 * pointers, then into a table that stores and tests them. Binding loads the module, fills the
 * pointers through the table and records the library's name; a name that does not resolve undoes
 * it all. The pointers may be called only while the binding stands.
 */
#include "usb/linux/Hid.h"

namespace plu::udevapi {
#define PLU_DEFINE_ENTRY(ret, name, args) ret(*name) args = nullptr;
PLU_UDEV_ENTRY_POINTS(PLU_DEFINE_ENTRY)
#undef PLU_DEFINE_ENTRY
} // namespace plu::udevapi

namespace plu {

ModuleHandle HidModule = nullptr;
const char* const DeviceLibraryName = "libudev.so.1";

namespace {
using namespace plu::udevapi;
std::string gBoundName;
#define PLU_TABLE_ENTRY(ret, name, args)                                                  \
  HidEntryPoint{#name, [](void* a) { udevapi::name = reinterpret_cast<ret(*) args>(a); }, \
                [] { return udevapi::name != nullptr; }},
const HidEntryPoint kEntryPoints[] = {PLU_UDEV_ENTRY_POINTS(PLU_TABLE_ENTRY)};
#undef PLU_TABLE_ENTRY

// Releases the binding when the program ends.
struct ReleaseAtExit {
  // Runs before gBoundName is destroyed, since that string is defined earlier, so the release can
  // still clear it.
  ~ReleaseAtExit() {
    if (HidLibraryBound()) ReleaseHidLibrary();
  }
} gReleaseAtExit;
} // namespace

std::span<const HidEntryPoint> HidEntryPoints() { return kEntryPoints; }

bool HidLibraryBound() { return HidModule != nullptr; }

bool BindDeviceLibraryFrom(const char* libraryName) {
  bool allFound = LoadLibraryModule(HidModule, libraryName);
  if (!allFound) return false;
  // Every variable is assigned, even after a name was not found.
  for (const auto& e : kEntryPoints) e.store(ResolveEntryPoint(HidModule, e.name, allFound));
  if (!allFound) {
    ReleaseHidLibrary();
    return false;
  }
  gBoundName = libraryName;
  return true;
}

const std::string& BoundDeviceLibraryName() { return gBoundName; }

bool BindHidLibrary() { return BindDeviceLibraryFrom(DeviceLibraryName); }

void ReleaseHidLibrary() {
  FreeLibraryModule(HidModule);
  // Otherwise the pointers would keep addresses inside the released library.
  for (const auto& e : kEntryPoints) e.store(nullptr);
  gBoundName.clear();
}

} // namespace plu
