#include "i18n/Translate.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>

#include "i18n/Catalogues.h"

namespace plu {
namespace {

// Messages longer than this are not searched for a template (a device text never is).
constexpr std::size_t kMaxPatternMessage = 4096;

struct Placeholder {
  char Kind = 's';  // 's', 'd' or 'x'
  int Position = 0; // 1-based
};

// A template cut into literal text and placeholders.
struct Piece {
  std::string Literal;
  std::optional<Placeholder> Slot;
};

std::vector<Piece> Parse(std::string_view templ) {
  std::vector<Piece> pieces;
  std::string literal;
  int next = 1;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '%') {
      literal += templ[i];
      continue;
    }
    std::size_t j = i + 1;
    int position = 0;
    while (j < templ.size() && std::isdigit(static_cast<unsigned char>(templ[j])) && position < 100)
      position = position * 10 + (templ[j++] - '0');
    if (position > 0 && j < templ.size() && templ[j] == '$')
      ++j;
    else {
      j = i + 1;
      position = 0;
    }
    if (j < templ.size() && templ[j] == '%' && position == 0) {
      literal += '%';
      i = j;
      continue;
    }
    if (j < templ.size() && (templ[j] == 's' || templ[j] == 'd' || templ[j] == 'x' || templ[j] == 'X')) {
      pieces.push_back({literal, std::nullopt});
      literal.clear();
      const char kind = templ[j] == 'X' ? 'x' : templ[j];
      pieces.push_back({std::string(), Placeholder{kind, position > 0 ? position : next++}});
      i = j;
      continue;
    }
    literal += '%'; // not a placeholder: the text keeps it
  }
  pieces.push_back({literal, std::nullopt});
  return pieces;
}

bool Fits(char kind, std::string_view s) {
  if (s.empty()) return false;
  if (kind == 'd') {
    std::size_t i = s[0] == '-' ? 1 : 0;
    if (i >= s.size()) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  }
  if (kind == 'x')
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  return true;
}

// Matches text against the pieces from index on; the placeholders' texts go into args by position.
bool Match(const std::vector<Piece>& pieces, std::size_t index, std::string_view text,
           std::vector<std::string>& args) {
  if (index == pieces.size()) return text.empty();
  const Piece& piece = pieces[index];
  if (!piece.Slot) {
    if (text.substr(0, piece.Literal.size()) != piece.Literal) return false;
    return Match(pieces, index + 1, text.substr(piece.Literal.size()), args);
  }
  // Shortest first: "V%x.%x%x" reads "V1.05" as 1, 0, 5.
  for (std::size_t length = 1; length <= text.size(); ++length) {
    const std::string_view candidate = text.substr(0, length);
    if (!Fits(piece.Slot->Kind, candidate)) {
      if (piece.Slot->Kind != 's') break; // a longer run cannot fit either
      continue;
    }
    const std::size_t slot = static_cast<std::size_t>(piece.Slot->Position - 1);
    if (args.size() <= slot) args.resize(slot + 1);
    args[slot] = std::string(candidate);
    if (Match(pieces, index + 1, text.substr(length), args)) return true;
  }
  return false;
}

struct Language {
  std::string Code = "de";
  const i18n::CompiledCatalogue* Catalogue = nullptr;
  std::map<std::string, std::string, std::less<>> Exact;
  // Templates with placeholders, tried in turn.
  std::vector<std::pair<std::vector<Piece>, std::string>> Patterns;
};

std::mutex gLock;
Language& Current() {
  static Language language;
  return language;
}

const i18n::CompiledCatalogue* FindCatalogue(std::string_view code) {
  for (std::size_t i = 0; i < i18n::kCompiledCatalogueCount; ++i)
    if (code == i18n::kCompiledCatalogues[i].Language) return &i18n::kCompiledCatalogues[i];
  return nullptr;
}

std::string TranslateLine(const Language& language, std::string_view line) {
  if (const auto it = language.Exact.find(line); it != language.Exact.end()) return it->second;
  if (line.size() <= kMaxPatternMessage) {
    for (const auto& [pieces, translation] : language.Patterns) {
      std::vector<std::string> args;
      if (Match(pieces, 0, line, args)) return FormatText(translation, args);
    }
  }
  return std::string(line);
}

} // namespace

std::string LanguageForLocale(std::string_view locale) {
  // "nl_NL.UTF-8@euro" -> "nl"
  std::string code(locale.substr(0, locale.find_first_of("_.@-")));
  std::transform(code.begin(), code.end(), code.begin(), [](char c) { return char(std::tolower(c)); });
  if (code == "de" || code == "c" || code == "posix") return "de";
  if (FindCatalogue(code)) return code;
  return "en";
}

void SetLanguage(std::string_view locale) {
  std::lock_guard guard(gLock);
  Language language;
  language.Code = LanguageForLocale(locale);
  language.Catalogue = FindCatalogue(language.Code);
  if (language.Catalogue) {
    for (std::size_t i = 0; i < language.Catalogue->Count; ++i) {
      const i18n::CompiledMessage& m = language.Catalogue->Messages[i];
      const std::vector<Piece> pieces = Parse(m.Id);
      if (pieces.size() > 1)
        language.Patterns.emplace_back(pieces, m.Text);
      else
        language.Exact.emplace(m.Id, m.Text);
    }
  }
  Current() = std::move(language);
}

const std::string& CurrentLanguage() {
  std::lock_guard guard(gLock);
  return Current().Code;
}

std::vector<std::string> CatalogueLanguages() {
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < i18n::kCompiledCatalogueCount; ++i) codes.emplace_back(i18n::kCompiledCatalogues[i].Language);
  return codes;
}

std::string Localize(std::string_view german) {
  std::lock_guard guard(gLock);
  const Language& language = Current();
  if (!language.Catalogue || german.empty()) return std::string(german);
  std::string out;
  while (true) {
    const std::size_t end = german.find('\n');
    out += TranslateLine(language, german.substr(0, end));
    if (end == std::string_view::npos) break;
    out += '\n';
    german.remove_prefix(end + 1);
  }
  return out;
}

std::string FormatText(std::string_view templ, const std::vector<std::string>& args) {
  std::string out;
  for (const Piece& piece : Parse(templ)) {
    out += piece.Literal;
    if (!piece.Slot) continue;
    const std::size_t slot = static_cast<std::size_t>(piece.Slot->Position - 1);
    if (slot < args.size())
      out += args[slot];
    else
      out += '%' + std::to_string(piece.Slot->Position) + '$' + piece.Slot->Kind;
  }
  return out;
}

std::vector<std::string> Placeholders(std::string_view templ) {
  std::vector<std::string> kinds;
  for (const Piece& piece : Parse(templ))
    if (piece.Slot) kinds.push_back(std::to_string(piece.Slot->Position) + piece.Slot->Kind);
  return kinds;
}

} // namespace plu
