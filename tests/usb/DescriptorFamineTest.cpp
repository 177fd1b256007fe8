// A process out of descriptors while opening and while exchanging (Linux: the descriptor
// limit is what runs out).
#include <gtest/gtest.h>

#include "DescriptorFamine.h"
#include "VirtualFixture.h"

namespace plu::test {
namespace {

// The undefined-behaviour sanitizer checks an object's type by writing it to a pipe of its own;
// with no descriptor free that fails and it reports every virtual call as invalid. The famine
// tests therefore run in the plain and the thread-sanitizer builds only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerNeedsDescriptors = true;
#else
constexpr bool kSanitizerNeedsDescriptors = false;
#endif

class DescriptorFamineTest : public StationFixture<> {
protected:
  void SetUp() override { AttachStation(true); }
};

// Every point where Open can run out of descriptors, from none left up to enough.
TEST_F(DescriptorFamineTest, OpenWithoutEnoughDescriptorsFailsAndLeavesNothingBehind) {
  if (kSanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer needs descriptors of its own";
  const int threads = CountThreads();
  const int fds = CountHandles();
  int connected = 0, disconnected = 0;
  usb.SetOnConnected([&](TUSB*) { ++connected; });
  usb.SetOnDisconnected([&](TUSB*) { ++disconnected; });
  int spare = 0;
  for (;; ++spare) {
    ASSERT_LT(spare, 60) << "Open never succeeded";
    bool opened = false;
    {
      DescriptorFamine famine(spare);
      opened = usb.Open(path);
    }
    if (opened) break;
    SCOPED_TRACE(spare);
    EXPECT_FALSE(usb.Connected());
    EXPECT_EQ(usb.DeviceName(), "");
    EXPECT_EQ(usb.EndPointList().Count(), 0);
    EXPECT_EQ(connected, disconnected); // nothing announced that was not taken back
    EXPECT_EQ(CountHandles(), fds);
    EXPECT_EQ(CountThreads(), threads);
  }
  EXPECT_GT(spare, 3); // the sweep did run through failures
  ASSERT_TRUE(Exchange(0x21));
  usb.Close();
  EXPECT_EQ(CountHandles(), fds);
}

TEST_F(DescriptorFamineTest, AnOpenComponentExchangesWithoutNewDescriptors) {
  if (kSanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer needs descriptors of its own";
  ASSERT_TRUE(usb.Open(path));
  DescriptorFamine famine(0);
  for (uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(Exchange(i));
  usb.Close();
  EXPECT_FALSE(usb.Connected());
}

} // namespace
} // namespace plu::test
