/*
 * Formats the ID section of a HID path; a negative interface number leaves out the mi_ part.
 */
#include "usb/HidPath.h"

#include <cstdio>

namespace plu {

std::string HidIdSection(uint16_t vendorId, uint16_t productId, int interfaceNumber) {
  // The longest form takes 25 characters plus the terminator.
  char text[32];
  if (interfaceNumber >= 0)
    std::snprintf(text, sizeof text, "#vid_%04x&pid_%04x&mi_%02x#", vendorId, productId, interfaceNumber & 0xFF);
  else
    std::snprintf(text, sizeof text, "#vid_%04x&pid_%04x#", vendorId, productId);
  return text;
}

} // namespace plu
