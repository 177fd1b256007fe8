/*
 * Turns numbers and UTF-16 bytes into message text; wide hexadecimal is joined from two 32-bit
 * halves.
 */
#include "device/Format.h"

#include <algorithm>

#include "common/Utf16.h"

namespace plu::device_detail {

// Fills from the right, so surplus high digits are dropped: Hex(0x123, 2) gives "23".
std::string Hex(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && value != 0; --i) {
    text[static_cast<size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

std::string HexAtLeast(uint64_t value, int digits) {
  int needed = 1;
  for (uint64_t rest = value >> 4; rest != 0; rest >>= 4) ++needed;
  const int width = std::max(needed, digits);
  // 0x123456789 with digits 4 has width 9: "1" plus "23456789". Up to width 8 the upper half is
  // empty.
  return Hex(static_cast<uint32_t>(value >> 32), width > 8 ? width - 8 : 0) +
         Hex(static_cast<uint32_t>(value), std::min(width, 8));
}

std::string Dec(uint32_t value) { return std::to_string(value); }

std::string Utf16LeToUtf8(const uint8_t* data, size_t codeUnits) {
  std::u16string units(codeUnits, u'\0');
  for (size_t i = 0; i < codeUnits; ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return plu::Utf16ToUtf8(units);
}

} // namespace plu::device_detail
