#pragma once
// The Linux side of HidEvent: its eventfd, for a poll(2) together with device nodes.
#include "usb/HidEvent.h"

namespace plu {

struct HidEventNative {
  // Readable while the event is set; TryConsume after the poll reports it takes the signal.
  static int Fd(const HidEvent& event) { return static_cast<int>(event.native_); }
};

inline int EventFd(const HidEvent& event) { return HidEventNative::Fd(event); }

} // namespace plu
