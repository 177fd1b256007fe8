// Station identification, the sector table, sector erase and the sectors' list-view rows.
#include <gtest/gtest.h>

#include "tests/device/BootloaderModel.h"
#include "tests/device/MemoryListView.h"

using namespace plu::test;
using namespace std::chrono_literals;

namespace {

struct IdentificationTest : ::testing::Test {
  IdentificationTest() : rig(std::make_shared<ScriptedStation>(), &view) {}
  plu::MemoryListView view; // outlives the rig's device
  ScriptedRig rig;
  TDevice& dev() { return rig.Dev(); }
  ScriptedStation& st() { return rig.Station(); }
};

TEST_F(IdentificationTest, LowestAcceptedProgramStationIsReadWithoutSectorRequests) {
  // The payload is mode 2, valid byte 1, then two little-endian 32-bit versions (05 00 00 00 gives
  // 5, 87 00 00 00 gives 135) and two zero-terminated UTF-16 texts. Frame puts the length byte in
  // front: 20 payload bytes plus 2 gives 22.
  st().Script({{Out(Frame(0x01, {0x02, 0x01, 0x05, 0, 0, 0, 0x87, 0, 0, 0, 0x41, 0, 0x42, 0, 0, 0, 0x43, 0, 0, 0}))}});
  dev().Update(false);
  EXPECT_EQ(dev().Mode(), dmProgram);
  EXPECT_TRUE(dev().FirmwareValid());
  EXPECT_EQ(dev().BootloaderVersion(), 5u);
  EXPECT_EQ(dev().FirmwareVersion(), 135u);
  EXPECT_EQ(dev().Manufacturer(), "AB");
  EXPECT_EQ(dev().Description(), "C");
  // Update(false) would also read sectors, but a station in program mode gets the one
  // identification request and no 0xF8.
  EXPECT_EQ(st().Sent(), std::vector<Bytes>{Frame(0x01)});
  EXPECT_EQ(dev().Count(), 0);
}

TEST_F(IdentificationTest, ReplyFieldsAreNeverTakenFromBeyondThePayload) {
  struct Case {
    const char* name;
    Bytes payload;
    TDeviceMode mode;
    bool valid;
    uint32_t boot, firmware;
    std::string manufacturer, description;
  };
  // Each payload ends at a different field. A field counts only when it is whole: two of the four
  // firmware bytes give 0, and a text's last odd byte is dropped, so 'x', 0, 'y' gives "x". Any
  // non-zero valid byte means valid, 0xFC comes back as the UTF-8 pair C3 BC, and mode 7 maps to
  // dmUnknown without clearing the valid flag.
  const Case cases[] = {
      {"valid byte 2", {2, 2, 1, 0, 0, 0, 2, 0, 0, 0}, dmProgram, true, 1, 2, "", ""},
      {"empty reply", {}, dmUnknown, false, 0, 0, "", ""},
      {"mode only", {1}, dmBootLoader, false, 0, 0, "", ""},
      {"half a firmware version", {2, 1, 7, 0, 0, 0, 9, 9}, dmProgram, true, 7, 0, "", ""},
      {"text without terminator", {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 0, 'y', 0}, dmProgram, true, 0, 0, "xy", ""},
      {"odd byte at the end", {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 0, 'y'}, dmProgram, true, 0, 0, "x", ""},
      {"umlaut and description",
       {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0, 0, 0, 'z', 0, 0, 0},
       dmProgram,
       false,
       0,
       0,
       "\xC3\xBC",
       "z"},
      {"unknown mode value", {7, 1}, dmUnknown, true, 0, 0, "", ""},
  };
  // All cases run on the same device, so a field left over from the case before would show: "valid
  // byte 2" leaves bootloader version 1, and "empty reply" must bring it back to 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st().Script({{Out(Frame(0x01, c.payload))}});
    dev().Update(true);
    EXPECT_EQ(dev().Mode(), c.mode);
    EXPECT_EQ(dev().FirmwareValid(), c.valid);
    EXPECT_EQ(dev().BootloaderVersion(), c.boot);
    EXPECT_EQ(dev().FirmwareVersion(), c.firmware);
    EXPECT_EQ(dev().Manufacturer(), c.manufacturer);
    EXPECT_EQ(dev().Description(), c.description);
  }
}

TEST_F(IdentificationTest, FailedIdentificationClearsVersionsAndMode) {
  // The second script entry is empty, so the second Update gets no answer and has to run into its
  // time-out.
  st().Script({{Out(Frame(0x01, {2, 1, 5, 0, 0, 0, 0x87, 0, 0, 0, 'A', 0, 0, 0}))}, {}});
  dev().Update(true);
  ASSERT_EQ(dev().Mode(), dmProgram);
  dev().Update(true); // no reply
  EXPECT_EQ(dev().Mode(), dmUnknown);
  EXPECT_FALSE(dev().FirmwareValid());
  EXPECT_EQ(dev().FirmwareVersion(), 0u);
  EXPECT_EQ(dev().Manufacturer(), "");
}

TEST_F(IdentificationTest, WithoutConnectionNothingIsSentAndVersionsStay) {
  st().Script({{Out(Frame(0x01, {2, 1, 5, 0, 0, 0, 0x87, 0, 0, 0}))}});
  dev().Update(true);
  rig.Usb().Close();
  st().ClearRequests();
  dev().Update(false);
  EXPECT_EQ(dev().Mode(), dmUnknown);
  EXPECT_FALSE(dev().FirmwareValid());
  // A closed connection resets mode and validity but keeps the last version read, unlike an
  // unanswered request, which clears it to 0.
  EXPECT_EQ(dev().FirmwareVersion(), 135u);
  EXPECT_TRUE(st().Requests().empty());
}

// The columns are index, flags, number, address and size. Index 255 is the EEPROM, which lies
// outside the run of flash indices that starts at 1.
const std::vector<ModelSector> kThreeAndEEProm = {
    {1, kValid | kR | kW | kE, 10, 0x1000, 0x1000},
    {2, kValid | kR | kW | kE | kErased, 11, 0x2000, 0x1000},
    {3, kValid | kR | kW | kE, 12, 0x3000, 0x1000},
    {255, kValid | kR | kW, 0, 0x4000, 0x800},
};

TEST_F(IdentificationTest, BootloaderScanAsksIndicesInOrderAndStopsAtTheFirstInvalid) {
  UseBootloader(st(), kThreeAndEEProm);
  dev().Update(false);
  EXPECT_EQ(dev().Mode(), dmBootLoader);
  // Index 4 is the first one the model does not know, so it ends the flash scan. The EEPROM is
  // still asked for afterwards, because 255 is a request of its own and not part of the run.
  const std::vector<Bytes> expected = {Frame(0x01),      Frame(0xF8, {1}), Frame(0xF8, {2}),
                                       Frame(0xF8, {3}), Frame(0xF8, {4}), Frame(0xF8, {255})};
  EXPECT_EQ(st().Sent(), expected);
  ASSERT_EQ(dev().Count(), 4);
  EXPECT_EQ(dev().Get(0)->Number(), 10u);
  EXPECT_TRUE(dev().Get(3)->IsEEProm());
  // Three flash sectors of 0x1000 and the EEPROM's 0x800 add up to 0x3800.
  EXPECT_EQ(dev().GetTotalSectorSize(), 0x3800u);
  EXPECT_EQ(dev().GetLowestFlashAddress(), 0x1000u);
  EXPECT_TRUE(dev().Get(1)->Erased());
  EXPECT_FALSE(dev().Get(0)->Erased());
}

TEST_F(IdentificationTest, ScanEndsAtIndex254WhenEveryIndexIsValid) {
  st().SetResponder([](const Bytes& req) -> std::vector<Out> {
    // The report ID is already stripped here, so req[1] is the header and req[2] the sector index.
    if (req[1] == 0x01) return {Out(Frame(0x01, {1, 1}))};
    const uint8_t i = req[2];
    return {Out(Frame(0xF8, BootloaderModel::Describe({i, kValid | kR, i, i * 0x100u, 0x100})))};
  });
  dev().Update(false);
  ASSERT_EQ(dev().Count(), 255); // 254 flash sectors and the EEPROM
  // Flash indices start at 1 and positions at 0, so position 253 holds index 254, the last one
  // before the EEPROM's 255.
  EXPECT_EQ(dev().Get(253)->Index(), 254);
  EXPECT_TRUE(dev().Get(254)->IsEEProm());
}

TEST_F(IdentificationTest, ScanEndsAtAWrongLengthOrNoReplyAndKeepsWhatWasFound) {
  st().SetResponder([](const Bytes& req) -> std::vector<Out> {
    if (req[1] == 0x01) return {Out(Frame(0x01, {1, 1}))};
    const uint8_t i = req[2];
    // Describe yields 14 bytes. The extra byte for index 2 makes the record the wrong length,
    // which ends the flash scan just as an invalid sector does, and the silent index 255 then adds
    // no EEPROM. Only sector 1 is left.
    Bytes d = BootloaderModel::Describe({i, kValid, i, i * 0x100u, 0x100});
    if (i == 2) d.push_back(0); // 15 bytes
    if (i == 255) return {};
    return {Out(Frame(0xF8, d))};
  });
  dev().Update(false);
  ASSERT_EQ(dev().Count(), 1);
  EXPECT_EQ(dev().Get(0)->Index(), 1);
}

TEST_F(IdentificationTest, UpdateOnlyBaseKeepsSectorsInBootloaderAndDropsThemInProgram) {
  auto model = UseBootloader(st(), kThreeAndEEProm);
  dev().Update(false);
  ASSERT_EQ(dev().Count(), 4);
  st().ClearRequests();
  // A base update repeats the identification alone. As the station is still in the bootloader, the
  // sectors read before stay in the table and in the view.
  dev().Update(true);
  EXPECT_EQ(dev().Count(), 4);
  EXPECT_EQ(st().Sent(), std::vector<Bytes>{Frame(0x01)});
  EXPECT_EQ(view.Rows().size(), 4u);

  // The same sectors are now served by a station that reports mode 2, so it is the mode and not a
  // missing sector that empties the table.
  UseBootloader(st(), kThreeAndEEProm, /*mode=*/2);
  dev().Update(true);
  EXPECT_EQ(dev().Mode(), dmProgram);
  EXPECT_EQ(dev().Count(), 0);
  EXPECT_TRUE(view.Rows().empty());
}

TEST_F(IdentificationTest, SectorRowsShowNumberAddressSizeAndFlags) {
  UseBootloader(st(), {{1, kValid | kR | kW, 7, 0x4000, 0x800}, {255, kValid | kR | kE | kErased, 0, 0x8000, 0x400}});
  dev().Update(false);
  auto rows = view.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].caption, "7");
  // After address and size come four yes/no texts. The third follows kW and the fourth kR; the
  // first two are both "Nein" here, without kE and kErased, and both "Ja" in the other row, which
  // has them.
  EXPECT_EQ(rows[0].subItems, (std::vector<std::string>{"0x00004000", "0x00000800", "Nein", "Nein", "Ja", "Ja"}));
  EXPECT_EQ(rows[0].data, dev().Get(0));
  EXPECT_EQ(rows[1].caption, "EEProm");
  EXPECT_EQ(rows[1].subItems, (std::vector<std::string>{"0x00008000", "0x00000400", "Ja", "Ja", "Nein", "Ja"}));
  // Filling the table has to pair each BeginUpdate with an EndUpdate, or the depth would not
  // return to 0.
  EXPECT_EQ(view.UpdateDepth(), 0);

  // A sector that reads itself again rewrites only the texts that changed.
  const int writes = view.SubItemWrites();
  ASSERT_TRUE(dev().Get(0)->Update());
  EXPECT_EQ(view.SubItemWrites(), writes);

  dev().DestroyAll();
  EXPECT_TRUE(view.Rows().empty());
}

TEST_F(IdentificationTest, FindSectorByAddressHonoursBothEnds) {
  UseBootloader(st(), {{1, kValid, 1, 0x2000, 0x1000}, {2, kValid, 2, 0x1000, 0x1000}, {255, kValid, 0, 0, 0x100}});
  dev().Update(false);
  ASSERT_EQ(dev().Count(), 3);
  // A sector covers its start address up to, but not including, start plus size: 0x2000 with size
  // 0x1000 holds 0x2FFF but not 0x3000.
  EXPECT_EQ(dev().FindSectorByAddress(0x2FFF), dev().Get(0));
  EXPECT_EQ(dev().FindSectorByAddress(0x3000), nullptr);
  EXPECT_EQ(dev().FindSectorByAddress(0x1FFF), dev().Get(1));
  EXPECT_EQ(dev().FindSectorByAddress(0x2000), dev().Get(0));
  EXPECT_EQ(dev().FindSectorByAddress(0xFF), dev().Get(2));
  EXPECT_EQ(dev().FindSectorByAddress(0x100), nullptr);
  EXPECT_EQ(dev().GetLowestFlashAddress(), 0x1000u); // flash at 0x2000 then 0x1000, EEPROM at 0
  EXPECT_EQ(dev().GetTotalSectorSize(), 0x2100u);
}

TEST_F(IdentificationTest, LowestFlashAddressOfAnEEPromOnlyOrEmptyTableIsZero) {
  EXPECT_EQ(dev().GetLowestFlashAddress(), 0u);
  EXPECT_EQ(dev().GetTotalSectorSize(), 0u);
  UseBootloader(st(), {{255, kValid, 0, 0x8000, 0x100}});
  dev().Update(false);
  ASSERT_EQ(dev().Count(), 1);
  // The EEPROM does not count as flash, so the result is 0 and not its address 0x8000.
  EXPECT_EQ(dev().GetLowestFlashAddress(), 0u);
}

TEST_F(IdentificationTest, SectorEraseMessagesAndRequests) {
  auto model = UseBootloader(st(), {{1, kValid | kR | kW, 41, 0x1000, 0x100}, {2, kValid | kE, 42, 0x1100, 0x100}});
  dev().Update(false);
  ASSERT_EQ(dev().Count(), 2);
  st().ClearRequests();

  std::string error = "alt";
  EXPECT_FALSE(dev().Get(0)->Erase(error));
  EXPECT_EQ(error, "Der Sektor 41 kann nicht gelöscht werden");
  // Requests reach the station asynchronously. Without this wait the list could be empty just
  // because a request was still on its way.
  rig.Settle();
  EXPECT_TRUE(st().Requests().empty());

  // The sector erased next has index 2, so an echo of 7 does not match it and the erase must fail.
  model->SetEraseEcho(7);
  EXPECT_FALSE(dev().Get(1)->Erase(error));
  EXPECT_EQ(error, "Fehler beim Löschen des Sektors 42");

  model->SetEraseEcho(-1);
  error = "unverändert";
  st().ClearRequests();
  EXPECT_TRUE(dev().Get(1)->Erase(error));
  EXPECT_EQ(error, "unverändert");
  // A successful erase is followed by a fresh read of the same sector, and that is where the
  // Erased flag comes from.
  EXPECT_EQ(st().Sent(), (std::vector<Bytes>{Frame(0xF9, {2}), Frame(0xF8, {2})}));
  EXPECT_TRUE(dev().Get(1)->Erased());
}

} // namespace
