#pragma once
// The pieces of an Intel HEX record that the image builder and the strict whole-file reader
// read alike: the digits, the record types, the check sum and the extended address records.
// The builder takes lines as they come (no check sum, short fields); the reader refuses them.
#include <cstdint>
#include <span>

namespace plu::hex {

enum RecordType : uint8_t {
  kData = 0x00,
  kEndOfFile = 0x01,
  kExtendedSegment = 0x02,
  kStartSegment = 0x03,
  kExtendedLinear = 0x04,
  kStartLinear = 0x05,
};

// The value of one hexadecimal digit, either case; -1 for any other character.
inline int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The check-sum byte a record needs: the two's complement of the sum of the bytes before it
// (count, address, type and data).
inline uint8_t CheckSum(std::span<const uint8_t> bytesBeforeSum) {
  uint8_t sum = 0;
  for (uint8_t b : bytesBeforeSum) sum = static_cast<uint8_t>(sum + b);
  return static_cast<uint8_t>(-sum);
}

// The address base after a record of `type` whose first two data bytes are high and low: an
// extended segment record sets it to the value × 16, an extended linear one to the value ×
// 65536; every other type leaves it.
inline uint32_t NextBase(uint32_t base, uint8_t type, uint8_t high, uint8_t low) {
  const uint32_t value = static_cast<uint32_t>(high) << 8 | low;
  if (type == kExtendedSegment) return value << 4;
  if (type == kExtendedLinear) return value << 16;
  return base;
}

} // namespace plu::hex
