#pragma once
// X-Bus messages as the station relays them to the wired handheld, the commands the
// handheld knows, and the encoding of one flash segment on the wire.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace plu::sim::xbus {

// A message: header (group in the high four bits, N data bytes in the low four), the N data
// bytes, then the check byte, the XOR of header and data.
inline constexpr uint8_t kGroupMask = 0xF0;
inline constexpr uint8_t kHandheldGroup = 0xD0; // every message of the handheld update
inline constexpr std::size_t kMaxData = 15;

// Commands of the handheld group: the first data byte.
inline constexpr uint8_t kCmdExitTestMode = 0x00;  // D2 00 00
inline constexpr uint8_t kCmdEnterTestMode = 0x01; // D2 01 00
inline constexpr uint8_t kCmdReset = 0x09;         // D1 09
inline constexpr uint8_t kCmdVersion = 0x0B;       // D1 0B; answer D5 0B xbus sub high low
inline constexpr uint8_t kCmdEnterBootMode = 0xD0; // D1 D0
inline constexpr uint8_t kCmdInitData = 0xD1;      // D1 D1: opens a segment block
inline constexpr uint8_t kCmdSendData = 0xD2;      // D(1+n) D2, n encoded segment bytes
inline constexpr uint8_t kCmdWriteData = 0xD3;     // D3 D3 segment checksum
inline constexpr uint8_t kCmdExitBootMode = 0xD4;  // D1 D4

inline constexpr std::size_t kSegmentSize = 128;

// A whole message of the handheld group: header 0xD0|N, the N data bytes (at most 15; more
// are cut), then the check byte.
std::vector<uint8_t> MakeMessage(std::span<const uint8_t> data);
std::vector<uint8_t> MakeMessage(std::initializer_list<uint8_t> data);

// True when the message is whole, of any group: length N + 2 and a matching check byte.
bool IsWhole(std::span<const uint8_t> message);
// True when the message is whole and of the handheld group.
bool IsWellFormed(std::span<const uint8_t> message);

// e0 = d0; ei = NOT(d(i-1) XOR di).
std::array<uint8_t, kSegmentSize> EncodeSegment(std::span<const uint8_t, kSegmentSize> plain);
// di = NOT(ei) XOR d(i-1).
std::array<uint8_t, kSegmentSize> DecodeSegment(std::span<const uint8_t, kSegmentSize> encoded);
// XOR of the 128 plain bytes.
uint8_t SegmentCheckSum(std::span<const uint8_t, kSegmentSize> plain);

} // namespace plu::sim::xbus
