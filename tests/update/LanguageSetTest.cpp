// The user's choice of display-language table: each of the six reaches the handheld at 0x6C00
// with everything else as before, a handheld that already runs the available version gets the
// table alone, the default writes what it always wrote, and a table that is a stand-in never
// reaches real hardware.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "device/RHN_ConfigCode.h"
#include "firmware/Containers.h"
#include "firmware/HandheldImage.h"
#include "firmware/Resources.h"
#include "tests/support/HandheldFlash.h"
#include "tests/update/UpdateRig.h"
#include "update/HandheldUpdate.h"
#include "update/LanguageSets.h"
#include "update/StandInData.h"
#include "update/StationConnection.h"

using namespace plu::test;

namespace {

// The outcome starts as Failed, so the empty result that ConnectAndRun returns without a ready
// station cannot pass for a success.
struct RunResult {
  plu::UpdateOutcome outcome = plu::UpdateOutcome::Failed;
  std::string error;
  plu::UpdatePreview preview;
};

// Answers yes so that the run goes on to write, and keeps a copy of what it was asked. If the run
// fails before it asks, the preview stays at its defaults.
class PreviewObserver : public plu::UpdateObserver {
public:
  bool Confirm(const plu::UpdatePreview& Preview) override {
    preview = Preview;
    return true;
  }
  plu::UpdatePreview preview;
};

// Connects on the rig's HID component, runs one update and gathers outcome, error text and
// preview. The callback that takes a duration does nothing, so no real time passes in it. Both
// containers go in empty.
RunResult ConnectAndRun(UpdateRig& rig, const plu::UpdateRunOptions& options) {
  plu::StationConnection c = plu::ConnectStation(*rig.usb, [](std::chrono::milliseconds) {});
  EXPECT_TRUE(c.Ready()) << c.Error;
  // EXPECT_TRUE records the failure but does not leave the function, and ASSERT_TRUE cannot be
  // used in one that returns a value. This return keeps c.Device from being dereferenced.
  if (!c.Ready()) return {};
  TStringContainer firmware;
  TBinaryContainer resource;
  PreviewObserver observer;
  plu::HandheldUpdate run(*c.Device, firmware, resource, options, observer);
  RunResult r;
  r.outcome = run.Execute();
  r.error = run.ErrorMessage();
  r.preview = observer.preview;
  return r;
}

// The high byte is the major version and the low byte the minor one: 0x0104 is V1.04.
plu::sim::Scenario HandheldWithVersion(uint16_t version) {
  plu::sim::Scenario s;
  s.handheldVersion = version;
  return s;
}

// The name is passed on unchecked, so a test can also hand the run a table that does not exist.
plu::UpdateRunOptions Options(const std::string& table) {
  plu::UpdateRunOptions o;
  o.StartPause = std::chrono::milliseconds(0);
  o.Options.LanguageSet = table;
  return o;
}

TEST(LanguageSetTest, TheProgramCarriesSixDifferentTablesAndTheDefaultIsTheOneItAlwaysWrote) {
  ASSERT_EQ(plu::LanguageSets().size(), 6u);
  // Equal contents collapse into one entry, so six entries at the end mean that no two tables are
  // the same.
  std::set<std::vector<uint8_t>> contents;
  for (const plu::LanguageSet& set : plu::LanguageSets()) {
    SCOPED_TRACE(set.Name);
    const auto bytes = plu::FindResource(set.Name);
    EXPECT_EQ(bytes.size(), plu::kResourceTableSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4, "LPLR"));
    contents.emplace(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(contents.size(), 6u) << "a test over the tables cannot tell two equal ones apart";
  EXPECT_EQ(plu::UpdateOptions().LanguageSet, "NED_ESP_POR_ENG");
  // The pointers are compared: both spellings must lead to the same entry, not merely to an equal
  // one.
  EXPECT_EQ(plu::FindLanguageSet("ned_eng_deu_fra"), plu::FindLanguageSet("NED_ENG_DEU_FRA"));
  // The beginning of a name is not enough, even where it would fit one table only.
  EXPECT_EQ(plu::FindLanguageSet("NED_ESP_POR"), nullptr);
  EXPECT_EQ(plu::LanguageSetWords(*plu::FindLanguageSet("NED_ESP_POR_ENG")),
            "Niederländisch, Spanisch, Portugiesisch, Englisch");
}

TEST(LanguageSetTest, EachTableReachesTheHandheldAtItsPlaceWithTheRestAsBefore) {
  struct Case {
    uint16_t version;
    bool firmware; // the run writes the firmware as well
  };
  // The available version is 0x0105. 0x0104 is older, so firmware and table are written; 0x0105 is
  // equal, so the table goes alone.
  const Case cases[] = {{0x0104, true}, {0x0105, false}};
  for (const plu::LanguageSet& set : plu::LanguageSets()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(set.Name) + (c.firmware ? ", older handheld" : ", handheld on V1.05"));
      // A new rig for each case, so the flash does not still hold the table of the case before.
      UpdateRig rig(HandheldWithVersion(c.version));
      // A copy, because the run changes the flash it is compared with.
      const std::vector<uint8_t> before = rig.Handheld().Flash();
      // Spelled as a user might type it.
      std::string typed = set.Name;
      std::transform(typed.begin(), typed.end(), typed.begin(), [](char ch) { return char(std::tolower(ch)); });
      const RunResult r = ConnectAndRun(rig, Options(typed));
      ASSERT_EQ(r.outcome, plu::UpdateOutcome::Success) << r.error;
      // The preview must give the name as the program spells it, not the lower-case one that was
      // typed.
      EXPECT_EQ(r.preview.LanguageSet, set.Name);
      EXPECT_EQ(r.preview.WritesFirmware, c.firmware);
      EXPECT_TRUE(r.preview.WritesTable);

      const std::vector<uint8_t> image = ComposeImage(c.firmware, true, set.Name);
      EXPECT_EQ(r.preview.Segments, SegmentCount(image));
      const std::vector<uint8_t> flash = rig.Handheld().Flash();
      // The whole flash is compared, so a stray write outside the image shows up too. EXPECT_TRUE
      // on the comparison keeps a failure from printing both images in full.
      EXPECT_TRUE(flash == FlashAfter(before, image));
      // The table's non-empty segments sit at 0x6C00 as the table holds them.
      const auto table = plu::FindResource(set.Name);
      for (uint32_t s = 0; s < plu::kResourceTableSize / kSegment; ++s) {
        const auto from = table.begin() + s * kSegment;
        // A segment of nothing but 0xFF counts as empty and is not compared with the table here;
        // the comparison of the whole flash above already covers it.
        if (std::all_of(from, from + kSegment, [](uint8_t b) { return b == 0xFF; })) continue;
        EXPECT_TRUE(std::equal(from, from + kSegment, flash.begin() + 0x6C00 + s * kSegment)) << "table segment " << s;
      }
      if (!c.firmware) {
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x6C00, flash.begin())) << "firmware area changed";
      }
    }
  }
}

TEST(LanguageSetTest, TheDefaultRunWritesTheSameBlocksAsATableChosenByName) {
  // The default's requests are those of the run that names NED_ESP_POR_ENG; another table
  // changes only the blocks of the table.
  auto blocks = [](const plu::UpdateRunOptions& options) {
    // Each call gets its own rig with an older handheld, so the runs start alike and both parts
    // are written.
    UpdateRig rig(HandheldWithVersion(0x0104));
    EXPECT_EQ(ConnectAndRun(rig, options).outcome, plu::UpdateOutcome::Success);
    auto messages = rig.HandheldMessages();
    std::sort(messages.begin(), messages.end()); // the write order is random
    return messages;
  };
  // LanguageSet is left untouched here, so the default of UpdateOptions decides; only the pause is
  // taken out.
  plu::UpdateRunOptions defaults;
  defaults.StartPause = std::chrono::milliseconds(0);
  const auto byDefault = blocks(defaults);
  EXPECT_EQ(byDefault, blocks(Options("NED_ESP_POR_ENG")));
  // Shows that the comparison can tell two tables apart; without it, equal blocks above would
  // prove little.
  EXPECT_NE(byDefault, blocks(Options("DEU_ENG_FRA_IT")));
}

TEST(LanguageSetTest, AnUnknownTableIsRefusedBeforeTheHandheldIsAsked) {
  UpdateRig rig;
  const std::vector<uint8_t> before = rig.Handheld().Flash();
  const RunResult r = ConnectAndRun(rig, Options("DEU_ENG"));
  EXPECT_EQ(r.outcome, plu::UpdateOutcome::Failed);
  EXPECT_EQ(r.error, "Die Sprachtabelle DEU_ENG ist in diesem Programm nicht enthalten!");
  EXPECT_EQ(rig.Count(kEnterTestMode), 0);
  EXPECT_TRUE(rig.Handheld().Flash() == before);
}

// The virtual devices, claimed to be real hardware once the station is connected.
class ClaimedHardware : public plu::HidPlatform {
public:
  // Keeps only a reference, so the inner platform must outlive this object. Apart from
  // RealHardware, every call is passed on to it.
  explicit ClaimedHardware(plu::HidPlatform& inner) : fInner(inner) {}
  bool LibraryBound() const override { return fInner.LibraryBound(); }
  bool BindLibrary() override { return fInner.BindLibrary(); }
  bool GetInterfacePath(uint32_t index, bool presentOnly, std::string& path) override {
    return fInner.GetInterfacePath(index, presentOnly, path);
  }
  std::unique_ptr<plu::HidHandle> Open(const std::string& path, plu::HidAccess access) override {
    return fInner.Open(path, access);
  }
  bool RealHardware() const override { return real; }
  std::unique_ptr<plu::HidNoticeRegistration> RegisterNotices(plu::UiThread& ui, NoticeHandler handler) override {
    return fInner.RegisterNotices(ui, std::move(handler));
  }
  // Starts as false and can be switched at any moment, so a test can connect as virtual and turn
  // into real hardware afterwards.
  bool real = false;

private:
  plu::HidPlatform& fInner;
};

TEST(LanguageSetTest, AStandInTableNeverReachesRealHardware) {
  if (!plu::CarriesStandInData()) GTEST_SKIP() << "this build carries the maker's data";
  for (const plu::LanguageSet& set : plu::LanguageSets()) {
    SCOPED_TRACE(set.Name);
    UpdateRig rig;
    // This test uses its own component on the wrapped platform instead of rig.usb. The traffic
    // still crosses the rig's bus, so HandheldMessages records it.
    ClaimedHardware platform(*rig.platform);
    THidUsb usb(platform, rig.ui);
    usb.SetVendorID(0x16D0);
    usb.SetProductID(0x04D3);
    plu::UpdateOptions chosen;
    chosen.LanguageSet = set.Name;
    // The connection checks refuse before the first request ...
    platform.real = true;
    const plu::StationConnection refused = plu::ConnectStation(
        usb, [](std::chrono::milliseconds) {}, chosen);
    EXPECT_EQ(refused.Failure, plu::ConnectionFailure::StandInData);
    EXPECT_TRUE(rig.HandheldMessages().empty());
    usb.Close();
    // ... and so does the run, for a driver that reached the handheld another way.
    platform.real = false;
    plu::StationConnection c = plu::ConnectStation(
        usb, [](std::chrono::milliseconds) {}, chosen);
    ASSERT_TRUE(c.Ready()) << c.Error;
    const std::vector<uint8_t> before = rig.Handheld().Flash();
    // Counted after connecting, so that messages the connection itself may have relayed are not
    // held against the run.
    const std::size_t relayedBefore = rig.HandheldMessages().size();
    // Switched only once the connection stands, so the refusal below must come from the run and
    // not from ConnectStation.
    platform.real = true;
    TStringContainer firmware;
    TBinaryContainer resource;
    PreviewObserver observer;
    plu::HandheldUpdate run(*c.Device, firmware, resource, Options(set.Name), observer);
    EXPECT_EQ(run.Execute(), plu::UpdateOutcome::Failed);
    EXPECT_EQ(run.ErrorMessage(), plu::StandInRefusalText());
    EXPECT_EQ(rig.HandheldMessages().size(), relayedBefore) << "the handheld was asked something";
    EXPECT_TRUE(rig.Handheld().Flash() == before);
    usb.Close();
    // Pending events are handled while usb still exists, in the same order as in the destructor of
    // UpdateRig.
    rig.ui.ProcessEvents();
  }
}

} // namespace
