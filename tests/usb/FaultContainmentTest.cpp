// Faults that must stay where they happen: exceptions while device changes are handled (a
// process out of descriptors: DescriptorFamineTest.cpp).
#include <gtest/gtest.h>

#include <stdexcept>

#include "VirtualFixture.h"

namespace plu::test {
namespace {

class FaultContainmentTest : public StationFixture<> {
protected:
  void SetUp() override { AttachStation(true); }
};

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
  bool IsUiThread() const override { return inner_.IsUiThread(); }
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
