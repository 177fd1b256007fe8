// The user's interface language on Windows, unless the environment names a locale.
#include <windows.h>

#include <optional>
#include <string>

#include "i18n/SystemLanguage.h"

namespace plu {

namespace {

std::optional<std::string> EnvironmentValue(const char* name) {
  char value[256];
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0 || length >= sizeof value) return std::nullopt;
  return std::string(value, length);
}

} // namespace

std::string SystemLocale() {
  // As the gettext tools do on Windows: a locale set in the environment (a POSIX-style console,
  // or a user's choice for one program) comes before the interface language.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (EnvironmentValue(name)) return LocaleFromEnvironment(EnvironmentValue);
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
