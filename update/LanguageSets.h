#pragma once
// The six display-language tables the program carries, the languages each one gives the
// handheld, and which of them an update writes when the user chooses none.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plu {

enum class Language {
  Czech,
  Hungarian,
  Polish,
  Slovak,
  Danish,
  Swedish,
  English,
  German,
  French,
  Italian,
  Russian,
  Dutch,
  Spanish,
  Portuguese,
};

struct LanguageSet {
  const char* Name; // the resource name, e.g. "NED_ESP_POR_ENG"
  std::vector<Language> Languages;
};

// The table an update writes unless the user chose another.
inline constexpr const char* kDefaultLanguageSet = "NED_ESP_POR_ENG";

// The six sets, in the order of their resource names.
std::span<const LanguageSet> LanguageSets();

// The set of that resource name (case does not matter), or null.
const LanguageSet* FindLanguageSet(std::string_view Name);

// The language's name in German ("Niederländisch").
const char* LanguageNameGerman(Language L);

// The set's languages in words, comma separated, as `Name` gives each ("Niederländisch,
// Spanisch, Portugiesisch, Englisch" with LanguageNameGerman).
std::string LanguageSetWords(const LanguageSet& Set,
                             const std::function<std::string(Language)>& Name = LanguageNameGerman);

// The set as an entry of a list: its words with the first letter a capital, as a list entry
// begins in every language ("Néerlandais, espagnol, portugais, anglais"); in a sentence the
// words stay as the catalogue gives them.
std::string LanguageSetEntry(const LanguageSet& Set,
                             const std::function<std::string(Language)>& Name = LanguageNameGerman);

} // namespace plu
