// A station that will not open, in the Win32 window: the failure page names the station, why
// it would not open and what helps, as the user reads it there. The window and the Windows
// layer are the real ones; the system libraries are the stand-ins of tests/usb/windows and
// CreateFileW refuses with the cause's error. (Wine's own HID stack cannot refuse an open:
// its bus opens the Linux node, and its HID devices ignore the share mode.)
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/win/MainForm.h"
#include "common/Utf16.h"
#include "i18n/Translate.h"
#include "usb/HidPlatform.h"
#include "usb/win/WinHid.h"

namespace {

using namespace std::chrono_literals;

const std::string kStation = R"(\\?\hid#vid_16d0&pid_04d3#7&1d2b3c4&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";

std::string Text(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return plu::WideToUtf8(text);
}

// Serves the window's messages, the checks' result among them, until `done` holds; a generous
// limit that only a hang reaches.
bool ServeUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

struct RefusedOpen {
  const char* label;
  DWORD error;
  const char* cause; // the page's line after the station's path
};

// A stand-in library is given by its full path: a bare name is looked for in the system
// folder only.
std::string BesideTheProgram(const char* name) {
  char program[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string folder(program, n);
  return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

class Win32FailCause : public ::testing::TestWithParam<RefusedOpen> {
protected:
  void SetUp() override { plu::SetLanguage("de"); }
};

TEST_P(Win32FailCause, TheFailurePageNamesTheStationAndWhyItWouldNotOpen) {
  const RefusedOpen& c = GetParam();
  ::SetEnvironmentVariableA("PLU_FAKE_HID_PATHS", kStation.c_str());
  int opens = 0;
  plu::WinHidSystem system;
  system.SetupApiLibrary = BesideTheProgram(PLU_FAKE_SETUPAPI);
  system.HidLibrary = BesideTheProgram(PLU_FAKE_HID);
  system.OpenFile = [&](const std::wstring&, uint32_t, uint32_t) -> void* {
    ++opens;
    ::SetLastError(c.error);
    return INVALID_HANDLE_VALUE;
  };
  const std::unique_ptr<plu::HidPlatform> platform = plu::MakeWinHidPlatform(system);
  TMainForm form(*platform, std::string());
  form.Show(SW_SHOWNOACTIVATE);
  form.Click(plu::WizardButton::Next); // "Starten"
  form.Click(plu::WizardButton::Next); // "Weiter": the checks on their own thread
  ASSERT_TRUE(ServeUntil([&] { return form.Wizard().State().Page == plu::WizardPage::Fail; }));
  EXPECT_GE(opens, 1);
  EXPECT_EQ(Text(form.Named("LabelFail")), "Es wurde keine railHUBneo gefunden");
  EXPECT_EQ(Text(form.Named("LabelFailCause")), kStation + c.cause);
  EXPECT_TRUE(::IsWindowVisible(form.Named("LabelFailCause")));
  // Starting again can help once the station is free.
  EXPECT_TRUE(::IsWindowVisible(form.ButtonWindow(plu::WizardButton::ReStart)));
  EXPECT_EQ(form.Wizard().ExitStatus(), plu::kExitFailure);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, Win32FailCause,
    ::testing::Values(
        RefusedOpen{"HeldByAnotherProgram", ERROR_SHARING_VIOLATION,
                    ": von einem anderen Programm belegt (ERROR_SHARING_VIOLATION). Abhilfe: das andere Programm "
                    "beenden oder die railHUBneo ab- und wieder anstecken."},
        RefusedOpen{"AccessDenied", ERROR_ACCESS_DENIED,
                    ": kein Zugriff (ERROR_ACCESS_DENIED). Abhilfe: das Programm beenden, das die railHUBneo für sich "
                    "allein geöffnet hat, oder die railHUBneo ab- und wieder anstecken."}),
    [](const ::testing::TestParamInfo<RefusedOpen>& info) { return std::string(info.param.label); });

} // namespace
