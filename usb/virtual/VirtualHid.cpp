// In-process HID devices on a virtual bus, and the platform layer over that bus.
#include "usb/virtual/VirtualHid.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "usb/HidEvent.h"
#include "usb/HidPath.h"
#include "common/ThreadName.h"
#include "usb/HidPlatform.h"
#include "usb/NoticeSink.h"
#include "common/UiThread.h"

namespace plu::vhid {

using Clock = std::chrono::steady_clock;

namespace {

struct Report {
  Clock::time_point due;
  std::vector<uint8_t> bytes;
};

} // namespace

struct ReadQueue;
struct HostQueue;

struct DeviceAccess {
  using Link = Device::Link;
};

// The cable between the host and one device model.
struct Device::Link : std::enable_shared_from_this<Device::Link> {
  std::mutex m;
  std::condition_variable outWake;
  Device* device = nullptr;
  std::shared_ptr<Device> keep; // holds the model while it is plugged in
  std::weak_ptr<Bus::Impl> bus;
  DeviceInfo info;
  std::string path;
  uint64_t plugCount = 0; // handles belong to one plugging
  bool attached = false;
  bool writeHang = false;
  bool readFail = false;
  int openError = 0;      // errno of a refused open; 0 opens
  std::deque<Report> out; // host to device, waiting for the link latency
  Clock::time_point lastInDue{};
  std::vector<ReadQueue*> readers;
  std::vector<const HostQueue*> hostQueues; // of every open handle
  std::thread outThread;
  bool stopOut = false;
  // Time reports were overdue (Bus::OverdueTime): the closed stretches, the open one's start,
  // the last look, and the due time of the report the model is taking.
  Clock::duration overdueClosed{};
  std::optional<Clock::time_point> overdueSince;
  Clock::time_point lastAccount{};
  std::optional<Clock::time_point> takingDue;

  void StartOutThread();
  void OutLoop();
  void Shutdown();
  void WakeReaders();
  std::optional<Clock::time_point> EarliestOverdue(Clock::time_point now) const;
  void Account(Clock::time_point now);
};

// The input report queue of one open read handle.
struct ReadQueue {
  HidEvent wake;
  std::deque<Report> reports; // guarded by the link's mutex
  uint64_t plug = 0;          // the plugging its handle belongs to
  bool refused = false;       // the handle refuses every read: nothing in it will be read
};

// The transport's own queue of one open handle (HidHandle::HostQueueChanged): since when a
// report waits in it, if one does. Guarded by the link's mutex.
struct HostQueue {
  uint64_t plug = 0;
  std::optional<Clock::time_point> since;
};

struct Bus::Impl : std::enable_shared_from_this<Bus::Impl> {
  std::mutex m;
  struct Entry {
    std::string path;
    std::shared_ptr<Device::Link> link;
  };
  std::vector<Entry> present;
  std::vector<std::shared_ptr<Device::Link>> everAttached; // their overdue time counts for good
  uint64_t nextNumber = 1;
  std::shared_ptr<const Tap> tap;
  struct Listener {
    UiThread* ui;
    std::shared_ptr<NoticeSink> sink;
  };
  std::vector<Listener> listeners;

  void Notify(bool arrival, const std::string& path) {
    std::vector<Listener> copy;
    {
      std::lock_guard l(m);
      copy = listeners;
    }
    for (auto& li : copy) NoticeSink::Post(li.sink, *li.ui, arrival, path);
  }

  void CallTap(const std::string& path, bool out, std::span<const uint8_t> report) {
    std::shared_ptr<const Tap> t;
    {
      std::lock_guard l(m);
      t = tap;
    }
    if (t && *t) (*t)(path, out, report);
  }

  std::shared_ptr<Device::Link> Find(const std::string& path) {
    std::lock_guard l(m);
    for (auto& e : present)
      if (e.path == path) return e.link;
    return nullptr;
  }

  void Detach(const std::string& path);
};

// ---- Link ----

void Device::Link::StartOutThread() {
  if (outThread.joinable()) return;
  outThread = std::thread([self = shared_from_this()] { self->OutLoop(); });
}

void Device::Link::OutLoop() {
  NameThisThread("plu-vhid-link");
  UsePreciseTimers();
  std::unique_lock l(m);
  while (!stopOut) {
    if (out.empty()) {
      outWake.wait(l);
      continue;
    }
    auto due = out.front().due;
    auto now = Clock::now();
    if (now < due) {
      // Sleep to just before the due time, then spin the rest so the latency is exact.
      if (due - now > std::chrono::microseconds(60)) {
        outWake.wait_until(l, due - std::chrono::microseconds(60));
      } else {
        l.unlock();
        std::this_thread::yield();
        l.lock();
      }
      continue;
    }
    Account(now);
    Report r = std::move(out.front());
    out.pop_front();
    takingDue = r.due; // overdue until the model has taken it
    std::shared_ptr<Device> model = attached ? keep : nullptr;
    l.unlock();
    if (model) model->OnOutputReport(r.bytes);
    model.reset(); // the model may go away here, on this thread
    l.lock();
    Account(Clock::now());
    takingDue.reset();
    Account(Clock::now());
  }
}

// The due time of the oldest report that is due and not yet taken, if any. Only a report
// someone will take counts: none while unplugged, none for a handle that refuses its reads.
std::optional<Clock::time_point> Device::Link::EarliestOverdue(Clock::time_point now) const {
  if (!attached) return std::nullopt;
  std::optional<Clock::time_point> earliest;
  auto consider = [&](Clock::time_point due) {
    if (due <= now && (!earliest || due < *earliest)) earliest = due;
  };
  if (takingDue) consider(*takingDue);
  if (!out.empty()) consider(out.front().due);
  for (const HostQueue* h : hostQueues)
    if (h->plug == plugCount && h->since) consider(*h->since);
  if (!readFail)
    for (const ReadQueue* q : readers)
      if (q->plug == plugCount && !q->refused && !q->reports.empty()) consider(q->reports.front().due);
  return earliest;
}

// Called with the mutex held, before and after every change of the queues: between two calls
// a report can only fall due, so an overdue stretch that opened meanwhile began at the
// earliest due time (or at the last look, for a report a change let count again), and one
// closes only at a change.
void Device::Link::Account(Clock::time_point now) {
  const auto earliest = EarliestOverdue(now);
  if (overdueSince && !earliest) {
    overdueClosed += now - *overdueSince;
    overdueSince.reset();
  } else if (!overdueSince && earliest) {
    overdueSince = std::max(*earliest, lastAccount);
  }
  lastAccount = std::max(lastAccount, now);
}

void Device::Link::WakeReaders() {
  for (ReadQueue* q : readers) q->wake.Set();
}

void Device::Link::Shutdown() {
  std::thread t;
  {
    std::lock_guard l(m);
    stopOut = true;
    t = std::move(outThread);
  }
  outWake.notify_all();
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id())
    t.detach(); // the model is being destroyed by its own delivery thread, which ends next
  else
    t.join();
}

// ---- Device ----

Device::Device() : link_(std::make_shared<Link>()) { link_->device = this; }

Device::~Device() {
  Unplug();
  link_->Shutdown();
  std::lock_guard l(link_->m);
  link_->device = nullptr;
}

void Device::SendInputReport(std::span<const uint8_t> report, std::chrono::milliseconds extraDelay) {
  std::lock_guard l(link_->m);
  if (!link_->attached) return;
  const auto now = Clock::now();
  auto due = now + link_->info.latency + extraDelay;
  if (due < link_->lastInDue) due = link_->lastInDue; // reports keep their order
  link_->lastInDue = due;
  link_->Account(now);
  for (ReadQueue* q : link_->readers) {
    q->reports.push_back(Report{due, std::vector<uint8_t>(report.begin(), report.end())});
    q->wake.Set();
  }
  link_->Account(now);
}

void Device::Unplug() {
  std::string path;
  std::shared_ptr<Bus::Impl> bus;
  {
    std::lock_guard l(link_->m);
    if (!link_->attached) return;
    path = link_->path;
    bus = link_->bus.lock();
  }
  if (bus) bus->Detach(path);
}

bool Device::Attached() const {
  std::lock_guard l(link_->m);
  return link_->attached;
}

std::string Device::Path() const {
  std::lock_guard l(link_->m);
  return link_->attached ? link_->path : std::string();
}

void Device::SetWriteHang(bool hang) {
  std::lock_guard l(link_->m);
  link_->writeHang = hang;
}

void Device::SetReadFail(bool fail) {
  std::lock_guard l(link_->m);
  link_->Account(Clock::now());
  link_->readFail = fail;
  link_->Account(Clock::now());
  link_->WakeReaders();
}

void Device::SetOpenFail(int error) {
  std::lock_guard l(link_->m);
  link_->openError = error;
}

void Device::SetOpenFail(bool fail) { SetOpenFail(fail ? EBUSY : 0); }

// ---- Bus ----

Bus::Bus() : impl_(std::make_shared<Impl>()) {}

Bus::~Bus() {
  std::vector<std::string> paths;
  {
    std::lock_guard l(impl_->m);
    for (auto& e : impl_->present) paths.push_back(e.path);
  }
  for (auto& p : paths) impl_->Detach(p);
}

std::string Bus::Attach(std::shared_ptr<Device> device, const DeviceInfo& info) {
  if (!device) return {};
  auto link = device->link_;
  std::string path;
  {
    std::lock_guard bl(impl_->m);
    std::lock_guard l(link->m);
    if (link->attached) return link->path;
    uint64_t number = impl_->nextNumber++;
    path = "/virtual/hid" + std::to_string(number) + HidIdSection(info.vendorId, info.productId, info.interfaceNumber) +
           std::to_string(number);
    link->info = info;
    link->path = path;
    link->attached = true;
    link->keep = device;
    link->bus = impl_;
    link->stopOut = false;
    ++link->plugCount;
    link->lastInDue = {};
    link->StartOutThread();
    impl_->present.push_back({path, link});
    if (std::find(impl_->everAttached.begin(), impl_->everAttached.end(), link) == impl_->everAttached.end())
      impl_->everAttached.push_back(link);
  }
  impl_->Notify(true, path);
  return path;
}

void Bus::Impl::Detach(const std::string& path) {
  std::shared_ptr<Device::Link> link;
  std::shared_ptr<Device> released;
  {
    std::lock_guard bl(m);
    auto it = std::find_if(present.begin(), present.end(), [&](const Entry& e) { return e.path == path; });
    if (it == present.end()) return;
    link = it->link;
    present.erase(it);
    std::lock_guard l(link->m);
    link->Account(Clock::now());
    link->attached = false;
    link->out.clear();
    link->Account(Clock::now());
    released = std::move(link->keep);
    link->WakeReaders();
  }
  Notify(false, path);
  // The model itself may be released here (or by its own delivery thread).
  released.reset();
}

void Bus::Detach(const std::string& path) { impl_->Detach(path); }

std::chrono::nanoseconds Bus::OverdueTime() const {
  // Asked several times per exchange by the bus's clock: the links are looked at under the
  // bus's lock (taken before a link's, as everywhere), not copied out.
  std::lock_guard bl(impl_->m);
  Clock::duration total{};
  for (const auto& link : impl_->everAttached) {
    std::lock_guard l(link->m);
    const auto now = Clock::now(); // not before the link's last account
    link->Account(now);
    total += link->overdueClosed;
    if (link->overdueSince) total += now - *link->overdueSince;
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(total);
}

void Bus::SetTap(Tap tap) {
  auto t = std::make_shared<const Tap>(std::move(tap));
  std::lock_guard l(impl_->m);
  impl_->tap = std::move(t);
}

// ---- platform ----

namespace {

class VirtualHandle : public HidHandle {
public:
  VirtualHandle(std::shared_ptr<Bus::Impl> bus, std::shared_ptr<DeviceAccess::Link> link, HidAccess access)
      : bus_(std::move(bus)), link_(std::move(link)), access_(access) {
    std::lock_guard l(link_->m);
    plug_ = link_->plugCount;
    path_ = link_->path;
    info_ = link_->info;
    queue_.plug = plug_;
    host_.plug = plug_;
    if (access_ == HidAccess::Read) link_->readers.push_back(&queue_);
    link_->hostQueues.push_back(&host_);
  }
  ~VirtualHandle() override {
    std::lock_guard l(link_->m);
    link_->Account(Clock::now());
    auto& r = link_->readers;
    r.erase(std::remove(r.begin(), r.end(), &queue_), r.end());
    auto& h = link_->hostQueues;
    h.erase(std::remove(h.begin(), h.end(), &host_), h.end());
    link_->Account(Clock::now());
  }

  // A report the transport holds on the host's side is as overdue as one on the link: the
  // machine has not yet run the thread that carries it on.
  void HostQueueChanged(uint32_t reports) override {
    std::lock_guard l(link_->m);
    if ((reports > 0) == host_.since.has_value()) return;
    const auto now = Clock::now();
    link_->Account(now);
    if (reports > 0)
      host_.since = now;
    else
      host_.since.reset();
    link_->Account(now);
  }

  bool Live() const { return link_->attached && link_->plugCount == plug_; } // link mutex held

  bool GetReportLengths(uint16_t& in, uint16_t& out) override {
    std::lock_guard l(link_->m);
    if (!Live()) return false;
    in = info_.inputReportLength;
    out = info_.outputReportLength;
    return true;
  }
  bool SetNumInputBuffers(uint32_t count) override {
    std::lock_guard l(link_->m);
    return Live() && count >= 2 && count <= 512;
  }
  bool Text(const std::u16string& s, std::u16string& text) {
    std::lock_guard l(link_->m);
    if (!Live() || s.empty()) return false;
    text = s;
    return true;
  }
  bool GetManufacturerString(std::u16string& t) override { return Text(info_.manufacturer, t); }
  bool GetProductString(std::u16string& t) override { return Text(info_.product, t); }
  bool GetSerialNumberString(std::u16string& t) override { return Text(info_.serialNumber, t); }

  TransferResult Read(uint8_t* buffer, uint32_t size, uint32_t& transferred, HidEvent& stop) override {
    UsePreciseTimers();
    if (access_ != HidAccess::Read) return TransferResult::Failed;
    HidEvent* waits[] = {&stop, &queue_.wake};
    for (;;) {
      std::optional<Clock::time_point> due;
      {
        std::unique_lock l(link_->m);
        if (failed_) {
          // Refused at once: only the stop event ends this wait.
          l.unlock();
          WaitForEvents(std::span<HidEvent* const>(waits, 1), std::nullopt);
          return TransferResult::Stopped;
        }
        if (!Live() || link_->readFail) {
          // As a pulled node answers: gone, or a read the device refused.
          link_->Account(Clock::now());
          failed_ = true;
          queue_.refused = true;
          link_->Account(Clock::now());
          lastError_ = SystemError("read", Live() ? EIO : ENODEV);
          return TransferResult::Failed;
        }
        if (!queue_.reports.empty()) {
          const auto now = Clock::now();
          if (queue_.reports.front().due <= now) {
            link_->Account(now);
            Report r = std::move(queue_.reports.front());
            queue_.reports.pop_front();
            link_->Account(now);
            l.unlock();
            transferred = static_cast<uint32_t>(std::min<size_t>(size, r.bytes.size()));
            std::memcpy(buffer, r.bytes.data(), transferred);
            bus_->CallTap(path_, false, r.bytes);
            return TransferResult::Ok;
          }
          due = queue_.reports.front().due;
        }
      }
      int r = due ? WaitForEvents(waits, *due) : WaitForEvents(waits, std::nullopt);
      if (r == 0) return TransferResult::Stopped;
    }
  }

  TransferResult Write(const uint8_t* data, uint32_t size, uint32_t& transferred, HidEvent& stop,
                       std::chrono::milliseconds limit) override {
    if (access_ != HidAccess::Write) return TransferResult::Failed;
    bool hang;
    {
      std::lock_guard l(link_->m);
      if (!Live() || size != info_.outputReportLength) {
        lastError_ = SystemError("write", Live() ? EINVAL : ENODEV);
        return TransferResult::Failed;
      }
      hang = link_->writeHang;
    }
    if (hang) {
      HidEvent* waits[] = {&stop};
      return WaitForEvents(waits, limit) == 0 ? TransferResult::Stopped : TransferResult::TimedOut;
    }
    // The tap sees the report leave before the device can answer it.
    bus_->CallTap(path_, true, std::span<const uint8_t>(data, size));
    {
      std::lock_guard l(link_->m);
      if (!Live()) {
        lastError_ = SystemError("write", ENODEV);
        return TransferResult::Failed;
      }
      const auto now = Clock::now();
      link_->Account(now);
      link_->out.push_back(Report{now + info_.latency, std::vector<uint8_t>(data, data + size)});
      link_->Account(now);
    }
    link_->outWake.notify_all();
    transferred = size;
    return TransferResult::Ok;
  }

  // The link queues a report with its latency: only a write the test makes hang waits.
  bool WritesAtOnce() const override {
    std::lock_guard l(link_->m);
    return !link_->writeHang;
  }

  HidSystemError LastError() const override { return lastError_; }

private:
  std::shared_ptr<Bus::Impl> bus_;
  std::shared_ptr<DeviceAccess::Link> link_;
  HidAccess access_;
  uint64_t plug_ = 0;
  std::string path_;
  DeviceInfo info_;
  ReadQueue queue_;
  HostQueue host_;
  bool failed_ = false;      // only the reading thread touches it
  HidSystemError lastError_; // the thread of the last failed transfer
};

class Registration : public HidNoticeRegistration {
public:
  Registration(std::shared_ptr<Bus::Impl> bus, std::shared_ptr<NoticeSink> sink)
      : bus_(std::move(bus)), sink_(std::move(sink)) {}
  ~Registration() override {
    {
      std::lock_guard l(bus_->m);
      auto& v = bus_->listeners;
      v.erase(std::remove_if(v.begin(), v.end(), [&](const Bus::Impl::Listener& li) { return li.sink == sink_; }),
              v.end());
    }
    sink_->Close();
  }

private:
  std::shared_ptr<Bus::Impl> bus_;
  std::shared_ptr<NoticeSink> sink_;
};

class VirtualPlatform : public HidPlatformWithOpenCauses {
public:
  explicit VirtualPlatform(Bus& bus) : bus_(bus.impl().shared_from_this()) {}

  bool LibraryBound() const override { return true; }
  bool BindLibrary() override { return true; }
  bool GetInterfacePath(uint32_t index, bool, std::string& path) override {
    std::lock_guard l(bus_->m);
    if (index >= bus_->present.size()) return false;
    path = bus_->present[index].path;
    return true;
  }
  std::unique_ptr<HidHandle> OpenWithCause(const std::string& path, HidAccess access,
                                           std::optional<HidOpenFailure>& failure) override {
    failure.reset();
    auto link = bus_->Find(path);
    if (!link) return nullptr;
    std::lock_guard l(bus_->m); // no detach between the look-up and the handle's creation
    if (std::find_if(bus_->present.begin(), bus_->present.end(), [&](auto& e) { return e.link == link; }) ==
        bus_->present.end())
      return nullptr;
    {
      std::lock_guard fl(link->m);
      if (link->openError != 0) {
        failure = HidOpenFailure{path.substr(0, path.find('#')), link->openError};
        return nullptr;
      }
    }
    return std::make_unique<VirtualHandle>(bus_, link, access);
  }
  bool RealHardware() const override { return false; }
  std::unique_ptr<HidNoticeRegistration> RegisterNotices(UiThread& ui, NoticeHandler handler) override {
    auto sink = std::make_shared<NoticeSink>(std::move(handler));
    std::lock_guard l(bus_->m);
    bus_->listeners.push_back({&ui, sink});
    return std::make_unique<Registration>(bus_, sink);
  }

private:
  std::shared_ptr<Bus::Impl> bus_;
};

} // namespace

std::unique_ptr<HidPlatform> MakeVirtualHidPlatform(Bus& bus) { return std::make_unique<VirtualPlatform>(bus); }

} // namespace plu::vhid
