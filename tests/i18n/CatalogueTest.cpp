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

std::set<std::string> TemplateIds() {
  std::set<std::string> ids;
  for (const auto& e : Read("PL_Update.pot").Entries) ids.insert(e.Id);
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

TEST(CatalogueTest, EveryCatalogueTranslatesEveryTextAndKeepsItsPlaceholders) {
  const std::set<std::string> ids = TemplateIds();
  ASSERT_GT(ids.size(), 50u);
  const std::vector<std::string> languages = plu::CatalogueLanguages();
  EXPECT_EQ(languages, (std::vector<std::string>{"en", "nl", "fr", "es", "pt", "it"}));
  for (const std::string& language : languages) {
    SCOPED_TRACE(language);
    const PoCatalogue c = Read(language + ".po");
    EXPECT_NE(c.Header.find("Language: " + language + "\n"), std::string::npos);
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
      // The three blanks some of the design's texts end in are part of the layout.
      EXPECT_EQ(e.Text.size() - e.Text.find_last_not_of(' ') - 1, e.Id.size() - e.Id.find_last_not_of(' ') - 1);
      translated.insert(e.Id);
    }
    for (const std::string& id : ids) EXPECT_TRUE(translated.count(id)) << "untranslated: " << id;
  }
}

TEST(CatalogueTest, TheProgramCarriesTheCataloguesAsTheyAre) {
  for (std::size_t i = 0; i < plu::i18n::kCompiledCatalogueCount; ++i) {
    const auto& compiled = plu::i18n::kCompiledCatalogues[i];
    SCOPED_TRACE(compiled.Language);
    std::map<std::string, std::string> fromFile;
    for (const auto& e : Read(std::string(compiled.Language) + ".po").Entries) fromFile[e.Id] = e.Text;
    std::map<std::string, std::string> carried;
    for (std::size_t m = 0; m < compiled.Count; ++m) carried[compiled.Messages[m].Id] = compiled.Messages[m].Text;
    EXPECT_EQ(carried, fromFile);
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
