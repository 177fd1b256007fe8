#include "i18n/Translate.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>

#include "i18n/Catalogues.h"
#include "i18n/PluralRule.h"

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
bool Match(const std::vector<Piece>& pieces, std::size_t index, std::string_view text, std::vector<std::string>& args) {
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

// A template with placeholders and its translation; a plural entry's translation depends on
// the count, the number its first %d took.
struct Pattern {
  std::vector<Piece> Pieces;
  std::string Translation;
  const i18n::CompiledMessage* Plural = nullptr;
};

// The count of a plural message: the number at the template's first %d; 0 when none.
uint64_t CountOf(const std::vector<Piece>& pieces, const std::vector<std::string>& args) {
  for (const Piece& piece : pieces) {
    if (!piece.Slot || piece.Slot->Kind != 'd') continue;
    const std::size_t slot = static_cast<std::size_t>(piece.Slot->Position - 1);
    if (slot >= args.size() || args[slot].empty() || args[slot][0] == '-') return 0;
    uint64_t n = 0;
    for (char c : args[slot]) n = n > 1000000000000ULL ? n : n * 10 + static_cast<uint64_t>(c - '0');
    return n;
  }
  return 0;
}

// The texts of one catalogue, ready for lookup.
struct Domain {
  const i18n::CompiledCatalogue* Catalogue = nullptr;
  i18n::PluralRule Rule = i18n::PluralRule::Germanic();
  std::map<std::string, std::string, std::less<>> Exact;
  // Plural entries by their singular source text.
  std::map<std::string, const i18n::CompiledMessage*, std::less<>> Plurals;
  // Templates with placeholders, tried in turn.
  std::vector<Pattern> Patterns;
  // Whether the texts a template's %s took are looked up in turn ("detail: %s").
  bool Nested = false;

  void Load(const i18n::CompiledCatalogue* catalogue) {
    Catalogue = catalogue;
    if (!catalogue) return;
    std::string error;
    if (catalogue->PluralForms && *catalogue->PluralForms)
      if (auto rule = i18n::PluralRule::Parse(catalogue->PluralForms, error)) Rule = *rule;
    for (std::size_t i = 0; i < catalogue->Count; ++i) {
      const i18n::CompiledMessage& m = catalogue->Messages[i];
      if (m.FormCount > 0) {
        Plurals.emplace(m.Id, &m);
        for (const char* source : {m.Id, m.IdPlural}) {
          const std::vector<Piece> pieces = Parse(source);
          if (pieces.size() > 1) Patterns.push_back({pieces, std::string(), &m});
        }
        continue;
      }
      const std::vector<Piece> pieces = Parse(m.Id);
      if (pieces.size() > 1) Patterns.push_back({pieces, m.Text, nullptr});
      // A template is found as itself too: its translation is then filled in by FormatText.
      Exact.emplace(m.Id, m.Text);
    }
  }

  // The plural entry's form for the count.
  const char* Form(const i18n::CompiledMessage& m, uint64_t n) const {
    const auto form = static_cast<std::size_t>(Rule.FormFor(n));
    return m.Forms[form < m.FormCount ? form : m.FormCount - 1];
  }
};

struct Language {
  std::string Code = "de";
  Domain Program; // the German texts of the programs
  Domain Tool;    // plutool's own English texts
};

std::mutex gLock;
Language& Current() {
  static Language language;
  return language;
}

const i18n::CompiledCatalogue* FindIn(const i18n::CompiledCatalogue* catalogues, std::size_t count,
                                      std::string_view code) {
  for (std::size_t i = 0; i < count; ++i)
    if (code == catalogues[i].Language) return &catalogues[i];
  return nullptr;
}

const i18n::CompiledCatalogue* FindCatalogue(std::string_view code) {
  return FindIn(i18n::kCompiledCatalogues, i18n::kCompiledCatalogueCount, code);
}

// A template's literal text: the more of it, the more particular the template.
std::size_t LiteralSize(const std::vector<Piece>& pieces) {
  std::size_t n = 0;
  for (const Piece& piece : pieces) n += piece.Literal.size();
  return n;
}

constexpr int kMaxNesting = 3;

std::string TranslateLine(const Domain& domain, std::string_view line, int depth = 0) {
  if (const auto it = domain.Exact.find(line); it != domain.Exact.end()) return it->second;
  if (line.size() <= kMaxPatternMessage) {
    for (const Pattern& pattern : domain.Patterns) {
      std::vector<std::string> args;
      if (!Match(pattern.Pieces, 0, line, args)) continue;
      const std::string translation =
          pattern.Plural ? domain.Form(*pattern.Plural, CountOf(pattern.Pieces, args)) : pattern.Translation;
      if (domain.Nested && depth < kMaxNesting)
        for (std::string& arg : args) arg = TranslateLine(domain, arg, depth + 1);
      return FormatText(translation, args);
    }
  }
  return std::string(line);
}

std::string TranslateLines(const Domain& domain, std::string_view text) {
  if (!domain.Catalogue || text.empty()) return std::string(text);
  std::string out;
  while (true) {
    const std::size_t end = text.find('\n');
    out += TranslateLine(domain, text.substr(0, end));
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

bool IsCLocale(std::string_view locale) {
  std::string base(locale.substr(0, locale.find_first_of(".@")));
  std::transform(base.begin(), base.end(), base.begin(), [](char c) { return char(std::tolower(c)); });
  return base == "c" || base == "posix";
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
  language.Program.Load(FindCatalogue(language.Code));
  // plutool's own texts are English: the C locale keeps them, German has a catalogue of them.
  if (!IsCLocale(locale)) language.Tool.Load(FindIn(i18n::kToolCatalogues, i18n::kToolCatalogueCount, language.Code));
  // The texts a template took are looked up too: a system error's "Fehler 5" in a German
  // sentence, the reason in plutool's "detail: %s".
  language.Program.Nested = true;
  language.Tool.Nested = true;
  // The most particular template first: "%s: no such file" before "%s, %s".
  std::stable_sort(language.Tool.Patterns.begin(), language.Tool.Patterns.end(),
                   [](const Pattern& a, const Pattern& b) { return LiteralSize(a.Pieces) > LiteralSize(b.Pieces); });
  Current() = std::move(language);
}

const std::string& CurrentLanguage() {
  std::lock_guard guard(gLock);
  return Current().Code;
}

std::vector<std::string> CatalogueLanguages() {
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < i18n::kCompiledCatalogueCount; ++i)
    codes.emplace_back(i18n::kCompiledCatalogues[i].Language);
  return codes;
}

std::string Localize(std::string_view german) {
  std::lock_guard guard(gLock);
  return TranslateLines(Current().Program, german);
}

std::string LocalizeTool(std::string_view english) {
  std::lock_guard guard(gLock);
  return TranslateLines(Current().Tool, english);
}

std::string PluralText(std::string_view singular, std::string_view plural, uint64_t n) {
  return std::string(n == 1 ? singular : plural);
}

std::string LocalizeToolPlural(std::string_view singular, std::string_view plural, uint64_t n) {
  std::lock_guard guard(gLock);
  const Domain& domain = Current().Tool;
  if (const auto it = domain.Plurals.find(singular); it != domain.Plurals.end()) return domain.Form(*it->second, n);
  return PluralText(singular, plural, n);
}

std::vector<std::string> ToolCatalogueLanguages() {
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < i18n::kToolCatalogueCount; ++i) codes.emplace_back(i18n::kToolCatalogues[i].Language);
  return codes;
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
