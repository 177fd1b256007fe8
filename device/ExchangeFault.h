#pragma once
#include <cstdint>

namespace plu {
// Why the last station exchange failed; the operations themselves only answer False or -1.
enum class ExchangeFault : uint8_t {
  None,            // it went through
  NotSent,         // the request could not be handed to the station
  NoAnswer,        // nothing came within the time-out
  StationRefused,  // the station's acknowledgement was not a yes
  HandheldRefused, // the handheld answered, but not with a yes
  Gone,            // the station went away (unplugged or restarted)
};
} // namespace plu
