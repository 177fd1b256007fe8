#pragma once
// Small text helpers for the station's German messages.
#include <cstdint>
#include <string>

namespace plu::device_detail {

// Upper-case hexadecimal with exactly `digits` digits (leading zeros, no prefix).
std::string Hex(uint32_t value, int digits);
// Upper-case hexadecimal with at least `digits` digits, more where the value needs them.
std::string HexAtLeast(uint64_t value, int digits);
// Decimal text of an unsigned value.
std::string Dec(uint32_t value);
// UTF-16 code units (low byte first) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(const uint8_t* data, size_t codeUnits);

} // namespace plu::device_detail
