// Faults that must stay where they happen: a process out of descriptors while opening, and
// exceptions while device changes are handled.
#include <gtest/gtest.h>

#include <stdexcept>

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

class FaultContainmentTest : public StationFixture<> {
protected:
  void SetUp() override { AttachStation(true); }
};

// Every point where Open can run out of descriptors, from none left up to enough.
TEST_F(FaultContainmentTest, OpenWithoutEnoughDescriptorsFailsAndLeavesNothingBehind) {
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

TEST_F(FaultContainmentTest, AnOpenComponentExchangesWithoutNewDescriptors) {
  if (kSanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer needs descriptors of its own";
  ASSERT_TRUE(usb.Open(path));
  DescriptorFamine famine(0);
  for (uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(Exchange(i));
  usb.Close();
  EXPECT_FALSE(usb.Connected());
}

TEST_F(FaultContainmentTest, AnExceptionFromANoticeHandlerGoesNoFurther) {
  int arrivals = 0;
  usb.SetOnArrival([&](TUSB*) {
    ++arrivals;
    throw std::runtime_error("handler failed");
  });
  auto second = std::make_shared<RecordingDevice>();
  auto third = std::make_shared<RecordingDevice>();
  bus.Attach(second, StationInfo());
  bus.Attach(third, StationInfo());
  EXPECT_NO_THROW(ui.ProcessEvents());
  EXPECT_EQ(arrivals, 2); // the second notice came after the first one's exception
  ASSERT_TRUE(usb.Open(path));
  EXPECT_TRUE(Exchange(0x33));
}

// A user-interface thread that cannot take the next posted call.
class RefusingUi : public UiThread {
public:
  explicit RefusingUi(TestUiLoop& inner) : inner_(inner) {}
  void RunSynchronized(const std::function<void()>& fn) override { inner_.RunSynchronized(fn); }
  void Post(std::function<void()> fn) override {
    if (refuse_-- > 0) throw std::bad_alloc();
    inner_.Post(std::move(fn));
  }
  int refuse_ = 1;

private:
  TestUiLoop& inner_;
};

TEST_F(FaultContainmentTest, ANoticeThatCannotBePostedIsDroppedAndLaterOnesArrive) {
  RefusingUi refusing(ui);
  THidUsb watcher(*platform, refusing);
  int arrivals = 0;
  watcher.SetOnArrival([&](TUSB*) { ++arrivals; });
  auto second = std::make_shared<RecordingDevice>();
  auto third = std::make_shared<RecordingDevice>();
  EXPECT_NO_THROW(bus.Attach(second, StationInfo())); // this notice cannot be posted
  EXPECT_NO_THROW(bus.Attach(third, StationInfo()));
  ui.ProcessEvents();
  EXPECT_EQ(arrivals, 1);
}

} // namespace
} // namespace plu::test
