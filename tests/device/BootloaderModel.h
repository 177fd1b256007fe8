#pragma once
// A small station bootloader for the scripted station: identification, sector descriptions,
// erase, read and write memory, finish. Its knobs produce the replies that matter to the
// flash programming: fewer bytes written than sent, refused writes, wrong erase echoes.
#include <map>
#include <mutex>

#include "tests/device/ScriptedStation.h"

namespace plu::test {

constexpr uint8_t kR = 0x01, kW = 0x02, kE = 0x04, kErased = 0x08, kValid = 0x80;

struct ModelSector {
  uint8_t index;
  uint8_t flags;
  uint32_t number;
  uint32_t address;
  uint32_t size;
};

class BootloaderModel {
public:
  explicit BootloaderModel(std::vector<ModelSector> sectors, uint8_t mode = 1) : mode_(mode) {
    for (auto& s : sectors) sectors_.push_back({s, Bytes(s.size, (s.flags & kErased) ? 0xFF : 0x00)});
  }

  // Bytes the station claims to have written per chunk: min(count, limit).
  void SetWriteLimit(uint32_t limit) {
    std::lock_guard l(m_);
    writeLimit_ = limit;
  }
  // The write reply for every chunk, instead of the real one (e.g. {0, 0}); empty = real.
  void SetWriteReply(Bytes reply) {
    std::lock_guard l(m_);
    writeReply_ = std::move(reply);
  }
  void SetEraseEcho(int echo) {
    std::lock_guard l(m_);
    eraseEcho_ = echo;
  }
  void SetFinishReply(Bytes reply) {
    std::lock_guard l(m_);
    finishReply_ = std::move(reply);
  }
  // Read replies carry this many bytes more than asked for (filled with 0xEE).
  void SetReadExtra(uint32_t extra) {
    std::lock_guard l(m_);
    readExtra_ = extra;
  }
  // Read replies carry at most this many bytes.
  void SetReadLimit(uint32_t limit) {
    std::lock_guard l(m_);
    readLimit_ = limit;
  }

  uint8_t Byte(uint32_t address) const {
    std::lock_guard l(m_);
    for (auto& s : sectors_)
      if (address >= s.layout.address && address < s.layout.address + s.layout.size)
        return s.bytes[address - s.layout.address];
    return 0xFF;
  }
  void SetByte(uint32_t address, uint8_t v) {
    std::lock_guard l(m_);
    for (auto& s : sectors_)
      if (address >= s.layout.address && address < s.layout.address + s.layout.size)
        s.bytes[address - s.layout.address] = v;
  }

  std::vector<Out> Respond(const Bytes& req) {
    std::lock_guard l(m_);
    const uint8_t header = req[1];
    const uint8_t* p = req.data() + 2;
    auto u32 = [](const uint8_t* q) {
      return q[0] | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16) | (uint32_t{q[3]} << 24);
    };
    switch (header) {
    case 0x01: return {Out(Frame(0x01, {mode_, 1, 5, 0, 0, 0, 0x87, 0, 0, 0, 'K', 0, 0, 0, 'R', 0, 0, 0}))};
    case 0xF8: {
      for (auto& s : sectors_)
        if (s.layout.index == p[0]) return {Out(Frame(0xF8, Describe(s.layout)))};
      return {Out(Frame(0xF8, Describe({p[0], 0, 0, 0, 0})))};
    }
    case 0xF9: {
      for (auto& s : sectors_)
        if (s.layout.index == p[0]) {
          std::fill(s.bytes.begin(), s.bytes.end(), 0xFF);
          s.layout.flags |= kErased;
        }
      return {Out(Frame(0xF9, {static_cast<uint8_t>(eraseEcho_ >= 0 ? eraseEcho_ : p[0])}))};
    }
    case 0xFB: {
      const uint32_t count = p[0], address = u32(p + 2);
      const uint32_t n = std::min(count, writeLimit_);
      for (uint32_t i = 0; i < n; ++i) Put(address + i, p[6 + i]);
      if (!writeReply_.empty()) return {Out(Frame(0xFB, writeReply_))};
      return {Out(Frame(0xFB, {0, static_cast<uint8_t>(n)}))};
    }
    case 0xFA: {
      const uint32_t count = p[0], address = u32(p + 2);
      Bytes data;
      for (uint32_t i = 0; i < std::min(count, readLimit_); ++i) data.push_back(Get(address + i));
      for (uint32_t i = 0; i < readExtra_; ++i) data.push_back(0xEE);
      return {Out(Frame(0xFA, data))};
    }
    case 0xFD: return {Out(Frame(0xFD, finishReply_))};
    default: return {};
    }
  }

  static Bytes Describe(const ModelSector& s) {
    return Concat({{s.index, s.flags}, LE32(s.number), LE32(s.address), LE32(s.size)});
  }

private:
  struct Mem {
    ModelSector layout;
    Bytes bytes;
  };
  void Put(uint32_t address, uint8_t v) {
    for (auto& s : sectors_)
      if (address >= s.layout.address && address < s.layout.address + s.layout.size) {
        s.bytes[address - s.layout.address] = v;
        s.layout.flags &= static_cast<uint8_t>(~kErased);
      }
  }
  uint8_t Get(uint32_t address) const {
    for (auto& s : sectors_)
      if (address >= s.layout.address && address < s.layout.address + s.layout.size)
        return s.bytes[address - s.layout.address];
    return 0xFF;
  }

  mutable std::mutex m_;
  uint8_t mode_;
  std::vector<Mem> sectors_;
  uint32_t writeLimit_ = 255;
  Bytes writeReply_;
  int eraseEcho_ = -1;
  Bytes finishReply_{1};
  uint32_t readExtra_ = 0;
  uint32_t readLimit_ = 255;
};

// Attaches the model as the scripted station's responder.
inline std::shared_ptr<BootloaderModel> UseBootloader(ScriptedStation& st, std::vector<ModelSector> sectors,
                                                      uint8_t mode = 1) {
  auto model = std::make_shared<BootloaderModel>(std::move(sectors), mode);
  st.SetResponder([model](const Bytes& req) { return model->Respond(req); });
  return model;
}

// Only the requests with this header.
inline std::vector<Bytes> SentWith(const ScriptedStation& st, uint8_t header) {
  std::vector<Bytes> out;
  for (auto& r : st.Sent())
    if (r.size() >= 2 && r[1] == header) out.push_back(r);
  return out;
}

} // namespace plu::test
