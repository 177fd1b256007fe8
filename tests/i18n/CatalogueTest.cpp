// The catalogues as shipped: each one reads, translates every text of the template with its
// placeholders kept (number, order of positions and kind), every text of the window and of the
// run is in the template, and the compiled-in tables are the catalogues' contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/core/WizardTexts.h"
#include "firmware/IntelHex.h"
#include "i18n/Catalogues.h"
#include "i18n/PluralRule.h"
#include "i18n/PoReader.h"
#include "i18n/Translate.h"
#include "update/LanguageSets.h"

namespace {

using plu::i18n::PoCatalogue;

PoCatalogue Read(const std::string& file) {
  std::ifstream in(std::string(PLU_PO_DIR) + "/" + file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  std::ostringstream text;
  text << in.rdbuf();
  PoCatalogue c;
  std::string error;
  EXPECT_TRUE(plu::i18n::ReadPo(text.str(), c, error)) << file << ": " << error;
  return c;
}

std::set<std::string> TemplateIds(const std::string& file = "PL_Update.pot") {
  std::set<std::string> ids;
  for (const auto& e : Read(file).Entries) ids.insert(e.Id);
  return ids;
}

// The placeholders by position, each with its kind: a translation may reorder them but must
// keep each one's kind and use each one.
std::map<char, std::multiset<std::string>> ByKind(const std::string& text) {
  std::map<char, std::multiset<std::string>> kinds;
  for (const std::string& p : plu::Placeholders(text)) kinds[p.back()].insert(p);
  return kinds;
}

TEST(CatalogueTest, TheTemplateHoldsEveryTextOfTheWindowAndTheRun) {
  const std::set<std::string> ids = TemplateIds();
  int count = 0;
  const plu::WizardTextEntry* table = plu::WizardTextTable(count);
  for (int i = 0; i < count; ++i) {
    const std::string text = table[i].Text;
    // The two placeholders of the design are replaced before anyone sees them.
    if (text.empty() || text == "LabelUpdateInfo" || text == "LabelFail") continue;
    EXPECT_TRUE(ids.count(text)) << "not in po/PL_Update.pot (build the target pot): " << text;
  }
  for (const char* text : plu::i18n::UpdateMessageTemplates()) EXPECT_TRUE(ids.count(text)) << text;
  // The firmware's HEX texts reach the failure page too.
  for (const char* text : {plu::kMsgHexOutOfRange, plu::kMsgHexAccessViolation}) EXPECT_TRUE(ids.count(text)) << text;
  for (int l = 0; l <= static_cast<int>(plu::Language::Portuguese); ++l)
    EXPECT_TRUE(ids.count(plu::LanguageNameGerman(static_cast<plu::Language>(l))));
}

// Every catalogue of a domain (po/<folder><code>.po) translates every text of its template
// and keeps its placeholders, mnemonics, line breaks and trailing blanks.
void CheckCatalogues(const std::string& folder, const std::string& templateFile,
                     const std::vector<std::string>& languages) {
  const std::set<std::string> ids = TemplateIds(folder + templateFile);
  ASSERT_GT(ids.size(), 50u);
  for (const std::string& language : languages) {
    SCOPED_TRACE(folder + language);
    const PoCatalogue c = Read(folder + language + ".po");
    EXPECT_NE(c.Header.find("Language: " + language + "\n"), std::string::npos);
    EXPECT_NE(c.Header.find("review wanted"), std::string::npos);
    // Every catalogue says how its counts are formed: French counts 0 as singular.
    std::string error;
    const auto rule = plu::i18n::PluralRule::Parse(plu::i18n::PluralFormsOfHeader(c.Header), error);
    ASSERT_TRUE(rule) << error;
    EXPECT_EQ(rule->FormFor(0), language == "fr" ? 0 : 1);
    EXPECT_EQ(rule->FormFor(1), 0);
    EXPECT_EQ(rule->FormFor(2), 1);
    std::set<std::string> translated;
    for (const auto& e : c.Entries) {
      SCOPED_TRACE(e.Id);
      EXPECT_FALSE(e.Fuzzy);
      EXPECT_FALSE(e.Text.empty());
      EXPECT_TRUE(ids.count(e.Id)) << "obsolete: not in the template";
      EXPECT_EQ(ByKind(e.Text), ByKind(e.Id));
      // A count's every form keeps the placeholders; the count is the first %d.
      if (!e.IdPlural.empty()) {
        EXPECT_EQ(e.Forms.size(), static_cast<std::size_t>(rule->Count()));
        EXPECT_EQ(ByKind(e.IdPlural), ByKind(e.Id));
        EXPECT_FALSE(ByKind(e.Id)['d'].empty()) << "a plural text without its count";
        for (const std::string& form : e.Forms) EXPECT_EQ(ByKind(form), ByKind(e.Id)) << form;
      }
      // A button keeps its mnemonic; the close guard keeps its two lines.
      EXPECT_EQ(std::count(e.Text.begin(), e.Text.end(), '&'), std::count(e.Id.begin(), e.Id.end(), '&'));
      EXPECT_EQ(std::count(e.Text.begin(), e.Text.end(), '\r'), std::count(e.Id.begin(), e.Id.end(), '\r'));
      EXPECT_EQ(std::count(e.Text.begin(), e.Text.end(), '\n'), std::count(e.Id.begin(), e.Id.end(), '\n'));
      // The three blanks some of the design's texts end in are part of the layout; a prompt
      // ends in the blank before the answer.
      EXPECT_EQ(e.Text.size() - e.Text.find_last_not_of(' ') - 1, e.Id.size() - e.Id.find_last_not_of(' ') - 1);
      translated.insert(e.Id);
    }
    for (const std::string& id : ids) EXPECT_TRUE(translated.count(id)) << "untranslated: " << id;
  }
}

TEST(CatalogueTest, EveryCatalogueTranslatesEveryTextAndKeepsItsPlaceholders) {
  const std::vector<std::string> languages = plu::CatalogueLanguages();
  EXPECT_EQ(languages, (std::vector<std::string>{"en", "nl", "fr", "es", "pt", "it"}));
  CheckCatalogues("", "PL_Update.pot", languages);
}

TEST(CatalogueTest, EveryCatalogueOfPlutoolsOwnTextsIsComplete) {
  const std::vector<std::string> languages = plu::ToolCatalogueLanguages();
  EXPECT_EQ(languages, (std::vector<std::string>{"de", "nl", "fr", "es", "pt", "it"}));
  CheckCatalogues("plutool/", "plutool.pot", languages);
}

// The letter a prompt shows in "[y/N]" is the one its translation of "y" gives, and the first
// of its word for "yes": both answers are taken.
TEST(CatalogueTest, PlutoolsAnswerLettersAreOneLetterAndMatchTheirPrompts) {
  for (const std::string& language : plu::ToolCatalogueLanguages()) {
    SCOPED_TRACE(language);
    std::map<std::string, std::string> texts;
    for (const auto& e : Read("plutool/" + language + ".po").Entries) texts[e.Id] = e.Text;
    const std::string y = texts["y"];
    ASSERT_EQ(y.size(), 1u);
    EXPECT_EQ(texts["yes"].substr(0, 1), y);
    for (const char* prompt : {"Write to the pocketLOK now? [y/N] ", "Erase and write now? [y/N] "})
      EXPECT_NE(texts[prompt].find("[" + y + "/N] "), std::string::npos) << texts[prompt];
  }
}

void CheckCarried(const plu::i18n::CompiledCatalogue* catalogues, std::size_t count, const std::string& folder) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto& compiled = catalogues[i];
    SCOPED_TRACE(compiled.Language);
    // Each text with its forms, when it has several.
    std::map<std::string, std::vector<std::string>> fromFile;
    const PoCatalogue file = Read(folder + compiled.Language + ".po");
    for (const auto& e : file.Entries) fromFile[e.Id] = e.Forms.empty() ? std::vector<std::string>{e.Text} : e.Forms;
    std::map<std::string, std::vector<std::string>> carried;
    for (std::size_t m = 0; m < compiled.Count; ++m) {
      const auto& message = compiled.Messages[m];
      carried[message.Id] = message.FormCount == 0
                                ? std::vector<std::string>{message.Text}
                                : std::vector<std::string>(message.Forms, message.Forms + message.FormCount);
    }
    EXPECT_EQ(carried, fromFile);
    EXPECT_EQ(std::string(compiled.PluralForms), plu::i18n::PluralFormsOfHeader(file.Header));
  }
}

TEST(CatalogueTest, TheProgramCarriesTheCataloguesAsTheyAre) {
  CheckCarried(plu::i18n::kCompiledCatalogues, plu::i18n::kCompiledCatalogueCount, "");
  CheckCarried(plu::i18n::kToolCatalogues, plu::i18n::kToolCatalogueCount, "plutool/");
}

// The catalogue's texts as a map from source text to translation (a plural entry's forms joined
// with " | ").
std::map<std::string, std::string> Texts(const std::string& file) {
  std::map<std::string, std::string> texts;
  for (const auto& e : Read(file).Entries) {
    std::string text = e.Text;
    for (std::size_t i = 1; i < e.Forms.size(); ++i) text += " | " + e.Forms[i];
    texts[e.Id] = text;
  }
  return texts;
}

// French sets a no-break space (U+00A0, which every font of the windows and every terminal
// has) before : ; ! ? and inside « », so that a line never starts with the sign.
TEST(CatalogueTest, FrenchKeepsItsPunctuationWithItsWord) {
  const std::string nbsp = "\u00A0";
  for (const char* file : {"fr.po", "plutool/fr.po"}) {
    for (const auto& [id, text] : Texts(file)) {
      SCOPED_TRACE(std::string(file) + ": " + text);
      for (std::size_t at = text.find_first_of(";:!?"); at != std::string::npos;
           at = text.find_first_of(";:!?", at + 1)) {
        // A sign as itself ("':'", ":00000001FF", "[o/N]"-style prompts aside) is no punctuation.
        const bool punctuation = at + 1 == text.size() || text[at + 1] == ' ' || text[at + 1] == '\n' ||
                                 text.compare(at + 1, nbsp.size(), nbsp) == 0 || text[at + 1] == ')';
        if (!punctuation) continue;
        EXPECT_TRUE(at >= nbsp.size() && text.compare(at - nbsp.size(), nbsp.size(), nbsp) == 0)
            << "no no-break space before '" << text[at] << "' at " << at;
      }
      for (std::size_t at = text.find("«"); at != std::string::npos; at = text.find("«", at + 1))
        EXPECT_EQ(text.compare(at + std::string("«").size(), nbsp.size(), nbsp), 0);
      for (std::size_t at = text.find("»"); at != std::string::npos; at = text.find("»", at + 1))
        EXPECT_TRUE(at >= nbsp.size() && text.compare(at - nbsp.size(), nbsp.size(), nbsp) == 0);
    }
  }
}

// Wordings a back-translation found wrong, as the catalogues give them now.
TEST(CatalogueTest, TheReviewedWordingsStand) {
  struct Case {
    const char* file;
    const char* id;
    const char* text;
  };
  const Case cases[] = {
      {"fr.po", "Gleiche Version ebenfalls aktualisieren", "Réinstaller la même version"},
      {"fr.po", "Erfolgreich", "Terminé"},
      {"it.po", "Erfolgreich", "Completato"},
      {"it.po", "Die pocketLOK konnte nicht zurückgesetzt werden!", "Impossibile resettare la pocketLOK!"},
      {"pt.po", "2. Schließen Sie eine pocketLOK an der Rückmelder-Buchse an.",
       "2. Ligue uma pocketLOK ao conector de retrossinalização."},
      {"nl.po", "2. Schließen Sie eine pocketLOK an der Rückmelder-Buchse an.",
       "2. Sluit een pocketLOK aan op de terugmeldaansluiting."},
      {"nl.po",
       "1. Verbinden Sie die railHUBneo über das USB-Kabel mit dem PC und schließen Sie die railHUBneo an das Netzteil "
       "(Trafo) an.",
       "1. Verbind de railHUBneo via de USB-kabel met de pc en sluit de railHUBneo aan op de voeding."},
      {"en.po", "3. Betätigen Sie den Schalter \"Weiter\".", "3. Click \"Next\"."},
      {"plutool/nl.po", "NODE", "KNOOP"},
      {"plutool/de.po", "detail: %s", "Detail: %s"},
      {"plutool/de.po", "%s reads back %s instead of %s", "%s ergibt beim Zurücklesen %s statt %s"},
      {"plutool/nl.po", "%s reads back %s instead of %s", "%s geeft bij het teruglezen %s in plaats van %s"},
      {"plutool/fr.po", "%s reads back %s instead of %s", "%s donne %s à la relecture au lieu de %s"},
      {"plutool/de.po", "%s takes %s, not '%s'", "%s erwartet %s, nicht '%s'"},
      {"plutool/nl.po", "%s takes %s, not '%s'", "%s verwacht %s, niet '%s'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.id);
    EXPECT_EQ(Texts(c.file)[c.id], c.text);
  }
  // Words that said something else than meant, nowhere in the catalogue.
  struct Banned {
    const char* file;
    const char* words;
  };
  const Banned banned[] = {
      {"en.po", "maker"},
      {"en.po", "Press the button"},
      {"nl.po", "terugmeldbus"},
      {"pt.po", "tomada"},
      {"it.po", "reimpostare"},
      {"plutool/de.po", "Einzelheit"},
      {"plutool/de.po", " nimmt "},
      {"plutool/nl.po", " neemt "},
      {"plutool/de.po", "trägt"},
      {"plutool/es.po", "lleva"},
      {"plutool/pt.po", " leva "},
      {"plutool/fr.po", " porte "},
      // A written text of any gender or number: "contenu écrit : %s", not "%s écrit".
      {"plutool/fr.po", "%s écrit"},
      {"plutool/es.po", "%s escrito"},
      {"plutool/pt.po", "%s escrito"},
      {"plutool/it.po", "%s scritto"},
  };
  for (const Banned& b : banned)
    for (const auto& [id, text] : Texts(b.file))
      EXPECT_EQ(text.find(b.words), std::string::npos) << b.file << ": " << text;
  // A bare record name stands after a colon, not after "for".
  for (const std::string& language : plu::ToolCatalogueLanguages()) {
    const std::string text =
        Texts("plutool/" + language + ".po")["the station did not answer for its %s; nothing was written"];
    EXPECT_NE(text.find(": %s"), std::string::npos) << language << ": " << text;
  }
}

TEST(CatalogueTest, TheWindowsTextsFollowTheLanguage) {
  plu::SetLanguage("nl_NL.UTF-8");
  EXPECT_EQ(plu::WizardText(plu::TextId::PageSuccess), "Geslaagd");
  EXPECT_EQ(plu::WizardText(plu::TextId::ButtonReStart), "&Herstarten");
  plu::SetLanguage("C");
  EXPECT_EQ(plu::WizardText(plu::TextId::PageSuccess), "Erfolgreich");
  EXPECT_EQ(plu::WizardText(plu::TextId::ButtonReStart), "Erneu&t starten");
}

} // namespace
