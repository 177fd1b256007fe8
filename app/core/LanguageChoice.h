#pragma once
// The language table the user chose for the handheld, kept beside the window's place (the
// registry on Windows, the settings file on Linux) so that the next start offers it again, and the
// two language options of both wizards' command lines.
#include <cstddef>
#include <string>
#include <vector>

#include "app/core/WindowPlacement.h"

namespace plu {

// The stored value's name, beside "Left", "Top", ... of the window.
inline constexpr const char* kLanguageSetValue = "LanguageSet";

// The list the introduction page offers: every table in its order (update/LanguageSets.h), each
// shown as its languages in the user's language.
std::vector<std::string> LanguageSetEntries();

// The stored table's name as the program spells it; the default table when nothing usable is
// stored or the values cannot be opened.
std::string RestoreLanguageSet(WindowSettings& settings);

// Stores the table's name. Any failure is swallowed: the window goes all the same.
void StoreLanguageSet(WindowSettings& settings, const std::string& name) noexcept;

// "--language CODE" (the window's language) and "--language-table NAME" (the handheld's language
// table; its earlier name "--languages" is still taken), also as "--name=value", at args[i]:
// true when it was one of them (i then stands on its value); false with `error` set when its
// value is missing or unknown, false and no error for any other argument.
bool TakeLanguageOption(const std::vector<std::string>& args, std::size_t& i, std::string& language,
                        std::string& languageTable, std::string& error);

} // namespace plu
