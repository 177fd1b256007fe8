// The Linux platform layer: hidraw nodes, found and watched through libudev bound at run time.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "usb/EventFd.h"
#include "usb/Hid.h"
#include "usb/HidPlatform.h"
#include "usb/LinuxHidPaths.h"
#include "usb/ReportDescriptor.h"
#include "usb/UiThread.h"

namespace plu::linuxhid {

namespace {
// An empty string is refused too, so a part that passes has at least one digit for stoul to
// convert.
bool IsHex(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}
} // namespace

// Searches the path from its end for the HID device's folder and leaves identity untouched when
// there is none. For ".../1-2:1.0/0003:1234:ABCD.0001/hidraw/hidraw0" the last two parts are
// skipped; the next gives vendor 0x1234, product 0xABCD and the whole part as instance, and the
// part before it gives interface 0.
bool ParseHidrawSyspath(const std::string& syspath, HidIdentity& identity) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= syspath.size()) {
    size_t end = syspath.find('/', start);
    if (end == std::string::npos) end = syspath.size();
    if (end > start) parts.push_back(syspath.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = parts.size(); i-- > 0;) {
    const std::string& p = parts[i];
    // bus:vendor:product.instance, each in hexadecimal
    if (p.size() < 16 || p[4] != ':' || p[9] != ':' || p[14] != '.') continue;
    if (!IsHex(p.substr(0, 4)) || !IsHex(p.substr(5, 4)) || !IsHex(p.substr(10, 4)) || !IsHex(p.substr(15)))
      continue;
    identity = HidIdentity{};
    identity.vendorId = static_cast<uint16_t>(std::stoul(p.substr(5, 4), nullptr, 16));
    identity.productId = static_cast<uint16_t>(std::stoul(p.substr(10, 4), nullptr, 16));
    identity.instance = p;
    if (i > 0) {
      // A USB interface is named "<port path>:<configuration>.<interface>".
      const std::string& u = parts[i - 1];
      size_t colon = u.rfind(':'), dot = u.rfind('.');
      // The last dot must follow the last colon: "1-2.3:1.0" gives interface 0, while the dot in a
      // plain port path such as "1-2.3" says nothing about an interface.
      if (colon != std::string::npos && dot != std::string::npos && dot > colon) {
        std::string num = u.substr(dot + 1);
        // At most three decimal digits reach stoi, so it can neither throw nor overflow.
        if (!num.empty() && num.size() <= 3 && num.find_first_not_of("0123456789") == std::string::npos)
          identity.interfaceNumber = std::stoi(num);
      }
    }
    return true;
  }
  return false;
}

// Joins node, IDs and instance with '#', for example
// "/dev/hidraw0#vid_1234&pid_abcd&mi_00#0003:1234:ABCD.0001". The mi_ part appears only for a
// composite device whose interface number is known. NodeOfPath relies on the node standing before
// the first '#'.
std::string BuildInterfacePath(const std::string& devnode, const HidIdentity& id, bool composite) {
  char ids[48];
  if (composite && id.interfaceNumber >= 0)
    std::snprintf(ids, sizeof ids, "#vid_%04x&pid_%04x&mi_%02x#", id.vendorId, id.productId, id.interfaceNumber & 0xFF);
  else
    std::snprintf(ids, sizeof ids, "#vid_%04x&pid_%04x#", id.vendorId, id.productId);
  return devnode + ids + id.instance;
}

// Takes back the node that BuildInterfacePath put in front; a path without '#' is taken whole.
// Only "/dev/hidraw" followed by one or more decimal digits passes, and everything else gives an
// empty string, which OpenWithCause refuses.
std::string NodeOfPath(const std::string& path) {
  std::string node = path.substr(0, path.find('#'));
  const std::string prefix = "/dev/hidraw";
  if (node.size() <= prefix.size() || node.compare(0, prefix.size(), prefix) != 0) return {};
  if (node.find_first_not_of("0123456789", prefix.size()) != std::string::npos) return {};
  return node;
}

} // namespace plu::linuxhid

namespace plu {
namespace {

using namespace plu::udevapi;

// RAII holders for libudev objects.
struct UdevRef {
  // The libudev functions are pointers filled in at run time, so before binding udev_new is null
  // and u stays null; users must check it.
  udev* u = udev_new ? udev_new() : nullptr;
  ~UdevRef() {
    if (u) udev_unref(u);
  }
};
// Owns one reference, so it must not be copied. Declare it after the UdevRef it came from, so that
// the device is released before its context.
struct DeviceRef {
  udev_device* d = nullptr;
  ~DeviceRef() {
    if (d) udev_device_unref(d);
  }
};

bool IsComposite(udev_device* hidraw) {
  // The parent is borrowed from the hidraw device and must not be unreferenced. A device with no
  // USB parent counts as not composite.
  udev_device* usbdev = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
  if (!usbdev) return false;
  const char* n = udev_device_get_sysattr_value(usbdev, "bNumInterfaces");
  return n && std::atoi(n) > 1;
}

// The path of a present hidraw device; False when it has no node.
bool PathOfDevice(udev_device* dev, std::string& path) {
  const char* node = udev_device_get_devnode(dev);
  const char* syspath = udev_device_get_syspath(dev);
  if (!node || !syspath) return false;
  linuxhid::HidIdentity id;
  // A device whose syspath does not parse is still listed, with default IDs and the instance
  // "unknown".
  if (!linuxhid::ParseHidrawSyspath(syspath, id)) id.instance = "unknown";
  path = linuxhid::BuildInterfacePath(node, id, IsComposite(dev));
  return true;
}

// Decodes UTF-8 by the lead byte's length and puts U+FFFD in place of malformed input instead of
// failing. The bytes C3 A9 give 0x03, then (0x03 << 6) | 0x29 = 0xE9.
std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
    else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
    else { out += u'\uFFFD'; ++i; continue; }
    // A sequence cut off by the end of the text becomes one U+FFFD and ends the conversion, so the
    // loop below never reads past the string.
    if (i + n > s.size()) { out += u'\uFFFD'; break; }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // After a bad continuation byte only the lead byte is skipped, so what follows is decoded
    // afresh: C3 41 gives U+FFFD and then "A".
    i += ok ? n : 1;
    if (!ok) { out += u'\uFFFD'; continue; }
    if (cp >= 0x10000) {
      // Code points above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, which splits into
      // 0xD83D and 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

bool ReadDescriptor(int fd, ReportLengths& lengths) {
  int size = 0;
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) return false;
  hidraw_report_descriptor desc{};
  // HIDIOCGRDESC takes from this field how many bytes to copy, so it must be set before the call;
  // the check above keeps it within desc.value.
  desc.size = static_cast<uint32_t>(size);
  if (::ioctl(fd, HIDIOCGRDESC, &desc) < 0) return false;
  return ParseReportDescriptor(std::span<const uint8_t>(desc.value, desc.size), lengths);
}

// One open hidraw node, which owns its descriptor. Reads run on the caller's thread, polling node
// and stop event together. Writes go through a queue to a thread of the handle's own, so that a
// caller can give up on a write that blocks.
class LinuxHandle : public HidHandle {
public:
  LinuxHandle(int fd, HidAccess access, std::string node, ReportLengths lengths)
      : fd_(fd), access_(access), node_(std::move(node)), lengths_(lengths) {
    if (access_ == HidAccess::Write) writer_ = std::thread([this] { WriterLoop(); });
  }
  // Jobs still queued are dropped, not written. The descriptor is closed only after the join,
  // because the writer may be using it until then.
  ~LinuxHandle() override {
    if (writer_.joinable()) {
      {
        std::lock_guard l(m_);
        stopWriter_ = true;
      }
      wake_.notify_all();
      writer_.join();  // a write in progress keeps its buffer and the node until it ends
    }
    ::close(fd_);
  }

  bool GetReportLengths(uint16_t& in, uint16_t& out) override {
    in = lengths_.input;
    out = lengths_.output;
    return true;
  }
  // hidraw keeps a fixed ring of reports per open file; any count the system allows is accepted.
  bool SetNumInputBuffers(uint32_t count) override { return count >= 2 && count <= 512; }
  // With the fallback off, the HID property named here is never looked up.
  bool GetManufacturerString(std::u16string& t) override { return Text("manufacturer", "HID_NAME", false, t); }
  bool GetProductString(std::u16string& t) override { return Text("product", "HID_NAME", true, t); }
  bool GetSerialNumberString(std::u16string& t) override { return Text("serial", "HID_UNIQ", true, t); }

  TransferResult Read(uint8_t* buffer, uint32_t size, uint32_t& transferred, HidEvent& stop) override {
    // The stop event must come from this platform's CreateEvent, which makes EventFd objects; the
    // cast is not checked.
    auto* stopFd = static_cast<EventFd*>(&stop);
    // Without report IDs the first byte of the buffer is left free for a 0. An 8-byte report then
    // lands in buffer[1] to buffer[8], and transferred is 9.
    const uint32_t offset = lengths_.usesReportIds ? 0 : 1;
    // A dead node, or a device without input reports (nothing to ask for), refuses the
    // read at once: only the stop ends it.
    if (dead_ || access_ != HidAccess::Read || size <= offset) {
      HidEvent* one[] = {&stop};
      WaitForEventFds(one, std::nullopt);
      return TransferResult::Stopped;
    }
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd->Fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        dead_ = true;
        return TransferResult::Failed;
      }
      // Input is looked at first, so a report already waiting is delivered before a hang-up or the
      // stop is acted on.
      if (fds[0].revents & POLLIN) {
        ssize_t n = ::read(fd_, buffer + offset, size - offset);
        if (n > 0) {
          // Reports go up with the report ID byte first; hidraw leaves it out for
          // devices without report IDs.
          if (offset) buffer[0] = 0;
          transferred = static_cast<uint32_t>(n) + offset;
          return TransferResult::Ok;
        }
        // The node is open non-blocking, so a read that finds nothing after all returns to the
        // poll. End of file and other errors mark the handle dead, and later reads then wait for
        // the stop instead of failing in a tight loop.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        dead_ = true;
        return TransferResult::Failed;
      }
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        dead_ = true;  // unplugged
        return TransferResult::Failed;
      }
      // The read ends only if TryConsume succeeds; otherwise it goes on polling.
      if ((fds[1].revents & POLLIN) && stopFd->TryConsume()) return TransferResult::Stopped;
    }
  }

  TransferResult Write(const uint8_t* data, uint32_t size, uint32_t& transferred, HidEvent& stop,
                       std::chrono::milliseconds limit) override {
    if (access_ != HidAccess::Write || size == 0) return TransferResult::Failed;
    // Shared with the writer thread, which may still be using the data and the event after this
    // call has stopped or timed out.
    auto job = std::make_shared<Job>();
    // hidraw takes the report number first, 0 for a device without report IDs.
    job->data.assign(data, data + size);
    {
      std::lock_guard l(m_);
      if (dead_) return TransferResult::Failed;
      jobs_.push_back(job);
    }
    wake_.notify_all();
    HidEvent* waits[] = {&job->done, &stop};
    // The result is the index in waits: 0 for the finished job, 1 for the stop. Anything else is
    // reported as a timeout.
    int r = WaitForEventFds(waits, std::chrono::nanoseconds(limit));
    std::lock_guard l(m_);
    if (r != 0) {
      job->cancelled = true;  // not started yet: dropped; started: it ends on its own
      return r == 1 ? TransferResult::Stopped : TransferResult::TimedOut;
    }
    // A short write counts as a failure as well.
    if (job->result != static_cast<ssize_t>(size)) return TransferResult::Failed;
    transferred = size;
    return TransferResult::Ok;
  }

private:
  struct Job {
    std::vector<uint8_t> data;
    EventFd done;
    ssize_t result = -1;
    bool cancelled = false;
  };

  // Writes the queued jobs one at a time, in the order they came. A stop request is checked before
  // the queue, so it wins over waiting jobs.
  void WriterLoop() {
    std::unique_lock l(m_);
    for (;;) {
      wake_.wait(l, [&] { return stopWriter_ || !jobs_.empty(); });
      if (stopWriter_) return;
      auto job = jobs_.front();
      jobs_.pop_front();
      if (job->cancelled) continue;
      // The lock is released during the write, so that callers can queue, cancel or time out while
      // the device is slow.
      l.unlock();
      ssize_t n;
      do n = ::write(fd_, job->data.data(), job->data.size());
      while (n < 0 && errno == EINTR);
      l.lock();
      // The result is stored under the lock before the event is set, so a woken Write finds it
      // complete.
      job->result = n;
      // These errors condemn the handle, and later writes are refused before they are queued. Any
      // other error fails just this job.
      if (n < 0 && (errno == ENODEV || errno == EIO || errno == ESHUTDOWN)) dead_ = true;
      job->done.Set();
    }
  }

  // Asks udev anew on each call. The USB device's attribute comes first; the HID property is tried
  // only when that attribute is missing, not when it is empty. An empty text gives False.
  bool Text(const char* usbAttribute, const char* hidProperty, bool hidFallback, std::u16string& text) {
    if (!HidLibraryBound()) return false;
    UdevRef u;
    if (!u.u) return false;
    std::string sysname = node_.substr(node_.rfind('/') + 1);
    DeviceRef dev{udev_device_new_from_subsystem_sysname(u.u, "hidraw", sysname.c_str())};
    if (!dev.d) return false;
    const char* value = nullptr;
    if (udev_device* usbdev = udev_device_get_parent_with_subsystem_devtype(dev.d, "usb", "usb_device"))
      value = udev_device_get_sysattr_value(usbdev, usbAttribute);
    if (!value && hidFallback) {
      if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev.d, "hid", nullptr))
        value = udev_device_get_property_value(hid, hidProperty);
    }
    if (!value || !*value) return false;
    // Copied because value points into memory that belongs to the udev device.
    std::string s = value;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    text = Utf8ToUtf16(s);
    return !text.empty();
  }

  int fd_;
  HidAccess access_;
  std::string node_;
  ReportLengths lengths_;
  bool dead_ = false;  // reader: its own thread only; writer: under m_
  // Guards jobs_, stopWriter_ and each job's result and cancelled flag, besides dead_ on a writing
  // handle.
  std::mutex m_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> jobs_;
  bool stopWriter_ = false;
  std::thread writer_;
};

struct NoticeSink {
  // Held while the handler runs. It is recursive so that a handler may destroy its own Monitor,
  // whose destructor locks it again on the same thread.
  std::recursive_mutex m;
  bool alive = true;
  HidPlatform::NoticeHandler handler;
};

class Monitor : public HidNoticeRegistration {
public:
  Monitor(UiThread& ui, HidPlatform::NoticeHandler handler) : ui_(ui), sink_(std::make_shared<NoticeSink>()) {
    sink_->handler = std::move(handler);
  }
  // Listening starts before the enumeration, so a device plugged in between is not missed; one
  // seen both ways merely has its entry in known_ rewritten. After False the destructor releases
  // whatever was created.
  bool Start() {
    u_ = udev_new();
    if (!u_) return false;
    mon_ = udev_monitor_new_from_netlink(u_, "udev");
    if (!mon_ || udev_monitor_filter_add_match_subsystem_devtype(mon_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(mon_) < 0)
      return false;
    fd_ = udev_monitor_get_fd(mon_);
    if (fd_ < 0) return false;
    // Devices present now: their removal notices name them as enumeration does.
    if (udev_enumerate* en = udev_enumerate_new(u_)) {
      if (udev_enumerate_add_match_subsystem(en, "hidraw") >= 0 && udev_enumerate_scan_devices(en) >= 0) {
        for (udev_list_entry* e = udev_enumerate_get_list_entry(en); e; e = udev_list_entry_get_next(e)) {
          DeviceRef dev{udev_device_new_from_syspath(u_, udev_list_entry_get_name(e))};
          std::string path;
          if (dev.d && PathOfDevice(dev.d, path)) known_[udev_device_get_syspath(dev.d)] = path;
        }
      }
      udev_enumerate_unref(en);
    }
    // Started last, because known_ has no lock: from here on only Loop touches it.
    thread_ = std::thread([this] { Loop(); });
    return true;
  }
  ~Monitor() override {
    {
      // Waits for a handler running on another thread; notices still queued afterwards find alive
      // false and do nothing.
      std::lock_guard sl(sink_->m);
      sink_->alive = false;
    }
    if (thread_.joinable()) {
      stop_.Set();
      // The thread must be gone before the monitor it reads from is released.
      thread_.join();
    }
    if (mon_) udev_monitor_unref(mon_);
    if (u_) udev_unref(u_);
  }

private:
  void Loop() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents & POLLIN) return;
      if (!(fds[0].revents & POLLIN)) continue;
      DeviceRef dev{udev_monitor_receive_device(mon_)};
      if (!dev.d) continue;
      const char* action = udev_device_get_action(dev.d);
      const char* syspath = udev_device_get_syspath(dev.d);
      if (!action || !syspath) continue;
      bool arrival = std::strcmp(action, "add") == 0;
      // Actions other than "add" and "remove" are ignored.
      if (!arrival && std::strcmp(action, "remove") != 0) continue;
      std::string path;
      if (arrival) {
        if (!PathOfDevice(dev.d, path)) continue;
        known_[syspath] = path;
      } else {
        // A removed device can no longer be asked whether it is composite, so the remembered path
        // is used; a rebuilt one could lack the mi_ part and match no open device.
        auto it = known_.find(syspath);
        if (it != known_.end()) {
          path = it->second;
          known_.erase(it);
        } else {
          // Gone before we saw it: the path from the names alone.
          const char* node = udev_device_get_devnode(dev.d);
          linuxhid::HidIdentity id;
          if (!node || !linuxhid::ParseHidrawSyspath(syspath, id)) continue;
          path = linuxhid::BuildInterfacePath(node, id, false);
        }
      }
      // The lambda shares ownership of the sink, not of the Monitor, which may be gone by the time
      // the notice runs.
      ui_.Post([sink = sink_, arrival, path] {
        std::lock_guard sl(sink->m);
        if (sink->alive && sink->handler) sink->handler(arrival, path);
      });
    }
  }

public:
  // Paths of present devices, so a removal notice names the device as enumeration did.
  std::map<std::string, std::string> known_;

private:
  UiThread& ui_;
  std::shared_ptr<NoticeSink> sink_;
  udev* u_ = nullptr;
  udev_monitor* mon_ = nullptr;
  int fd_ = -1;
  EventFd stop_;
  std::thread thread_;
};

class LinuxPlatform : public HidPlatform {
public:
  explicit LinuxPlatform(LinuxHidSystem system) : system_(std::move(system)) {}

  bool LibraryBound() const override { return HidLibraryBound(); }
  bool BindLibrary() override { return HidLibraryBound() || BindHidLibrary(); }
  void GetHidGuid(HidGuid& guid) override {
    guid = HidGuid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
  }

  // Enumerates afresh on each call, so an index can mean another device after a plug or unplug.
  // Devices without a usable path are not counted; False means the index is past the last one.
  bool GetInterfacePath(uint32_t index, bool, std::string& path) override {
    if (!HidLibraryBound()) return false;
    UdevRef u;
    if (!u.u) return false;
    udev_enumerate* en = udev_enumerate_new(u.u);
    if (!en) return false;
    bool found = false;
    if (udev_enumerate_add_match_subsystem(en, "hidraw") >= 0 && udev_enumerate_scan_devices(en) >= 0) {
      uint32_t i = 0;
      for (udev_list_entry* e = udev_enumerate_get_list_entry(en); e && !found; e = udev_list_entry_get_next(e)) {
        DeviceRef dev{udev_device_new_from_syspath(u.u, udev_list_entry_get_name(e))};
        std::string p;
        if (!dev.d || !PathOfDevice(dev.d, p)) continue;
        if (i++ == index) {
          path = p;
          found = true;
        }
      }
    }
    udev_enumerate_unref(en);
    return found;
  }

  std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access) override {
    std::optional<HidOpenFailure> failure;
    return OpenWithCause(path, access, failure);
  }

  // The failure is filled in only when opening the node itself fails. A malformed path or an
  // unreadable descriptor gives null with no cause.
  std::unique_ptr<HidHandle> OpenWithCause(const std::string& path, HidAccess access,
                                           std::optional<HidOpenFailure>& failure) override {
    failure.reset();
    std::string node = linuxhid::NodeOfPath(path);
    if (node.empty()) return nullptr;
    // Reading is non-blocking because Read polls first; writing may block, as it has its own
    // thread.
    int flags = O_CLOEXEC | (access == HidAccess::Control ? O_RDWR
                             : access == HidAccess::Read  ? (O_RDONLY | O_NONBLOCK)
                                                          : O_WRONLY);
    int fd = system_.OpenNode ? system_.OpenNode(node.c_str(), flags) : ::open(node.c_str(), flags);
    if (fd < 0) {
      // Saved at once, since building the failure's string could change errno.
      const int error = errno;
      failure = HidOpenFailure{node, error};
      return nullptr;
    }
    ReportLengths lengths;
    if (!ReadDescriptor(fd, lengths)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<LinuxHandle>(fd, access, node, lengths);
  }

  bool RealHardware() const override { return true; }

  // Notices last as long as the returned object lives. Null means that the library is not bound or
  // the monitor could not start.
  std::unique_ptr<HidNoticeRegistration> RegisterNotices(UiThread& ui, NoticeHandler handler) override {
    if (!HidLibraryBound()) return nullptr;
    auto m = std::make_unique<Monitor>(ui, std::move(handler));
    if (!m->Start()) return nullptr;
    return m;
  }

  std::unique_ptr<HidEvent> CreateEvent() override { return std::make_unique<EventFd>(); }
  int WaitForEvents(std::span<HidEvent* const> events, std::optional<std::chrono::milliseconds> timeout) override {
    if (timeout) return WaitForEventFds(events, std::chrono::nanoseconds(*timeout));
    return WaitForEventFds(events, std::nullopt);
  }

private:
  LinuxHidSystem system_;
};

} // namespace

std::unique_ptr<HidPlatform> MakeLinuxHidPlatform(LinuxHidSystem system) {
  return std::make_unique<LinuxPlatform>(std::move(system));
}

} // namespace plu
