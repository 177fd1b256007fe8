#pragma once
// The language table the user chose for the handheld, kept beside the window's place (the
// registry on Windows, the settings file on Linux) so that the next start offers it again.
#include <string>

#include "app/core/WindowPlacement.h"

namespace plu {

// The stored value's name, beside "Left", "Top", ... of the window.
inline constexpr const char* kLanguageSetValue = "LanguageSet";

// The stored table's name as the program spells it; the default table when nothing usable is
// stored or the values cannot be opened.
std::string RestoreLanguageSet(WindowSettings& settings);

// Stores the table's name. Any failure is swallowed: the window goes all the same.
void StoreLanguageSet(WindowSettings& settings, const std::string& name) noexcept;

} // namespace plu
