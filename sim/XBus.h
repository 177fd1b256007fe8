#pragma once
// X-Bus messages as the station relays them to the wired handheld, and the
// encoding of one flash segment on the wire.
#include <array>
#include <initializer_list>
#include <cstdint>
#include <span>
#include <vector>

namespace plu::sim::xbus {

inline constexpr std::size_t kSegmentSize = 128;

// A whole message: header 0xD0|N, the N data bytes, then the XOR check byte.
std::vector<uint8_t> MakeMessage(std::span<const uint8_t> data);
std::vector<uint8_t> MakeMessage(std::initializer_list<uint8_t> data);

// True when the message is whole: group 0xD, length N + 2 and a matching check byte.
bool IsWellFormed(std::span<const uint8_t> message);

// e0 = d0; ei = NOT(d(i-1) XOR di).
std::array<uint8_t, kSegmentSize> EncodeSegment(std::span<const uint8_t, kSegmentSize> plain);
// di = NOT(ei) XOR d(i-1).
std::array<uint8_t, kSegmentSize> DecodeSegment(std::span<const uint8_t, kSegmentSize> encoded);
// XOR of the 128 plain bytes.
uint8_t SegmentCheckSum(std::span<const uint8_t, kSegmentSize> plain);

} // namespace plu::sim::xbus
