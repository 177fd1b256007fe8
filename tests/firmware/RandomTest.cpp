#include "firmware/Random.h"

#include <gtest/gtest.h>

#include <array>

TEST(Random, SameSeedGivesSameSequence) {
  plu::RandomGenerator a, b;
  a.Seed(42);
  b.Seed(42);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Below(1000003), b.Below(1000003));
}

TEST(Random, DrawsStayInRange) {
  plu::RandomGenerator r;
  r.Seed(7);
  for (uint32_t n : {1u, 2u, 3u, 7u, 248u, 0x80000001u, 0xFFFFFFFFu}) {
    for (int i = 0; i < 2000; ++i) ASSERT_LT(r.Below(n), n) << n;
  }
  EXPECT_EQ(r.Below(0), 0u);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t v = r.InRange(0x21, 0x7E);
    ASSERT_GE(v, 0x21u);
    ASSERT_LE(v, 0x7Eu);
  }
}

// Every value of a range must come up about equally often; bounds are generous so that only a
// real fault (a skewed or truncated draw) fails.
TEST(Random, DrawIsUniform) {
  plu::RandomGenerator r;
  r.Seed(12345);
  constexpr int kDraws = 60000;
  std::array<int, 6> counts{};
  for (int i = 0; i < kDraws; ++i) ++counts[r.Below(6)];
  for (int c : counts) {
    EXPECT_GT(c, kDraws / 6 * 9 / 10);
    EXPECT_LT(c, kDraws / 6 * 11 / 10);
  }
}
