// Looking texts up in the chosen language: German and C stay byte for byte, a language
// without a catalogue gets English, composed messages keep their numbers in the translation's
// places, and the locale comes from the environment as gettext reads it.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <map>

#include "i18n/SystemLanguage.h"
#include "i18n/Translate.h"
#include "update/VersionRules.h"

namespace {

const std::string kNewer = "Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer (" +
                           plu::FormatSoftwareVersion(0x1A3F) + ") ist als die verfügbare (" +
                           plu::FormatSoftwareVersion(0x0105) + ") Software!";

class TranslateTest : public ::testing::Test {
protected:
  ~TranslateTest() override { plu::SetLanguage("C"); }
};

TEST_F(TranslateTest, TheLocaleChoosesTheCatalogue) {
  struct Case {
    const char* locale;
    const char* language;
    const char* cancel; // "Abbrechen" in that language
  };
  const Case cases[] = {
      {"C", "de", "Abbrechen"},     {"POSIX", "de", "Abbrechen"},       {"de_DE.UTF-8", "de", "Abbrechen"},
      {"de_AT", "de", "Abbrechen"}, {"nl_NL.UTF-8", "nl", "Annuleren"}, {"nl_BE@euro", "nl", "Annuleren"},
      {"fr_CA", "fr", "Annuler"},   {"es", "es", "Cancelar"},           {"pt_BR.UTF-8", "pt", "Cancelar"},
      {"it_IT", "it", "Annulla"},   {"en_GB", "en", "Cancel"},          {"ja_JP.UTF-8", "en", "Cancel"},
      {"", "en", "Cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    plu::SetLanguage(c.locale);
    EXPECT_EQ(plu::CurrentLanguage(), c.language);
    EXPECT_EQ(plu::Localize("Abbrechen"), c.cancel);
  }
}

TEST_F(TranslateTest, GermanStaysByteForByteAndUnknownTextsPassThrough) {
  plu::SetLanguage("de_DE.UTF-8");
  EXPECT_EQ(plu::Localize(kNewer), kNewer);
  EXPECT_EQ(plu::Localize("Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!"),
            "Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!");
  plu::SetLanguage("nl");
  EXPECT_EQ(plu::Localize("Kein Text des Programms"), "Kein Text des Programms");
  EXPECT_EQ(plu::Localize(""), "");
}

TEST_F(TranslateTest, ComposedMessagesKeepTheirNumbersInTheTranslationsPlaces) {
  struct Case {
    const char* language;
    std::string german;
    std::string shown;
  };
  const Case cases[] = {
      {"en", kNewer,
       "The update could not be started, because the software in the pocketLOK (V1A.3F) is newer than the available "
       "software (V1.05)!"},
      {"nl", "Fehler beim Schreiben von Segment 17!", "Fout bij het schrijven van segment 17!"},
      {"fr", "Unerwarteter Fehler: disque plein", "Erreur inattendue\u00A0: disque plein"},
      {"it", "Die Sprachtabelle XYZ ist in diesem Programm nicht enthalten!",
       "Questo programma non contiene la tabella delle lingue XYZ!"},
      // One line after the other: the failure and the line about the node that would not open.
      {"es",
       "Es wurde keine railHUBneo gefunden\n/dev/hidraw3: nicht zu öffnen (EIO). Abhilfe: die railHUBneo ab- und "
       "wieder anstecken.",
       "No se encontró ninguna railHUBneo\n/dev/hidraw3: no se puede abrir (EIO). Solución: desconecte y vuelva a "
       "conectar la railHUBneo."},
      // A %d takes digits only: a text that is no number is not this template's.
      {"pt", "Fehler beim Schreiben von Segment X!", "Fehler beim Schreiben von Segment X!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    plu::SetLanguage(c.language);
    EXPECT_EQ(plu::Localize(c.german), c.shown);
  }
}

TEST_F(TranslateTest, PlutoolsOwnTextsAreEnglishInTheCLocaleAndGermanForGermany) {
  struct Case {
    const char* locale;
    const char* language; // CurrentLanguage(): C and German alike
    const char* noAnswer; // "(no answer)"
    const char* detail;   // a composed line whose reason is a text of its own
  };
  const std::string detail = "detail: no answer came within the time-out";
  const Case cases[] = {
      {"C", "de", "(no answer)", "detail: no answer came within the time-out"},
      {"C.UTF-8", "de", "(no answer)", "detail: no answer came within the time-out"},
      {"POSIX", "de", "(no answer)", "detail: no answer came within the time-out"},
      {"de_DE.UTF-8", "de", "(keine Antwort)", "Detail: innerhalb der Wartezeit kam keine Antwort"},
      {"nl_BE", "nl", "(geen antwoord)", "detail: binnen de wachttijd kwam geen antwoord"},
      {"fr", "fr", "(pas de réponse)", "détail\u00A0: aucune réponse n'est arrivée dans le délai"},
      {"en_GB", "en", "(no answer)", "detail: no answer came within the time-out"},
      {"ja_JP", "en", "(no answer)", "detail: no answer came within the time-out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    plu::SetLanguage(c.locale);
    EXPECT_EQ(plu::CurrentLanguage(), c.language);
    EXPECT_EQ(plu::LocalizeTool("(no answer)"), c.noAnswer);
    EXPECT_EQ(plu::LocalizeTool(detail), c.detail);
  }
}

TEST_F(TranslateTest, PlutoolsComposedTextsAreFoundByTheirTemplates) {
  plu::SetLanguage("de");
  // A template looked up as itself gives the translated template, for FormatText.
  EXPECT_EQ(plu::LocalizeTool("%s, %s; nothing was erased or written"),
            "%s, %s; nichts wurde gelöscht oder geschrieben");
  // Composed English lines, one after the other; a German sentence of the program passes.
  EXPECT_EQ(plu::LocalizeTool("no station has the serial number 'x'; found:\n  0042 at /dev/hidraw1\n"
                              "Es wurde keine railHUBneo gefunden"),
            "keine Zentrale hat die Seriennummer 'x'; gefunden:\n  0042 an /dev/hidraw1\n"
            "Es wurde keine railHUBneo gefunden");
  // The more particular template wins over the general one ("%s, %s").
  EXPECT_EQ(plu::LocalizeTool("f.hex, line 3: wrong check sum 0x00 (the record's bytes need 0x12)"),
            "f.hex, Zeile 3: falsche Prüfsumme 0x00 (die Bytes des Datensatzes brauchen 0x12)");
  EXPECT_EQ(plu::LocalizeTool("Kein Text von plutool"), "Kein Text von plutool");
}

// The texts of a station that would not open and of a firmware that would not build reach the
// failure page as composed German sentences; each is shown in the user's language, the system's
// bare error number inside it too.
TEST_F(TranslateTest, OpenFailuresAndHexFailuresAreShownInTheUsersLanguage) {
  const std::string windows = R"(\\?\hid#vid_16d0&pid_04d3#7&1d2b3c4&0&0000)";
  const std::string held =
      ": kein Zugriff (ERROR_ACCESS_DENIED). Abhilfe: das Programm beenden, das die railHUBneo "
      "für sich allein geöffnet hat, oder die railHUBneo ab- und wieder anstecken.";
  const std::string numbered = ": nicht zu öffnen (Fehler 1234). Abhilfe: die railHUBneo ab- und wieder anstecken.";
  struct Case {
    const char* language;
    std::string german;
    std::string shown;
  };
  const Case cases[] = {
      {"en", windows + held,
       windows + ": no access (ERROR_ACCESS_DENIED). Remedy: close the program that opened the railHUBneo for itself "
                 "alone, or unplug the railHUBneo and plug it in again."},
      {"it", windows + numbered,
       windows + ": impossibile aprire (errore 1234). Rimedio: scollegare e ricollegare la railHUBneo."},
      {"en", "Die Adresse 0x00007BF1 liegt ausserhalb des Flashbereichs",
       "The address 0x00007BF1 lies outside the flash area"},
      {"nl", "Allgemeine Zugriffsverletzung", "Algemene toegangsschending"},
      // German keeps every one byte for byte.
      {"de", windows + numbered, windows + numbered},
      {"de", "Die Adresse 0xFFFFF800 liegt ausserhalb des Flashbereichs",
       "Die Adresse 0xFFFFF800 liegt ausserhalb des Flashbereichs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + (": " + c.german));
    plu::SetLanguage(c.language);
    EXPECT_EQ(plu::Localize(c.german), c.shown);
  }
}

// A count takes the form its language gives it, whether the text is looked up at once or
// composed in English and found later by either of its forms.
TEST_F(TranslateTest, CountsTakeTheirLanguagesPluralForm) {
  struct Case {
    const char* locale;
    uint64_t n;
    const char* preview; // "%s, %d segments" filled with "x" and n
    const char* shown;   // a composed failure with n sectors
  };
  const char* one =
      "the station's sector table did not arrive whole (1 sector described before the station stopped "
      "answering); nothing was erased or written";
  const Case cases[] = {
      {"C", 1, "x, 1 segment", one},
      {"C", 0, "x, 0 segments", nullptr},
      {"de", 1, "x, 1 Segment",
       "die Sektortabelle der Zentrale kam nicht vollständig an (1 Sektor beschrieben, bevor die Zentrale nicht mehr "
       "antwortete); nichts wurde gelöscht oder geschrieben"},
      {"de", 2, "x, 2 Segmente",
       "die Sektortabelle der Zentrale kam nicht vollständig an (2 Sektoren beschrieben, bevor die Zentrale nicht mehr "
       "antwortete); nichts wurde gelöscht oder geschrieben"},
      // French takes the singular for 0 too.
      {"fr", 0, "x, 0 segment",
       "la table des secteurs de la centrale n'est pas arrivée entière (0 secteur décrit avant que la centrale cesse "
       "de "
       "répondre)\u00A0; rien n'a été effacé ni écrit"},
      {"nl", 3, "x, 3 segmenten", nullptr},
      {"it", 1, "x, 1 segmento", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + (" " + std::to_string(c.n)));
    plu::SetLanguage(c.locale);
    EXPECT_EQ(
        plu::FormatText(plu::LocalizeToolPlural("%s, %d segment", "%s, %d segments", c.n), {"x", std::to_string(c.n)}),
        c.preview);
    if (!c.shown) continue;
    const std::string english = plu::FormatText(
        plu::PluralText("the station's sector table did not arrive whole (%d sector described before the station "
                        "stopped answering); nothing was erased or written",
                        "the station's sector table did not arrive whole (%d sectors described before the station "
                        "stopped answering); nothing was erased or written",
                        c.n),
        {std::to_string(c.n)});
    EXPECT_EQ(plu::LocalizeTool(english), c.shown);
  }
}

TEST_F(TranslateTest, FormatTextPlacesArgumentsByPosition) {
  EXPECT_EQ(plu::FormatText("V%x.%x%x", {"1", "0", "5"}), "V1.05");
  EXPECT_EQ(plu::FormatText("%2$s vor %1$s, 100%%", {"B", "A"}), "A vor B, 100%");
  EXPECT_EQ(plu::FormatText("%s und %s", {"eins"}), "eins und %2$s");
  EXPECT_EQ(plu::FormatText("50% mehr", {}), "50% mehr");
  EXPECT_EQ(plu::Placeholders("V%x.%x%x, %2$d %s %%"), (std::vector<std::string>{"1x", "2x", "3x", "2d", "4s"}));
}

TEST_F(TranslateTest, TheEnvironmentChoosesAsGettextDoes) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    const char* locale;
  };
  const Case cases[] = {
      {{}, "C"},
      {{{"LANG", "nl_NL.UTF-8"}}, "nl_NL.UTF-8"},
      {{{"LANG", "nl_NL.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, "fr_FR.UTF-8"},
      {{{"LANG", "nl_NL.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_ALL", "it_IT.UTF-8"}}, "it_IT.UTF-8"},
      {{{"LANG", "nl_NL.UTF-8"}, {"LC_ALL", ""}}, "nl_NL.UTF-8"},
      // LANGUAGE: its first entry the program can show.
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "ja:pt_BR:en"}}, "pt_BR"},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "ja:ko"}}, "ja"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "en_US:de"}}, "en_US"},
      // ... but not in the C locale.
      {{{"LC_ALL", "C"}, {"LANGUAGE", "nl"}}, "C"},
      {{{"LANGUAGE", "nl"}}, "C"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    SCOPED_TRACE(shown);
    const std::string locale = plu::LocaleFromEnvironment([&c](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(locale, c.locale);
  }
}

#ifdef _WIN32
// On Windows the interface language decides, unless the environment names a locale (as a
// POSIX-style console or a test's child does).
TEST_F(TranslateTest, OnWindowsALocaleInTheEnvironmentComesFirst) {
  const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::string> saved;
  for (const char* name : names) {
    char value[256];
    const DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
    if (n > 0 && n < sizeof value) saved[name] = std::string(value, n);
    ::SetEnvironmentVariableA(name, nullptr);
  }
  const std::string ui = plu::SystemLocale();
  EXPECT_EQ(ui.size(), 2u) << ui; // a language code of the interface language
  ::SetEnvironmentVariableA("LANG", "nl_NL.UTF-8");
  EXPECT_EQ(plu::SystemLocale(), "nl_NL.UTF-8");
  ::SetEnvironmentVariableA("LC_ALL", "C.UTF-8");
  EXPECT_EQ(plu::SystemLocale(), "C.UTF-8");
  for (const char* name : names) ::SetEnvironmentVariableA(name, saved.count(name) ? saved[name].c_str() : nullptr);
}
#endif

} // namespace
