#include "sim/XBus.h"

namespace plu::sim::xbus {

std::vector<uint8_t> MakeMessage(std::span<const uint8_t> data) {
  std::vector<uint8_t> message;
  const auto n = static_cast<uint8_t>(data.size() & 0x0F);
  message.push_back(static_cast<uint8_t>(0xD0 | n));
  message.insert(message.end(), data.begin(), data.begin() + n);
  uint8_t check = 0;
  for (uint8_t b : message) check ^= b;
  message.push_back(check);
  return message;
}

std::vector<uint8_t> MakeMessage(std::initializer_list<uint8_t> data) {
  return MakeMessage(std::span<const uint8_t>(data.begin(), data.size()));
}

bool IsWellFormed(std::span<const uint8_t> message) {
  if (message.size() < 2 || (message[0] & 0xF0) != 0xD0) return false;
  const std::size_t n = message[0] & 0x0F;
  if (message.size() != n + 2) return false;
  uint8_t check = 0;
  for (std::size_t i = 0; i <= n; ++i) check ^= message[i];
  return check == message[n + 1];
}

std::array<uint8_t, kSegmentSize> EncodeSegment(std::span<const uint8_t, kSegmentSize> plain) {
  std::array<uint8_t, kSegmentSize> encoded{};
  encoded[0] = plain[0];
  for (std::size_t i = 1; i < kSegmentSize; ++i)
    encoded[i] = static_cast<uint8_t>(~(plain[i - 1] ^ plain[i]));
  return encoded;
}

std::array<uint8_t, kSegmentSize> DecodeSegment(std::span<const uint8_t, kSegmentSize> encoded) {
  std::array<uint8_t, kSegmentSize> plain{};
  plain[0] = encoded[0];
  for (std::size_t i = 1; i < kSegmentSize; ++i)
    plain[i] = static_cast<uint8_t>(~encoded[i] ^ plain[i - 1]);
  return plain;
}

uint8_t SegmentCheckSum(std::span<const uint8_t, kSegmentSize> plain) {
  uint8_t sum = 0;
  for (uint8_t b : plain) sum ^= b;
  return sum;
}

} // namespace plu::sim::xbus
