// The user's interface language on Windows.
#include <windows.h>

#include "i18n/SystemLanguage.h"

namespace plu {

std::string SystemLocale() {
  // The primary language of the user's interface language, as its ISO 639 code.
  switch (PRIMARYLANGID(GetUserDefaultUILanguage())) {
  case LANG_GERMAN: return "de";
  case LANG_ENGLISH: return "en";
  case LANG_DUTCH: return "nl";
  case LANG_FRENCH: return "fr";
  case LANG_SPANISH: return "es";
  case LANG_PORTUGUESE: return "pt";
  case LANG_ITALIAN: return "it";
  default: return "en";
  }
}

} // namespace plu
