#pragma once
// A scripted station for protocol tests: it records every output report and answers from a
// script (or a responder function), so that a test sees the exact bytes on the wire and can
// send any reply a device might send: short, long, wrong header, garbage, late or none.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/RHN_ConfigCode.h"
#include "common/StopThread.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/BusTimeClock.h"
#include "tests/support/TestUiLoop.h"
#include "common/TickCount.h"
#include "usb/USB.h"
#include "usb/virtual/VirtualHid.h"

namespace plu::test {

using Bytes = std::vector<uint8_t>;

// One station report as TDevice sees it (report ID stripped): length byte, header, payload.
inline Bytes Frame(uint8_t header, const Bytes& payload = {}) {
  Bytes out{static_cast<uint8_t>(payload.size() + 2), header};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes LE32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
inline Bytes LE16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

struct Out {
  Bytes bytes; // without report ID; sent as is, zero-padded to the report length
  std::chrono::milliseconds delay{0};
  Out(Bytes b) : bytes(std::move(b)) {} // NOLINT: implicit on purpose
  Out(Bytes b, std::chrono::milliseconds d) : bytes(std::move(b)), delay(d) {}
};

class ScriptedStation : public plu::vhid::Device {
public:
  using Responder = std::function<std::vector<Out>(const Bytes& request)>;

  ~ScriptedStation() override { StopChatter(); }

  void OnOutputReport(std::span<const uint8_t> report) override {
    Bytes request(report.begin() + (report.empty() ? 0 : 1), report.end());
    std::vector<Out> replies;
    {
      std::lock_guard lock(mutex_);
      raw_.push_back(Bytes(report.begin(), report.end()));
      requests_.push_back(request);
      if (IsMarker(request)) {
        // a settle marker: never answered, never takes a script entry
      } else if (responder_) {
        replies = responder_(request);
      } else if (!script_.empty()) {
        replies = std::move(script_.front());
        script_.pop_front();
      }
    }
    for (const auto& r : replies) Send(r);
  }

  // Each output report takes the next entry; an empty entry (or none left) answers nothing.
  void Script(std::vector<std::vector<Out>> entries) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries) script_.push_back(std::move(e));
  }
  void SetResponder(Responder r) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(r);
  }

  // Queues a report now, as a spontaneous report of the station.
  void Send(const Out& out) {
    Bytes report(65, 0);
    for (size_t i = 0; i < out.bytes.size() && i + 1 < report.size(); ++i) report[i + 1] = out.bytes[i];
    SendInputReport(report, out.delay);
  }

  // Sends `report` every `period` from a thread of its own, until StopChatter.
  void StartChatter(std::chrono::milliseconds period, Bytes report) {
    StopChatter();
    chatter_ = plu::jthread([this, period, report](plu::stop_token stop) {
      while (!stop.stop_requested()) {
        Send(Out(report));
        std::this_thread::sleep_for(period);
      }
    });
  }
  void StopChatter() {
    if (chatter_.joinable()) {
      chatter_.request_stop();
      chatter_.join();
    }
  }

  // Output reports without report ID (64 bytes each), the settle marker left out.
  std::vector<Bytes> Requests() const {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    for (const auto& r : requests_)
      if (!IsMarker(r)) out.push_back(r);
    return out;
  }
  bool LastIsMarker() const {
    std::lock_guard lock(mutex_);
    return !requests_.empty() && IsMarker(requests_.back());
  }
  static constexpr uint8_t kMarkerHeader = 0x7F; // no station answers it
  static bool IsMarker(const Bytes& r) { return r.size() >= 2 && r[0] == 2 && r[1] == kMarkerHeader; }
  // Each request cut to the length its byte 0 gives (the bytes TDevice meant to send).
  std::vector<Bytes> Sent() const {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    for (const auto& r : requests_) {
      if (IsMarker(r)) continue;
      size_t n = r.empty() ? 0 : std::min<size_t>(r[0], r.size());
      out.emplace_back(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
  }
  std::vector<Bytes> RawReports() const {
    std::lock_guard lock(mutex_);
    return raw_;
  }
  void ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    raw_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::vector<Bytes> requests_;
  std::vector<Bytes> raw_;
  std::deque<std::vector<Out>> script_;
  Responder responder_;
  plu::jthread chatter_;
};

// A clock that runs `factor` times faster than the steady clock, from a chosen start. The
// factor can change on the way; the clock never goes back.
class FastClock : public plu::Clock {
public:
  FastClock(uint32_t start, uint32_t factor) : start_(start), factor_(factor), origin_(plu::SteadyTickCount()) {}
  uint32_t NowMs() override {
    std::lock_guard l(m_);
    return Now();
  }
  void SetFactor(uint32_t factor) {
    std::lock_guard l(m_);
    start_ = Now();
    origin_ = plu::SteadyTickCount();
    factor_ = factor;
  }

private:
  uint32_t Now() const { return start_ + (plu::SteadyTickCount() - origin_) * factor_; }
  std::mutex m_;
  uint32_t start_;
  uint32_t factor_;
  uint32_t origin_;
};

// Installs a clock for the lifetime of the scope.
class ClockScope {
public:
  explicit ClockScope(plu::Clock* clock) { plu::SetClock(clock); }
  ~ClockScope() { plu::SetClock(nullptr); }
};

// A device model on a virtual bus, opened by the HID component, with a TDevice on it. The
// device times its waits by the bus's time (BusTimeClock), which follows any clock a test
// installs.
template <typename Model> class Rig {
public:
  explicit Rig(std::shared_ptr<Model> model, plu::ListView* listView = nullptr,
               plu::vhid::DeviceInfo info = plu::vhid::DeviceInfo{})
      : model_(std::move(model)) {
    path_ = bus_.Attach(model_, info);
    platform_ = plu::vhid::MakeVirtualHidPlatform(bus_);
    usb_ = std::make_unique<THidUsb>(*platform_, ui_);
    usb_->SetVendorID(0x16D0);
    usb_->SetProductID(0x04D3);
    opened_ = usb_->Open(path_);
    device_ = std::make_unique<TDevice>(usb_.get(), listView, &clock_);
  }
  ~Rig() {
    device_.reset();
    usb_->Close();
    ui_.ProcessEvents();
  }

  bool Opened() const { return opened_; }
  TDevice& Dev() { return *device_; }
  THidUsb& Usb() { return *usb_; }
  Model& Station() { return *model_; }
  plu::vhid::Bus& Bus() { return bus_; }
  plu::TestUiLoop& Ui() { return ui_; }
  const std::string& Path() const { return path_; }
  // Waits until every request written so far has reached the model: a marker request goes
  // out behind them, and reports keep their order.
  void Settle() {
    if (!device_->Transfer(ScriptedStation::kMarkerHeader, nullptr, 0, nullptr, 0, nullptr, 0)) return;
    ui_.RunUntil([&] { return model_->LastIsMarker(); }, std::chrono::seconds(10));
  }
  std::shared_ptr<TEndPoint> ReadEndPoint() { return usb_->EndPointList().FindByParams(1, dRead); }
  void ResetDevice(plu::ListView* listView = nullptr) {
    device_.reset();
    device_ = std::make_unique<TDevice>(usb_.get(), listView, &clock_);
  }

private:
  plu::TestUiLoop ui_;
  plu::vhid::Bus bus_;
  plu::BusTimeClock clock_{bus_};
  std::shared_ptr<Model> model_;
  std::string path_;
  std::unique_ptr<plu::HidPlatform> platform_;
  std::unique_ptr<THidUsb> usb_;
  std::unique_ptr<TDevice> device_;
  bool opened_ = false;
};

using ScriptedRig = Rig<ScriptedStation>;

// Lets the device identify a station in `mode` (1 bootloader, 2 application, firmware valid)
// and forgets the exchange, so that a test sees only its own requests.
inline void IdentifyAs(ScriptedRig& rig, uint8_t mode) {
  rig.Station().Script({{Out(Frame(0x01, {mode, 1, 5, 0, 0, 0, 0x87, 0, 0, 0}))}});
  rig.Dev().Update(true);
  rig.Settle();
  rig.Station().ClearRequests();
}

} // namespace plu::test
