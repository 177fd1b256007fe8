// The wireless relay: acceptance, completion and answer reports, and the requests of a
// wireless handheld's application and bootloader.
#include <gtest/gtest.h>

#include "sim/VirtualStation.h"
#include "sim/WirelessHandheld.h"
#include "tests/sim/StationHarness.h"

namespace plu::sim::test {
namespace {

// Two different bytes, sent as 34 12, so a wrong byte order shows.
constexpr uint16_t kAddress = 0x1234;

// Low byte first: 0x1F0 becomes F0 01 00 00.
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One station with one handheld in reach. The tests keep the shared handheld and change its faults
// or memory after it was added, and the station sees those changes.
class Wireless : public ::testing::Test {
protected:
  // The constructor's body runs after the members are initialised, so the handheld declared last
  // already exists here.
  Wireless() { station.AddWirelessHandheld(handheld); }

  // The reports of one exchange; checks the acceptance and completion stages.
  std::vector<Bytes> Exchange(uint8_t header, const Bytes& data) {
    auto replies = h.Exchange(0x03, Cat({0x34, 0x12, header}, data));
    EXPECT_GE(replies.size(), 2u);
    // EXPECT_GE does not end the test, so the size is checked again before indexing.
    if (replies.size() >= 2) {
      EXPECT_EQ(replies[0], Report(0x04, {0x34, 0x12, header, 0x01}));
      EXPECT_EQ(replies[1], Report(0x06, {0x01}));
    }
    return replies;
  }
  // The answer data of an exchange, or nothing when no answer came.
  std::optional<Bytes> Answer(uint8_t header, const Bytes& data) {
    // A third report is the answer. An answer without data gives empty Bytes, not nullopt, and the
    // reset test relies on that difference. Two data bytes make a length byte of 7, so they lie at
    // indexes 6 and 7 and the end is 1 + 7 = 8.
    auto replies = Exchange(header, data);
    if (replies.size() != 3) return std::nullopt;
    const auto& r = replies[2];
    EXPECT_EQ(r[2], 0x05);
    EXPECT_EQ(r[3], 0x34);
    EXPECT_EQ(r[4], 0x12);
    EXPECT_EQ(r[5], header);
    return Bytes(r.begin() + 6, r.begin() + 1 + r[1]);
  }

  VirtualStation station;
  StationHarness h{station};
  std::shared_ptr<WirelessHandheld> handheld = std::make_shared<WirelessHandheld>(kAddress);
};

// Both cases stop at the acceptance report, whose last byte is 0; no completion follows.
TEST_F(Wireless, UnknownOrUnreachableAddressIsNotAccepted) {
  EXPECT_EQ(h.Exchange(0x03, {0x35, 0x12, 0xF8}), std::vector<Bytes>{Report(0x04, {0x35, 0x12, 0xF8, 0x00})});
  WirelessFaults f;
  f.notReachable = true;
  handheld->SetFaults(f);
  EXPECT_EQ(h.Exchange(0x03, {0x34, 0x12, 0xF8}), std::vector<Bytes>{Report(0x04, {0x34, 0x12, 0xF8, 0x00})});
}

TEST_F(Wireless, HandheldWithoutAnswerFinishesTheExchangeOnly) {
  WirelessFaults f;
  f.noAnswer = true;
  handheld->SetFaults(f);
  EXPECT_EQ(Exchange(0xF8, {}).size(), 2u);
}

TEST_F(Wireless, MacAddressReadAndWrite) {
  handheld->SetMacAddress(0xBEEF);
  EXPECT_EQ(Answer(0xF8, {}), (Bytes{0xEF, 0xBE}));
  EXPECT_EQ(Answer(0xF9, {0x01, 0x02}), (Bytes{0x01, 0x02}));
  EXPECT_EQ(handheld->MacAddress(), 0x0201);
}

// 0xF6 takes a single byte and the others take two. The echo alone would not show that the values
// arrived, hence the checks on the handheld.
TEST_F(Wireless, EchoedTestRequests) {
  for (uint8_t header : {0xE0, 0xE2, 0xE3, 0xE7, 0xF6})
    EXPECT_EQ(Answer(header, header == 0xF6 ? Bytes{9} : Bytes{1, 0x3C}), header == 0xF6 ? Bytes{9} : (Bytes{1, 0x3C}))
        << int(header);
  EXPECT_TRUE(handheld->InTestMode());
  EXPECT_EQ(handheld->DisplayMask(), 0x3C);
  EXPECT_EQ(handheld->LockTime(), 9);
}

// The software version fills the last two of the 22 bytes, low byte first.
TEST_F(Wireless, RecordsHaveTheirSizes) {
  handheld->SetSoftwareVersion(0x0107);
  const auto version = Answer(0xE1, {});
  ASSERT_TRUE(version);
  ASSERT_EQ(version->size(), 22u);
  EXPECT_EQ((*version)[20], 0x07);
  EXPECT_EQ((*version)[21], 0x01);
  EXPECT_EQ(Answer(0xE6, {})->size(), 10u);
  EXPECT_EQ(Answer(0xF0, {}), Cat(Cat(Le32(0x10000), Le32(0xC000)), {1}));
}

// The read starts one byte before the data and returns the address followed by 48 EEPROM bytes, 50
// in total. A reset with 0x5A sets the EEPROM back to 0xFF, and both resets count.
TEST_F(Wireless, EEPromWriteReadAndResetWithConfirmation) {
  const Bytes request = {0x10, 0x00, 1, 2, 3};
  EXPECT_EQ(Answer(0xE5, request), request);
  const auto read = Answer(0xE4, {0x0F, 0x00});
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 50u);
  EXPECT_EQ(Bytes(read->begin(), read->begin() + 6), (Bytes{0x0F, 0x00, 0xFF, 1, 2, 3}));
  EXPECT_EQ(Answer(0xF7, {0x00}), Bytes{});
  EXPECT_EQ(handheld->EEProm()[0x10], 1) << "a plain reset keeps the EEPROM";
  EXPECT_EQ(Answer(0xF7, {0x5A}), Bytes{});
  EXPECT_EQ(handheld->EEProm()[0x10], 0xFF);
  EXPECT_EQ(handheld->ResetCount(), 2);
}

// After the address come the count and a mode byte: 0 stores without an answer, 2 echoes the
// request. Pages are 256 bytes, so two bytes at 0x1FF would run into 0x200, and not even the first
// is stored.
TEST_F(Wireless, PutDataPlainHasNoAnswerAndVerifyEchoes) {
  EXPECT_EQ(Exchange(0xF4, Cat(Le32(0x1F0), {2, 0, 0x11, 0x22})).size(), 2u);
  const Bytes verify = Cat(Le32(0x1F2), {2, 2, 0x33, 0x44});
  EXPECT_EQ(Answer(0xF4, verify), verify);
  const auto flash = handheld->Flash();
  EXPECT_EQ(Bytes(flash.begin() + 0x1F0, flash.begin() + 0x1F5), (Bytes{0x11, 0x22, 0x33, 0x44, 0xFF}));
  // A write across a page boundary is refused: the echo carries count 0.
  const auto crossing = Answer(0xF4, Cat(Le32(0x1FF), {2, 2, 0x55, 0x66}));
  ASSERT_TRUE(crossing);
  EXPECT_EQ((*crossing)[4], 0);
  EXPECT_EQ(handheld->Flash()[0x1FF], 0xFF);
}

// The answer is the address, the count and the data, 4 + 1 + n bytes. From 0xFFFE two bytes remain
// before 0x10000, so the count says 2 while the size stays 4 + 1 + 4 = 9.
TEST_F(Wireless, GetDataAnswersCountPlusFive) {
  handheld->WriteFlash(0x300, Bytes{7, 8, 9});
  EXPECT_EQ(Answer(0xF5, Cat(Le32(0x300), {3})), Cat(Le32(0x300), {3, 7, 8, 9}));
  // Near the end of flash fewer bytes follow, but the answer keeps its size.
  const auto tail = Answer(0xF5, Cat(Le32(0xFFFE), {4}));
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->size(), 9u);
  EXPECT_EQ((*tail)[4], 2);
}

TEST_F(Wireless, SectorEmptyEraseAndVerify) {
  handheld->WriteFlash(0x2005, Bytes{0x00});
  EXPECT_EQ(Answer(0xF3, Le32(0x2000)), Cat(Le32(0x2000), {0}));
  EXPECT_EQ(Answer(0xF3, Le32(0x3000)), Cat(Le32(0x3000), {1}));

  // Sums of an erased sector: XOR 0x55 and add 0xAA for every page.
  Bytes sums = Le32(0x2000);
  // A sector has 16 pages of 256 bytes. In an erased page the 0xFF bytes cancel under XOR and add
  // up to 0xFF00, whose low byte is 0, so just the start values 0x55 and 0xAA remain.
  for (int i = 0; i < 16; ++i) sums.push_back(0x55);
  for (int i = 0; i < 16; ++i) sums.push_back(0xAA);
  EXPECT_EQ(Answer(0xF2, sums), Cat(Le32(0x2000), {0})) << "page 0 differs";
  EXPECT_EQ(Answer(0xF1, Le32(0x2000)), Le32(0x2000));
  EXPECT_EQ(Answer(0xF2, sums), Cat(Le32(0x2000), {0xFF})) << "all pages match";
  // Outside the flash the erase is refused: four bytes that never echo the address asked
  // for, the last address of the 32-bit range included.
  for (uint32_t outside : {0x20000u, 0x10000u, 0xFFFFFFFFu}) {
    const auto refused = Answer(0xF1, Le32(outside));
    ASSERT_TRUE(refused) << std::hex << outside;
    EXPECT_EQ(refused->size(), 4u) << std::hex << outside;
    EXPECT_NE(refused, Le32(outside)) << std::hex << outside;
  }

  // Page 3 now holds 01 02 and 254 bytes of 0xFF. The even number of 0xFF cancels in the XOR,
  // giving 0x56; the sum is 0xAA + 3 + 0xFD02, whose low byte is 0xAF.
  handheld->WriteFlash(0x2000 + 3 * 256, Bytes{0x01, 0x02});
  sums[4 + 3] = 0x55 ^ 0x01 ^ 0x02;
  sums[20 + 3] = static_cast<uint8_t>(0xAA + 0x01 + 0x02 + 254 * 0xFF);
  EXPECT_EQ(Answer(0xF2, sums), Cat(Le32(0x2000), {0xFF}));
  // One wrong bit in the sum is enough, even with the XOR still right, and the answer names the
  // page that differs.
  sums[20 + 3] ^= 1;
  EXPECT_EQ(Answer(0xF2, sums), Cat(Le32(0x2000), {3}));
}

} // namespace
} // namespace plu::sim::test
