#include "app/core/LanguageChoice.h"

#include "update/LanguageSets.h"

namespace plu {

std::string RestoreLanguageSet(WindowSettings& settings) {
  std::string chosen = kDefaultLanguageSet;
  try {
    if (!settings.Open()) return chosen;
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
    const LanguageSet* set = FindLanguageSet(name);
    if (!set || !settings.Open()) return;
    settings.Write(kLanguageSetValue, set->Name);
    settings.Close();
  } catch (...) {
    // Storing the choice must never keep the program from ending.
  }
}

} // namespace plu
