/*
 * Lists the language tables, restores and stores the chosen one, and reads the two language
 * options. Names from the store, the caller or the command line go through FindLanguageSet, and
 * the found table's own Name is what gets passed on.
 */
#include "app/core/LanguageChoice.h"

#include "i18n/Translate.h"
#include "update/LanguageSets.h"

namespace plu {

std::vector<std::string> LanguageSetEntries() {
  std::vector<std::string> entries;
  for (const LanguageSet& set : LanguageSets())
    entries.push_back(LanguageSetEntry(set, [](Language l) { return Localize(LanguageNameGerman(l)); }));
  return entries;
}

std::string RestoreLanguageSet(WindowSettings& settings) {
  std::string chosen = kDefaultLanguageSet;
  try {
    if (!settings.Open()) return chosen;
    // A missing or unknown stored name leaves the default in place.
    if (const auto stored = settings.Read(kLanguageSetValue))
      if (const LanguageSet* set = FindLanguageSet(*stored)) chosen = set->Name;
    settings.Close();
  } catch (...) {
    // An unreadable store offers the default.
  }
  return chosen;
}

void StoreLanguageSet(WindowSettings& settings, const std::string& name) noexcept {
  try {
    // The name is checked before the store is opened, so an unknown one leaves the stored choice
    // as it was.
    const LanguageSet* set = FindLanguageSet(name);
    if (!set || !settings.Open()) return;
    settings.Write(kLanguageSetValue, set->Name);
    settings.Close();
  } catch (...) {
    // Storing the choice must never keep the program from ending.
  }
}

bool TakeLanguageOption(const std::vector<std::string>& args, std::size_t& i, std::string& language,
                        std::string& languageTable, std::string& error) {
  const std::string& arg = args[i];
  const std::string name = arg.substr(0, arg.find('='));
  // --languages is the table option's earlier name, still taken.
  const bool table = name == "--language-table" || name == "--languages";
  if (name != "--language" && !table) return false;
  std::string value;
  if (arg.find('=') != std::string::npos) {
    value = arg.substr(arg.find('=') + 1);
  } else if (i + 1 < args.size()) {
    // Moves the caller's index onto the value, so that its loop steps past both. The next argument
    // is taken as it stands, even with a leading dash.
    value = args[++i];
  }
  // Catches both "--language=" and an option that comes last.
  if (value.empty()) {
    error = "the option " + name + " needs a value";
    return false;
  }
  if (table) {
    const LanguageSet* set = FindLanguageSet(value);
    if (!set) {
      error = "unknown language table '" + value + "'";
      return false;
    }
    languageTable = set->Name;
  } else {
    language = value;
  }
  return true;
}

} // namespace plu
