#pragma once
// Text between the program's UTF-8 and UTF-16: the texts devices and resources hand us, and
// (on Windows) the system's wide-character calls. The one conversion of the program, for every
// system alike; nothing here asks the system.
//
// What cannot be converted becomes U+FFFD: a surrogate without its partner, and in UTF-8 each
// maximal ill-formed part (a byte that begins no sequence, a sequence cut short, an overlong
// form, an encoded surrogate, a value past U+10FFFF), as Unicode recommends and as Windows and
// the browsers read it. Valid text after it is kept.
#include <cstdint>
#include <string>
#include <string_view>

namespace plu {

namespace utf16detail {

constexpr char32_t kReplacement = 0xFFFD;

template <class Unit> void AppendUtf16(std::basic_string<Unit>& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<Unit>(cp);
    return;
  }
  cp -= 0x10000;
  out += static_cast<Unit>(0xD800 + (cp >> 10));
  out += static_cast<Unit>(0xDC00 + (cp & 0x3FF));
}

// The sequence that begins at text[i]: its code point and the bytes it takes. A lead byte
// with too few fitting continuation bytes gives U+FFFD for the lead and those bytes only.
inline size_t DecodeOne(std::string_view text, size_t i, char32_t& cp) {
  const auto lead = static_cast<uint8_t>(text[i]);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  size_t need = 0;
  uint8_t low = 0x80, high = 0xBF; // the range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;  // overlong below
    if (lead == 0xED) high = 0x9F; // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;  // overlong below
    if (lead == 0xF4) high = 0x8F; // past U+10FFFF above
  } else {
    cp = kReplacement;
    return 1;
  }
  size_t taken = 1;
  for (; taken <= need && i + taken < text.size(); ++taken) {
    const auto c = static_cast<uint8_t>(text[i + taken]);
    if (c < low || c > high) break;
    cp = (cp << 6) | (c & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  if (taken <= need) cp = kReplacement;
  return taken;
}

template <class Unit> std::basic_string<Unit> FromUtf8(std::string_view text) {
  std::basic_string<Unit> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    i += DecodeOne(text, i, cp);
    AppendUtf16(out, cp);
  }
  return out;
}

template <class Unit> std::string ToUtf8(std::basic_string_view<Unit> text);

} // namespace utf16detail

// One code point as UTF-8.
inline void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <class Unit> std::string utf16detail::ToUtf8(std::basic_string_view<Unit> text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t u = static_cast<uint16_t>(text[i]);
    const uint32_t next = i + 1 < text.size() ? static_cast<uint16_t>(text[i + 1]) : 0;
    if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
      ++i;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = kReplacement;
    AppendUtf8(out, u);
  }
  return out;
}

inline std::string Utf16ToUtf8(std::u16string_view text) { return utf16detail::ToUtf8(text); }
inline std::u16string Utf8ToUtf16(std::string_view text) { return utf16detail::FromUtf8<char16_t>(text); }

#ifdef _WIN32
// The same for the wide-character calls of Windows, whose wchar_t is a UTF-16 code unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
inline std::wstring Utf8ToWide(std::string_view text) { return utf16detail::FromUtf8<wchar_t>(text); }
inline std::string WideToUtf8(std::wstring_view text) { return utf16detail::ToUtf8(text); }
#endif

} // namespace plu
