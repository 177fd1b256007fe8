#pragma once
// The few JSON pieces the page's script is handed.
#include <string>

#include "common/JsonText.h"

namespace plu::web {

// `text` (UTF-8) as a JSON string with its quotes.
inline std::string JsonString(const std::string& text) { return JsonQuote(text); }

inline std::string JsonBool(bool value) { return value ? "true" : "false"; }

} // namespace plu::web
