// The display-language tables the program carries, as plutool info shows them.
#include <ostream>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "update/LanguageSets.h"

namespace plu::cli {

namespace {

const char* LanguageNameEnglish(plu::Language l) {
  using L = plu::Language;
  switch (l) {
  case L::Czech: return "Czech";
  case L::Hungarian: return "Hungarian";
  case L::Polish: return "Polish";
  case L::Slovak: return "Slovak";
  case L::Danish: return "Danish";
  case L::Swedish: return "Swedish";
  case L::English: return "English";
  case L::German: return "German";
  case L::French: return "French";
  case L::Italian: return "Italian";
  case L::Russian: return "Russian";
  case L::Dutch: return "Dutch";
  case L::Spanish: return "Spanish";
  case L::Portuguese: return "Portuguese";
  }
  return "";
}

} // namespace

void ShowLanguageTables(Json& doc, std::ostream& text) {
  Json tables = Json::Array();
  std::vector<std::vector<std::string>> rows;
  for (const plu::LanguageSet& set : plu::LanguageSets()) {
    const bool isDefault = std::string(set.Name) == plu::kDefaultLanguageSet;
    Json languages = Json::Array();
    for (plu::Language l : set.Languages) languages.Push(LanguageNameEnglish(l));
    Json table = Json::Object();
    table.Set("name", set.Name).Set("languages", std::move(languages)).Set("default", isDefault);
    tables.Push(std::move(table));
    rows.push_back({set.Name, plu::LanguageSetWords(set, LanguageNameEnglish) + (isDefault ? " (default)" : "")});
  }
  doc.Set("languageTables", std::move(tables));
  text << "Language tables for the pocketLOK (plutool update --languages NAME):\n" << FormatTable(rows, "  ");
}

} // namespace plu::cli
