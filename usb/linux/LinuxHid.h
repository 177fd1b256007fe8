#pragma once
// The Linux platform layer: hidraw nodes, found and watched through libudev bound at run time.
#include <functional>
#include <memory>
#include <string>

#include "usb/HidPlatform.h"

struct pollfd;

namespace plu {

// What the Linux platform takes from the system, replaceable by tests: an empty function
// means the real call, an empty library name the system's libudev.
struct LinuxHidSystem {
  // open(2): a descriptor, or -1 with errno set.
  std::function<int(const char* path, int flags)> OpenNode;
  // read(2) of a read handle: the byte count, or -1 with errno set.
  std::function<long(int fd, void* buffer, unsigned long size)> ReadNode;
  // poll(2) of the device-notice watcher (its netlink socket and its stop event).
  std::function<int(pollfd* fds, unsigned long count, int timeout)> PollNotices;
  // The device library BindLibrary binds ("libudev.so.1" when empty). The binding is one
  // per process: a platform counts it as bound only when it is of this library, and never
  // replaces a binding of another.
  std::string LibraryName;
};

std::unique_ptr<HidPlatform> MakeLinuxHidPlatform(LinuxHidSystem system = {});

} // namespace plu
