#pragma once
// Virtual HID devices: in-process device models behind the same transport that
// real hardware uses. They serve the tests, the benchmarks and the virtual edition.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace plu {
class HidPlatform;
}

namespace plu::vhid {

struct DeviceInfo {
  uint16_t vendorId = 0x16D0;
  uint16_t productId = 0x04D3;
  int interfaceNumber = -1;         // >= 0: interface of a composite device ("&mi_NN" in the path)
  uint16_t inputReportLength = 65;  // report ID byte included
  uint16_t outputReportLength = 65; // report ID byte included
  std::u16string manufacturer;
  std::u16string product;
  std::u16string serialNumber;
  std::chrono::microseconds latency{0}; // delay of every report, in each direction
};

class Bus;

// A device model. It receives every output report the host writes and can
// queue input reports at any time, from any thread.
class Device {
public:
  Device();
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // One whole output report, report ID byte first, as the host wrote it. Runs on the
  // link's own delivery thread, one report at a time, in the order written.
  virtual void OnOutputReport(std::span<const uint8_t> report) = 0;

  // Queues one whole input report (report ID byte first) for the host; it arrives after
  // the link latency plus extraDelay. Reports keep their order. Does nothing while detached.
  void SendInputReport(std::span<const uint8_t> report,
                       std::chrono::milliseconds extraDelay = std::chrono::milliseconds{0});

  // Detaches the device from its bus, as if its cable were pulled: it leaves enumeration,
  // a removal notice goes out and open handles fail. Safe from inside OnOutputReport.
  void Unplug();

  bool Attached() const;
  std::string Path() const; // empty while detached

  // Fault switches of the link.
  void SetWriteHang(bool hang); // the host's writes never complete (the host gives up)
  void SetReadFail(bool fail);  // the host's pending and later reads fail
  // The host cannot open the device: its open fails with that error number (EACCES, EBUSY,
  // ...); 0 opens normally. True stands for EBUSY (held by another program).
  void SetOpenFail(int error);
  void SetOpenFail(bool fail);

private:
  friend class Bus;
  friend struct DeviceAccess;
  struct Link;
  std::shared_ptr<Link> link_;
};

// The set of virtual devices present on this "machine".
class Bus {
public:
  Bus();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Plugs the device in: it appears in enumeration and an arrival notice goes out.
  // Returns its interface path.
  std::string Attach(std::shared_ptr<Device> device, const DeviceInfo& info);
  // Unplugs the device with that path (see Device::Unplug). Unknown paths are ignored.
  void Detach(const std::string& path);

  // Sees every report that crosses a link, whole and report ID byte first, at the moment
  // it leaves the host (out = true) or reaches the host's read queue (out = false).
  using Tap = std::function<void(const std::string& path, bool out, std::span<const uint8_t> report)>;
  void SetTap(Tap tap);

  // How long, in all, a report on this bus's links was overdue: written by the host and not
  // yet taken by its model, or sent by a model, due and not yet read by the host, or held in
  // the host transport's own queues (HidHandle::HostQueueChanged). That is the
  // time the machine took to run the link's threads, never a delay a device meant, so a test
  // clock that leaves it out keeps a prompt reply prompt on a busy machine. Steady clock time;
  // it never decreases.
  std::chrono::nanoseconds OverdueTime() const;

  struct Impl;
  Impl& impl() { return *impl_; }

private:
  std::shared_ptr<Impl> impl_;
};

// The platform layer over a bus; the transport uses it like the real one.
std::unique_ptr<HidPlatform> MakeVirtualHidPlatform(Bus& bus);

} // namespace plu::vhid
