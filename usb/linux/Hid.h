#pragma once
// The run-time binding of the system's device library (libudev on Linux): one variable
// per entry point, bound all or nothing by the first HID component, released at the end
// of the program.
#include <span>
#include <string>

#include "usb/ModuleLoader.h"

namespace plu::udevapi {

struct udev;
struct udev_device;
struct udev_enumerate;
struct udev_list_entry;
struct udev_monitor;

// The entry points the Linux layer uses, in the order they are looked up.
#define PLU_UDEV_ENTRY_POINTS(X)                                                                           \
  X(udev*, udev_new, (void))                                                                               \
  X(udev*, udev_unref, (udev*))                                                                            \
  X(udev_enumerate*, udev_enumerate_new, (udev*))                                                          \
  X(int, udev_enumerate_add_match_subsystem, (udev_enumerate*, const char*))                               \
  X(int, udev_enumerate_scan_devices, (udev_enumerate*))                                                   \
  X(udev_list_entry*, udev_enumerate_get_list_entry, (udev_enumerate*))                                    \
  X(udev_enumerate*, udev_enumerate_unref, (udev_enumerate*))                                              \
  X(udev_list_entry*, udev_list_entry_get_next, (udev_list_entry*))                                        \
  X(const char*, udev_list_entry_get_name, (udev_list_entry*))                                             \
  X(udev_device*, udev_device_new_from_syspath, (udev*, const char*))                                      \
  X(udev_device*, udev_device_new_from_subsystem_sysname, (udev*, const char*, const char*))               \
  X(const char*, udev_device_get_devnode, (udev_device*))                                                  \
  X(const char*, udev_device_get_syspath, (udev_device*))                                                  \
  X(const char*, udev_device_get_action, (udev_device*))                                                   \
  X(udev_device*, udev_device_get_parent_with_subsystem_devtype, (udev_device*, const char*, const char*)) \
  X(const char*, udev_device_get_sysattr_value, (udev_device*, const char*))                               \
  X(const char*, udev_device_get_property_value, (udev_device*, const char*))                              \
  X(udev_device*, udev_device_unref, (udev_device*))                                                       \
  X(udev_monitor*, udev_monitor_new_from_netlink, (udev*, const char*))                                    \
  X(int, udev_monitor_filter_add_match_subsystem_devtype, (udev_monitor*, const char*, const char*))       \
  X(int, udev_monitor_enable_receiving, (udev_monitor*))                                                   \
  X(int, udev_monitor_get_fd, (udev_monitor*))                                                             \
  X(udev_device*, udev_monitor_receive_device, (udev_monitor*))                                            \
  X(udev_monitor*, udev_monitor_unref, (udev_monitor*))

#define PLU_DECLARE_ENTRY(ret, name, args) extern ret(*name) args;
PLU_UDEV_ENTRY_POINTS(PLU_DECLARE_ENTRY)
#undef PLU_DECLARE_ENTRY

} // namespace plu::udevapi

namespace plu {

extern ModuleHandle HidModule;
// The library the HID binding loads on this system: libudev finds and describes the hidraw
// nodes ("libudev.so.1").
extern const char* const DeviceLibraryName;

struct HidEntryPoint {
  const char* name;
  void (*store)(void* address);
  bool (*bound)();
};
// The table of entry points, as data.
std::span<const HidEntryPoint> HidEntryPoints();

// The binding's three operations keep the names they have on Windows, where the library is
// the system's HID library; here they bind, test and release libudev.
bool HidLibraryBound();
bool BindHidLibrary();
void ReleaseHidLibrary();
// Binds from another file (tests): same rules, other library.
bool BindDeviceLibraryFrom(const char* libraryName);
// The name the binding was made with; empty while nothing is bound.
const std::string& BoundDeviceLibraryName();

} // namespace plu
