// The handheld's language table in the wizard: the chosen table reaches the handheld and the
// success page names its languages in the user's language; the choice is kept between runs.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/core/LanguageChoice.h"
#include "firmware/HandheldImage.h"
#include "firmware/Resources.h"
#include "i18n/Translate.h"
#include "tests/wizard/FlowRig.h"
#include "tests/wizard/MemorySettings.h"

namespace {

using B = plu::WizardButton;
using plu::test::FlowRig;

using StoredValues = plu::test::MemorySettings;

// One update run on the virtual station. The table is always spelled out, even for a firmware-only
// run, so that the run can show the choice is left unnamed there.
struct RunCase {
  const char* locale;
  const char* table;
  // Goes to the flow as it is and, negated, into the image the flash is compared with, so both
  // sides leave out the same part.
  bool firmwareOnly;
  const char* successLine; // empty: none shown
  const char* lastStatus;
};

class LanguageChoiceRun : public ::testing::TestWithParam<RunCase> {
protected:
  // The language is process-wide, and other tests here expect the German texts that "C" gives. The
  // destructor runs after a failed ASSERT too, so a broken run can't pass its language on.
  ~LanguageChoiceRun() override { plu::SetLanguage("C"); }
};

TEST_P(LanguageChoiceRun, TheChosenTableIsWrittenAndNamedOnTheSuccessPage) {
  const RunCase& c = GetParam();
  plu::SetLanguage(c.locale);
  plu::sim::Scenario scenario;
  scenario.handheldVersion = 0x0104;
  FlowRig rig(scenario);
  // The options are set before the first press, while no run has read them yet.
  rig.flow->SetLanguageSet(c.table);
  rig.flow->SetFirmwareOnly(c.firmwareOnly);
  // The first press leaves the introduction, the second starts the checks; the update follows by
  // itself once they pass. Settle() then serves the loop until the flow is neither connecting nor
  // on the update page.
  rig.flow->Press(B::Next);
  rig.flow->Press(B::Next);
  ASSERT_TRUE(rig.Settle());
  // Settle() also returns true on the failure page, so the page is checked here and the failure
  // text printed.
  ASSERT_EQ(rig.State().Page, plu::WizardPage::Success) << rig.State().FailureText;
  EXPECT_EQ(rig.State().SuccessLanguages, c.successLine);
  EXPECT_EQ(rig.view.statuses.back(), c.lastStatus);
  const THandheldImage image = plu::ShippedHandheldImage(true, !c.firmwareOnly, c.table);
  const std::vector<uint8_t> flash = rig.setup->Handheld().Flash();
  // The image is compared in segments of 128 bytes: segment 3 covers bytes 384 to 511. Segments
  // empty in the image are passed over, so what the flash holds there doesn't matter.
  for (int s = 0; s < plu::kUpdateSegments; ++s) {
    if (SegmentEmpty(image, s)) continue;
    ASSERT_TRUE(std::equal(image.begin() + s * 128, image.begin() + s * 128 + 128, flash.begin() + s * 128))
        << "segment " << s;
  }
}

// The languages are named in the order of the table's codes, so NED_ENG_DEU_FRA begins with Dutch.
// The status is the same with firmware only.
const RunCase kRuns[] = {
    {"C", "NED_ENG_DEU_FRA", false,
     "Die pocketLOK wurde mit den Sprachen Niederländisch, Englisch, Deutsch, Französisch aktualisiert.",
     "Aktualisieren der Firmware und der Resourcen..."},
    {"C", "CES_MAG_POL_SLO", true, "", "Aktualisieren der Firmware und der Resourcen..."},
    {"nl_NL.UTF-8", "DEU_ENG_FRA_IT", false, "De pocketLOK is bijgewerkt met de talen Duits, Engels, Frans, Italiaans.",
     "Firmware en resources bijwerken..."},
    {"en_GB.UTF-8", "NED_ESP_POR_ENG", false,
     "The pocketLOK was updated with the languages Dutch, Spanish, Portuguese, English.",
     "Updating the firmware and the resources..."},
};
INSTANTIATE_TEST_SUITE_P(Tables, LanguageChoiceRun, ::testing::ValuesIn(kRuns));

TEST(LanguageChoice, TheChoiceIsKeptBesideTheWindowsPlace) {
  StoredValues store;
  EXPECT_EQ(plu::RestoreLanguageSet(store), "NED_ESP_POR_ENG") << "nothing stored: the default";
  plu::StoreLanguageSet(store, "deu_eng_fra_it");
  EXPECT_EQ(store.values.at("LanguageSet"), "DEU_ENG_FRA_IT");
  EXPECT_EQ(plu::RestoreLanguageSet(store), "DEU_ENG_FRA_IT");
  // An unknown name must not replace the good value stored before it.
  plu::StoreLanguageSet(store, "XYZ"); // never stored
  EXPECT_EQ(store.values.at("LanguageSet"), "DEU_ENG_FRA_IT");

  // Put straight into the map, since StoreLanguageSet would refuse this name of three codes.
  store.values["LanguageSet"] = "ENG_ITA_POL";
  EXPECT_EQ(plu::RestoreLanguageSet(store), "NED_ESP_POR_ENG") << "an unknown table: the default";
  store.values["LanguageSet"] = "eng_ita_pol_rus";
  EXPECT_EQ(plu::RestoreLanguageSet(store), "ENG_ITA_POL_RUS");
  store.refuseOpen = true;
  // The map still holds a valid table; the default comes only from the store not opening.
  EXPECT_EQ(plu::RestoreLanguageSet(store), "NED_ESP_POR_ENG");
  store.refuseOpen = false;
  store.throwOnWrite = true;
  // The store's write throws, and the exception must end inside StoreLanguageSet.
  EXPECT_NO_THROW(plu::StoreLanguageSet(store, "CES_MAG_POL_SLO"));
}

TEST(LanguageChoice, AnUnknownNameLeavesTheChoiceAsItIs) {
  FlowRig rig;
  EXPECT_EQ(rig.State().Options.LanguageSet, "NED_ESP_POR_ENG");
  rig.flow->SetLanguageSet("dae_ska_sve_eng");
  EXPECT_EQ(rig.State().Options.LanguageSet, "DAE_SKA_SVE_ENG");
  // An empty name counts as unknown: the earlier choice stays and doesn't fall back to the
  // default.
  rig.flow->SetLanguageSet("");
  EXPECT_EQ(rig.State().Options.LanguageSet, "DAE_SKA_SVE_ENG");
}

TEST(LanguageChoice, TheFlowRestoresChoosesByPlaceAndStoresTheTable) {
  FlowRig rig;
  StoredValues store;
  store.values["LanguageSet"] = "eng_ita_pol_rus";
  rig.flow->RestoreLanguageSet(store);
  EXPECT_EQ(rig.State().Options.LanguageSet, "ENG_ITA_POL_RUS");
  EXPECT_EQ(rig.flow->LanguageSetIndex(), 3);
  // The list's places: the tables in their order, each in the user's language.
  const std::vector<std::string> entries = plu::LanguageSetEntries();
  // Has to stop the test on failure, because entries[5] is read next.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[5], "Niederländisch, Spanisch, Portugiesisch, Englisch");
  rig.flow->SetLanguageSetAt(0);
  EXPECT_EQ(rig.State().Options.LanguageSet, "CES_MAG_POL_SLO");
  // The places run from 0 to 5, so these are the nearest ones outside on either side.
  for (int outside : {-1, 6}) {
    rig.flow->SetLanguageSetAt(outside);
    EXPECT_EQ(rig.State().Options.LanguageSet, "CES_MAG_POL_SLO") << outside;
  }
  rig.flow->StoreLanguageSet(store);
  EXPECT_EQ(store.values.at("LanguageSet"), "CES_MAG_POL_SLO");
  // Nothing readable: the default table.
  store.refuseOpen = true;
  // Unlike an unknown name given to SetLanguageSet, a failed restore does replace the current
  // choice.
  rig.flow->RestoreLanguageSet(store);
  EXPECT_EQ(rig.State().Options.LanguageSet, "NED_ESP_POR_ENG");
  EXPECT_EQ(rig.flow->LanguageSetIndex(), 5);
  store.refuseOpen = false;
  store.throwOnWrite = true;
  EXPECT_NO_THROW(rig.flow->StoreLanguageSet(store));
}

} // namespace
