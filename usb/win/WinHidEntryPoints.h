#pragma once
// The entry points of hid.dll and setupapi.dll that the Windows layer calls, typed as the
// system declares them; null while the libraries are not bound (WinHidLibrary.h).
#include <windows.h>
// After windows.h:
#include <hidsdi.h>
#include <setupapi.h>

#include "usb/win/WinHidLibrary.h"

namespace plu::winhid {

// The hid.dll entry points the layer calls, typed as the system declares them.
#define PLU_HID_CALLED_ENTRY_POINTS(X) \
  X(HidD_GetHidGuid)                   \
  X(HidD_GetPreparsedData)             \
  X(HidD_FreePreparsedData)            \
  X(HidD_SetNumInputBuffers)           \
  X(HidD_GetManufacturerString)        \
  X(HidD_GetProductString)             \
  X(HidD_GetSerialNumberString)        \
  X(HidP_GetCaps)

// The enumeration calls of setupapi.dll.
#define PLU_SETUPAPI_ENTRY_POINTS(X)  \
  X(SetupDiGetClassDevsW)             \
  X(SetupDiEnumDeviceInterfaces)      \
  X(SetupDiGetDeviceInterfaceDetailW) \
  X(SetupDiDestroyDeviceInfoList)

#define PLU_DECLARE_ENTRY(name) extern decltype(&::name) name;
PLU_HID_CALLED_ENTRY_POINTS(PLU_DECLARE_ENTRY)
PLU_SETUPAPI_ENTRY_POINTS(PLU_DECLARE_ENTRY)
#undef PLU_DECLARE_ENTRY

} // namespace plu::winhid
