// Build-time tool: compiles the gettext catalogues of po/ into a C++ table
// (i18n/Catalogues.h), so that the programs carry their translations and need no files
// beside them.
//
//   plu_po2cpp [--table NAME] OUTPUT.cpp CODE=FILE.po ...
//   plu_po2cpp --page SCRIPT.js[,SCRIPT.js...] OUTPUT.js CODE=FILE.po ...
//
// NAME is the table's name (kCompiledCatalogues when not given; kToolCatalogues for plutool's
// own texts); it is defined with NAME + "Count" (kCompiledCatalogueCount for the first).
// --page writes the translations of the texts that the scripts quote, as a script for the web page
// (PLU_CATALOGUES: code -> German text -> translation): the page shows its own notices before,
// or without, the program.
//
// Fuzzy and untranslated entries are left out (the German text then shows). A plural entry
// carries as many forms as the header's Plural-Forms says. A catalogue that cannot be read
// stops the build with its line number.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/JsonText.h"
#include "i18n/PluralRule.h"
#include "i18n/PoReader.h"

namespace {

std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool ReadFile(const std::string& name, std::string& text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return static_cast<bool>(in) || in.eof();
}

// The catalogue's plural rule, checked; false with a message when it is missing but needed,
// malformed, or a plural entry has another number of forms.
bool CheckPlurals(const plu::i18n::PoCatalogue& catalogue, std::string& forms, std::string& error) {
  forms = plu::i18n::PluralFormsOfHeader(catalogue.Header);
  std::optional<plu::i18n::PluralRule> rule;
  if (!forms.empty()) {
    rule = plu::i18n::PluralRule::Parse(forms, error);
    if (!rule) return false;
  }
  for (const auto& e : catalogue.Entries) {
    if (e.IdPlural.empty()) continue;
    if (!rule) {
      error = "line " + std::to_string(e.Line) + ": a plural entry needs the header's Plural-Forms";
      return false;
    }
    if (e.Forms.size() != static_cast<std::size_t>(rule->Count())) {
      error = "line " + std::to_string(e.Line) + ": " + std::to_string(e.Forms.size()) +
              " plural forms, the header says " + std::to_string(rule->Count());
      return false;
    }
  }
  return true;
}

bool Translated(const plu::i18n::PoEntry& e) {
  if (e.Fuzzy || e.Text.empty() || !e.Context.empty()) return false;
  for (const std::string& form : e.Forms)
    if (form.empty()) return false;
  return true;
}

// One catalogue's table k_CODE (and its plural forms); false with a message when the
// catalogue's plural forms do not fit its header.
struct Compiled {
  std::string Code;
  std::size_t Count = 0;
  std::string PluralForms;
};

bool WriteCatalogue(std::ostream& out, const std::string& code, const plu::i18n::PoCatalogue& catalogue,
                    Compiled& compiled, std::string& error) {
  compiled.Code = code;
  if (!CheckPlurals(catalogue, compiled.PluralForms, error)) return false;
  // The forms of each plural entry, then the messages.
  std::size_t plurals = 0;
  for (const auto& e : catalogue.Entries) {
    if (!Translated(e) || e.Forms.empty()) continue;
    out << "const char* const k_" << code << "_forms" << plurals++ << "[] = {";
    for (const std::string& form : e.Forms) out << Literal(form) << ", ";
    out << "};\n";
  }
  out << "const CompiledMessage k_" << code << "[] = {\n";
  plurals = 0;
  for (const auto& e : catalogue.Entries) {
    if (!Translated(e)) continue;
    out << "    {" << Literal(e.Id) << ", " << Literal(e.Text) << ", ";
    if (e.Forms.empty())
      out << "nullptr, nullptr, 0},\n";
    else
      out << Literal(e.IdPlural) << ", k_" << code << "_forms" << plurals++ << ", " << e.Forms.size() << "},\n";
    ++compiled.Count;
  }
  if (compiled.Count == 0) out << "    {\"\", \"\", nullptr, nullptr, 0},\n";
  out << "};\n";
  return true;
}

// Whether the script holds `text` as a string literal (in single or double quotes).
bool QuotedIn(const std::string& script, const std::string& text) {
  return script.find('\'' + text + '\'') != std::string::npos || script.find('"' + text + '"') != std::string::npos;
}

// The page script's catalogue for one language: the translated texts the script holds.
void WritePageCatalogue(std::ostream& out, const std::string& code, const plu::i18n::PoCatalogue& catalogue,
                        const std::string& script) {
  out << "  " << plu::JsonQuote(code) << ": {";
  const char* separator = "\n";
  for (const auto& e : catalogue.Entries) {
    if (!Translated(e) || !e.Forms.empty() || !QuotedIn(script, e.Id)) continue;
    out << separator << "    " << plu::JsonQuote(e.Id) << ": " << plu::JsonQuote(e.Text);
    separator = ",\n";
  }
  out << "},\n";
}

bool ReadCatalogue(const std::string& arg, std::string& code, plu::i18n::PoCatalogue& catalogue) {
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) {
    std::cerr << "plu_po2cpp: expected CODE=FILE.po, not '" << arg << "'\n";
    return false;
  }
  code = arg.substr(0, eq);
  const std::string file = arg.substr(eq + 1);
  std::string text, error;
  if (!ReadFile(file, text)) {
    std::cerr << "plu_po2cpp: cannot read " << file << '\n';
    return false;
  }
  if (!plu::i18n::ReadPo(text, catalogue, error)) {
    std::cerr << file << ": " << error << '\n';
    return false;
  }
  return true;
}

// Written only when it changed, so that an unchanged catalogue rebuilds nothing.
int WriteIfChanged(const std::string& name, const std::string& text) {
  std::string before;
  if (ReadFile(name, before) && before == text) return 0;
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    std::cerr << "plu_po2cpp: cannot write " << name << '\n';
    return 1;
  }
  return 0;
}

int WritePageScript(int argc, char** argv) {
  std::string script;
  std::istringstream names(argc >= 4 ? argv[2] : "");
  for (std::string name; std::getline(names, name, ',');) {
    std::string text;
    if (!ReadFile(name, text)) {
      std::cerr << "plu_po2cpp: cannot read " << name << '\n';
      return 1;
    }
    script += text;
  }
  if (argc < 4 || script.empty()) {
    std::cerr << "usage: plu_po2cpp --page SCRIPT.js[,SCRIPT.js...] OUTPUT.js CODE=FILE.po ...\n";
    return 2;
  }
  std::ostringstream out;
  out << "// Generated by plu_po2cpp from the catalogues of po/: do not edit.\n"
      << "// The page's own texts in the other languages: code -> German text -> translation.\n"
      << "const PLU_CATALOGUES = {\n";
  for (int i = 4; i < argc; ++i) {
    std::string code;
    plu::i18n::PoCatalogue catalogue;
    if (!ReadCatalogue(argv[i], code, catalogue)) return 1;
    WritePageCatalogue(out, code, catalogue, script);
  }
  out << "};\n";
  return WriteIfChanged(argv[3], out.str());
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--page") return WritePageScript(argc, argv);
  std::string table = "kCompiledCatalogues", countName = "kCompiledCatalogueCount";
  if (argc >= 3 && std::string(argv[1]) == "--table") {
    table = argv[2];
    if (table.empty()) {
      std::cerr << "plu_po2cpp: --table needs a name\n";
      return 2;
    }
    countName = table.substr(0, table.size() - (table.back() == 's' ? 1 : 0)) + "Count";
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) {
    std::cerr << "usage: plu_po2cpp [--table NAME] OUTPUT.cpp CODE=FILE.po ...\n";
    return 2;
  }
  std::ostringstream out;
  out << "// Generated by plu_po2cpp from the catalogues of po/: do not edit.\n"
      << "#include \"i18n/Catalogues.h\"\n\nnamespace plu::i18n {\nnamespace {\n";
  std::vector<Compiled> catalogues;
  for (int i = 2; i < argc; ++i) {
    std::string code, error;
    plu::i18n::PoCatalogue catalogue;
    if (!ReadCatalogue(argv[i], code, catalogue)) return 1;
    Compiled compiled;
    if (!WriteCatalogue(out, code, catalogue, compiled, error)) {
      std::cerr << argv[i] << ": " << error << '\n';
      return 1;
    }
    catalogues.push_back(compiled);
  }
  out << "} // namespace\n\nconst CompiledCatalogue " << table << "[] = {\n";
  for (const Compiled& c : catalogues)
    out << "    {\"" << c.Code << "\", k_" << c.Code << ", " << c.Count << ", " << Literal(c.PluralForms) << "},\n";
  if (catalogues.empty()) out << "    {\"\", nullptr, 0, \"\"},\n";
  out << "};\nconst std::size_t " << countName << " = " << catalogues.size() << ";\n\n} // namespace plu::i18n\n";

  return WriteIfChanged(argv[1], out.str());
}
