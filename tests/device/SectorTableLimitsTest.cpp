// Station flash programming over sector tables a station should never declare: a sector of
// size 0, and sectors that add up to more than any station's flash.
#include <gtest/gtest.h>

#include "firmware/Containers.h"
#include "tests/device/BootloaderModel.h"

using namespace plu::test;

namespace {

struct SectorTableLimits : ::testing::Test {
  SectorTableLimits() : rig(std::make_shared<ScriptedStation>()) {}
  ScriptedRig rig;
  std::shared_ptr<BootloaderModel> model;
  TDevice& dev() { return rig.Dev(); }
  ScriptedStation& st() { return rig.Station(); }

  // A bootloader with memory behind every sector.
  void Load(std::vector<ModelSector> layout) {
    model = UseBootloader(st(), std::move(layout));
    dev().Update(false);
    rig.Settle();
    st().ClearRequests();
  }
  // A bootloader that only describes its sectors (no memory is kept for them) and records
  // every other request unanswered.
  void Describe(std::vector<ModelSector> layout) {
    st().SetResponder([layout](const Bytes& req) -> std::vector<Out> {
      if (req[1] == 0x01) return {Out(Frame(0x01, {1, 1, 5, 0, 0, 0, 0x87, 0, 0, 0}))};
      if (req[1] != 0xF8) return {};
      for (const auto& s : layout)
        if (s.index == req[2]) return {Out(Frame(0xF8, BootloaderModel::Describe(s)))};
      return {Out(Frame(0xF8, BootloaderModel::Describe({req[2], 0, 0, 0, 0})))};
    });
    dev().Update(false);
    rig.Settle();
    st().ClearRequests();
  }
  std::vector<Bytes> Sent() {
    rig.Settle();
    return st().Sent();
  }
};

constexpr uint8_t kFlash = kValid | kR | kW | kE;

// The station claims each chunk whole, whatever it was sent: with a sector of size 0 first in
// the table, that sector used to hold every address, the download sent write requests of 0
// bytes and ended True without one image byte sent.
TEST_F(SectorTableLimits, SectorOfSizeZeroHoldsNoAddress) {
  Bytes image(0x140, 0xFF);
  for (uint32_t i = 0x10; i < 0x20; ++i) image[i] = static_cast<uint8_t>(0xA0 + i);

  Load({{1, kFlash, 1, 0x0, 0x0}, {2, kFlash, 2, 0x0, 0x100}, {255, kValid | kR | kW, 0, 0x100, 0x40}});
  ASSERT_EQ(dev().Count(), 3);
  EXPECT_EQ(dev().FindSectorByAddress(0x10), dev().Get(1));
  EXPECT_EQ(dev().FindSectorByAddress(0x0), dev().Get(1));
  model->SetWriteReply({0, 54});
  std::string error;
  ASSERT_TRUE(dev().DownloadEx(image.data(), error)) << error;
  for (uint32_t i = 0x10; i < 0x20; ++i) EXPECT_EQ(model->Byte(i), image[i]) << i;
  rig.Settle();
  const auto writes = SentWith(st(), 0xFB);
  ASSERT_EQ(writes.size(), 1u);
  Bytes expected = {64, 0xFB, 54, 0, 0x10, 0, 0, 0};
  expected.insert(expected.end(), image.begin() + 0x10, image.begin() + 0x10 + 54);
  expected.resize(64, 0);
  EXPECT_EQ(writes[0], expected);
  EXPECT_EQ(SentWith(st(), 0xF9), std::vector<Bytes>{Frame(0xF9, {2})}); // the sector that holds the data

  // With no other sector to hold the bytes, download and verification fail before sending.
  Load({{1, kFlash, 1, 0x0, 0x0}, {255, kValid | kR | kW, 0, 0x100, 0x40}});
  EXPECT_EQ(dev().FindSectorByAddress(0x10), nullptr);
  model->SetWriteReply({0, 54});
  Bytes small(0x40, 0xFF);
  small[0x10] = 0x42;
  EXPECT_FALSE(dev().DownloadEx(small.data(), error));
  EXPECT_EQ(error, "Die Adresse 0x00000010 gehört zu keinem Sektor");
  EXPECT_FALSE(dev().VerifyEx(small.data(), error));
  EXPECT_EQ(error, "Ein unbekannter Sektor kann nicht gelesen werden");
  rig.Settle();
  EXPECT_TRUE(SentWith(st(), 0xFB).empty());
  EXPECT_TRUE(SentWith(st(), 0xF9).empty());
  EXPECT_TRUE(SentWith(st(), 0xFA).empty());
  EXPECT_TRUE(SentWith(st(), 0xFD).empty());
}

TEST_F(SectorTableLimits, TableLargerThanAStationFlashIsRefusedBeforeAnythingIsAllocatedOrSent) {
  struct Case {
    const char* name;
    std::vector<ModelSector> layout;
    std::string message;
  };
  const Case cases[] = {
      {"one sector of 0xF0000000 bytes",
       {{1, kFlash, 1, 0x0, 0xF0000000}},
       "Die Sektortabelle der Station ist ungültig (Gesamtgröße=0xF0000000, höchstens 0x01000000)"},
      {"sizes that wrap around in 32 bits",
       {{1, kFlash, 1, 0x0, 0x80000000}, {2, kFlash, 2, 0x80000000, 0x80000000}, {255, kValid | kR | kW, 0, 0, 0x40}},
       "Die Sektortabelle der Station ist ungültig (Gesamtgröße=0x100000040, höchstens 0x01000000)"},
      {"one byte more than 16 MiB",
       {{1, kFlash, 1, 0x0, 0x00800000}, {2, kFlash, 2, 0x00800000, 0x00800001}},
       "Die Sektortabelle der Station ist ungültig (Gesamtgröße=0x01000001, höchstens 0x01000000)"},
  };
  TStringContainer container;
  container.AddLine(":0400100001020304E2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Describe(c.layout);
    ASSERT_EQ(dev().Count(), static_cast<int32_t>(c.layout.size()));
    std::string error;
    EXPECT_EQ(dev().BuildFirmware("", &container, error), nullptr);
    EXPECT_EQ(error, c.message);
    error.clear();
    EXPECT_FALSE(dev().DownloadContainer(&container, error));
    EXPECT_EQ(error, c.message);
    error.clear();
    EXPECT_FALSE(dev().VerifyContainer(&container, error));
    EXPECT_EQ(error, c.message);
    const Bytes image(16, 0x00); // far shorter than the table: it is never read
    error.clear();
    EXPECT_FALSE(dev().DownloadEx(image.data(), error));
    EXPECT_EQ(error, c.message);
    error.clear();
    EXPECT_FALSE(dev().VerifyEx(image.data(), error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(Sent(), std::vector<Bytes>{});
  }
}

TEST_F(SectorTableLimits, TableOfExactly16MiBIsProgrammed) {
  Describe({{1, kFlash | kErased, 1, 0x0, 0x00800000}, {2, kFlash | kErased, 2, 0x00800000, 0x00800000}});
  st().SetResponder([](const Bytes& req) -> std::vector<Out> {
    if (req[1] == 0xFB) return {Out(Frame(0xFB, {0, req[2]}))};
    if (req[1] == 0xFD) return {Out(Frame(0xFD, {1}))};
    return {};
  });
  TStringContainer container;
  container.AddLine(":02000004007F7B");
  container.AddLine(":04FFFC00010203040A"); // the last 4 bytes of the first sector
  container.AddLine(":0200000400FFFB");
  container.AddLine(":04FFFC00AABBCCDDCE"); // the last 4 bytes of the table
  std::string error;
  EXPECT_TRUE(dev().DownloadContainer(&container, error)) << error;
  rig.Settle();
  const auto writes = SentWith(st(), 0xFB);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(Bytes(writes[0].begin() + 2, writes[0].begin() + 12), (Bytes{4, 0, 0xFC, 0xFF, 0x7F, 0, 1, 2, 3, 4}));
  EXPECT_EQ(Bytes(writes[1].begin() + 2, writes[1].begin() + 12),
            (Bytes{4, 0, 0xFC, 0xFF, 0xFF, 0, 0xAA, 0xBB, 0xCC, 0xDD}));
}

// Found by fuzzing: the station confirms the erase, but the sector's new description does not
// come. The erase leaves no text of its own; the download still fails with one.
TEST_F(SectorTableLimits, DownloadWhoseEraseIsNotDescribedAgainFailsWithAMessage) {
  Load({{1, kFlash, 7, 0x1000, 0x100}, {255, kValid | kR | kW, 0, 0x1100, 0x40}});
  auto erased = std::make_shared<bool>(false);
  st().SetResponder([bootloader = model, erased](const Bytes& req) -> std::vector<Out> {
    if (req[1] == 0xF9) *erased = true;
    if (req[1] == 0xF8 && *erased) return {}; // no description after the erase
    return bootloader->Respond(req);
  });
  Bytes image(0x140, 0xFF);
  image[0x10] = 0x42;
  std::string error;
  EXPECT_FALSE(dev().DownloadEx(image.data(), error));
  EXPECT_EQ(error, "Fehler beim Löschen des Sektors 7");
  rig.Settle();
  EXPECT_TRUE(SentWith(st(), 0xFB).empty());
  EXPECT_TRUE(SentWith(st(), 0xFD).empty());
}

} // namespace
