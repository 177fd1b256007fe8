#pragma once
// Which language the user asked the system for.
#include <functional>
#include <optional>
#include <string>

namespace plu {

// The locale name the environment chooses for messages, as gettext reads it: LANGUAGE (a list
// separated by ":", its first entry that this program can show), else LC_ALL, LC_MESSAGES, LANG,
// the first one set and not empty; "C" when none is. LANGUAGE counts only when the locale
// itself is not C or POSIX.
std::string LocaleFromEnvironment(const std::function<std::optional<std::string>(const char*)>& getenv);

// The user's language: the environment on Linux, the user's interface language on Windows.
std::string SystemLocale();

// The language of the programs' texts: `--language CODE` when given, else the system's; then
// SetLanguage (i18n/Translate.h).
void ChooseProgramLanguage(const std::string& commandLineCode);

} // namespace plu
