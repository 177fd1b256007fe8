// The display-language tables the program carries, as plutool info shows them.
#include <ostream>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "i18n/Translate.h"
#include "update/LanguageSets.h"

namespace plu::cli {

namespace {

// The name goes into the JSON exactly as returned here, so scripts see the same word in each
// display language; the text table passes it through LocalizeTool first.
const char* LanguageNameEnglish(plu::Language l) {
  using L = plu::Language;
  switch (l) {
  case L::Czech: return T_("Czech");
  case L::Hungarian: return T_("Hungarian");
  case L::Polish: return T_("Polish");
  case L::Slovak: return T_("Slovak");
  case L::Danish: return T_("Danish");
  case L::Swedish: return T_("Swedish");
  case L::English: return T_("English");
  case L::German: return T_("German");
  case L::French: return T_("French");
  case L::Italian: return T_("Italian");
  case L::Russian: return T_("Russian");
  case L::Dutch: return T_("Dutch");
  case L::Spanish: return T_("Spanish");
  case L::Portuguese: return T_("Portuguese");
  }
  // Reached only by a value outside the cases above. Without a default label, a compiler can warn
  // when a new enumerator has no case.
  return "";
}

} // namespace

void ShowLanguageTables(Json& doc, std::ostream& text) {
  Json tables = Json::Array();
  std::vector<std::vector<std::string>> rows;
  for (const plu::LanguageSet& set : plu::LanguageSets()) {
    // The std::string makes == compare characters; between two plain char pointers it would
    // compare addresses.
    const bool isDefault = std::string(set.Name) == plu::kDefaultLanguageSet;
    Json languages = Json::Array();
    for (plu::Language l : set.Languages) languages.Push(LanguageNameEnglish(l));
    Json table = Json::Object();
    table.Set("name", set.Name).Set("languages", std::move(languages)).Set("default", isDefault);
    tables.Push(std::move(table));
    const std::string words =
        plu::LanguageSetEntry(set, [](plu::Language l) { return plu::LocalizeTool(LanguageNameEnglish(l)); });
    // The text row carries the default mark inside its words, whereas the JSON has it as a
    // separate member.
    rows.push_back({set.Name, isDefault ? plu::FormatText(plu::LocalizeTool("%s (default)"), {words}) : words});
  }
  doc.Set("languageTables", std::move(tables));
  text << plu::LocalizeTool("Language tables for the pocketLOK (plutool update --language-table NAME):") << '\n'
       << FormatTable(rows, "  ");
}

} // namespace plu::cli
