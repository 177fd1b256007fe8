#pragma once
// The commands of plutool. Each returns the exit status and has given its output.
#include <iosfwd>
#include <cstdint>
#include <string>
#include <vector>

namespace plu::cli {

struct Context;
class Json;

int RunList(Context& context);
int RunInfo(Context& context);
int RunSettings(Context& context);
int RunSet(Context& context);
int RunWireless(Context& context);
int RunStationFlash(Context& context);
int RunCheck(Context& context);
int RunUpdate(Context& context);

// Rows of cells as aligned columns (two spaces between), one line per row.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows, const std::string& indent = "");
std::string Hex(uint32_t value, int digits); // "0x0012"

// The display-language tables the program carries: "languageTables" in doc, a table in text.
void ShowLanguageTables(Json& doc, std::ostream& text);
// Whether a file the run writes at its end can be written; found out before the station is
// touched, and the file is left as it was (an empty one is not left behind).
bool CanCreate(const std::string& fileName);

} // namespace plu::cli
