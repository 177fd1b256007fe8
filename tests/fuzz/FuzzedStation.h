#pragma once
// A USB component whose station answers from fuzzed bytes, on a clock that moves only when
// the component waits: every reply a device might send (any header, any length byte, late,
// or none) without threads, sleeps or hardware. It records each request and which reply the
// device took for it, so that a target can check what the device concluded.
//
// Reply stream, one record after another:
//   ctl   bits 0-2 the reply's header: 0 the last request's header, 1-3 that header + 1..3
//         (the wireless stages answer header 3 with 4, 5 and 6), 4 that header - 1 (the
//         station commands answered with another header), 5 the next byte, 6 no reply: the
//         read times out, 7 a raw report of the next 64 bytes;
//         bits 3-7 the delay before the reply arrives, in steps of 40 ms; a read that ends
//         before it arrives waits its whole time-out on the clock
//   len   the length byte (payload + 2; it may claim more than the report carries)
//   then the payload bytes the report carries: min(len - 2, 62), missing ones read as 0.
// When the stream ends the station is unplugged: every later exchange fails at once.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "usb/HidPlatform.h"
#include "usb/linux/LinuxHid.h"
#include "common/TickCount.h"
#include "usb/USB.h"
#include "common/UiThread.h"

namespace plu::fuzz {

using Bytes = std::vector<uint8_t>;

class FuzzClock : public plu::Clock {
public:
  explicit FuzzClock(uint32_t start) : now_(start) {}
  uint32_t NowMs() override { return now_; }
  void Advance(uint32_t ms) { now_ += ms; }

private:
  uint32_t now_;
};

// Runs everything at once on the caller's thread; the fuzzed component raises no notices.
class InlineUi : public plu::UiThread {
public:
  void Post(std::function<void()>) override {}
  bool IsUiThread() const override { return true; } // synchronised calls run at once
};

struct Exchange {
  Bytes request; // the last request before the reply, as sent (length byte first)
  Bytes reply;   // the 64 bytes of the report
};

class FuzzedStation : public TUSB {
public:
  FuzzedStation(std::span<const uint8_t> stream, FuzzClock& clock)
      : TUSB(Platform(), Ui()), stream_(stream), clock_(clock) {
    EndPointList().Add(TEndPoint::CreateDirect(nullptr, 0x81, tmInterrupt, 65));
    EndPointList().Add(TEndPoint::CreateDirect(nullptr, 0x01, tmInterrupt, 65));
    SetDeviceName("fuzzed station");
  }
  ~FuzzedStation() override { SetDeviceName(""); }

  std::string ManufacturerStr() override { return {}; }
  std::string ProductStr() override { return {}; }
  std::string SerialNumberStr() override { return {}; }
  bool IsOwnDevice(const std::string&) override { return false; }
  std::unique_ptr<plu::HidHandle> OpenPipe(uint8_t, TDirection, TTransferMode) override { return nullptr; }
  void GetInterfaceGuid(plu::HidGuid&) override {}
  bool Open(const std::string&) override { return false; }

  bool Write(uint8_t, const uint8_t* Buffer, uint16_t DataSize, bool) override {
    if (!Connected()) return false;
    last_.assign(Buffer, Buffer + DataSize);
    requests_.push_back(last_);
    return true;
  }

  bool Read(uint8_t, uint8_t* Buffer, uint16_t MaxReadBufferSize, uint16_t& DataSize, uint32_t Timeout) override {
    if (!Connected()) return false;
    if (!havePending_ && !TakeRecord()) {
      SetDeviceName(""); // the stream has ended: the station is gone
      return false;
    }
    if (pendingTimeout_ || pendingDelay_ > Timeout) { // nothing comes: the read waits its whole time-out
      clock_.Advance(Timeout);
      if (!pendingTimeout_) {
        pendingDelay_ -= Timeout;
        return false;
      }
      havePending_ = false;
      return false;
    }
    clock_.Advance(pendingDelay_);
    havePending_ = false;
    exchanges_.push_back({last_, pending_});
    DataSize = std::min<uint16_t>(MaxReadBufferSize, static_cast<uint16_t>(pending_.size()));
    std::copy(pending_.begin(), pending_.begin() + DataSize, Buffer);
    return true;
  }

  const std::vector<Bytes>& Requests() const { return requests_; }
  const std::vector<Exchange>& Exchanges() const { return exchanges_; }

private:
  static plu::HidPlatform& Platform() {
    static std::unique_ptr<plu::HidPlatform> platform = plu::MakeLinuxHidPlatform();
    return *platform;
  }
  static plu::UiThread& Ui() {
    static InlineUi ui;
    return ui;
  }

  uint8_t Next() { return pos_ < stream_.size() ? stream_[pos_++] : 0; }

  bool TakeRecord() {
    if (pos_ >= stream_.size()) return false;
    const uint8_t ctl = Next();
    const uint8_t kind = ctl & 7;
    const uint8_t lastHeader = last_.size() >= 2 ? last_[1] : 0;
    pendingDelay_ = static_cast<uint32_t>(ctl >> 3) * 40;
    pendingTimeout_ = kind == 6;
    havePending_ = true;
    pending_.assign(64, 0);
    if (kind == 6) return true;
    if (kind == 7) {
      for (auto& b : pending_) b = Next();
      return true;
    }
    uint8_t header = lastHeader;
    if (kind >= 1 && kind <= 3) header = static_cast<uint8_t>(lastHeader + kind);
    if (kind == 4) header = static_cast<uint8_t>(lastHeader - 1);
    if (kind == 5) header = Next();
    const uint8_t length = Next();
    pending_[0] = length;
    pending_[1] = header;
    const size_t carried = std::min<size_t>(length >= 2 ? length - 2u : 0u, 62);
    for (size_t i = 0; i < carried; ++i) pending_[2 + i] = Next();
    return true;
  }

  std::span<const uint8_t> stream_;
  size_t pos_ = 0;
  FuzzClock& clock_;
  Bytes last_;
  std::vector<Bytes> requests_;
  std::vector<Exchange> exchanges_;
  Bytes pending_;
  uint32_t pendingDelay_ = 0;
  bool pendingTimeout_ = false;
  bool havePending_ = false;
};

} // namespace plu::fuzz
