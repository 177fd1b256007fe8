// Station flash programming against a small bootloader model: chunking, erase before the
// first write, skipped 0xFF runs, verification, and every German message.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "firmware/Containers.h"
#include "tests/device/BootloaderModel.h"

using namespace plu::test;
using namespace std::chrono_literals;

namespace {

// Three flash sectors of 0x100 bytes from 0x1000 and the EEPROM right behind them.
const std::vector<ModelSector> kLayout = {
    {1, kValid | kR | kW | kE, 1, 0x1000, 0x100},
    {2, kValid | kR | kW | kE | kErased, 2, 0x1100, 0x100},
    {3, kValid | kR | kW | kE, 3, 0x1200, 0x100},
    {255, kValid | kR | kW, 0, 0x1300, 0x40},
};
// Sum of the sector sizes, 3 * 0x100 + 0x40. An image holds one byte per address counted from
// 0x1000, so position 0x330 lands at 0x1330. The layouts of the failure tests add up to the same
// size, which lets them share an image of this length.
constexpr uint32_t kTotal = 0x340;

// The model that answers for the station comes into being in Load(), so a test has to call that
// before it uses model or starts a download.
struct FlashTest : ::testing::Test {
  FlashTest() : rig(std::make_shared<ScriptedStation>()) {}
  ScriptedRig rig;
  std::shared_ptr<BootloaderModel> model;
  TDevice& dev() { return rig.Dev(); }
  ScriptedStation& st() { return rig.Station(); }

  // Puts a new model behind the station and lets the device read its sectors, then forgets that
  // traffic. Settle() must come before ClearRequests(), or a late request of the update would be
  // counted among those of the test. Loops call it per case so that no case sees flash written by
  // the one before.
  void Load(std::vector<ModelSector> layout = kLayout) {
    model = UseBootloader(st(), std::move(layout));
    dev().Update(false);
    rig.Settle();
    st().ClearRequests();
  }
  // Settles first, so that a request still under way is in the result too.
  std::vector<Bytes> With(uint8_t header) {
    rig.Settle();
    return SentWith(st(), header);
  }
  // (address, count) of every write request.
  std::vector<std::pair<uint32_t, uint32_t>> Writes() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Byte 2 is the count, bytes 4 to 7 are the address with its low byte first: 0x10, 0x10, 0, 0
    // gives 0x1010. The top byte is widened before the shift because shifting it by 24 as an int
    // could reach the sign bit.
    for (auto& r : With(0xFB)) out.emplace_back(r[4] | (r[5] << 8) | (r[6] << 16) | (uint32_t{r[7]} << 24), r[2]);
    return out;
  }
};

// With 0xFF everywhere there is no chunk to send and so no sector to erase, yet the finish request
// (0xFD) and the new identification (0x01) still go out once each.
TEST_F(FlashTest, ErasedImageErasesAndWritesNothingButFinishes) {
  Load();
  Bytes image(kTotal, 0xFF);
  std::string error;
  EXPECT_TRUE(dev().DownloadEx(image.data(), error));
  EXPECT_TRUE(With(0xF9).empty());
  EXPECT_TRUE(With(0xFB).empty());
  EXPECT_EQ(With(0xFD).size(), 1u);
  EXPECT_EQ(dev().Count(), 4); // identified and read again
  EXPECT_EQ(With(0x01).size(), 1u);

  // The finish reply decides the result even if no byte was written. A 0 fails the download
  // without a message, so the caller's text stays as it was.
  model->SetFinishReply({0});
  error = "vorher";
  EXPECT_FALSE(dev().DownloadEx(image.data(), error));
  EXPECT_EQ(error, "vorher");
}

// The image sets up one situation per sector: data in a sector that needs erasing, data in one
// already reported erased, no data at all, and data in the EEPROM, which lacks kE.
TEST_F(FlashTest, DownloadErasesEachSectorOnceBeforeItsFirstChunkAndWritesTheImage) {
  Load();
  Bytes image(kTotal, 0xFF);
  // The product is 0xFF once, at 0x49 (0x49 * 7 = 0x1FF). That byte sits in the middle of a chunk,
  // so an 0xFF between data bytes is covered as well.
  for (uint32_t i = 0x10; i < 0xF0; ++i) image[i] = static_cast<uint8_t>(i * 7); // sector 1, many chunks
  for (uint32_t i = 0x120; i < 0x130; ++i) image[i] = 0x00;                      // sector 2, reported erased
  image[0x330] = 0x5E;                                                           // EEPROM, not eraseable
  std::string error;
  std::vector<int32_t> positions;
  dev().RegisterEvents([&](TDevice*, int32_t max, int32_t pos) {
    EXPECT_EQ(max, static_cast<int32_t>(kTotal));
    positions.push_back(pos);
  });
  ASSERT_TRUE(dev().DownloadEx(image.data(), error)) << error;

  rig.Settle();
  std::vector<Bytes> eraseAndWrites;
  // Both kinds go into one list because two With() calls would lose the order between erases and
  // writes.
  for (auto& r : st().Sent())
    if (r[1] == 0xF9 || r[1] == 0xFB) eraseAndWrites.push_back(r);
  ASSERT_FALSE(eraseAndWrites.empty());
  EXPECT_EQ(eraseAndWrites[0], Frame(0xF9, {1})); // before the first chunk of sector 1
  EXPECT_EQ(With(0xF9), std::vector<Bytes>{Frame(0xF9, {1})});
  // Includes the positions left at 0xFF. In sector 1 they match only because the erase cleared the
  // old 0x00 bytes, in sector 2 because it was erased from the start.
  for (uint32_t i = 0; i < 0x200; ++i) ASSERT_EQ(model->Byte(0x1000 + i), image[i]) << i;
  EXPECT_EQ(model->Byte(0x1330), 0x5E);
  EXPECT_EQ(model->Byte(0x1200), 0x00); // sector 3 had no data: neither erased nor written
  // Progress reports the image position at which a chunk starts, not the number of bytes done. The
  // skipped run before 0x10 is therefore never reported, and the last value stays below kTotal.
  EXPECT_EQ(positions.front(), 0x10);
  EXPECT_EQ(positions.back(), 0x330); // before the last chunk
  EXPECT_EQ(dev().StartTime(), 0u);

  // A write request is always 62 bytes of payload: data, then zeros.
  const Bytes first = With(0xFB)[0];
  ASSERT_EQ(first.size(), 64u);
  // Count 54, then address 0x1010. These six bytes and the 54 data bytes make 60 of the 62 payload
  // bytes, which leaves two zeros at the end.
  EXPECT_EQ(Bytes(first.begin() + 2, first.begin() + 8), (Bytes{54, 0, 0x10, 0x10, 0, 0}));
}

TEST_F(FlashTest, ChunkStartsFollowTheAlignmentRules) {
  struct Case {
    const char* name;
    uint32_t from, to; // non-0xFF image positions [from, to)
    uint32_t writeLimit;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
  };
  // A chunk carries up to 54 bytes, starts on a multiple of four and ends at the sector end.
  // Position 6 goes down to 4; at 0xF4 only 0x100 - 0xF4 = 12 bytes are left. After 54 bytes from
  // 0 the next position is 54, which goes down to 52 (0x34); 52 + 54 = 106 goes down to 104
  // (0x68).
  const Case cases[] = {
      {"byte at position 6 starts at 4", 6, 7, 255, {{0x1004, 54}}},
      {"12 bytes before the sector end ask for 12", 0xF4, 0x104, 255, {{0x10F4, 12}, {0x1100, 54}}},
      {"54 written: next chunk starts 2 bytes back", 0, 120, 255, {{0x1000, 54}, {0x1034, 54}, {0x1068, 54}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load();
    model->SetWriteLimit(c.writeLimit);
    Bytes image(kTotal, 0xFF);
    for (uint32_t i = c.from; i < c.to; ++i) image[i] = 0x01;
    std::string error;
    EXPECT_TRUE(dev().DownloadEx(image.data(), error)) << error;
    EXPECT_EQ(Writes(), c.writes);
  }
}

// Rounding down to a multiple of four must not undo the progress made. If one byte was written at
// 0x40, the next position 0x41 would round back to 0x40 and the same chunk would be sent forever.
TEST_F(FlashTest, StationWritingFewerThanFourBytesPerChunkStillCompletes) {
  for (uint32_t limit : {1u, 2u, 3u}) {
    SCOPED_TRACE(limit);
    Load();
    model->SetWriteLimit(limit);
    Bytes image(kTotal, 0xFF);
    for (uint32_t i = 0x40; i < 0x50; ++i) image[i] = static_cast<uint8_t>(i);
    std::string error;
    ASSERT_TRUE(dev().DownloadEx(image.data(), error)) << error;
    // Reaches four bytes beyond the data on both sides, where the erased 0xFF has to remain.
    for (uint32_t i = 0x3C; i < 0x54; ++i) EXPECT_EQ(model->Byte(0x1000 + i), image[i]) << i;
    // Every chunk starts behind the previous one.
    auto writes = Writes();
    for (size_t i = 1; i < writes.size(); ++i) EXPECT_GT(writes[i].first, writes[i - 1].first);
    // The 16 data bytes need 16 writes at the lowest limit of one byte, so more would mean that
    // bytes were sent again needlessly.
    EXPECT_LE(writes.size(), 16u);
  }
}

// The claimed count must be capped at the 54 bytes sent. Taken at its word, 255 would move the
// next position past the end of the data at 120, and positions 54 to 119 would be missing from the
// flash.
TEST_F(FlashTest, StationClaimingMoreThanItWasSentSkipsNoImageBytes) {
  Load();
  model->SetWriteReply({0, 255}); // writes what it gets, but claims 255 bytes
  Bytes image(kTotal, 0xFF);
  for (uint32_t i = 0; i < 120; ++i) image[i] = static_cast<uint8_t>(i + 1);
  std::string error;
  ASSERT_TRUE(dev().DownloadEx(image.data(), error)) << error;
  EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x1000, 54}, {0x1034, 54}, {0x1068, 54}}));
  for (uint32_t i = 0; i < 120; ++i) EXPECT_EQ(model->Byte(0x1000 + i), image[i]) << i;
}

// Each case stops at the single data byte, position 0x20 or address 0x1020. A failed write puts
// its message in front of the text already in error, separated by \r, while the two sector checks
// replace that text and stop before a write request is sent.
TEST_F(FlashTest, DownloadFailures) {
  Bytes image(kTotal, 0xFF);
  image[0x20] = 0x11;
  struct Case {
    const char* name;
    std::vector<ModelSector> layout;
    Bytes writeReply; // empty: the model's own
    std::string message;
    bool writesSent;
  };
  const Case cases[] = {
      {"written 0", kLayout, {0, 0}, "Fehler beim Schreiben auf Sektor 1 (Adresse=0x00001020)\rvorher", true},
      {"reply of one byte", kLayout, {9}, "Fehler beim Schreiben auf Sektor 1 (Adresse=0x00001020)\rvorher", true},
      {"not writeable",
       {{1, kValid | kR | kE, 1, 0x1000, 0x100}, {255, kValid | kR | kW, 0, 0x1100, 0x240}},
       {},
       "Der Sektor 1 kann nicht beschrieben werden",
       false},
      {"address in no sector",
       {{1, kValid | kR | kW | kE, 1, 0x1000, 0x10}, {2, kValid | kR | kW | kE, 2, 0x2000, 0x330}},
       {},
       "Die Adresse 0x00001020 gehört zu keinem Sektor",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.layout);
    if (!c.writeReply.empty()) model->SetWriteReply(c.writeReply);
    std::string error = "vorher";
    EXPECT_FALSE(dev().DownloadEx(image.data(), error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(!With(0xFB).empty(), c.writesSent);
    // A download that failed must not be finished, but the device still identifies the station
    // again.
    EXPECT_TRUE(With(0xFD).empty());
    EXPECT_EQ(With(0x01).size(), 1u); // identified again all the same
  }
}

TEST_F(FlashTest, EraseFailureDuringDownloadKeepsTheEraseMessage) {
  Load();
  // The erase request names sector 1, so an echo of 9 does not confirm it. The download has to
  // stop there, before the first write.
  model->SetEraseEcho(9);
  Bytes image(kTotal, 0xFF);
  image[0] = 0;
  std::string error;
  EXPECT_FALSE(dev().DownloadEx(image.data(), error));
  EXPECT_EQ(error, "Fehler beim Löschen des Sektors 1");
  EXPECT_TRUE(With(0xFB).empty());
}

// A null image counts as nothing to do rather than as an error: not even the finish request is
// sent.
TEST_F(FlashTest, NullImageSendsNothingAndIsTrue) {
  Load();
  std::string error;
  EXPECT_TRUE(dev().VerifyEx(nullptr, error));
  EXPECT_TRUE(dev().DownloadEx(nullptr, error));
  EXPECT_TRUE(With(0xFB).empty());
  EXPECT_TRUE(With(0xFA).empty());
  EXPECT_TRUE(With(0xFD).empty());
}

TEST_F(FlashTest, VerifySkipsErasedImageBytesAndReportsTheFirstDifference) {
  Load();
  Bytes image(kTotal, 0xFF);
  // Sector 3 and the EEPROM stay 0xFF in the image. The station holds 0x00 in sector 3, so the
  // check passes only if 0xFF image bytes are not compared.
  for (uint32_t i = 0; i < 0x200; ++i) image[i] = model->Byte(0x1000 + i); // what the station holds
  std::string error;
  EXPECT_TRUE(dev().VerifyEx(image.data(), error)) << error; // 0x00 in the station, 0xFF in the image

  image[0x123] = 0x34;
  model->SetByte(0x1123, 0x12);
  // A second difference behind the first one; the message has to name 0x1123, not this position.
  image[0x1F0] = 0x56;
  EXPECT_FALSE(dev().VerifyEx(image.data(), error));
  EXPECT_EQ(error, "Unterschiedliche Daten in Sektor 2 (Adresse=0x00001123, Erwartet=0x34, Gelesen=0x12)");

  const auto reads = With(0xFA);
  ASSERT_FALSE(reads.empty());
  // Nothing was cleared between the two runs, so this is the first read of the passing one: 54
  // bytes from 0x1000, sent in the same count and address form as a write.
  EXPECT_EQ(reads[0], Frame(0xFA, {54, 0, 0x00, 0x10, 0, 0}));
}

// The surplus must neither be compared nor move the position on. Sector 1 holds 0x00, so an 0xEE
// taken for data would show up as a difference.
TEST_F(FlashTest, VerifyCountsOnlyTheBytesAskedFor) {
  Load();
  model->SetReadExtra(5); // every reply carries 5 bytes 0xEE more than asked
  Bytes image(kTotal, 0xFF);
  for (uint32_t i = 0; i < 0x100; ++i) image[i] = model->Byte(0x1000 + i);
  std::string error;
  EXPECT_TRUE(dev().VerifyEx(image.data(), error)) << error;
}

// The counterpart of the write test with small limits: reads of one or three bytes must still move
// forward despite the rounding to four.
TEST_F(FlashTest, VerifyWithFewerThanFourBytesPerReadStillCompletes) {
  for (uint32_t limit : {1u, 3u}) {
    SCOPED_TRACE(limit);
    Load();
    model->SetReadLimit(limit);
    Bytes image(kTotal, 0xFF);
    for (uint32_t i = 0x40; i < 0x48; ++i) image[i] = model->Byte(0x1000 + i);
    std::string error;
    EXPECT_TRUE(dev().VerifyEx(image.data(), error)) << error;
    // Changes the last byte of the run, which is found only if the short reads get all the way to
    // 0x47.
    image[0x47] ^= 0x0F;
    EXPECT_FALSE(dev().VerifyEx(image.data(), error));
    // rfind with start 0 tests for a prefix, so the expected and read values at the end of the
    // message are left open.
    EXPECT_EQ(error.rfind("Unterschiedliche Daten in Sektor 1 (Adresse=0x00001047", 0), 0u) << error;
  }
}

TEST_F(FlashTest, VerifyFailures) {
  Bytes image(kTotal, 0xFF);
  image[0x10] = 0x11;
  struct Case {
    const char* name;
    std::vector<ModelSector> layout;
    bool silent;
    std::string message;
  };
  // The data byte at position 0x10 means address 0x1010, which lies behind the 8 bytes of sector 1
  // in the first case. In the second, the 5 in the message is the third field of the layout entry
  // and not the first, which is 1.
  const Case cases[] = {
      {"unknown sector",
       {{1, kValid | kR, 1, 0x1000, 0x8}, {2, kValid | kR, 2, 0x2000, 0x338}},
       false,
       "Ein unbekannter Sektor kann nicht gelesen werden"},
      {"not readable",
       {{1, kValid | kW, 5, 0x1000, 0x100}, {255, kValid | kR, 0, 0x1100, 0x240}},
       false,
       "Der Sektor 5 kann nicht gelesen werden"},
      {"no read reply", kLayout, true, "Fehler beim Lesen aus Sektor 1 (Adresse=0x00001010)\rvorher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.layout);
    // Silences the station only after Load(), since the device needs replies to read the sector
    // table.
    if (c.silent) st().SetResponder([](const Bytes&) { return std::vector<Out>{}; });
    std::string error = "vorher";
    EXPECT_FALSE(dev().VerifyEx(image.data(), error));
    EXPECT_EQ(error, c.message);
  }
}

// The EEPROM entry has kE here and still must not be erased, so the flag alone does not decide.
// Skipped sectors count in the progress all the same, which runs from 1 to 4.
TEST_F(FlashTest, EraseAllErasesOnlyFlashSectorsNotYetErased) {
  Load({{1, kValid | kR | kW | kE, 1, 0x1000, 0x100},
        {2, kValid | kR | kW | kE | kErased, 2, 0x1100, 0x100},
        {3, kValid | kR | kW | kE, 3, 0x1200, 0x100},
        {255, kValid | kR | kW | kE, 0, 0x1300, 0x40}});
  std::vector<int32_t> positions;
  dev().RegisterEvents([&](TDevice*, int32_t max, int32_t pos) {
    EXPECT_EQ(max, 4);
    positions.push_back(pos);
  });
  std::string error = "alt";
  EXPECT_TRUE(dev().Erase(error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(positions, (std::vector<int32_t>{1, 2, 3, 4}));
  rig.Settle();
  // Each 0xF9 is followed by 0xF8 for the same sector before the next sector's turn, and one
  // identification closes the run.
  const std::vector<Bytes> expected = {Frame(0xF9, {1}), Frame(0xF8, {1}), Frame(0xF9, {3}), Frame(0xF8, {3}),
                                       Frame(0x01)};
  EXPECT_EQ(st().Sent(), expected);
  EXPECT_EQ(dev().Count(), 4);
  EXPECT_TRUE(dev().Get(2)->Erased());
}

TEST_F(FlashTest, FinishStartAndResetReplies) {
  Load();
  struct Case {
    const char* name;
    std::function<bool(TDevice&, std::string&)> run;
    Bytes request;
    std::vector<Out> reply;
    bool ok;
    std::string message; // "vorher" = unchanged
    TDeviceMode mode;
  };
  // All cases share one device, loaded once. A successful reset or start leaves the mode at
  // dmUnknown, so these two come last, behind the cases that expect dmBootLoader. The literal 0xA5
  // in "reset 1" also pins the value of kStationResetConfirmation.
  const Case cases[] = {
      {"finish 1",
       [](TDevice& d, std::string& e) { return d.FinishProgram(e); },
       Frame(0xFD),
       {Out(Frame(0xFD, {1}))},
       true,
       "vorher",
       dmBootLoader},
      {"finish 0",
       [](TDevice& d, std::string& e) { return d.FinishProgram(e); },
       Frame(0xFD),
       {Out(Frame(0xFD, {0}))},
       false,
       "vorher",
       dmBootLoader},
      {"finish 2 bytes",
       [](TDevice& d, std::string& e) { return d.FinishProgram(e); },
       Frame(0xFD),
       {Out(Frame(0xFD, {1, 1}))},
       false,
       "Fehler beim Übertragen der Finalisierungssequenz",
       dmBootLoader},
      {"start 0",
       [](TDevice& d, std::string& e) { return d.Start(e); },
       Frame(0xFC),
       {Out(Frame(0xFC, {0}))},
       false,
       "Die Applikation ist nicht gültig!",
       dmBootLoader},
      {"start none",
       [](TDevice& d, std::string& e) { return d.Start(e); },
       Frame(0xFC),
       {},
       false,
       "Fehler beim Übertragen der Startsequenz",
       dmBootLoader},
      {"reset other",
       [](TDevice& d, std::string& e) { return d.Reset(false, e); },
       Frame(0x02, {0}),
       {Out(Frame(0x02, {2}))},
       false,
       "Unbekannter Fehler (Valid!=1)!",
       dmBootLoader},
      {"reset none",
       [](TDevice& d, std::string& e) { return d.Reset(true, e); },
       Frame(0x02, {plu::station::kStationResetConfirmation}),
       {},
       false,
       "Fehler beim Übertragen der Resetsequenz",
       dmBootLoader},
      {"reset 1",
       [](TDevice& d, std::string& e) { return d.Reset(true, e); },
       Frame(0x02, {0xA5}),
       {Out(Frame(0x02, {1}))},
       true,
       "vorher",
       dmUnknown},
      {"start 1",
       [](TDevice& d, std::string& e) { return d.Start(e); },
       Frame(0xFC),
       {Out(Frame(0xFC, {1}))},
       true,
       "vorher",
       dmUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the model out of the way so that the scripted reply is the one the device gets. An
    // empty reply list stands for a station that stays silent.
    st().SetResponder(nullptr);
    st().Script({c.reply});
    st().ClearRequests();
    std::string error = "vorher";
    EXPECT_EQ(c.run(dev(), error), c.ok);
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(dev().Mode(), c.mode);
    rig.Settle();
    EXPECT_EQ(st().Sent(), std::vector<Bytes>{c.request});
  }
}

// An Intel HEX data record.
std::string HexLine(uint16_t address, const Bytes& data, uint8_t type = 0) {
  uint8_t sum = static_cast<uint8_t>(data.size() + (address >> 8) + (address & 0xFF) + type);
  char buf[16];
  std::string line = ":";
  std::snprintf(buf, sizeof buf, "%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
  line += buf;
  for (uint8_t b : data) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
    sum = static_cast<uint8_t>(sum + b);
  }
  std::snprintf(buf, sizeof buf, "%02X", static_cast<uint8_t>(-sum));
  return line + buf;
}

TEST_F(FlashTest, ContainerAndFileFormsBuildTheImageOverTheSectorTable) {
  Load();
  TStringContainer container;
  const Bytes data = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4};
  container.AddLine(HexLine(0x1104, data));
  container.AddLine(":00000001FF");
  std::string error;
  auto image = dev().BuildFirmware("", &container, error);
  ASSERT_TRUE(image) << error;
  // Address 0x1104 less the table's start at 0x1000 is position 0x104. The byte before it has no
  // record and is filled with 0xFF, so a download skips it.
  EXPECT_EQ(image[0x104], 0xDE);
  EXPECT_EQ(image[0x103], 0xFF);

  EXPECT_TRUE(dev().DownloadContainer(&container, error)) << error;
  EXPECT_EQ(model->Byte(0x1104), 0xDE);
  EXPECT_EQ(model->Byte(0x110B), 4);
  EXPECT_TRUE(dev().VerifyContainer(&container, error)) << error;

  // The process id keeps test processes running at the same time from sharing a file.
  const auto path =
      std::filesystem::temp_directory_path() / ("plu_device_flash_" + std::to_string(::getpid()) + ".hex");
  {
    // The inner block closes the stream, and so writes out its buffer, before the device opens the
    // file.
    std::ofstream out(path);
    out << HexLine(0x1104, {0xDE, 0xAD, 0xBE, 0xEE}) << "\n:00000001FF\n";
  }
  // The file differs from the container in its eighth-from-last-but-four byte only, 0xEE against
  // 0xEF at 0x1107, so the mismatch shows that the file was read.
  EXPECT_FALSE(dev().VerifyFile(path.string(), error));
  EXPECT_EQ(error, "Unterschiedliche Daten in Sektor 2 (Adresse=0x00001107, Erwartet=0xEE, Gelesen=0xEF)");
  EXPECT_TRUE(dev().DownloadFile(path.string(), error)) << error;
  EXPECT_EQ(model->Byte(0x1107), 0xEE);
  std::filesystem::remove(path);

  st().ClearRequests();
  EXPECT_FALSE(dev().DownloadFile((path.string() + ".fehlt"), error));
  EXPECT_EQ(error, "Die Datei " + path.string() + ".fehlt wurde nicht gefunden!");
  rig.Settle();
  // The missing file has to be noticed before anything goes to the station.
  EXPECT_TRUE(st().Sent().empty());
}

} // namespace
