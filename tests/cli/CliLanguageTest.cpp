// plutool's own texts in the user's language, run whole against the virtual station: the
// same runs in Dutch, German and the C locale (English), chosen by --language or by the
// environment; JSON documents keep the English texts for scripts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "CliProcess.h"
#include "tests/support/HandheldFlash.h"

namespace plu::cli_test {
namespace {

using nlohmann::json;

// The arguments that choose the language: none for the C locale the tests give the child.
std::vector<std::string> With(const std::string& language, std::vector<std::string> args) {
  if (!language.empty()) args.insert(args.begin(), {"--language", language});
  return args;
}

std::string VirtualSerial() {
  const auto r = RunTool({"--virtual", "--json", "list"});
  return json::parse(r.out).at("stations").at(0).at("serial");
}

struct Texts {
  const char* language; // "" for the C locale
  const char* listHeading;
  const char* toWrite;  // the preview's line, before the segment count
  const char* updated;  // the result line, "%d" for the segment count
  const char* progress; // the progress's last line on a pipe, "%d" for the count
  const char* noSerial; // the first line of the failure
  const char* serialAt; // "SERIAL" stands for the station's serial number
  const char* unknownCommand;
  const char* tryHelp;
};

const Texts kTexts[] = {
    {"nl", "KNOOP          PRODUCT     SERIENUMMER       FIRMWARE  MODUS    GELDIG",
     "Te schrijven:  firmware en taaltabel NED_ESP_POR_ENG, %d segmenten",
     "De pocketLOK is bijgewerkt: firmware en taaltabel NED_ESP_POR_ENG geschreven (%d segmenten); ze draait nu V1.05.",
     "bijwerken: 100% (%d/%d segmenten)",
     "plutool: geen centrale heeft het serienummer 'nope'; gevonden:", "plutool:   SERIAL op /virtual/hid1",
     "plutool: onbekende opdracht 'frob'", "Probeer 'plutool --help' voor meer informatie."},
    // French sets a no-break space before its colons and semicolons.
    {"fr", "NŒUD           PRODUIT     N° DE SÉRIE       FIRMWARE  MODE     VALIDE",
     "À écrire\u00A0:    firmware et table de langues NED_ESP_POR_ENG, %d segments",
     "La pocketLOK a été mise à jour (contenu écrit\u00A0: firmware et table de langues NED_ESP_POR_ENG, %d segments)"
     "\u00A0; elle exécute maintenant V1.05.",
     "mise à jour\u00A0: 100% (%d/%d segments)",
     "plutool: aucune centrale n'a le numéro de série 'nope'\u00A0; trouvées\u00A0:",
     "plutool:   SERIAL sur /virtual/hid1", "plutool: commande inconnue 'frob'",
     "Essayez 'plutool --help' pour plus d'informations."},
    {"de", "KNOTEN         PRODUKT     SERIENNUMMER      FIRMWARE  MODUS    GÜLTIG",
     "Zu schreiben:  Firmware und Sprachtabelle NED_ESP_POR_ENG, %d Segmente",
     "Die pocketLOK wurde aktualisiert: Firmware und Sprachtabelle NED_ESP_POR_ENG geschrieben (%d Segmente); sie "
     "läuft jetzt mit V1.05.",
     "Aktualisierung: 100% (%d/%d Segmente)",
     "plutool: keine Zentrale hat die Seriennummer 'nope'; gefunden:", "plutool:   SERIAL an /virtual/hid1",
     "plutool: unbekannter Befehl 'frob'", "Mehr Informationen mit 'plutool --help'."},
    {"", "NODE           PRODUCT     SERIAL            FIRMWARE  MODE     VALID",
     "To write:   firmware and language table NED_ESP_POR_ENG, %d segments",
     "The pocketLOK was updated: firmware and language table NED_ESP_POR_ENG written (%d segments); it now runs "
     "V1.05.",
     "update: 100% (%d/%d segments)",
     "plutool: no station has the serial number 'nope'; found:", "plutool:   SERIAL at /virtual/hid1",
     "plutool: unknown command 'frob'", "Try 'plutool --help' for more information."},
};

// Each "%d" of text replaced by the count, "SERIAL" by the serial number.
std::string Fill(std::string text, int count, const std::string& serial = "") {
  for (std::size_t at; (at = text.find("%d")) != std::string::npos;) text.replace(at, 2, std::to_string(count));
  if (const std::size_t at = text.find("SERIAL "); at != std::string::npos) text.replace(at, 6, serial);
  return text;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(CliLanguage, ListAndAnUpdateToItsEndInTheUsersLanguage) {
  const int segments = test::SegmentCount(test::ComposeImage(true, true));
  for (const Texts& t : kTexts) {
    SCOPED_TRACE(t.language);
    const auto list = RunTool(With(t.language, {"--virtual", "list"}));
    ASSERT_EQ(list.exitCode, 0) << list.Describe();
    EXPECT_EQ(list.OutLines().at(0), t.listHeading);
    const std::string yes = std::string(t.language).empty() ? "yes" : std::string(t.language) == "fr" ? "oui" : "ja";
    EXPECT_EQ(list.OutLines().at(1).substr(list.OutLines().at(1).rfind(' ') + 1), yes);

    const auto update = RunTool(With(t.language, {"--virtual", "update", "--yes"}));
    ASSERT_EQ(update.exitCode, 0) << update.Describe();
    EXPECT_TRUE(HasLine(update.OutLines(), Fill(t.toWrite, segments))) << update.out;
    EXPECT_EQ(update.OutLines().back(), Fill(t.updated, segments));
    EXPECT_EQ(update.ErrLines().back(), Fill(t.progress, segments));
  }
}

TEST(CliLanguage, FailuresAndUsageErrorsInTheUsersLanguageAndJsonKeepsTheEnglish) {
  const std::string serial = VirtualSerial();
  for (const Texts& t : kTexts) {
    SCOPED_TRACE(t.language);
    const auto info = RunTool(With(t.language, {"--virtual", "--serial", "nope", "info"}));
    EXPECT_EQ(info.exitCode, 3) << info.Describe();
    EXPECT_EQ(info.ErrLines(), (std::vector<std::string>{t.noSerial, Fill(t.serialAt, 0, serial)}));

    const auto usage = RunTool(With(t.language, {"--virtual", "frob"}));
    EXPECT_EQ(usage.exitCode, 2) << usage.Describe();
    EXPECT_EQ(usage.ErrLines(), (std::vector<std::string>{t.unknownCommand, t.tryHelp}));

    const json failed = json::parse(RunTool(With(t.language, {"--virtual", "--json", "--serial", "nope", "info"})).out);
    EXPECT_EQ(failed.at("error"), "no station has the serial number 'nope'; found:\n  " + serial + " at /virtual/hid1");
    const json refused = json::parse(RunTool(With(t.language, {"--virtual", "--json", "frob"})).out);
    EXPECT_EQ(refused.at("error"), "unknown command 'frob'");
  }
}

TEST(CliLanguage, TheEnvironmentChoosesAndTheCLocaleKeepsEnglish) {
  struct Case {
    std::vector<std::string> env;
    const char* shown;
  };
  const Case cases[] = {
      {{"LC_ALL=", "LC_MESSAGES=", "LANG=fr_FR.UTF-8"}, "plutool: commande inconnue 'frob'"},
      {{"LC_ALL=de_AT.UTF-8"}, "plutool: unbekannter Befehl 'frob'"},
      {{"LC_ALL=", "LC_MESSAGES=", "LANG=it_IT.UTF-8", "LANGUAGE=pt_BR:it"}, "plutool: comando desconhecido 'frob'"},
      {{"LC_ALL=es_ES.UTF-8"}, "plutool: comando desconocido 'frob'"},
      // The C locale keeps plutool's English texts, even with LANGUAGE set.
      {{"LC_ALL=C.UTF-8", "LANGUAGE=nl"}, "plutool: unknown command 'frob'"},
      {{"LC_ALL=POSIX"}, "plutool: unknown command 'frob'"},
      // A language without a catalogue gets English.
      {{"LC_ALL=ja_JP.UTF-8"}, "plutool: unknown command 'frob'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.back());
    const auto r = RunProgram(PLU_TOOL_EXE, {"--virtual", "frob"}, c.env);
    EXPECT_EQ(r.exitCode, 2) << r.Describe();
    EXPECT_EQ(r.ErrLines().at(0), c.shown);
  }
}

// A count of one takes the singular, in English too, and each language's own plural; a list
// entry begins with a capital, a sentence keeps the language's small letters.
TEST(CliLanguage, CountsAndListEntriesAsEachLanguageWritesThem) {
  struct Case {
    const char* language;
    const char* checked;   // plutool check of one data byte, after the file's name
    const char* announced; // a record that announces one byte, after the file's name and line
    const char* tables;    // the default table's line in plutool info
  };
  const Case cases[] = {
      {"", ": Intel HEX, 2 records, 1 data byte at 0x00000000 to 0x00000000",
       ", line 1: the record announces 1 data byte but holds 0",
       "  NED_ESP_POR_ENG  Dutch, Spanish, Portuguese, English (default)"},
      {"de", ": Intel HEX, 2 Datensätze, 1 Datenbyte bei 0x00000000 bis 0x00000000",
       ", Zeile 1: der Datensatz kündigt 1 Datenbyte an, enthält aber 0",
       "  NED_ESP_POR_ENG  Niederländisch, Spanisch, Portugiesisch, Englisch (Standard)"},
      {"fr", "\u00A0: Intel HEX, 2 enregistrements, 1 octet de données à 0x00000000 à 0x00000000",
       ", ligne 1\u00A0: l'enregistrement annonce 1 octet de données mais en contient 0",
       "  NED_ESP_POR_ENG  Néerlandais, espagnol, portugais, anglais (par défaut)"},
      {"es", ": Intel HEX, 2 registros, 1 byte de datos en 0x00000000 a 0x00000000",
       ", línea 1: el registro anuncia 1 byte de datos pero contiene 0",
       "  NED_ESP_POR_ENG  Neerlandés, español, portugués, inglés (predeterminada)"},
  };
  TempDir dir;
  const std::string one = dir.File("one.hex"), announced = dir.File("announced.hex");
  WriteText(one, ":01000000AA55\n:00000001FF\n");
  WriteText(announced, ":0100000011\n:00000001FF\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const auto checked = RunTool(With(c.language, {"check", one}));
    ASSERT_EQ(checked.exitCode, 0) << checked.Describe();
    EXPECT_EQ(checked.OutLines().at(0), one + c.checked);
    const auto refused = RunTool(With(c.language, {"check", announced}));
    EXPECT_EQ(refused.exitCode, 1) << refused.Describe();
    EXPECT_EQ(refused.ErrLines().at(0), "plutool: " + announced + c.announced);
    const auto info = RunTool(With(c.language, {"--virtual", "info"}));
    EXPECT_TRUE(HasLine(info.OutLines(), c.tables)) << info.out;
  }
}

TEST(CliLanguage, ThePromptAsksInTheUsersLanguageAndTakesItsAnswer) {
  PLU_NEEDS_TERMINAL();
  struct Case {
    const char* language;
    const char* prompt;
    const char* answer;
    int exitCode;
    const char* last; // the last line the terminal shows
  };
  const Case cases[] = {
      {"de", "Jetzt auf die pocketLOK schreiben? [j/N] ", "j\n", 0, "Die pocketLOK wurde aktualisiert:"},
      {"fr", "Écrire sur la pocketLOK maintenant\u00A0? [o/N] ", "oui\n", 0,
       "La pocketLOK a été mise à jour (contenu écrit\u00A0: firmware et table de langues NED_ESP_POR_ENG, "},
      // The English answer still counts.
      {"nl", "Nu naar de pocketLOK schrijven? [j/N] ", "y\n", 0, "De pocketLOK is bijgewerkt:"},
      {"de", "Jetzt auf die pocketLOK schreiben? [j/N] ", "n\n", 1,
       "plutool: die Aktualisierung wurde abgebrochen; nichts wurde auf die pocketLOK geschrieben"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.answer);
    const auto r = RunToolOnTerminal({"--virtual", "--language", c.language, "update"}, c.prompt, c.answer);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
    EXPECT_NE(r.out.find(c.prompt), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.last), std::string::npos) << r.out;
  }
}

} // namespace
} // namespace plu::cli_test
