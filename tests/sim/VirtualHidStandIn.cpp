// Until the transport's virtual HID layer is built, the model tests link against this
// minimal stand-in: devices are never attached, reports go to the test's sink.
#include <mutex>

#include "usb/VirtualHid.h"

namespace plu::vhid {

struct Device::Link {
  std::mutex mutex;
  bool attached = false;
  std::string path;
};

struct Bus::Impl {
  std::mutex mutex;
  int next = 0;
};

Device::Device() : link_(std::make_shared<Link>()) {}
Device::~Device() = default;
void Device::SendInputReport(std::span<const uint8_t>, std::chrono::milliseconds) {}
void Device::Unplug() {
  std::lock_guard lock(link_->mutex);
  link_->attached = false;
  link_->path.clear();
}
bool Device::Attached() const {
  std::lock_guard lock(link_->mutex);
  return link_->attached;
}
std::string Device::Path() const {
  std::lock_guard lock(link_->mutex);
  return link_->path;
}
void Device::SetWriteHang(bool) {}
void Device::SetReadFail(bool) {}

Bus::Bus() : impl_(std::make_shared<Impl>()) {}
Bus::~Bus() = default;
std::string Bus::Attach(std::shared_ptr<Device> device, const DeviceInfo&) {
  std::lock_guard lock(impl_->mutex);
  std::lock_guard dlock(device->link_->mutex);
  device->link_->attached = true;
  device->link_->path = "/virtual/" + std::to_string(impl_->next++);
  return device->link_->path;
}
void Bus::Detach(const std::string&) {}
void Bus::SetTap(Tap) {}

} // namespace plu::vhid
