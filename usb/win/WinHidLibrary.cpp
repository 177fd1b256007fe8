/*
 * Keeps one process-wide binding of the two libraries: a module handle and an address table for
 * each, and typed function pointers copied from those tables. BindLibraries fills handles and
 * tables first and the typed pointers last, so they are set only once every name was found.
 * ReleaseLibraries empties all of it again, after a failed binding as well as at the end of the
 * program. No lock guards this state, so binding, releasing and calls through the pointers must
 * not overlap.
 */
#include "usb/win/WinHidEntryPoints.h"

#include <algorithm>
#include <array>

namespace plu::winhid {

// Each pointer bears the name of the system's function, so an unqualified call inside this
// namespace goes through the pointer. `&::name` stands only inside decltype and is not evaluated,
// so it needs no link to the library.
#define PLU_DEFINE_ENTRY(name) decltype(&::name) name = nullptr;
PLU_HID_CALLED_ENTRY_POINTS(PLU_DEFINE_ENTRY)
PLU_SETUPAPI_ENTRY_POINTS(PLU_DEFINE_ENTRY)
#undef PLU_DEFINE_ENTRY

namespace {

// A name's position here is also its index in gHidAddresses. A function of
// PLU_HID_CALLED_ENTRY_POINTS that is absent from this table would keep a null pointer without
// failing the binding.
constexpr const char* kHidNames[] = {
    "HidD_Hello",
    "HidD_GetHidGuid",
    "HidD_GetPreparsedData",
    "HidD_FreePreparsedData",
    "HidD_GetConfiguration",
    "HidD_SetConfiguration",
    "HidD_FlushQueue",
    "HidD_GetFeature",
    "HidD_SetFeature",
    "HidD_GetNumInputBuffers",
    "HidD_SetNumInputBuffers",
    "HidD_GetAttributes",
    "HidD_GetManufacturerString",
    "HidD_GetProductString",
    "HidD_GetSerialNumberString",
    "HidD_GetPhysicalDescriptor",
    "HidD_GetIndexedString",
    "HidD_GetInputReport",
    "HidD_SetOutputReport",
    "HidP_GetCaps",
    "HidP_GetLinkCollectionNodes",
    "HidP_GetSpecificButtonCaps",
    "HidP_GetSpecificValueCaps",
    "HidP_GetData",
    "HidP_SetData",
    "HidP_MaxDataListLength",
    "HidP_GetUsages",
    "HidP_GetUsagesEx",
    "HidP_SetUsages",
    "HidP_UnsetUsages",
    "HidP_MaxUsageListLength",
    "HidP_GetUsageValue",
    "HidP_GetScaledUsageValue",
    "HidP_GetUsageValueArray",
    "HidP_SetUsageValue",
    "HidP_SetScaledUsageValue",
    "HidP_SetUsageValueArray",
    "HidP_UsageListDifference",
    "HidP_TranslateUsagesToI8042ScanCodes",
    "HidP_GetExtendedAttributes",
    "HidP_InitializeReportForID",
};

// Made from the same list as the typed pointers, so the two cannot drift apart.
constexpr const char* kSetupApiNames[] = {
#define PLU_NAME(name) #name,
    PLU_SETUPAPI_ENTRY_POINTS(PLU_NAME)
#undef PLU_NAME
};

constexpr size_t kHidCount = std::size(kHidNames);
constexpr size_t kSetupApiCount = std::size(kSetupApiNames);

ModuleHandle gHidModule = nullptr;
ModuleHandle gSetupApiModule = nullptr;
std::array<void*, kHidCount> gHidAddresses{};
std::array<void*, kSetupApiCount> gSetupApiAddresses{};
std::string gSetupApiName, gHidName;

template <typename Fn> Fn As(void* address) {
  // Through the one function type that converts to any other without a warning.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address));
}

// Compares the characters, not the pointers, and uses the position found as the index:
// "HidD_GetHidGuid" stands at 1 and gives addresses[1]. An unknown name gives null.
void* AddressOf(std::span<const char* const> names, std::span<void* const> addresses, const char* name) {
  const auto it = std::find_if(names.begin(), names.end(), [&](const char* n) { return std::string(n) == name; });
  return it == names.end() ? nullptr : addresses[static_cast<size_t>(it - names.begin())];
}

// The typed variables follow the tables.
void StoreTypedEntries() {
#define PLU_STORE_HID(name) name = As<decltype(name)>(AddressOf(kHidNames, gHidAddresses, #name));
  PLU_HID_CALLED_ENTRY_POINTS(PLU_STORE_HID)
#undef PLU_STORE_HID
#define PLU_STORE_SETUP(name) name = As<decltype(name)>(AddressOf(kSetupApiNames, gSetupApiAddresses, #name));
  PLU_SETUPAPI_ENTRY_POINTS(PLU_STORE_SETUP)
#undef PLU_STORE_SETUP
}

// Releases the binding when the program ends.
struct ReleaseAtExit {
  // Defined after the tables and name strings, this object is destroyed before them, so
  // ReleaseLibraries can still clear them.
  ~ReleaseAtExit() {
    if (LibrariesBound()) ReleaseLibraries();
  }
} gReleaseAtExit;

} // namespace

std::span<const char* const> HidEntryPointNames() { return kHidNames; }
std::span<const char* const> SetupApiEntryPointNames() { return kSetupApiNames; }

bool LibrariesBound() { return gHidModule != nullptr && gSetupApiModule != nullptr; }

bool BindLibraries(const std::string& setupApiLibrary, const std::string& hidLibrary) {
  if (LibrariesBound()) return true;
  // When the first library does not load, the second is not tried and gHidModule stays as it was;
  // the lookups below run all the same.
  bool allFound = LoadLibraryModule(gSetupApiModule, setupApiLibrary) && LoadLibraryModule(gHidModule, hidLibrary);
  // Every entry is looked up, also after a name was not found.
  for (size_t i = 0; i < kSetupApiCount; ++i)
    gSetupApiAddresses[i] = ResolveEntryPoint(gSetupApiModule, kSetupApiNames[i], allFound);
  for (size_t i = 0; i < kHidCount; ++i) gHidAddresses[i] = ResolveEntryPoint(gHidModule, kHidNames[i], allFound);
  if (!allFound) {
    // One library may be loaded and the tables partly filled by now.
    ReleaseLibraries();
    return false;
  }
  StoreTypedEntries();
  gSetupApiName = setupApiLibrary;
  gHidName = hidLibrary;
  return true;
}

void ReleaseLibraries() {
  FreeLibraryModule(gHidModule);
  FreeLibraryModule(gSetupApiModule);
  // The tables must be emptied before StoreTypedEntries, which copies their nulls into the typed
  // pointers.
  gHidAddresses.fill(nullptr);
  gSetupApiAddresses.fill(nullptr);
  StoreTypedEntries();
  gSetupApiName.clear();
  gHidName.clear();
}

const std::string& BoundSetupApiLibrary() { return gSetupApiName; }
const std::string& BoundHidLibrary() { return gHidName; }

void* BoundAddress(const std::string& name) {
  if (void* a = AddressOf(kHidNames, gHidAddresses, name.c_str())) return a;
  return AddressOf(kSetupApiNames, gSetupApiAddresses, name.c_str());
}

} // namespace plu::winhid
