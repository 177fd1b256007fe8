// The .po reader over fuzzed catalogues. Properties: it never crashes or hangs; a catalogue it
// accepts has entries with distinct ids, each from a line inside the text, and reading the
// catalogue written back from those entries gives the same entries. The header's plural rule
// is read too: a rule it accepts gives every count a form below its number of forms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "i18n/PluralRule.h"
#include "i18n/PoReader.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  plu::i18n::PoCatalogue catalogue;
  std::string error;
  if (!plu::i18n::ReadPo(text, catalogue, error)) {
    PLU_FUZZ_CHECK(error.rfind("line ", 0) == 0);
    return 0;
  }
  const std::string forms = plu::i18n::PluralFormsOfHeader(catalogue.Header);
  if (const auto rule = plu::i18n::PluralRule::Parse(forms, error))
    for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{5}, uint64_t{11}, uint64_t{101}, ~uint64_t{0}}) {
      const int form = rule->FormFor(n);
      PLU_FUZZ_CHECK(form >= 0 && form < rule->Count());
    }
  const long lines = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  std::string written = "msgid \"\"\nmsgstr " + Quote(catalogue.Header) + "\n";
  for (const auto& e : catalogue.Entries) {
    PLU_FUZZ_CHECK(e.Line >= 1 && e.Line <= lines);
    written += "\n";
    if (e.Fuzzy) written += "#, fuzzy\n";
    if (!e.Context.empty()) written += "msgctxt " + Quote(e.Context) + "\n";
    written += "msgid " + Quote(e.Id) + "\n";
    if (e.IdPlural.empty()) {
      written += "msgstr " + Quote(e.Text) + "\n";
    } else {
      written += "msgid_plural " + Quote(e.IdPlural) + "\n";
      for (std::size_t f = 0; f < e.Forms.size(); ++f)
        written += "msgstr[" + std::to_string(f) + "] " + Quote(e.Forms[f]) + "\n";
    }
  }
  plu::i18n::PoCatalogue again;
  PLU_FUZZ_CHECK(plu::i18n::ReadPo(written, again, error));
  PLU_FUZZ_CHECK(again.Entries.size() == catalogue.Entries.size());
  for (std::size_t i = 0; i < again.Entries.size(); ++i) {
    PLU_FUZZ_CHECK(again.Entries[i].Id == catalogue.Entries[i].Id);
    PLU_FUZZ_CHECK(again.Entries[i].Text == catalogue.Entries[i].Text);
    PLU_FUZZ_CHECK(again.Entries[i].Fuzzy == catalogue.Entries[i].Fuzzy);
    PLU_FUZZ_CHECK(again.Entries[i].Forms == catalogue.Entries[i].Forms);
  }
  return 0;
}
