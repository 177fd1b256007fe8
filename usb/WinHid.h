#pragma once
// The Windows platform layer: HID interfaces enumerated through SetupAPI, opened with
// CreateFileW and served by hid.dll, both libraries bound at run time (WinHidLibrary.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "usb/HidPlatform.h"

namespace plu {

// What the Windows platform takes from the system, replaceable by tests: empty names mean
// the system's "setupapi.dll" and "HID.dll", an empty function the real CreateFileW.
struct WinHidSystem {
  std::string SetupApiLibrary;
  std::string HidLibrary;
  // Opens a device path with these access rights and flags (sharing for reading and
  // writing, OPEN_EXISTING): a handle, or INVALID_HANDLE_VALUE with the last error set.
  std::function<void*(const std::wstring& path, uint32_t access, uint32_t flags)> OpenFile;
};

std::unique_ptr<HidPlatform> MakeWinHidPlatform(WinHidSystem system = {});

// The cause of a failed CreateFileW from its error code (GetLastError()).
HidOpenFailure WinOpenFailure(const std::string& path, unsigned long error);

} // namespace plu
