// The one event class and the one wait on several events.
#include <gtest/gtest.h>

#include <future>

#include "usb/HidEvent.h"

namespace plu {
namespace {

using namespace std::chrono_literals;

TEST(HidEvent, ASetIsTakenByOneWaitAndSeveralSetsCountAsOne) {
  HidEvent a, b;
  HidEvent* both[] = {&a, &b};
  b.Set();
  b.Set();
  EXPECT_EQ(WaitForEvents(both, 0ms), 1);
  EXPECT_EQ(WaitForEvents(both, 0ms), -1); // spent
  a.Set();
  b.Set();
  EXPECT_EQ(WaitForEvents(both, std::nullopt), 0); // the first set event in the list
  EXPECT_EQ(WaitForEvents(both, std::nullopt), 1);
  EXPECT_FALSE(a.TryConsume());
  a.Set();
  EXPECT_TRUE(a.TryConsume());
}

TEST(HidEvent, ADeadlineWaitEndsNoEarlierThanTheDeadlineAndSeesALateSignal) {
  HidEvent a;
  HidEvent* one[] = {&a};
  const auto deadline = std::chrono::steady_clock::now() + 5ms;
  EXPECT_EQ(WaitForEvents(one, deadline), -1);
  EXPECT_GE(std::chrono::steady_clock::now(), deadline);
  a.Set(); // a deadline already past still takes a signal that is there
  EXPECT_EQ(WaitForEvents(one, deadline), 0);
}

TEST(HidEvent, ASetOnAnotherThreadEndsAWaitWithoutLimit) {
  HidEvent a, b;
  HidEvent* both[] = {&a, &b};
  auto waiting = std::async(std::launch::async, [&] { return WaitForEvents(both, std::nullopt); });
  b.Set();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 1);
}

} // namespace
} // namespace plu
