// The window's stored values in the registry (Windows): string values under HKEY_CURRENT_USER,
// written and read back through the system's registry calls, and the place rules on top.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/win/RegistrySettings.h"

namespace plu::win {
namespace {

// A key of the test's own, removed before and after.
const std::wstring kTestKey = L"Software\\kvt\\RHN_BootLoader_Test\\Forms\\MainForm";

class RegistrySettingsTest : public ::testing::Test {
protected:
  void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\kvt\\RHN_BootLoader_Test"); }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\kvt\\RHN_BootLoader_Test"); }

  // What the registry itself holds: type and text.
  static std::pair<DWORD, std::wstring> Raw(const wchar_t* name) {
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, kTestKey.c_str(), name, RRF_RT_ANY, &type, buffer, &size) != ERROR_SUCCESS)
      return {REG_NONE, L""};
    return {type, buffer};
  }
  static void StoreDword(const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    ::RegCloseKey(key);
  }
};

TEST_F(RegistrySettingsTest, TheWindowsKeyIsTheDesignedOne) {
  EXPECT_EQ(RegistrySettings::KeyPath(), L"Software\\kvt\\RHN_BootLoader\\Forms\\MainForm");
}

TEST_F(RegistrySettingsTest, FirstRunWritesStringValuesThatReadBack) {
  RegistrySettings settings(kTestKey);
  const WindowRect window{120, 80, 398, 297};
  // No key yet: the window is centred; the key is created on the way.
  const auto place = RestorePlacement(settings, FrameKind::Dialog, window, 1024, 768);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->Bounds, (WindowRect{(1024 - 398) / 2, (768 - 297) / 2, 398, 297}));
  StorePlacement(settings, FrameKind::Dialog, WindowShow::Normal, window);
  EXPECT_EQ(Raw(L"Usage"), std::make_pair(DWORD(REG_SZ), std::wstring(L"1")));
  EXPECT_EQ(Raw(L"Left"), std::make_pair(DWORD(REG_SZ), std::wstring(L"120")));
  EXPECT_EQ(Raw(L"Top"), std::make_pair(DWORD(REG_SZ), std::wstring(L"80")));
  EXPECT_EQ(Raw(L"Maximized"), std::make_pair(DWORD(REG_SZ), std::wstring(L"0")));
  EXPECT_EQ(Raw(L"Width").first, DWORD(REG_NONE));
  EXPECT_EQ(Raw(L"Height").first, DWORD(REG_NONE));

  // The next start stands where the last one ended and counts on.
  RegistrySettings again(kTestKey);
  const auto next = RestorePlacement(again, FrameKind::Dialog, window, 1024, 768);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Bounds, window);
  StorePlacement(again, FrameKind::Dialog, WindowShow::Minimized, {5, 6, 398, 297});
  EXPECT_EQ(Raw(L"Usage").second, L"2");
  EXPECT_EQ(Raw(L"Left").second, L"120");
}

TEST_F(RegistrySettingsTest, ValuesThatAreNoTextReadAsMissing) {
  StoreDword(L"Left", 7);
  RegistrySettings settings(kTestKey);
  ASSERT_TRUE(settings.Open());
  EXPECT_EQ(settings.Read("Left"), std::nullopt);
  EXPECT_EQ(settings.Read("Top"), std::nullopt);
  ASSERT_TRUE(settings.Write("Top", std::string(1000, '7')));
  // Longer than any number of ours: not read.
  EXPECT_EQ(settings.Read("Top"), std::nullopt);
  ASSERT_TRUE(settings.Write("Usage", "x"));
  EXPECT_EQ(settings.Read("Usage"), "x");
  EXPECT_EQ(ReadInteger(settings, "Usage", 0), 0);
}

} // namespace
} // namespace plu::win
