#pragma once
// Little-endian values in the virtual devices' requests and replies (low byte first).
// Readers take a position the caller has checked to lie inside the data.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plu::sim::le {

inline uint16_t Get16(std::span<const uint8_t> data, std::size_t at) {
  return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
}

inline uint32_t Get32(std::span<const uint8_t> data, std::size_t at) {
  return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
         static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

inline void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Into a fixed place of a record.
inline void Set16(std::span<uint8_t> data, std::size_t at, uint16_t value) {
  data[at] = static_cast<uint8_t>(value);
  data[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void Set32(std::span<uint8_t> data, std::size_t at, uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace plu::sim::le
