/*
 * Picks the locale name from the environment, letting the LANGUAGE list override the plain locale
 * variables, and passes it to SetLanguage unless the command line gave a code.
 */
#include "i18n/SystemLanguage.h"

#include <cstdlib>

#include "i18n/Translate.h"

namespace plu {

namespace {
// The encoding is cut off first, so "C.UTF-8" counts as C.
bool IsCLocale(const std::string& locale) {
  const std::string base = locale.substr(0, locale.find('.'));
  return base == "C" || base == "POSIX";
}
} // namespace

std::string LocaleFromEnvironment(const std::function<std::optional<std::string>(const char*)>& getenv) {
  std::string locale = "C";
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> value = getenv(name);
    if (value && !value->empty()) {
      locale = *value;
      break;
    }
  }
  if (IsCLocale(locale)) return locale;
  const std::optional<std::string> list = getenv("LANGUAGE");
  if (!list || list->empty()) return locale;
  // The first entry that has a catalogue or is German; else the first entry.
  std::string first;
  std::size_t start = 0;
  // For "nl:fr" start goes 0, 3, 6, and 6 is past the size of 5, which ends the loop.
  while (start <= list->size()) {
    const std::size_t end = std::min(list->find(':', start), list->size());
    const std::string entry = list->substr(start, end - start);
    if (!entry.empty()) {
      if (first.empty()) first = entry;
      const std::string code = LanguageForLocale(entry);
      // LanguageForLocale also answers "en" for a language without a catalogue, so "en" counts
      // only when the entry itself begins with it.
      if (code != "en" || entry.rfind("en", 0) == 0) return entry;
    }
    start = end + 1;
  }
  return first.empty() ? locale : first;
}

#ifndef _WIN32
std::string SystemLocale() {
  return LocaleFromEnvironment([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}
#endif

void ChooseProgramLanguage(const std::string& commandLineCode) {
  SetLanguage(commandLineCode.empty() ? SystemLocale() : commandLineCode);
}

} // namespace plu
