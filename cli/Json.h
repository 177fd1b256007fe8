#pragma once
// A small JSON value for the tool's machine-readable output: objects keep the order in
// which their members were set, and Dump() writes the document indented by two spaces.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plu::cli {

class Json {
public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Json() = default; // null
  Json(std::nullptr_t) {}
  Json(bool value) : fKind(Kind::Bool), fBool(value) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Json(T value) : fKind(Kind::Number), fText(std::to_string(value)) {}
  Json(const char* text) : fKind(Kind::String), fText(text) {}
  Json(std::string text) : fKind(Kind::String), fText(std::move(text)) {}
  Json(std::string_view text) : fKind(Kind::String), fText(text) {}

  static Json Array() { return Json(Kind::Array); }
  static Json Object() { return Json(Kind::Object); }

  // Object member (replaces a member of the same name); returns *this.
  Json& Set(const std::string& key, Json value);
  // Array element; returns *this.
  Json& Push(Json value);

  Kind GetKind() const { return fKind; }
  std::size_t Size() const { return fItems.size(); }
  // Members of an object (with their keys) or elements of an array (empty keys).
  const std::vector<std::pair<std::string, Json>>& Items() const { return fItems; }

  // The document, with a final newline.
  std::string Dump() const;

  // A JSON string literal, quotes included. Invalid UTF-8 becomes U+FFFD.
  static std::string Quote(std::string_view text);

private:
  explicit Json(Kind kind) : fKind(kind) {}
  void DumpTo(std::string& out, int indent) const;

  Kind fKind = Kind::Null;
  bool fBool = false;
  std::string fText;                                // number or string
  std::vector<std::pair<std::string, Json>> fItems; // array (empty keys) or object
};

} // namespace plu::cli
