/*
 * Builds flash images with chosen segments written and checks which 128-byte segments get planned
 * for writing, and in what order. An image starts fully erased at 0xFF, test bytes or the shipped
 * data go in, and BuildWritePlan turns it into a queue of segment numbers plus a count. The
 * expected queues share one rule: segments between 0 and 216 come first in drawn order, then 216,
 * then 0. Places are drawn from the program-wide generator unless a test hands in its own draw
 * function, so tests that need repeatable draws seed that generator first.
 */
#include "firmware/HandheldImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "firmware/Random.h"

namespace {

// Segment s covers bytes s*128 to s*128+127, so 5 sets byte 767. Writing just that byte makes a
// scan that stops short of the segment end miss it.
THandheldImage ImageWith(const std::vector<int>& segments) {
  THandheldImage image;
  plu::ClearHandheldImage(image);
  for (int s : segments) image[static_cast<size_t>(s) * 128 + 127] = 0x00; // the last byte alone
  return image;
}

// The callback never asks to stop, and with no draw function passed the places come from
// plu::Random().
std::deque<uint8_t> Plan(const THandheldImage& image, int32_t& count) {
  return plu::BuildWritePlan(image, count, [] { return false; });
}

// Both ends are included, so Range(216, 221) holds six numbers; from above to gives an empty set.
std::set<int> Range(int from, int to) {
  std::set<int> s;
  for (int i = from; i <= to; ++i) s.insert(i);
  return s;
}

} // namespace

TEST(SegmentEmpty, OnlyAllErasedCounts) {
  THandheldImage image;
  plu::ClearHandheldImage(image);
  EXPECT_TRUE(SegmentEmpty(image, 0));
  EXPECT_TRUE(SegmentEmpty(image, 255));
  // One changed byte at the very end of segment 5 and one at the very start of segment 7 leave 6
  // erased between them, so a scan that is off by one on either side shows up.
  image[5 * 128 + 127] = 0xFE;
  image[7 * 128] = 0x7F;
  EXPECT_FALSE(SegmentEmpty(image, 5));
  EXPECT_FALSE(SegmentEmpty(image, 7));
  EXPECT_TRUE(SegmentEmpty(image, 6));
  EXPECT_THROW(SegmentEmpty(image, 256), std::out_of_range);
  EXPECT_THROW(SegmentEmpty(image, -1), std::out_of_range);
}

// With at most two segments in the drawn part there is only one possible order: 5 goes in first,
// and 9 can then only be put at place 0, before it. The result must therefore be the same for each
// seed.
TEST(WritePlan, FixedOrders) {
  struct Case {
    std::vector<int> segments;
    std::deque<uint8_t> plan;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{0, 216}, {216, 0}},
      {{216}, {216}},
      {{0}, {0}},
      {{0, 5, 9, 216}, {9, 5, 216, 0}},
      {{248, 250, 255}, {}}, // outside the update area
      {{12, 255}, {12}},
  };
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    plu::Random().Seed(seed);
    for (const auto& c : cases) {
      // Starting at -1 shows that the count is written even when the plan is empty.
      int32_t count = -1;
      EXPECT_EQ(Plan(ImageWith(c.segments), count), c.plan);
      EXPECT_EQ(count, static_cast<int32_t>(c.plan.size()));
    }
  }
}

// 3 is inserted first and 4 goes before it. 8 may then take place 0 or 1 but not the end, which
// leaves the two orders accepted here.
TEST(WritePlan, LowestRandomSegmentStaysLastOfTheRandomPart) {
  plu::Random().Seed(77);
  std::set<std::deque<uint8_t>> seen;
  for (int run = 0; run < 200; ++run) {
    int32_t count = 0;
    const auto plan = Plan(ImageWith({3, 4, 8}), count);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(plan == (std::deque<uint8_t>{8, 4, 3}) || plan == (std::deque<uint8_t>{4, 8, 3}));
    seen.insert(plan);
  }
  // Both orders have to turn up, otherwise the draw would not be influencing the place at all.
  EXPECT_EQ(seen.size(), 2u);
}

// Each new entry goes to a place drawn from 0 .. n-1 of the n entries held at that moment.
TEST(WritePlan, InsertsAtTheDrawnPlace) {
  std::vector<uint32_t> asked;
  // Segments 1 to 5 need four answers, because the first one enters an empty list without a draw.
  // Segments 0 and 216 have fixed places and ask for none.
  std::vector<uint32_t> answers = {0, 1, 2, 0};
  size_t next = 0;
  int32_t count = 0;
  // A null stop callback is accepted and means that the scan runs to the end.
  const auto plan = plu::BuildWritePlan(ImageWith({0, 1, 2, 3, 4, 5, 216}), count, nullptr, [&](uint32_t n) {
    asked.push_back(n);
    return answers[next++];
  });
  EXPECT_EQ(asked, (std::vector<uint32_t>{1, 2, 3, 4}));
  // 1 -> [1]; 2 at 0 -> [2 1]; 3 at 1 -> [2 3 1]; 4 at 2 -> [2 3 4 1]; 5 at 0 -> [5 2 3 4 1]
  EXPECT_EQ(plan, (std::deque<uint8_t>{5, 2, 3, 4, 1, 216, 0}));
  EXPECT_EQ(count, 7);
}

TEST(WritePlan, PlacesAreDrawnUniformly) {
  plu::Random().Seed(2468);
  constexpr int kRuns = 3000;
  int thirdFirst = 0; // segments 1, 2, 3: 3 lands before or after 2 with equal chance
  std::map<uint8_t, int> firstOfFour;
  for (int run = 0; run < kRuns; ++run) {
    int32_t count = 0;
    if (Plan(ImageWith({1, 2, 3}), count).front() == 3) ++thirdFirst;
    // 4 takes the front with chance 1/3. In the other 2/3 the earlier leader stays, which is 2 or
    // 3 equally often, so each of these also gets 1/3.
    ++firstOfFour[Plan(ImageWith({1, 2, 3, 4}), count).front()];
  }
  EXPECT_GT(thirdFirst, kRuns * 4 / 10);
  EXPECT_LT(thirdFirst, kRuns * 6 / 10);
  // Among 2, 3, 4 the front is 4 with 1/3, 3 with 1/3 and 2 with 1/3.
  for (uint8_t s : {2, 3, 4}) {
    EXPECT_GT(firstOfFour[s], kRuns / 3 * 8 / 10) << int(s);
    EXPECT_LT(firstOfFour[s], kRuns / 3 * 12 / 10) << int(s);
  }
  // count() looks the key up without creating it, which operator[] would do.
  EXPECT_EQ(firstOfFour.count(1), 0u);
}

TEST(WritePlan, StopsWhenTerminated) {
  int asked = 0;
  int32_t count = -1;
  const auto all = ImageWith({0, 1, 2, 3, 216});
  // The fourth call is the first to return true, so the scan ends before segment 3. What was
  // gathered is still ordered, with 0 last, while 216 was not reached and is absent.
  auto plan = plu::BuildWritePlan(all, count, [&] { return ++asked > 3; }); // segments 0, 1, 2 seen
  EXPECT_EQ(count, 3);
  EXPECT_EQ(plan, (std::deque<uint8_t>{2, 1, 0}));
  plan = plu::BuildWritePlan(all, count, [] { return true; });
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(plan.empty());
}

TEST(WritePlan, ShippedDataGivesTheThreePlanSizes) {
  struct Case {
    bool firmware, table;
    std::set<int> segments;
  };
  // The gaps 222, 223, 239, 246 and 247 are erased segments of the shipped table. That leaves 6 +
  // 15 + 6 = 27 segments, and with the 208 of the firmware 235.
  std::set<int> tableSegments = Range(216, 221);
  for (int s : Range(224, 238)) tableSegments.insert(s);
  for (int s : Range(240, 245)) tableSegments.insert(s);
  std::set<int> both = Range(0, 207);
  both.insert(tableSegments.begin(), tableSegments.end());
  const std::vector<Case> cases = {{true, true, both}, {true, false, Range(0, 207)}, {false, true, tableSegments}};
  const size_t sizes[] = {235, 208, 27};
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const THandheldImage image = plu::ShippedHandheldImage(c.firmware, c.table);
    int32_t count = 0;
    const auto plan = Plan(image, count);
    EXPECT_EQ(plan.size(), sizes[i]);
    EXPECT_EQ(count, static_cast<int32_t>(sizes[i]));
    EXPECT_EQ(std::set<int>(plan.begin(), plan.end()), c.segments);
    // 216 is next to last when segment 0 follows it and last when there is no firmware.
    if (c.table) { EXPECT_EQ(plan[plan.size() - (c.firmware ? 2 : 1)], 216); }
    if (c.firmware) { EXPECT_EQ(plan.back(), 0); }
  }
}

TEST(WritePlan, RandomPartDiffersBetweenRuns) {
  const THandheldImage image = plu::ShippedHandheldImage(true, true);
  std::set<std::deque<uint8_t>> orders;
  // The generator is not seeded again between runs, so each run continues its sequence and can
  // give another order.
  for (int run = 0; run < 5; ++run) {
    int32_t count = 0;
    const auto plan = Plan(image, count);
    EXPECT_EQ(plan[233], 216);
    EXPECT_EQ(plan[234], 0);
    EXPECT_EQ(plan[232], 1); // the first one inserted
    orders.insert(plan);
  }
  EXPECT_GT(orders.size(), 1u);
}

TEST(HandheldImage, ComposedLikeTheRun) {
  const THandheldImage image = plu::ShippedHandheldImage(true, true);
  EXPECT_EQ(image[0x0100], 0x01); // the firmware's own version word, V1.05
  EXPECT_EQ(image[0x0101], 0x05);
  // The firmware ends at 0x67F4 and the table starts at 0x6C00, which is segment 216; the space
  // between must stay erased.
  EXPECT_TRUE(std::all_of(image.begin() + 0x67F4, image.begin() + 0x6C00, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(std::string(image.begin() + 0x6C00, image.begin() + 0x6C04), "LPLR");
  EXPECT_TRUE(std::all_of(image.begin() + 0x7C00, image.end(), [](uint8_t b) { return b == 0xFF; }));

  const THandheldImage tableOnly = plu::ShippedHandheldImage(false, true);
  EXPECT_TRUE(std::all_of(tableOnly.begin(), tableOnly.begin() + 0x6C00, [](uint8_t b) { return b == 0xFF; }));
  // The table part must not depend on whether the firmware was placed as well.
  EXPECT_TRUE(std::equal(image.begin() + 0x6C00, image.end(), tableOnly.begin() + 0x6C00));

  const THandheldImage firmwareOnly = plu::ShippedHandheldImage(true, false);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 0x6C00, firmwareOnly.begin()));
  EXPECT_TRUE(SegmentEmpty(firmwareOnly, 216));
}

TEST(HandheldImage, OversizedTableStopsAtTheImageEnd) {
  THandheldImage image;
  plu::ClearHandheldImage(image);
  // From 0x6C00 to the end of the 0x8000-byte image there is room for 5120 bytes, so the last 880
  // of these 6000 must be dropped.
  std::vector<uint8_t> table(6000);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i % 251);
  plu::PlaceLanguageTable(image, table.data(), static_cast<uint32_t>(table.size()));
  EXPECT_TRUE(std::equal(image.begin() + 0x6C00, image.end(), table.begin()));
  // The byte just before the table must stay untouched.
  EXPECT_EQ(image[0x6BFF], 0xFF);
}
