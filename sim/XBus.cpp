/*
 * Builds and checks messages closed by an XOR check byte, and converts flash segments between
 * their plain and chained forms. The functions keep no state; EncodeSegment and DecodeSegment undo
 * each other, and the segment checksum is taken over plain bytes.
 */
#include "sim/XBus.h"

#include <algorithm>

namespace plu::sim::xbus {

std::vector<uint8_t> MakeMessage(std::span<const uint8_t> data) {
  // The limit of 15 keeps the count within the low four bits, clear of the group. The single byte
  // 0B becomes D1 0B DA.
  const std::size_t n = std::min(data.size(), kMaxData);
  std::vector<uint8_t> message(n + 2);
  message[0] = static_cast<uint8_t>(kHandheldGroup | n);
  std::copy_n(data.begin(), n, message.begin() + 1);
  uint8_t check = 0;
  for (std::size_t i = 0; i <= n; ++i) check ^= message[i];
  message[n + 1] = check;
  return message;
}

std::vector<uint8_t> MakeMessage(std::initializer_list<uint8_t> data) {
  // The explicit span selects the other overload.
  return MakeMessage(std::span<const uint8_t>(data.begin(), data.size()));
}

bool IsWhole(std::span<const uint8_t> message) {
  // Must precede the read of the header byte.
  if (message.size() < 2) return false;
  const std::size_t n = message[0] & 0x0F;
  if (message.size() != n + 2) return false;
  uint8_t check = 0;
  for (std::size_t i = 0; i <= n; ++i) check ^= message[i];
  return check == message[n + 1];
}

bool IsWellFormed(std::span<const uint8_t> message) {
  return IsWhole(message) && (message[0] & kGroupMask) == kHandheldGroup;
}

std::array<uint8_t, kSegmentSize> EncodeSegment(std::span<const uint8_t, kSegmentSize> plain) {
  std::array<uint8_t, kSegmentSize> encoded{};
  encoded[0] = plain[0];
  // Plain 01 03 encodes as 01 FD.
  for (std::size_t i = 1; i < kSegmentSize; ++i) encoded[i] = static_cast<uint8_t>(~(plain[i - 1] ^ plain[i]));
  return encoded;
}

std::array<uint8_t, kSegmentSize> DecodeSegment(std::span<const uint8_t, kSegmentSize> encoded) {
  std::array<uint8_t, kSegmentSize> plain{};
  plain[0] = encoded[0];
  // Needs the previous byte already decoded, so the order must ascend; one wrong encoded byte
  // spoils all that follow.
  for (std::size_t i = 1; i < kSegmentSize; ++i) plain[i] = static_cast<uint8_t>(~encoded[i] ^ plain[i - 1]);
  return plain;
}

uint8_t SegmentCheckSum(std::span<const uint8_t, kSegmentSize> plain) {
  uint8_t sum = 0;
  for (uint8_t b : plain) sum ^= b;
  return sum;
}

} // namespace plu::sim::xbus
