// The run-time binding, in its own program: it changes process-wide state.
#include <gtest/gtest.h>

#include "usb/linux/Hid.h"
#include "tests/support/TestUiLoop.h"
#include "usb/USB.h"
#include "usb/linux/LinuxHid.h"

namespace plu {
namespace {

// Not the opposite of AllBound: with only some entry points bound, AnyBound is true and AllBound
// false. The tests need both to rule out a half-bound state.
bool AnyBound() {
  for (const auto& e : HidEntryPoints())
    if (e.bound()) return true;
  return false;
}
bool AllBound() {
  for (const auto& e : HidEntryPoints())
    if (!e.bound()) return false;
  return true;
}

TEST(ModuleLoader, LoadsOnceAndFreesOnlyWhatIsThere) {
  ModuleHandle m = nullptr;
  FreeLibraryModule(m); // nothing loaded: nothing to free
  EXPECT_EQ(m, nullptr);
  EXPECT_FALSE(LoadLibraryModule(m, "libno-such-library.so.9"));
  EXPECT_EQ(m, nullptr);
  // A library that really loads but lacks udev_monitor_unref, so one module serves for a name that
  // is found and one that is not.
  ASSERT_TRUE(LoadLibraryModule(m, PLU_PARTIAL_LIBRARY));
  ModuleHandle first = m;
  EXPECT_TRUE(LoadLibraryModule(m, "libno-such-library.so.9")); // already loaded: kept
  EXPECT_EQ(m, first);
  // The flag is shared by a series of lookups. A miss clears it and a later hit does not set it
  // again, so it tells at the end whether every name was found.
  bool all = true;
  EXPECT_NE(ResolveEntryPoint(m, "udev_new", all), nullptr);
  EXPECT_TRUE(all);
  EXPECT_EQ(ResolveEntryPoint(m, "udev_monitor_unref", all), nullptr);
  EXPECT_FALSE(all);
  EXPECT_NE(ResolveEntryPoint(m, "udev_new", all), nullptr);
  EXPECT_FALSE(all); // stays False
  FreeLibraryModule(m);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(ResolveEntryPoint(nullptr, "udev_new", all), nullptr);
}

TEST(HidBinding, AllOrNothing) {
  // The binding belongs to the whole process, so this holds only as long as no earlier test leaves
  // the library bound.
  ASSERT_FALSE(HidLibraryBound());
  ReleaseHidLibrary(); // not bound: changes nothing
  EXPECT_FALSE(HidLibraryBound());
  // Every name but one is there: nothing stays bound.
  EXPECT_FALSE(BindDeviceLibraryFrom(PLU_PARTIAL_LIBRARY));
  EXPECT_FALSE(HidLibraryBound());
  EXPECT_EQ(HidModule, nullptr);
  EXPECT_FALSE(AnyBound());

  // Binding the real library right after the failed attempt shows that the failure left nothing in
  // the way.
  ASSERT_TRUE(BindHidLibrary());
  EXPECT_TRUE(AllBound());
  ReleaseHidLibrary();
  EXPECT_FALSE(HidLibraryBound());
  EXPECT_FALSE(AnyBound());
}

TEST(HidBinding, TheFirstComponentBindsAndLaterOnesFindItBound) {
  // Starts unbound whatever ran before, so that the binding seen below is the work of the first
  // component.
  ReleaseHidLibrary();
  auto platform = MakeLinuxHidPlatform();
  TestUiLoop ui;
  THidUsb first(*platform, ui);
  ASSERT_TRUE(HidLibraryBound());
  EXPECT_TRUE(first.NoticesRegistered());
  // Remembered to show that the second component uses the loaded module instead of loading
  // another.
  ModuleHandle module = HidModule;
  {
    THidUsb second(*platform, ui);
    EXPECT_EQ(HidModule, module);
  }
  EXPECT_TRUE(HidLibraryBound()); // closing and destroying components leaves it bound
}

TEST(HidBinding, WithoutTheLibraryNothingIsFoundAndOpenFails) {
  ReleaseHidLibrary();
  ASSERT_FALSE(BindDeviceLibraryFrom(PLU_PARTIAL_LIBRARY));
  // A platform whose library cannot be bound.
  class Unbindable : public HidPlatform {
  public:
    // Owns the real Linux platform and replaces BindLibrary alone, so each attempt to bind ends at
    // the incomplete library.
    explicit Unbindable(std::unique_ptr<HidPlatform> inner) : inner_(std::move(inner)) {}
    bool LibraryBound() const override { return inner_->LibraryBound(); }
    bool BindLibrary() override { return BindDeviceLibraryFrom(PLU_PARTIAL_LIBRARY); }
    bool GetInterfacePath(uint32_t i, bool p, std::string& s) override { return inner_->GetInterfacePath(i, p, s); }
    std::unique_ptr<HidHandle> Open(const std::string& s, HidAccess a) override { return inner_->Open(s, a); }
    std::unique_ptr<HidNoticeRegistration> RegisterNotices(UiThread& ui, NoticeHandler h) override {
      return inner_->RegisterNotices(ui, std::move(h));
    }

  private:
    std::unique_ptr<HidPlatform> inner_;
  } platform(MakeLinuxHidPlatform());
  TestUiLoop ui;
  THidUsb usb(platform, ui);
  EXPECT_FALSE(HidLibraryBound());
  EXPECT_FALSE(usb.NoticesRegistered());
  int32_t index = 0;
  std::string name;
  usb.SetVendorID(0x16D0);
  usb.SetProductID(0x04D3);
  EXPECT_FALSE(usb.GetDeviceList(index, name));
  // The IDs in this path match those set above, so a mismatch cannot be the reason for the
  // refusal.
  EXPECT_FALSE(usb.Open("/dev/hidraw0#vid_16d0&pid_04d3#0003:16D0:04D3.0001"));
  EXPECT_FALSE(usb.Connected());
}

} // namespace
} // namespace plu
