#pragma once
// The identification section of HID interface paths, the same on every platform layer.
#include <cstdint>
#include <string>

namespace plu {

// "#vid_16d0&pid_04d3#", in lower case; with interfaceNumber >= 0 (an interface of a
// composite device) "#vid_16d0&pid_04d3&mi_01#".
std::string HidIdSection(uint16_t vendorId, uint16_t productId, int interfaceNumber = -1);

} // namespace plu
