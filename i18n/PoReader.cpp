/*
 * Turns the text of a catalogue into entries, line by line, and stops at the first fault. ReadPo
 * cuts the text into lines and hands each to a Reader, which treats it as a blank line, a comment,
 * a continued string or a keyword. The strings gather in one pending entry; Finish checks it and
 * moves it into the catalogue once a blank line, a comment or new keyword after its msgstr, or the
 * end of the text shows that it is complete. The caller's catalogue is replaced only after the
 * whole text was read.
 */
#include "i18n/PoReader.h"

#include <optional>

namespace plu::i18n {
namespace {

// A catalogue line that holds more is refused rather than read slowly.
constexpr std::size_t kMaxText = 64 * 1024;

bool Fail(std::string& error, int line, const std::string& what) {
  error = "line " + std::to_string(line) + ": " + what;
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One quoted string with C escapes; nullopt with `what` set when it is malformed.
std::optional<std::string> Unquote(std::string_view s, std::string& what) {
  s = Trim(s);
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
    what = "a quoted string was expected";
    return std::nullopt;
  }
  s = s.substr(1, s.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      what = "a quote inside a string must be escaped";
      return std::nullopt;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // In "abc\" the last quote was already taken off as the closing one, so the backslash has
    // nothing left to escape.
    if (++i >= s.size()) {
      what = "the string ends in a backslash";
      return std::nullopt;
    }
    switch (s[i]) {
    case 'n': out += '\n'; break;
    case 't': out += '\t'; break;
    case 'r': out += '\r'; break;
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    default: what = std::string("unknown escape \\") + s[i]; return std::nullopt;
    }
  }
  return out;
}

// Which string of the pending entry a bare quoted line continues.
enum class Field { None, Context, Id, Plural, Text, Form };

struct Reader {
  PoCatalogue& out;
  std::string& error;
  PoEntry entry{};
  Field field = Field::None;
  // Presence is kept apart from the strings, because msgid "" and msgstr "" are valid and leave
  // them empty.
  bool hasId = false, hasText = false;
  bool fuzzy = false, cformat = false;

  std::string* Target() {
    switch (field) {
    case Field::Context: return &entry.Context;
    case Field::Id: return &entry.Id;
    case Field::Text: return &entry.Text;
    case Field::Plural: return &entry.IdPlural;
    case Field::Form: return entry.Forms.empty() ? nullptr : &entry.Forms.back();
    case Field::None: break;
    }
    return nullptr;
  }

  // The entry read so far is complete.
  bool Finish(int line) {
    // Nothing is pending, so repeated blank lines are harmless. A msgctxt alone has set field and
    // goes on to the error below.
    if (!hasId && !hasText && field == Field::None) return true;
    if (!hasId || !hasText) return Fail(error, line, "an entry needs both msgid and msgstr");
    if (!entry.IdPlural.empty() && entry.Forms.empty())
      return Fail(error, line, "msgid_plural needs msgstr[0], msgstr[1], ...");
    if (!entry.Forms.empty()) entry.Text = entry.Forms.front();
    entry.Fuzzy = fuzzy;
    entry.CFormat = cformat;
    if (entry.Id.empty() && entry.Context.empty()) {
      out.Header = entry.Text;
    } else {
      // The same msgid may stand under different contexts. The error names the line of the
      // repeated msgid, not the line that ended its entry.
      for (const PoEntry& e : out.Entries)
        if (e.Id == entry.Id && e.Context == entry.Context)
          return Fail(error, entry.Line, "msgid \"" + entry.Id.substr(0, 40) + "\" appears twice");
      out.Entries.push_back(std::move(entry));
    }
    // The entry may have been moved from, so the next one starts from a fresh object.
    entry = PoEntry();
    field = Field::None;
    hasId = hasText = fuzzy = cformat = false;
    return true;
  }

  bool Keyword(std::string_view line, int number) {
    std::string what;
    // Three results: nullopt when the line has another keyword, false when the string after it is
    // malformed (error is set), true when the text is stored.
    auto take = [&](std::string_view keyword, Field f) -> std::optional<bool> {
      if (line.substr(0, keyword.size()) != keyword) return std::nullopt;
      const std::string_view rest = line.substr(keyword.size());
      if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t' && rest.front() != '"')) return std::nullopt;
      const auto text = Unquote(rest, what);
      if (!text) return Fail(error, number, what);
      // Target() chooses by field, so field must be set first; it also directs the continued
      // strings that follow.
      field = f;
      *Target() = *text;
      return true;
    };
    // Tested before msgid, which is a prefix of it and would otherwise claim the line.
    if (line.rfind("msgid_plural", 0) == 0) {
      if (!hasId || hasText || field != Field::Id || !entry.IdPlural.empty())
        return Fail(error, number, "msgid_plural must follow its msgid");
      auto r = take("msgid_plural", Field::Plural);
      if (!r) return Fail(error, number, "unknown keyword");
      return *r;
    }
    if (line.rfind("msgstr[", 0) == 0) return Form(line, number);
    if (auto r = take("msgctxt", Field::Context)) {
      if (!*r) return false;
      if (hasId || hasText) return Fail(error, number, "msgctxt must come before msgid");
      return true;
    }
    if (line.rfind("msgid", 0) == 0) {
      if (hasId) return Fail(error, number, "msgid without msgstr before it");
      // Saved because take() overwrites field, and the check below needs to know what came before
      // this msgid.
      const Field before = field;
      auto r = take("msgid", Field::Id);
      if (!r) return Fail(error, number, "unknown keyword");
      if (!*r) return false;
      if (before != Field::Context && before != Field::None) return Fail(error, number, "misplaced msgid");
      entry.Line = number;
      hasId = true;
      return true;
    }
    if (line.rfind("msgstr", 0) == 0) {
      if (!hasId || hasText) return Fail(error, number, "msgstr without its msgid");
      if (!entry.IdPlural.empty()) return Fail(error, number, "a plural entry needs msgstr[0], msgstr[1], ...");
      auto r = take("msgstr", Field::Text);
      if (!r) return Fail(error, number, "unknown keyword");
      if (!*r) return false;
      hasText = true;
      return true;
    }
    return Fail(error, number, "unknown keyword");
  }

  // msgstr[k] of a plural entry: the forms come in order from 0.
  bool Form(std::string_view line, int number) {
    if (!hasId || entry.IdPlural.empty()) return Fail(error, number, "msgstr[] without msgid_plural");
    const std::size_t close = line.find(']');
    // For msgstr[1] the bracket closes at 8, which leaves the one character "1". Without a bracket
    // the index is empty and matches no number, so close + 1 is not reached with npos.
    const std::string_view index = line.substr(7, close == std::string_view::npos ? 0 : close - 7);
    if (index != std::to_string(entry.Forms.size())) return Fail(error, number, "msgstr[] out of order");
    // With a limit of 6, msgstr[5] is the last form taken.
    if (entry.Forms.size() >= PoCatalogue::kMaxForms) return Fail(error, number, "too many plural forms");
    std::string what;
    const auto text = Unquote(line.substr(close + 1), what);
    if (!text) return Fail(error, number, what);
    entry.Forms.push_back(*text);
    field = Field::Form;
    hasText = true;
    return true;
  }

  bool Line(std::string_view line, int number) {
    line = Trim(line);
    if (line.empty()) return Finish(number);
    if (line.front() == '#') {
      // A comment after msgstr begins the next entry.
      if (hasText && !Finish(number)) return false;
      // The flags are read after Finish, which clears them, so they belong to the entry that
      // follows.
      if (line.rfind("#,", 0) == 0) {
        if (line.find("fuzzy") != std::string_view::npos) fuzzy = true;
        if (line.find("c-format") != std::string_view::npos && line.find("no-c-format") == std::string_view::npos)
          cformat = true;
      }
      return true;
    }
    if (line.front() == '"') {
      std::string* target = Target();
      if (!target) return Fail(error, number, "a string without its keyword");
      std::string what;
      const auto text = Unquote(line, what);
      if (!text) return Fail(error, number, what);
      // The line limit bounds a single piece only; this bounds the sum of the continued ones.
      if (target->size() + text->size() > kMaxText) return Fail(error, number, "the text is too long");
      *target += *text;
      return true;
    }
    // A new entry may begin without a blank line before it. Another msgstr[ line instead adds a
    // form to the pending entry.
    if (hasText && line.rfind("msgstr[", 0) != 0 && !Finish(number)) return false;
    return Keyword(line, number);
  }
};

} // namespace

bool ReadPo(std::string_view text, PoCatalogue& out, std::string& error) {
  PoCatalogue catalogue;
  Reader reader{catalogue, error, PoEntry{}};
  int number = 0;
  // A UTF-8 byte order mark is taken as nothing.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.size() > kMaxText) return Fail(error, number, "the line is too long");
    if (!reader.Line(line, number)) return false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // The last entry needs no blank line after it; a fault found here is reported one past the last
  // line.
  if (!reader.Finish(number + 1)) return false;
  out = std::move(catalogue);
  return true;
}

} // namespace plu::i18n
