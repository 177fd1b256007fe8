/*
 * Keeps the fixed table of language sets, finds a set by name and turns its languages into a text
 * list. LanguageSetWords joins the names and LanguageSetEntry capitalises the result; the caller
 * passes the naming function and so decides the language of the text. The table is one static
 * object, so spans and pointers into it stay valid while the program runs.
 */
#include "update/LanguageSets.h"

#include <algorithm>
#include <cctype>

#include "i18n/Translate.h"

namespace plu {

namespace {

// The languages as the tables' names spell them. The part "SKA" of DAE_SKA_SVE_ENG names no
// language we can place with certainty; the words give the three that are known.
const std::vector<LanguageSet>& Sets() {
  using L = Language;
  static const std::vector<LanguageSet> sets = {
      {"CES_MAG_POL_SLO", {L::Czech, L::Hungarian, L::Polish, L::Slovak}},
      {"DAE_SKA_SVE_ENG", {L::Danish, L::Swedish, L::English}},
      {"DEU_ENG_FRA_IT", {L::German, L::English, L::French, L::Italian}},
      {"ENG_ITA_POL_RUS", {L::English, L::Italian, L::Polish, L::Russian}},
      {"NED_ENG_DEU_FRA", {L::Dutch, L::English, L::German, L::French}},
      {"NED_ESP_POR_ENG", {L::Dutch, L::Spanish, L::Portuguese, L::English}},
  };
  return sets;
}

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts keep bytes above 0x7F from reaching toupper as negative values.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

} // namespace

std::span<const LanguageSet> LanguageSets() { return Sets(); }

const LanguageSet* FindLanguageSet(std::string_view Name) {
  for (const LanguageSet& set : Sets())
    if (SameName(set.Name, Name)) return &set;
  // An unknown or empty name ends here, so callers must test for null.
  return nullptr;
}

const char* LanguageNameGerman(Language L) {
  switch (L) {
  case Language::Czech: return N_("Tschechisch");
  case Language::Hungarian: return N_("Ungarisch");
  case Language::Polish: return N_("Polnisch");
  case Language::Slovak: return N_("Slowakisch");
  case Language::Danish: return N_("Dänisch");
  case Language::Swedish: return N_("Schwedisch");
  case Language::English: return N_("Englisch");
  case Language::German: return N_("Deutsch");
  case Language::French: return N_("Französisch");
  case Language::Italian: return N_("Italienisch");
  case Language::Russian: return N_("Russisch");
  case Language::Dutch: return N_("Niederländisch");
  case Language::Spanish: return N_("Spanisch");
  case Language::Portuguese: return N_("Portugiesisch");
  }
  // Reached only by a value that no case names; the result is then empty, not null.
  return "";
}

std::string LanguageSetEntry(const LanguageSet& Set, const std::function<std::string(Language)>& Name) {
  std::string words = LanguageSetWords(Set, Name);
  // Guards the access to words[0] below.
  if (words.empty()) return words;
  const auto first = static_cast<unsigned char>(words[0]);
  if (first >= 'a' && first <= 'z') {
    words[0] = static_cast<char>(first - 'a' + 'A');
  } else if (first == 0xC3 && words.size() > 1) {
    // A small letter of Latin-1 (U+00E0 to U+00FE but the division sign) as two UTF-8 bytes.
    const auto second = static_cast<unsigned char>(words[1]);
    // In this range small and capital letters lie 0x20 apart: é is C3 A9 and becomes C3 89, É.
    // 0xB7 is the division sign, and ÿ (C3 BF) stays as it is because its capital lies outside
    // Latin-1.
    if (second >= 0xA0 && second <= 0xBE && second != 0xB7) words[1] = static_cast<char>(second - 0x20);
  }
  return words;
}

std::string LanguageSetWords(const LanguageSet& Set, const std::function<std::string(Language)>& Name) {
  std::string words;
  for (Language l : Set.Languages) {
    // No comma goes before the first name: German names for DAE_SKA_SVE_ENG give "Dänisch,
    // Schwedisch, Englisch".
    if (!words.empty()) words += ", ";
    words += Name(l);
  }
  return words;
}

} // namespace plu
