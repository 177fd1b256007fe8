#pragma once
// A reader of gettext .po catalogues, as far as this program's catalogues use them: comments,
// the flags line ("#, fuzzy", "#, c-format"), msgctxt, msgid and msgstr with continued strings
// and C escapes, and plural entries (msgid_plural, msgstr[0] ...). The text is untrusted: every
// fault is one message with its line number, never a crash.
#include <string>
#include <string_view>
#include <vector>

namespace plu::i18n {

struct PoEntry {
  std::string Context;            // msgctxt; empty when none
  std::string Id;                 // msgid
  std::string Text;               // msgstr; empty when untranslated; a plural entry's first form
  std::string IdPlural;           // msgid_plural; empty for an entry without plural forms
  std::vector<std::string> Forms; // a plural entry's msgstr[0], msgstr[1], ...
  bool Fuzzy = false;
  bool CFormat = false;
  int Line = 0; // where the entry's msgid stands
};

struct PoCatalogue {
  std::string Header; // the msgstr of the entry with the empty msgid
  // The most forms a plural entry may have.
  static constexpr std::size_t kMaxForms = 6;
  std::vector<PoEntry> Entries;
};

// False with `error` ("line N: ...") when the text is not a catalogue this reader takes.
bool ReadPo(std::string_view text, PoCatalogue& out, std::string& error);

} // namespace plu::i18n
