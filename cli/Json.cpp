/*
 * Builds the text of a JSON value tree. Set and Push fill one list of key and value pairs that
 * serves objects and arrays alike, and Dump walks it through DumpTo, which calls itself for nested
 * values. Numbers became text when the value was made, so they are copied out unquoted.
 */
#include "cli/Json.h"

#include "common/JsonText.h"

namespace plu::cli {

Json& Json::Set(const std::string& key, Json value) {
  // The linear search keeps members in the order of their first Set; a replaced member stays at
  // its old place.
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

std::string Json::Quote(std::string_view text) { return JsonQuote(text); }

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
