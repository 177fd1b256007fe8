#pragma once
// Little-endian values in station payloads: single reads and writes at a place, and a
// sequential reader and writer for records. The one codec of device/.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace plu::le {

inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) { return Get16(p) | (uint32_t{Get16(p + 2)} << 16); }

// Writes field after field; the span must hold them all (the record codecs give it exactly
// their wire size).
class Writer {
public:
  explicit Writer(std::span<uint8_t> out) : out_(out) {}
  void U8(uint8_t v) { out_[pos_++] = v; }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void U16(uint16_t v) { Put16(Take(2), v); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void U32(uint32_t v) { Put32(Take(4), v); }
  template <size_t N> void Bytes(const std::array<uint8_t, N>& a) {
    for (uint8_t b : a) U8(b);
  }

private:
  uint8_t* Take(size_t n) {
    uint8_t* p = out_.subspan(pos_, n).data();
    pos_ += n;
    return p;
  }
  std::span<uint8_t> out_;
  size_t pos_ = 0;
};

// Reads field after field; the span must hold them all.
class Reader {
public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  uint8_t U8() { return in_[pos_++]; }
  bool Bool() { return U8() != 0; }
  uint16_t U16() { return Get16(Take(2)); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() { return Get32(Take(4)); }
  template <size_t N> void Bytes(std::array<uint8_t, N>& a) {
    for (uint8_t& b : a) b = U8();
  }

private:
  const uint8_t* Take(size_t n) {
    const uint8_t* p = in_.subspan(pos_, n).data();
    pos_ += n;
    return p;
  }
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

} // namespace plu::le
