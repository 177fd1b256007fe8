// The station itself: identification, its bootloader's sectors and memory, starting and
// resetting, and the requests of its application.
#include <gtest/gtest.h>

#include "sim/VirtualStation.h"
#include "sim/WirelessHandheld.h"
#include "tests/sim/StationHarness.h"

namespace plu::sim::test {
namespace {

// Writes each UTF-16 unit low byte first and ends with a two-byte zero, so u"AB" becomes 41 00 42
// 00 00 00 and an empty text is still two bytes long.
Bytes Utf16(const std::u16string& text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The count, a zero byte and the address low byte first: ReadRequest(7, 0x10FF) gives 07 00 FF 10
// 00 00. The write request starts with the same six bytes.
Bytes ReadRequest(uint8_t count, uint32_t address) {
  return {count,
          0,
          static_cast<uint8_t>(address),
          static_cast<uint8_t>(address >> 8),
          static_cast<uint8_t>(address >> 16),
          static_cast<uint8_t>(address >> 24)};
}

// The count byte is taken from the data, so a test that wants a wrong count must patch byte 0
// afterwards. The padding to 62 bytes fills a whole report; after the six-byte head, 56 bytes of
// data have room and the resize would cut more than that.
Bytes WriteRequest(uint32_t address, const Bytes& data) {
  Bytes payload = ReadRequest(static_cast<uint8_t>(data.size()), address);
  payload.insert(payload.end(), data.begin(), data.end());
  payload.resize(62, 0);
  return payload;
}

// Byte 0 is the mode (2 for the application, 1 for the bootloader) and byte 1 the validity. The
// bootloader version and the firmware version follow as four bytes each, low byte first, so 135
// shows as 87 00 00 00. With the texts at 18 and 22 bytes, the payload is 10 + 18 + 22 = 50 bytes.
TEST(StationIdentification, ApplicationModeReplyBytes) {
  VirtualStation station(StationMode::Program, 135);
  StationHarness h(station);
  const auto replies = h.Exchange(0x01, {});
  ASSERT_EQ(replies.size(), 1u);
  const Bytes payload = Concat({{0x02, 0x01, 0x05, 0, 0, 0, 0x87, 0, 0, 0}, Utf16(u"Virtuell"), Utf16(u"railHUBneo")});
  EXPECT_EQ(replies[0], Report(0x01, payload));
}

// The firmware version has four different bytes, 0x01020304 sent as 04 03 02 01, so a swapped byte
// order cannot pass unnoticed.
TEST(StationIdentification, ModeValidityVersionsAndTextsAsConfigured) {
  VirtualStation station(StationMode::Bootloader, 0x01020304);
  station.SetFirmwareValid(false);
  station.SetBootloaderVersion(7);
  station.SetTexts(u"AB", u"C");
  StationHarness h(station);
  EXPECT_EQ(h.Exchange(0x01, {}),
            std::vector<Bytes>{Report(0x01, {0x01, 0x00, 7,    0,    0,    0,    0x04, 0x03, 0x02, 0x01,
                                             0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x43, 0x00, 0x00, 0x00})});
}

// Uncut, the two texts would need 10 + 82 + 82 = 174 bytes, but a length byte of 64 leaves room
// for 62 bytes of payload. The length byte counts itself and the header, and stands at index 1, so
// the payload ends just before index 1 + r[1].
TEST(StationIdentification, LongTextsAreCutToFitOneReport) {
  VirtualStation station;
  station.SetTexts(std::u16string(40, u'M'), std::u16string(40, u'D'));
  StationHarness h(station);
  const auto replies = h.Exchange(0x01, {});
  ASSERT_EQ(replies.size(), 1u);
  const auto& r = replies[0];
  ASSERT_LE(r[1], 64);
  // Both terminators are inside the payload.
  const std::size_t end = 1 + r[1];
  EXPECT_EQ(r[end - 1], 0);
  EXPECT_EQ(r[end - 2], 0);
}

// Three ways to break the frame: a report id other than 0, a length of 1 that cannot cover both
// itself and the header, and a report that stops before its header byte. The first Take empties
// the harness, so the last one sees just what these three cause.
TEST(StationIdentification, BadFramingIsIgnored) {
  VirtualStation station;
  StationHarness h(station);
  h.Take();
  Bytes withReportId1 = Report(0x01, {});
  withReportId1[0] = 1;
  Bytes lengthOne = Report(0x01, {});
  lengthOne[1] = 1;
  station.OnOutputReport(withReportId1);
  station.OnOutputReport(lengthOne);
  station.OnOutputReport(Bytes{0, 2});
  EXPECT_TRUE(h.Take().empty());
}

// A station that starts in its bootloader. The harness is built from the station, so the station
// has to be declared first.
class StationBootloader : public ::testing::Test {
protected:
  VirtualStation station{StationMode::Bootloader, 135};
  StationHarness h{station};
};

// A record is the index, the flags, the number again with three zero bytes, then start and size,
// low byte first. Sector 1 thus covers 0x1000 to 0x1FFF, and the EEPROM under index 255 covers
// 0x8000 to 0x83FF. Flag 0x08 means erased, which is why sector 1 has 0x87 and sector 2 has 0x8F;
// flags of 0 at index 4 end the table.
TEST_F(StationBootloader, DescribesItsSectorsAndEndsTheTableWithAnInvalidOne) {
  // Sector 1 holds the station's application, the others are erased; the EEPROM is not eraseable.
  const std::vector<std::pair<uint8_t, Bytes>> cases = {
      {1, {1, 0x87, 1, 0, 0, 0, 0x00, 0x10, 0, 0, 0x00, 0x10, 0, 0}},
      {2, {2, 0x8F, 2, 0, 0, 0, 0x00, 0x20, 0, 0, 0x00, 0x20, 0, 0}},
      {3, {3, 0x8F, 3, 0, 0, 0, 0x00, 0x40, 0, 0, 0x00, 0x40, 0, 0}},
      {4, {4, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {255, {255, 0x8B, 0, 0, 0, 0, 0x00, 0x80, 0, 0, 0x00, 0x04, 0, 0}},
  };
  for (const auto& [index, info] : cases)
    EXPECT_EQ(h.Exchange(0xF8, {index}), std::vector<Bytes>{Report(0xF8, info)}) << "index " << int(index);
}

// In the reply, index 3 is the sector and index 4 its flags. Five bytes written at 0x1FFE leave
// room for just two before 0x2000, and the reply {1, 2} reports success with that shortened count.
// The read starts one byte early and ends one byte late, to show that the neighbours still hold
// the erased value 0xFF.
TEST_F(StationBootloader, EraseWriteReadBack) {
  EXPECT_EQ(h.Exchange(0xF9, {1}), std::vector<Bytes>{Report(0xF9, {1})});
  EXPECT_EQ(h.Exchange(0xF8, {1})[0][4], 0x8F) << "erased flag after the erase";
  const Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(h.Exchange(0xFB, WriteRequest(0x1FFE, data)), std::vector<Bytes>{Report(0xFB, {1, 2})})
      << "a write stops at the end of its sector";
  EXPECT_EQ(h.Exchange(0xFB, WriteRequest(0x1100, data)), std::vector<Bytes>{Report(0xFB, {1, 5})});
  EXPECT_EQ(h.Exchange(0xFA, ReadRequest(7, 0x10FF)),
            std::vector<Bytes>{Report(0xFA, {0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xFF})});
  EXPECT_EQ(station.ReadMemory(0x1FFE, 2), (Bytes{0x12, 0x34}));
  EXPECT_EQ(h.Exchange(0xF8, {1})[0][4], 0x87) << "no longer erased";
}

// A flash write can clear bits but not set them: 0xF0 & 0x0F leaves 0x00. The EEPROM takes the new
// byte as it is, 0x0F.
TEST_F(StationBootloader, FlashWithoutEraseOnlyLosesBitsButEEPromIsOverwritten) {
  station.LoadMemory(0x2000, Bytes{0xF0});
  station.LoadMemory(0x8000, Bytes{0xF0});
  h.Exchange(0xFB, WriteRequest(0x2000, {0x0F}));
  h.Exchange(0xFB, WriteRequest(0x8000, {0x0F}));
  EXPECT_EQ(station.ReadMemory(0x2000, 1), Bytes{0x00});
  EXPECT_EQ(station.ReadMemory(0x8000, 1), Bytes{0x0F});
}

// Addresses on both sides of the sectors: 0x0FFF is one below sector 1, and 0x9000 lies past the
// EEPROM's end. A refused write answers {0, 0}, a refused read an empty payload, even where three
// of its four bytes would lie in sector 1.
TEST_F(StationBootloader, RefusesWhatLiesOutsideItsSectors) {
  EXPECT_EQ(h.Exchange(0xFB, WriteRequest(0x0FFF, {1})), std::vector<Bytes>{Report(0xFB, {0, 0})});
  EXPECT_EQ(h.Exchange(0xFB, WriteRequest(0x9000, {1})), std::vector<Bytes>{Report(0xFB, {0, 0})});
  Bytes tooMany = WriteRequest(0x2000, Bytes(54, 0));
  // The count is raised past the data on purpose: 55 is one more than the 54 bytes a read is
  // granted in the test of the sector's rest.
  tooMany[0] = 55;
  EXPECT_EQ(h.Exchange(0xFB, tooMany), std::vector<Bytes>{Report(0xFB, {0, 0})});
  EXPECT_EQ(h.Exchange(0xFA, ReadRequest(4, 0x0FFF)), std::vector<Bytes>{Report(0xFA, {})});
  EXPECT_EQ(h.Exchange(0xFA, ReadRequest(55, 0x2000)), std::vector<Bytes>{Report(0xFA, {})});
  // A refused erase answers with the complement of the index, 255 as 0x00 and 9 as 0xF6, so the
  // reply cannot be mistaken for the echo of a successful one.
  EXPECT_EQ(h.Exchange(0xF9, {255}), std::vector<Bytes>{Report(0xF9, {0x00})}) << "the EEPROM is not eraseable";
  EXPECT_EQ(h.Exchange(0xF9, {9}), std::vector<Bytes>{Report(0xF9, {0xF6})});
}

// Of the 54 bytes asked for, four remain up to 0x1FFF. The 5 at the start of the next sector must
// not appear, although its address follows directly.
TEST_F(StationBootloader, ReadReturnsAtMostTheSectorsRest) {
  station.LoadMemory(0x1FFC, Bytes{1, 2, 3, 4});
  station.LoadMemory(0x2000, Bytes{5});
  EXPECT_EQ(h.Exchange(0xFA, ReadRequest(54, 0x1FFC)), std::vector<Bytes>{Report(0xFA, {1, 2, 3, 4})});
}

// CorruptMemory tells whether the address belongs to a sector; 0x0500 does not. The bytes on
// either side must read back as written.
TEST_F(StationBootloader, CorruptedByteShowsInTheReadBack) {
  h.Exchange(0xFB, WriteRequest(0x4000, {0xAA, 0xBB, 0xCC}));
  ASSERT_TRUE(station.CorruptMemory(0x4001, 0x12));
  EXPECT_FALSE(station.CorruptMemory(0x0500, 0x12));
  EXPECT_EQ(h.Exchange(0xFA, ReadRequest(3, 0x4000)), std::vector<Bytes>{Report(0xFA, {0xAA, 0x12, 0xCC})});
}

// The first finish finds the application in sector 1 and marks it valid. After erasing sectors 1
// to 3 the second takes the mark away again, so a start is refused with 0 and the station stays in
// its bootloader. Both finishes are counted, whatever their outcome.
TEST_F(StationBootloader, FinishMarksTheFirmwareValidOnlyWithDataInFlash) {
  station.SetFirmwareValid(false);
  EXPECT_EQ(h.Exchange(0xFD, {}), std::vector<Bytes>{Report(0xFD, {1})});
  EXPECT_TRUE(station.FirmwareValid());
  for (uint8_t i : {1, 2, 3}) h.Exchange(0xF9, {i});
  h.Exchange(0xFD, {});
  EXPECT_FALSE(station.FirmwareValid());
  EXPECT_EQ(station.FinishCount(), 2);
  EXPECT_EQ(h.Exchange(0xFC, {}), std::vector<Bytes>{Report(0xFC, {0})}) << "nothing valid to start";
  EXPECT_EQ(station.Mode(), StationMode::Bootloader);
}

// The mode changes with the start itself: the next identification already carries 0x02, the
// application's mode, in the first payload byte at index 3.
TEST_F(StationBootloader, StartRunsAValidApplication) {
  EXPECT_EQ(h.Exchange(0xFC, {}), std::vector<Bytes>{Report(0xFC, {1})});
  EXPECT_EQ(station.Mode(), StationMode::Program);
  EXPECT_EQ(h.Exchange(0x01, {})[0][3], 0x02);
}

// The payload is a complete bus message, with 0xD2 ^ 0x01 ^ 0x00 = 0xD3 as its check byte.
TEST_F(StationBootloader, ApplicationRequestsGoUnanswered) {
  for (uint8_t header : {0x51, 0x10, 0x12, 0x85, 0x87, 0x89, 0x20, 0x41, 0x03})
    EXPECT_TRUE(h.Exchange(header, {0xD2, 0x01, 0x00, 0xD3}).empty()) << "header " << int(header);
}

// A reset with 0x00 or 0xA5 is confirmed and leads to the bootloader, but 0xA5 also invalidates
// the firmware. Another value, here 0x07, is answered with 0 and changes nothing. Each case needs
// a fresh station, because an accepted reset leaves the application.
TEST(StationReset, ConfirmationDecidesWhetherTheFirmwareStaysValid) {
  struct Case {
    uint8_t payload;
    uint8_t reply;
    StationMode mode;
    bool valid;
  };
  const Case cases[] = {
      {0x00, 1, StationMode::Bootloader, true},
      {0xA5, 1, StationMode::Bootloader, false},
      {0x07, 0, StationMode::Program, true},
  };
  for (const auto& c : cases) {
    VirtualStation station;
    StationHarness h(station);
    EXPECT_EQ(h.Exchange(0x02, {c.payload}), std::vector<Bytes>{Report(0x02, {c.reply})}) << int(c.payload);
    EXPECT_EQ(station.Mode(), c.mode) << int(c.payload);
    EXPECT_EQ(station.FirmwareValid(), c.valid) << int(c.payload);
  }
}

// The counterpart of the bootloader's silence: a station built with its defaults runs its
// application, which does not serve these headers.
TEST(StationApplication, SectorRequestsGoUnanswered) {
  VirtualStation station;
  StationHarness h(station);
  for (uint8_t header : {0xF8, 0xF9, 0xFA, 0xFB, 0xFD}) EXPECT_TRUE(h.Exchange(header, {1}).empty()) << int(header);
}

// Most of these replies repeat the request's header, but 0x85 and 0x89 are answered one lower, as
// 0x84 and 0x88. Numbers go out low byte first, so the flags 0x0403020C become 0C 02 03 04.
TEST(StationApplication, ReadRequestsReplyWithTheirRecords) {
  VirtualStation station;
  station.SetAutoInformFlags(0x0403020C);
  station.SetSerialNumber(0xA1B2C3D4);
  const std::array<uint8_t, 16> settings = {2, 1, 1, 1, 3, 2, 30, 11, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::array<uint8_t, 8> security = {1, 2, 3, 4, 5, 6, 1, 9};
  const std::array<uint8_t, 12> dcc = {1, 2, 3, 1, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::array<uint8_t, 14> state = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  const std::array<uint8_t, 6> railCom = {1, 0, 0x34, 0x12, 20, 30};
  station.SetSettings(settings);
  station.SetSecurity(security);
  station.SetDCCSettings(dcc);
  station.SetSystemState(state);
  station.SetRailCom(railCom);
  StationHarness h(station);
  const std::vector<std::tuple<uint8_t, uint8_t, Bytes>> cases = {
      {0x51, 0x51, {0x0C, 0x02, 0x03, 0x04}},
      {0x10, 0x10, {0xD4, 0xC3, 0xB2, 0xA1}},
      {0x12, 0x12, Bytes(settings.begin(), settings.end())},
      {0x14, 0x14, Bytes(security.begin(), security.end())},
      {0x16, 0x16, Bytes(dcc.begin(), dcc.end())},
      {0x85, 0x84, Bytes(state.begin(), state.end())},
      {0x89, 0x88, Bytes(railCom.begin(), railCom.end())},
  };
  for (const auto& [request, reply, payload] : cases)
    EXPECT_EQ(h.Exchange(request, {}), std::vector<Bytes>{Report(reply, payload)}) << "request " << int(request);
}

// Since a write gets no reply, its effect is checked through the station's getters or by the read
// request one header lower: 0x13 stores what 0x12 returns. The flags are the other way round,
// written with 0x50 and read with 0x51.
TEST(StationApplication, WritesAreStoredWithoutReply) {
  VirtualStation station;
  StationHarness h(station);
  const Bytes settings = {0, 1, 0, 1, 2, 1, 5, 3, 9, 9, 9, 9, 9, 9, 9, 9};
  const Bytes security = {8, 7, 6, 5, 4, 3, 0, 1};
  const Bytes dcc = {3, 3, 3, 0, 1, 1, 0x10, 0x27, 0x20, 0x4E, 1, 0};
  EXPECT_TRUE(h.Exchange(0x50, {0x0C, 0, 0, 0}).empty());
  EXPECT_TRUE(h.Exchange(0x11, {1, 2, 3, 4}).empty());
  EXPECT_TRUE(h.Exchange(0x13, settings).empty());
  EXPECT_TRUE(h.Exchange(0x15, security).empty());
  EXPECT_TRUE(h.Exchange(0x17, dcc).empty());
  EXPECT_EQ(station.AutoInformFlags(), 12u);
  EXPECT_EQ(station.SerialNumber(), 0x04030201u);
  EXPECT_EQ(h.Exchange(0x12, {}), std::vector<Bytes>{Report(0x12, settings)});
  EXPECT_EQ(h.Exchange(0x14, {}), std::vector<Bytes>{Report(0x14, security)});
  EXPECT_EQ(h.Exchange(0x16, {}), std::vector<Bytes>{Report(0x16, dcc)});
}

// Each write is one byte short, three instead of four and fifteen instead of sixteen. It must be
// dropped whole, not stored in part.
TEST(StationApplication, WritesOfTheWrongSizeChangeNothing) {
  VirtualStation station;
  station.SetAutoInformFlags(5);
  const auto before = station.Settings();
  StationHarness h(station);
  h.Exchange(0x50, {0x0C, 0, 0});
  h.Exchange(0x13, Bytes(15, 0x77));
  EXPECT_EQ(station.AutoInformFlags(), 5u);
  EXPECT_EQ(station.Settings(), before);
}

// The record keeps its 33 bytes however few handhelds there are: a count, then the addresses low
// byte first. They are listed in ascending order, so 0x0002 comes before 0x1234 although it was
// added later.
TEST(StationApplication, NetworkChildrenListsTheWirelessHandhelds) {
  VirtualStation station;
  StationHarness h(station);
  Bytes empty(33, 0);
  EXPECT_EQ(h.Exchange(0x87, {}), std::vector<Bytes>{Report(0x86, empty)});
  station.AddWirelessHandheld(std::make_shared<WirelessHandheld>(0x1234));
  station.AddWirelessHandheld(std::make_shared<WirelessHandheld>(0x0002));
  Bytes two(33, 0);
  two[0] = 2;
  two[1] = 0x02;
  two[3] = 0x34;
  two[4] = 0x12;
  EXPECT_EQ(h.Exchange(0x87, {}), std::vector<Bytes>{Report(0x86, two)});
}

// The version takes two bytes, 0x0203 sent as 03 02, so the name starts at index 5. The unused
// rest of the report has to be zero.
TEST(StationApplication, WirelessModuleVersionClaimsItsWholeRecord) {
  VirtualStation station;
  station.SetWirelessModule(0x0203, "Modul");
  StationHarness h(station);
  const auto replies = h.Exchange(0x20, {});
  ASSERT_EQ(replies.size(), 1u);
  Bytes expected(65, 0);
  expected[1] = 68; // 66 record bytes + 2; the report carries the first 62
  expected[2] = 0x20;
  expected[3] = 0x03;
  expected[4] = 0x02;
  for (int i = 0; i < 5; ++i) expected[5 + i] = static_cast<uint8_t>("Modul"[i]);
  EXPECT_EQ(replies[0], expected);
}

// The reply to 0x81 repeats the module number, followed by two zero bytes on a fresh station.
// Request 0x82 is silent, so the station's own log is the one place to see it. The two logs are
// separate, each holding just its own number.
TEST(StationApplication, FeedbackBusRequests) {
  VirtualStation station;
  StationHarness h(station);
  EXPECT_EQ(h.Exchange(0x81, {7}), std::vector<Bytes>{Report(0x81, {7, 0, 0})});
  EXPECT_TRUE(h.Exchange(0x82, {9}).empty());
  EXPECT_EQ(station.RMBusRequests(), Bytes{7});
  EXPECT_EQ(station.ProgrammedModules(), Bytes{9});
}

} // namespace
} // namespace plu::sim::test
