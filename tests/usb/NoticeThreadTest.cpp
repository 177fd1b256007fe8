// Device notices may arrive on another thread than the one that opens and closes (plutool
// opens on its main thread and hears notices on its event thread). The notice compares the
// open device's name while Open or Close changes it: both sides must stay consistent and
// race-free (the ThreadSanitizer build runs these).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include "VirtualFixture.h"
#include "tests/support/ProcEntries.h"

namespace plu::test {
namespace {

constexpr auto kGenerous = 10s;

// When the station is unplugged, relative to the opener's calls.
enum class Unplug {
  WhileOpen,   // between Open and Close
  DuringOpen,  // inside Open, before the device node is opened
  DuringClose, // inside Close, while the control handle is let go
};

// A control handle that runs a hook as it is let go.
class HookedHandle : public HidHandle {
public:
  HookedHandle(std::unique_ptr<HidHandle> inner, std::function<void()> onClose)
      : inner_(std::move(inner)), onClose_(std::move(onClose)) {}
  ~HookedHandle() override {
    if (onClose_) onClose_();
  }
  bool GetReportLengths(uint16_t& in, uint16_t& out) override { return inner_->GetReportLengths(in, out); }
  bool SetNumInputBuffers(uint32_t count) override { return inner_->SetNumInputBuffers(count); }
  bool GetManufacturerString(std::u16string& t) override { return inner_->GetManufacturerString(t); }
  bool GetProductString(std::u16string& t) override { return inner_->GetProductString(t); }
  bool GetSerialNumberString(std::u16string& t) override { return inner_->GetSerialNumberString(t); }
  TransferResult Read(uint8_t* b, uint32_t size, uint32_t& n, HidEvent& stop) override {
    return inner_->Read(b, size, n, stop);
  }
  TransferResult Write(const uint8_t* d, uint32_t size, uint32_t& n, HidEvent& stop,
                       std::chrono::milliseconds limit) override {
    return inner_->Write(d, size, n, stop, limit);
  }

private:
  std::unique_ptr<HidHandle> inner_;
  std::function<void()> onClose_;
};

// The virtual platform with hooks at the opening and the letting go of the control handle.
class HookedPlatform : public HidPlatform {
public:
  explicit HookedPlatform(HidPlatform& inner) : inner_(inner) {}
  std::function<void()> beforeOpen, onClose; // each runs once

  bool LibraryBound() const override { return inner_.LibraryBound(); }
  bool BindLibrary() override { return inner_.BindLibrary(); }
  bool GetInterfacePath(uint32_t index, bool presentOnly, std::string& path) override {
    return inner_.GetInterfacePath(index, presentOnly, path);
  }
  std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access) override {
    return inner_.Open(path, access);
  }
  std::unique_ptr<HidHandle> OpenWithCause(const std::string& path, HidAccess access,
                                           std::optional<HidOpenFailure>& failure) override {
    if (auto hook = std::exchange(beforeOpen, nullptr)) hook();
    auto handle = inner_.OpenWithCause(path, access, failure);
    if (!handle) return handle;
    return std::make_unique<HookedHandle>(std::move(handle), std::exchange(onClose, nullptr));
  }
  bool RealHardware() const override { return false; }
  std::unique_ptr<HidNoticeRegistration> RegisterNotices(UiThread& ui, NoticeHandler handler) override {
    return inner_.RegisterNotices(ui, std::move(handler));
  }

private:
  HidPlatform& inner_;
};

// The component, telling when a notice starts to compare its name.
class ObservedHidUsb : public THidUsb {
public:
  using THidUsb::THidUsb;
  bool IsOwnDevice(const std::string& path) override {
    compared.set_value();
    return THidUsb::IsOwnDevice(path);
  }
  std::promise<void> compared; // set once: one removal notice per case
};

struct NoticeCase {
  const char* name;
  bool noticeThreadOfItsOwn;
  Unplug unplug;
  bool openSucceeds;
  int disconnects;
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class NoticeThreadTest : public StationFixture<::testing::TestWithParam<NoticeCase>> {};

TEST_P(NoticeThreadTest, ARemovalNoticeOnEitherThreadClosesConsistently) {
  const NoticeCase& c = GetParam();
  AttachStation(false);
  // The notices' thread: the opener's own loop, or a thread of its own.
  std::optional<TestUiThread> noticeThread;
  if (c.noticeThreadOfItsOwn) noticeThread.emplace();
  UiThread& notices = noticeThread ? static_cast<UiThread&>(*noticeThread) : ui;
  HookedPlatform hooked(*platform);
  std::atomic<int> removals{0}, disconnects{0};
  {
    ObservedHidUsb station(hooked, notices);
    station.SetOnRemoval([&](TUSB*) { ++removals; });
    station.SetOnDisconnected([&](TUSB*) { ++disconnects; });
    auto compared = station.compared.get_future();
    // Pulls the cable; a notice thread of its own is let start comparing before the opener goes on.
    auto pull = [&] {
      bus.Detach(path);
      if (noticeThread) { EXPECT_EQ(compared.wait_for(kGenerous), std::future_status::ready); }
    };
    if (c.unplug == Unplug::DuringOpen) hooked.beforeOpen = pull;
    if (c.unplug == Unplug::DuringClose) hooked.onClose = pull;

    EXPECT_EQ(station.Open(path), c.openSucceeds);
    if (c.unplug == Unplug::WhileOpen) pull();
    if (c.unplug == Unplug::DuringClose) station.Close();
    if (!noticeThread) ui.ProcessEvents();
    ASSERT_TRUE(Eventually([&] { return removals.load() == 1; }, kGenerous));
    EXPECT_FALSE(station.Connected());
    EXPECT_EQ(station.DeviceName(), "");
    EXPECT_EQ(station.EndPointList().Count(), 0);
    // The station back in place: the component opens it again.
    hooked.onClose = nullptr;
    path = bus.Attach(device, StationInfo());
    EXPECT_TRUE(station.Open(path));
    EXPECT_EQ(station.DeviceName(), path);
    station.SetOnDisconnected(nullptr);
  }
  EXPECT_EQ(disconnects.load(), c.disconnects);
}

INSTANTIATE_TEST_SUITE_P(OpenerAndNoticeThreads, NoticeThreadTest,
                         ::testing::Values(NoticeCase{"SameThreadWhileOpen", false, Unplug::WhileOpen, true, 1},
                                           NoticeCase{"SameThreadDuringOpen", false, Unplug::DuringOpen, false, 0},
                                           NoticeCase{"SameThreadDuringClose", false, Unplug::DuringClose, true, 1},
                                           NoticeCase{"OtherThreadWhileOpen", true, Unplug::WhileOpen, true, 1},
                                           NoticeCase{"OtherThreadDuringOpen", true, Unplug::DuringOpen, false, 0},
                                           NoticeCase{"OtherThreadDuringClose", true, Unplug::DuringClose, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A removal handler on the notices' thread may do anything with the component: close it,
// open another station and destroy it. Later notices then reach nobody.
TEST(NoticeHandler, MayCloseReopenAndDestroyTheComponent) {
  vhid::Bus bus;
  auto platform = vhid::MakeVirtualHidPlatform(bus);
  auto first = std::make_shared<RecordingDevice>(), second = std::make_shared<RecordingDevice>();
  second->echo_ = true;
  const std::string firstPath = bus.Attach(first, StationInfo());
  const std::string secondPath = bus.Attach(second, StationInfo());
  TestUiThread notices;
  const int threads = plu::test::CountThreads();
  auto usb = std::make_unique<THidUsb>(*platform, notices);
  std::promise<bool> reopened;
  std::atomic<int> removals{0};
  usb->SetOnRemoval([&](TUSB* sender) {
    if (removals++ > 0) return;
    sender->Close();
    bool ok = sender->Open(secondPath);
    uint8_t request = 0x42, reply[64] = {};
    uint16_t size = 0;
    ok = ok && sender->WriteAndRead(1, &request, 1, 1, reply, 64, size, 5000) && reply[0] == (0x42 ^ 0xFF);
    usb.reset(); // the component goes while its notice still runs
    reopened.set_value(ok);
  });
  ASSERT_TRUE(usb->Open(firstPath));
  bus.Detach(firstPath);
  auto done = reopened.get_future();
  ASSERT_EQ(done.wait_for(kGenerous), std::future_status::ready);
  EXPECT_TRUE(done.get());
  bus.Detach(secondPath); // nobody listens any more
  EXPECT_TRUE(Eventually([&] { return plu::test::CountThreads() == threads; }, kGenerous));
  EXPECT_EQ(removals.load(), 1);
}

// Letting the registration go waits for a notice whose handler runs on another thread, and
// no notice comes after.
TEST(NoticeHandler, UnregisteringWaitsForARunningHandler) {
  vhid::Bus bus;
  auto platform = vhid::MakeVirtualHidPlatform(bus);
  TestUiThread notices;
  std::promise<void> entered, release;
  std::atomic<bool> handlerDone{false};
  std::atomic<int> arrivals{0};
  auto registration = platform->RegisterNotices(notices, [&](bool, const std::string&) {
    if (arrivals++ > 0) return;
    entered.set_value();
    release.get_future().wait_for(kGenerous);
    handlerDone = true;
  });
  bus.Attach(std::make_shared<RecordingDevice>(), StationInfo());
  ASSERT_EQ(entered.get_future().wait_for(kGenerous), std::future_status::ready);
  auto unregistering = std::async(std::launch::async, [&] {
    registration.reset();
    return handlerDone.load();
  });
  EXPECT_EQ(unregistering.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(unregistering.wait_for(kGenerous), std::future_status::ready);
  EXPECT_TRUE(unregistering.get()); // it returned after the handler
  bus.Attach(std::make_shared<RecordingDevice>(), StationInfo());
  std::promise<void> flushed;
  notices.Post([&] { flushed.set_value(); });
  ASSERT_EQ(flushed.get_future().wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(arrivals.load(), 1);
}

} // namespace
} // namespace plu::test
