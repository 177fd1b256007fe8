// A hid.dll and a setupapi.dll planted beside the program (a zip unpacked into the downloads
// folder) are never loaded: the binding takes the system's own, and so does every later load
// by bare name once the program has limited the search to the system folder. The build puts
// the stand-in libraries beside this program under the system's names.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "usb/HidPlatform.h"
#include "usb/ModuleLoader.h"
#include "usb/win/WinHidLibrary.h"

namespace plu::test {
namespace {

std::wstring Lower(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return s;
}

std::wstring FileOf(HMODULE module) {
  wchar_t name[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(module, name, MAX_PATH);
  return Lower(std::wstring(name, n));
}

std::wstring FileOfAddress(void* address) {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
  return FileOf(module);
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  return Lower(std::wstring(folder, n)) + L"\\";
}

std::wstring Planted(const wchar_t* name) {
  std::wstring program = FileOf(nullptr);
  return program.substr(0, program.find_last_of(L'\\') + 1) + name;
}

bool InSystemFolder(const std::wstring& file) { return file.rfind(SystemFolder(), 0) == 0; }

TEST(PlantedDllTest, TheStandInsArePlantedBesideTheProgram) {
  EXPECT_NE(::GetFileAttributesW(Planted(L"hid.dll").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(::GetFileAttributesW(Planted(L"setupapi.dll").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(PlantedDllTest, TheBindingTakesTheSystemsLibraries) {
  auto platform = MakeSystemHidPlatform();
  ASSERT_TRUE(platform->BindLibrary());
  const std::wstring hid = FileOfAddress(winhid::BoundAddress("HidD_GetHidGuid"));
  const std::wstring setupApi = FileOfAddress(winhid::BoundAddress("SetupDiGetClassDevsW"));
  EXPECT_TRUE(InSystemFolder(hid)) << std::string(hid.begin(), hid.end());
  EXPECT_TRUE(InSystemFolder(setupApi)) << std::string(setupApi.begin(), setupApi.end());
  EXPECT_EQ(::GetModuleHandleW(Planted(L"hid.dll").c_str()), nullptr);
  EXPECT_EQ(::GetModuleHandleW(Planted(L"setupapi.dll").c_str()), nullptr);
}

TEST(PlantedDllTest, AfterTheProgramsFirstLineEveryLoadByNameComesFromTheSystemFolder) {
  LoadLibrariesFromSystemFolderOnly();
  HMODULE hid = ::LoadLibraryW(L"hid.dll");
  ASSERT_NE(hid, nullptr);
  const std::wstring file = FileOf(hid);
  EXPECT_TRUE(InSystemFolder(file)) << std::string(file.begin(), file.end());
  EXPECT_EQ(::GetModuleHandleW(Planted(L"hid.dll").c_str()), nullptr);
  ::FreeLibrary(hid);
}

} // namespace
} // namespace plu::test
