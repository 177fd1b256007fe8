// Message framing and the segment encoding the handheld's bootloader expects.
#include <gtest/gtest.h>

#include <numeric>

#include "sim/XBus.h"

namespace plu::sim::xbus {
namespace {

using Bytes = std::vector<uint8_t>;

// The low half of the header is the number of data bytes and the high half is 0xD. For the single
// byte 0x0B that makes 0xD1, and the check is 0xD1 ^ 0x0B = 0xDA.
TEST(XBusMessage, HeaderCountsTheDataAndCheckIsTheXor) {
  EXPECT_EQ(MakeMessage({0x01, 0x00}), (Bytes{0xD2, 0x01, 0x00, 0xD3}));
  EXPECT_EQ(MakeMessage({0x0B}), (Bytes{0xD1, 0x0B, 0xDA}));
  EXPECT_EQ(MakeMessage(std::span<const uint8_t>()), (Bytes{0xD0, 0xD0}));
}

// The fifth message has a correct check, 0xC1 ^ 0xD4 = 0x15, and fails just for its high half. A
// lone header and an empty message are too short.
TEST(XBusMessage, WellFormedTable) {
  const std::vector<std::pair<Bytes, bool>> cases = {
      {{0xD1, 0xD4, 0x05}, true},
      {{0xD0, 0xD0}, true},
      {{0xD1, 0xD4, 0x04}, false},
      {{0xD2, 0xD4, 0x05}, false},
      {{0xC1, 0xD4, 0x15}, false},
      {{0xD1}, false},
      {{}, false},
  };
  for (const auto& [message, ok] : cases) EXPECT_EQ(IsWellFormed(message), ok) << message.size();
}

// The first byte stays as it is, and each later one becomes the complement of itself XORed with
// its plain predecessor: 12 34 gives 12 D9. The check sum is the XOR of the plain bytes, so 128
// times 0xFF gives 0.
TEST(SegmentEncoding, KnownSegments) {
  std::array<uint8_t, 128> ones;
  ones.fill(0xFF);
  EXPECT_EQ(EncodeSegment(ones), ones);
  EXPECT_EQ(SegmentCheckSum(ones), 0);
  std::array<uint8_t, 128> zeros{};
  auto encoded = EncodeSegment(zeros);
  EXPECT_EQ(encoded[0], 0x00);
  EXPECT_TRUE(std::all_of(encoded.begin() + 1, encoded.end(), [](uint8_t b) { return b == 0xFF; }));
  std::array<uint8_t, 128> pair{};
  pair[0] = 0x12;
  pair[1] = 0x34;
  encoded = EncodeSegment(pair);
  EXPECT_EQ(encoded[1], static_cast<uint8_t>(~(0x12 ^ 0x34)));
  EXPECT_EQ(encoded[2], static_cast<uint8_t>(~0x34));
  EXPECT_EQ(SegmentCheckSum(pair), 0x12 ^ 0x34);
}

// The factor 73 is odd, so the 128 bytes all differ and a misplaced one would show.
TEST(SegmentEncoding, DecodeUndoesEncode) {
  std::array<uint8_t, 128> plain;
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 73 + 11);
  EXPECT_EQ(DecodeSegment(EncodeSegment(plain)), plain);
}

} // namespace
} // namespace plu::sim::xbus
