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
#include "i18n/Catalogues.h"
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
    std::set<std::string> translated;
    for (const auto& e : c.Entries) {
      SCOPED_TRACE(e.Id);
      EXPECT_FALSE(e.Fuzzy);
      EXPECT_FALSE(e.Text.empty());
      EXPECT_TRUE(ids.count(e.Id)) << "obsolete: not in the template";
      EXPECT_EQ(ByKind(e.Text), ByKind(e.Id));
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
    std::map<std::string, std::string> fromFile;
    for (const auto& e : Read(folder + compiled.Language + ".po").Entries) fromFile[e.Id] = e.Text;
    std::map<std::string, std::string> carried;
    for (std::size_t m = 0; m < compiled.Count; ++m) carried[compiled.Messages[m].Id] = compiled.Messages[m].Text;
    EXPECT_EQ(carried, fromFile);
  }
}

TEST(CatalogueTest, TheProgramCarriesTheCataloguesAsTheyAre) {
  CheckCarried(plu::i18n::kCompiledCatalogues, plu::i18n::kCompiledCatalogueCount, "");
  CheckCarried(plu::i18n::kToolCatalogues, plu::i18n::kToolCatalogueCount, "plutool/");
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
