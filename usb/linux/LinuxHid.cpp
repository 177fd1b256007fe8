// The Linux platform layer: hidraw nodes, found and watched through libudev bound at run time.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/Utf16.h"
#include "usb/linux/HidEventLinux.h"
#include "usb/HidPath.h"
#include "common/ThreadName.h"
#include "usb/linux/Hid.h"
#include "usb/HidPlatform.h"
#include "usb/linux/LinuxHid.h"
#include "usb/linux/LinuxHidPaths.h"
#include "usb/NoticeSink.h"
#include "usb/ReportDescriptor.h"
#include "common/UiThread.h"
#include "common/UniqueFd.h"

namespace plu::linuxhid {

namespace {
bool IsHex(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}
} // namespace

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
    if (!IsHex(p.substr(0, 4)) || !IsHex(p.substr(5, 4)) || !IsHex(p.substr(10, 4)) || !IsHex(p.substr(15))) continue;
    identity = HidIdentity{};
    identity.vendorId = static_cast<uint16_t>(std::stoul(p.substr(5, 4), nullptr, 16));
    identity.productId = static_cast<uint16_t>(std::stoul(p.substr(10, 4), nullptr, 16));
    identity.instance = p;
    if (i > 0) {
      // A USB interface is named "<port path>:<configuration>.<interface>".
      const std::string& u = parts[i - 1];
      size_t colon = u.rfind(':'), dot = u.rfind('.');
      if (colon != std::string::npos && dot != std::string::npos && dot > colon) {
        std::string num = u.substr(dot + 1);
        if (!num.empty() && num.size() <= 3 && num.find_first_not_of("0123456789") == std::string::npos)
          identity.interfaceNumber = std::stoi(num);
      }
    }
    return true;
  }
  return false;
}

std::string BuildInterfacePath(const std::string& devnode, const HidIdentity& id, bool composite) {
  return devnode + HidIdSection(id.vendorId, id.productId, composite ? id.interfaceNumber : -1) + id.instance;
}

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
  udev* u = udev_new ? udev_new() : nullptr;
  ~UdevRef() {
    if (u) udev_unref(u);
  }
};
struct DeviceRef {
  udev_device* d = nullptr;
  ~DeviceRef() {
    if (d) udev_device_unref(d);
  }
};

bool IsComposite(udev_device* hidraw) {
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
  if (!linuxhid::ParseHidrawSyspath(syspath, id)) id.instance = "unknown";
  path = linuxhid::BuildInterfacePath(node, id, IsComposite(dev));
  return true;
}

bool ReadDescriptor(int fd, ReportLengths& lengths) {
  int size = 0;
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) return false;
  hidraw_report_descriptor desc{};
  desc.size = static_cast<uint32_t>(size);
  if (::ioctl(fd, HIDIOCGRDESC, &desc) < 0) return false;
  return ParseReportDescriptor(std::span<const uint8_t>(desc.value, desc.size), lengths);
}

// The writing side of a write handle: hidraw's write blocks for as long as the kernel holds
// the report, which no call can cut short. The writer thread and the handle share this; when
// the handle goes while a write is still held, the thread finishes it alone and the last of
// the two closes the node.
struct HidrawWriter {
  struct Job {
    std::vector<uint8_t> data;
    ssize_t result = -1;
    int error = 0; // errno of a failed write
    bool finished = false;
    bool cancelled = false;
  };

  explicit HidrawWriter(UniqueFd node) : fd(std::move(node)) {}

  UniqueFd fd;
  HidEvent done; // set after every finished job: one completion event for the handle's life
  std::mutex m;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Job>> jobs;
  bool stop = false;
  bool writing = false; // inside write(2)
  bool dead = false;
  int deadError = 0; // the errno that ended the node

  static void Run(std::shared_ptr<HidrawWriter> self) {
    NameThisThread("plu-hidraw-wr");
    std::unique_lock l(self->m);
    for (;;) {
      self->wake.wait(l, [&] { return self->stop || !self->jobs.empty(); });
      if (self->stop) return;
      auto job = self->jobs.front();
      self->jobs.pop_front();
      if (job->cancelled) continue;
      self->writing = true;
      l.unlock();
      ssize_t n;
      do n = ::write(self->fd.Get(), job->data.data(), job->data.size());
      while (n < 0 && errno == EINTR);
      const int error = errno;
      l.lock();
      self->writing = false;
      job->result = n;
      job->error = n < 0 ? error : 0;
      job->finished = true;
      if (n < 0 && (error == ENODEV || error == EIO || error == ESHUTDOWN)) {
        self->dead = true;
        self->deadError = error;
      }
      self->done.Set();
    }
  }
};

class LinuxHandle : public HidHandle {
public:
  using ReadFn = std::function<long(int, void*, unsigned long)>;

  LinuxHandle(UniqueFd fd, HidAccess access, std::string node, ReportLengths lengths, ReadFn read = {})
      : access_(access), node_(std::move(node)), lengths_(lengths), read_(std::move(read)) {
    if (access_ != HidAccess::Write) {
      fd_ = std::move(fd);
      return;
    }
    writer_ = std::make_shared<HidrawWriter>(std::move(fd));
    writerThread_ = std::thread(&HidrawWriter::Run, writer_);
  }
  ~LinuxHandle() override {
    if (!writerThread_.joinable()) return;
    bool held;
    {
      std::lock_guard l(writer_->m);
      writer_->stop = true;
      held = writer_->writing;
    }
    writer_->wake.notify_all();
    // A write the kernel still holds is not waited for: the thread ends when the kernel
    // lets go, and closes the node then.
    if (held)
      writerThread_.detach();
    else
      writerThread_.join();
  }

  HidSystemError LastError() const override { return lastError_; }

  bool GetReportLengths(uint16_t& in, uint16_t& out) override {
    in = lengths_.input;
    out = lengths_.output;
    return true;
  }
  // hidraw keeps a fixed ring of reports per open file; any count the system allows is accepted.
  bool SetNumInputBuffers(uint32_t count) override { return count >= 2 && count <= 512; }
  bool GetManufacturerString(std::u16string& t) override { return Text("manufacturer", "HID_NAME", false, t); }
  bool GetProductString(std::u16string& t) override { return Text("product", "HID_NAME", true, t); }
  bool GetSerialNumberString(std::u16string& t) override { return Text("serial", "HID_UNIQ", true, t); }

  TransferResult Read(uint8_t* buffer, uint32_t size, uint32_t& transferred, HidEvent& stop) override {
    const uint32_t offset = lengths_.usesReportIds ? 0 : 1;
    // A dead node, or a device without input reports (nothing to ask for), refuses the
    // read at once: only the stop ends it.
    if (dead_ || access_ != HidAccess::Read || size <= offset) {
      HidEvent* one[] = {&stop};
      WaitForEvents(one, std::nullopt);
      return TransferResult::Stopped;
    }
    for (;;) {
      pollfd fds[2] = {{fd_.Get(), POLLIN, 0}, {EventFd(stop), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Failed(SystemError("poll", errno)); // no memory for the wait: asked again
      }
      if (fds[0].revents & POLLIN) {
        ssize_t n = read_ ? read_(fd_.Get(), buffer + offset, size - offset)
                          : ::read(fd_.Get(), buffer + offset, size - offset);
        if (n > 0) {
          // Reports go up with the report ID byte first; hidraw leaves it out for
          // devices without report IDs.
          if (offset) buffer[0] = 0;
          transferred = static_cast<uint32_t>(n) + offset;
          return TransferResult::Ok;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n == 0) return Lost(HidSystemError{"read", 0, "end of file"});
        const int error = errno;
        // hidraw answers EIO once the device is unplugged; any other error may pass.
        if (error == EIO || error == ENODEV || error == ESHUTDOWN) return Lost(SystemError("read", error));
        return Failed(SystemError("read", error));
      }
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) // unplugged
        return Lost(HidSystemError{"poll", 0, "the device node hung up"});
      if ((fds[1].revents & POLLIN) && stop.TryConsume()) return TransferResult::Stopped;
    }
  }

  TransferResult Write(const uint8_t* data, uint32_t size, uint32_t& transferred, HidEvent& stop,
                       std::chrono::milliseconds limit) override {
    if (access_ != HidAccess::Write || size == 0) return TransferResult::Failed;
    auto job = std::make_shared<HidrawWriter::Job>();
    // hidraw takes the report number first, 0 for a device without report IDs.
    job->data.assign(data, data + size);
    {
      std::lock_guard l(writer_->m);
      if (writer_->dead) {
        lastError_ = SystemError("write", writer_->deadError);
        return TransferResult::Failed;
      }
      writer_->jobs.push_back(job);
    }
    writer_->wake.notify_all();
    // The completion event is shared by all jobs: a signal left by an earlier job that was
    // given up only makes this wait look again.
    HidEvent* waits[] = {&writer_->done, &stop};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int r = WaitForEvents(waits, std::chrono::nanoseconds(deadline - std::chrono::steady_clock::now()));
      std::lock_guard l(writer_->m);
      if (job->finished) {
        if (job->result != static_cast<ssize_t>(size)) {
          lastError_ = job->result < 0 ? SystemError("write", job->error)
                                       : HidSystemError{"write", 0, "the report went out short"};
          return TransferResult::Failed;
        }
        transferred = size;
        return TransferResult::Ok;
      }
      if (r == 0) continue;
      job->cancelled = true; // not started yet: dropped; started: it ends on its own
      return r == 1 ? TransferResult::Stopped : TransferResult::TimedOut;
    }
  }

private:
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
    std::string s = value;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    text = Utf8ToUtf16(s);
    return !text.empty();
  }

  UniqueFd fd_; // control and read handles
  HidAccess access_;
  std::string node_;
  ReportLengths lengths_;
  bool dead_ = false;        // the reader's own thread only
  HidSystemError lastError_; // the thread of the last failed transfer
  ReadFn read_;              // read(2), unless a test replaced it

  // A read that failed because the device went ends the node for this handle.
  TransferResult Lost(HidSystemError error) {
    dead_ = true;
    return Failed(std::move(error));
  }
  // Any other failure is counted by the endpoint, which asks again.
  TransferResult Failed(HidSystemError error) {
    lastError_ = std::move(error);
    return TransferResult::Failed;
  }

private:
  std::shared_ptr<HidrawWriter> writer_; // write handles
  std::thread writerThread_;
};

// Watches the kernel's device events for hidraw nodes on its own thread.
class Monitor : public HidNoticeRegistration {
public:
  using PollFn = std::function<int(pollfd*, nfds_t, int)>;

  Monitor(UiThread& ui, HidPlatform::NoticeHandler handler, PollFn poll)
      : ui_(ui), sink_(std::make_shared<NoticeSink>(std::move(handler))), poll_(std::move(poll)) {}
  bool Start() {
    u_ = udev_new();
    if (!u_ || !Connect(false)) return false;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }
  ~Monitor() override {
    sink_->Close();
    if (thread_.joinable()) {
      stop_.Set();
      thread_.join();
    }
    if (mon_) udev_monitor_unref(mon_);
    if (u_) udev_unref(u_);
  }

private:
  // A socket that breaks again right after being made anew is given up.
  static constexpr int kMaxReconnects = 3;

  // A fresh monitor socket and a fresh look at the present devices. The new socket is made
  // before the old one goes, so it never takes the old one's number. With `announce`, the
  // devices that came or went while no notice could arrive are announced now.
  bool Connect(bool announce) {
    udev_monitor* mon = udev_monitor_new_from_netlink(u_, "udev");
    if (!mon) return false;
    int fd = -1;
    if (udev_monitor_filter_add_match_subsystem_devtype(mon, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(mon) < 0 || (fd = udev_monitor_get_fd(mon)) < 0) {
      udev_monitor_unref(mon);
      return false;
    }
    if (mon_) udev_monitor_unref(mon_);
    mon_ = mon;
    fd_ = fd;
    // Devices present now: their removal notices name them as enumeration does.
    std::map<std::string, std::string> present;
    if (udev_enumerate* en = udev_enumerate_new(u_)) {
      if (udev_enumerate_add_match_subsystem(en, "hidraw") >= 0 && udev_enumerate_scan_devices(en) >= 0) {
        for (udev_list_entry* e = udev_enumerate_get_list_entry(en); e; e = udev_list_entry_get_next(e)) {
          DeviceRef dev{udev_device_new_from_syspath(u_, udev_list_entry_get_name(e))};
          std::string path;
          if (dev.d && PathOfDevice(dev.d, path)) present[udev_device_get_syspath(dev.d)] = path;
        }
      }
      udev_enumerate_unref(en);
    }
    if (announce) {
      for (const auto& [syspath, path] : known_)
        if (!present.count(syspath)) NoticeSink::Post(sink_, ui_, false, path);
      for (const auto& [syspath, path] : present)
        if (!known_.count(syspath)) NoticeSink::Post(sink_, ui_, true, path);
    }
    known_ = std::move(present);
    return true;
  }

  void Loop() {
    NameThisThread("plu-hid-monitor");
    int reconnects = 0;
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {EventFd(stop_), POLLIN, 0}};
      if ((poll_ ? poll_(fds, 2, -1) : ::poll(fds, 2, -1)) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents & POLLIN) return;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        // The socket broke (its receive buffer overran, or it was shut): notices may be
        // lost and it would report the same error forever.
        bool recovered = false;
        try {
          recovered = ++reconnects <= kMaxReconnects && Connect(true);
        } catch (...) {}
        if (!recovered) return;
        continue;
      }
      if (!(fds[0].revents & POLLIN)) continue;
      reconnects = 0;
      try {
        HandleEvent();
      } catch (...) {
        // A notice that cannot be built (no memory) is dropped; the watch goes on.
      }
    }
  }

  void HandleEvent() {
    DeviceRef dev{udev_monitor_receive_device(mon_)};
    if (!dev.d) return;
    const char* action = udev_device_get_action(dev.d);
    const char* syspath = udev_device_get_syspath(dev.d);
    if (!action || !syspath) return;
    bool arrival = std::strcmp(action, "add") == 0;
    if (!arrival && std::strcmp(action, "remove") != 0) return;
    std::string path;
    if (arrival) {
      if (!PathOfDevice(dev.d, path)) return;
      known_[syspath] = path;
    } else {
      auto it = known_.find(syspath);
      if (it != known_.end()) {
        path = it->second;
        known_.erase(it);
      } else {
        // Gone before we saw it: the path from the names alone.
        const char* node = udev_device_get_devnode(dev.d);
        linuxhid::HidIdentity id;
        if (!node || !linuxhid::ParseHidrawSyspath(syspath, id)) return;
        path = linuxhid::BuildInterfacePath(node, id, false);
      }
    }
    NoticeSink::Post(sink_, ui_, arrival, path);
  }

  // Paths of present devices, so a removal notice names the device as enumeration did.
  std::map<std::string, std::string> known_;
  UiThread& ui_;
  std::shared_ptr<NoticeSink> sink_;
  PollFn poll_;
  udev* u_ = nullptr;
  udev_monitor* mon_ = nullptr;
  int fd_ = -1;
  HidEvent stop_;
  std::thread thread_;
};

class LinuxPlatform : public HidPlatformWithOpenCauses {
public:
  explicit LinuxPlatform(LinuxHidSystem system)
      : system_(std::move(system)), library_(system_.LibraryName.empty() ? DeviceLibraryName : system_.LibraryName) {}

  bool LibraryBound() const override { return HidLibraryBound() && BoundDeviceLibraryName() == library_; }
  // The binding is the process's: one of another library stays in place.
  bool BindLibrary() override { return HidLibraryBound() ? LibraryBound() : BindDeviceLibraryFrom(library_.c_str()); }

  bool GetInterfacePath(uint32_t index, bool, std::string& path) override {
    if (!LibraryBound()) return false;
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

  std::unique_ptr<HidHandle> OpenWithCause(const std::string& path, HidAccess access,
                                           std::optional<HidOpenFailure>& failure) override {
    failure.reset();
    std::string node = linuxhid::NodeOfPath(path);
    if (node.empty()) return nullptr;
    int flags = O_CLOEXEC | (access == HidAccess::Control ? O_RDWR
                             : access == HidAccess::Read  ? (O_RDONLY | O_NONBLOCK)
                                                          : O_WRONLY);
    UniqueFd fd(system_.OpenNode ? system_.OpenNode(node.c_str(), flags) : ::open(node.c_str(), flags));
    if (!fd) {
      const int error = errno;
      failure = HidOpenFailure{node, error};
      return nullptr;
    }
    ReportLengths lengths;
    if (!ReadDescriptor(fd.Get(), lengths)) return nullptr;
    return std::make_unique<LinuxHandle>(std::move(fd), access, node, lengths, system_.ReadNode);
  }

  bool RealHardware() const override { return true; }

  std::unique_ptr<HidNoticeRegistration> RegisterNotices(UiThread& ui, NoticeHandler handler) override {
    if (!LibraryBound()) return nullptr;
    try {
      auto m = std::make_unique<Monitor>(ui, std::move(handler), system_.PollNotices);
      if (!m->Start()) return nullptr;
      return m;
    } catch (const std::exception&) {
      return nullptr; // no descriptor or thread to be had: no notices
    }
  }

private:
  LinuxHidSystem system_;
  std::string library_;
};

} // namespace

std::unique_ptr<HidPlatform> MakeLinuxHidPlatform(LinuxHidSystem system) {
  return std::make_unique<LinuxPlatform>(std::move(system));
}

std::unique_ptr<HidPlatform> MakeSystemHidPlatform() { return MakeLinuxHidPlatform(); }

} // namespace plu
