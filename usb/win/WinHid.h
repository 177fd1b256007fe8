#pragma once
// The Windows platform layer: HID interfaces enumerated through SetupAPI, opened with
// CreateFileW and served by hid.dll, both libraries bound at run time (WinHidLibrary.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "usb/HidPlatform.h"

namespace plu {

// What the Windows platform takes from the system, replaceable by tests: empty names mean
// the system's "setupapi.dll" and "HID.dll" from the system folder (a stand-in is given by its
// full path), an empty function the real call.
struct WinHidSystem {
  std::string SetupApiLibrary;
  std::string HidLibrary;
  // Opens a device path with these access rights and flags (sharing for reading and
  // writing, OPEN_EXISTING): a handle, or INVALID_HANDLE_VALUE with the last error set.
  std::function<void*(const std::wstring& path, uint32_t access, uint32_t flags)> OpenFile;
  // The overlapped transfers' CancelIoEx(file, record), GetOverlappedResult(file, record,
  // transferred, wait) and WaitForMultipleObjects(count, handles, any, milliseconds), each
  // with the system's result and last error.
  std::function<int(void* file, void* record)> CancelTransfer;
  std::function<int(void* file, void* record, unsigned long* transferred, int wait)> OverlappedResult;
  std::function<unsigned long(unsigned long count, void* const* handles, unsigned long milliseconds)> WaitTransfer;
};

std::unique_ptr<HidPlatform> MakeWinHidPlatform(WinHidSystem system = {});

// The cause of a failed CreateFileW from its error code (GetLastError()).
HidOpenFailure WinOpenFailure(const std::string& path, unsigned long error);

// How long a cancelled transfer is waited for. One the system has not ended by then is
// abandoned: its bytes, completion record and event stay allocated for good, since the system
// may still write them, and the handle's next transfer gets new ones.
inline constexpr std::chrono::milliseconds kWinCancelWait{2000};
// Transfers abandoned so in this process.
uint32_t WinAbandonedTransfers();

// The class of the notice windows: private to this process (its id in the name).
std::wstring WinNoticeWindowClass();

} // namespace plu
