#include "cli/Json.h"

#include <cstdio>

namespace plu::cli {

Json& Json::Set(const std::string& key, Json value) {
  for (auto& item : fItems) {
    if (item.first == key) {
      item.second = std::move(value);
      return *this;
    }
  }
  fItems.emplace_back(key, std::move(value));
  return *this;
}

Json& Json::Push(Json value) {
  fItems.emplace_back(std::string(), std::move(value));
  return *this;
}

std::string Json::Dump() const {
  std::string out;
  DumpTo(out, 0);
  out += '\n';
  return out;
}

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t n = 0;
  uint32_t cp = 0;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0)
    n = 2, cp = b & 0x1F;
  else if ((b & 0xF0) == 0xE0)
    n = 3, cp = b & 0x0F;
  else if ((b & 0xF8) == 0xF0)
    n = 4, cp = b & 0x07;
  else
    return 0;
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond the Unicode range are not valid.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return n;
}

} // namespace

std::string Json::Quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = Utf8SequenceLength(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      } else {
        out += static_cast<char>(c);
      }
    }
    ++i;
  }
  out += '"';
  return out;
}

void Json::DumpTo(std::string& out, int indent) const {
  switch (fKind) {
  case Kind::Null: out += "null"; return;
  case Kind::Bool: out += fBool ? "true" : "false"; return;
  case Kind::Number: out += fText; return;
  case Kind::String: out += Quote(fText); return;
  case Kind::Array:
  case Kind::Object: break;
  }
  const bool object = fKind == Kind::Object;
  if (fItems.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  out += object ? "{\n" : "[\n";
  const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
  for (std::size_t i = 0; i < fItems.size(); ++i) {
    out += inner;
    if (object) {
      out += Quote(fItems[i].first);
      out += ": ";
    }
    fItems[i].second.DumpTo(out, indent + 2);
    if (i + 1 < fItems.size()) out += ',';
    out += '\n';
  }
  out.append(static_cast<std::size_t>(indent), ' ');
  out += object ? '}' : ']';
}

} // namespace plu::cli
