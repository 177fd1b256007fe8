#pragma once
// The Windows side of HidEvent: its kernel event, for waits together with the completion
// events of overlapped transfers.
#include <windows.h>

#include "usb/HidEvent.h"

namespace plu {

struct HidEventNative {
  static HANDLE Handle(const HidEvent& event) { return reinterpret_cast<HANDLE>(event.native_); }
};

inline HANDLE EventHandle(const HidEvent& event) { return HidEventNative::Handle(event); }

} // namespace plu
