// A stand-in device library that lacks exactly one entry point (udev_monitor_unref).
extern "C" {
// Each stub ignores its arguments and returns null. The C linkage around them keeps the names
// unmangled, so a lookup by plain name finds them.
#define STUB(name) \
  void* name() { return nullptr; }
// Keep udev_monitor_unref out of this list: adding it, or dropping another name, would change
// which single lookup fails.
STUB(udev_new)
STUB(udev_unref)
STUB(udev_enumerate_new)
STUB(udev_enumerate_add_match_subsystem)
STUB(udev_enumerate_scan_devices)
STUB(udev_enumerate_get_list_entry)
STUB(udev_enumerate_unref)
STUB(udev_list_entry_get_next)
STUB(udev_list_entry_get_name)
STUB(udev_device_new_from_syspath)
STUB(udev_device_new_from_subsystem_sysname)
STUB(udev_device_get_devnode)
STUB(udev_device_get_syspath)
STUB(udev_device_get_action)
STUB(udev_device_get_parent_with_subsystem_devtype)
STUB(udev_device_get_sysattr_value)
STUB(udev_device_get_property_value)
STUB(udev_device_unref)
STUB(udev_monitor_new_from_netlink)
STUB(udev_monitor_filter_add_match_subsystem_devtype)
STUB(udev_monitor_enable_receiving)
STUB(udev_monitor_get_fd)
STUB(udev_monitor_receive_device)
}
