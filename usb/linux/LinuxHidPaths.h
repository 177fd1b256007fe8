#pragma once
// Interface paths of Linux hidraw nodes:
//   <device node>#vid_vvvv&pid_pppp#<hid device name>
//   /dev/hidraw3#vid_16d0&pid_04d3#0003:16D0:04D3.0007
// An interface of a composite USB device carries "&mi_NN" (hexadecimal interface number)
// after the product ID. The part before the first '#' is the node that is opened.
#include <cstdint>
#include <string>

namespace plu::linuxhid {

struct HidIdentity {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  int interfaceNumber = -1; // from the USB interface above the hid device, if any
  std::string instance;     // the hid device's name, "0003:16D0:04D3.0007"
};

// Reads the identity from the hidraw device's sysfs path alone (it still works for a
// device that is gone): .../1-1:1.0/0003:16D0:04D3.0007/hidraw/hidraw3
bool ParseHidrawSyspath(const std::string& syspath, HidIdentity& identity);

std::string BuildInterfacePath(const std::string& devnode, const HidIdentity& identity, bool composite);

// The device node of a path: the part before the first '#'; empty unless it is a
// hidraw node under /dev.
std::string NodeOfPath(const std::string& path);

} // namespace plu::linuxhid
