// The Win32 window and the end of the user's session (log-off, shutdown), as the system asks
// the window: while the update page shows, WM_QUERYENDSESSION is refused and the close guard's
// text is registered as the reason, released when the page is left; every other page lets the
// session end. A session that ends all the same (WM_ENDSESSION) ends the wizard without a word:
// no message box, the run carried to its end, the window gone.
//
// Wine registers no reason (ShutdownBlockReasonCreate fails with ERROR_CALL_NOT_IMPLEMENTED)
// and has no ShutdownBlockReasonQuery: the test sees the reason through the window's
// replaceable system calls, which pass it on to the system, and reads it back from the system
// where ShutdownBlockReasonQuery exists (Windows).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "app/win/MainForm.h"
#include "common/Utf16.h"
#include "i18n/Translate.h"
#include "sim/Scenario.h"
#include "tests/support/HandheldFlash.h"
#include "usb/virtual/BusTimeClock.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/VirtualHid.h"

namespace {

using namespace std::chrono_literals;
using plu::WizardButton;
using plu::WizardPage;

const char kReasonGerman[] = "Im Moment läuft die Aktualisierung! Das Abbrechen ist daher derzeit nicht möglich!";
const char kReasonEnglish[] = "The update is running now! It cannot be cancelled at the moment!";

// Serves the window's messages one at a time until `done` holds, so that the test sees each
// page before the run's next report is taken; a generous limit that only a hang reaches.
bool ServeUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }
  return true;
}

// Every dialog window (a message box among them) this thread would create is counted and
// refused, so that a box can neither go unnoticed nor hold the test in its loop.
class BoxCounter {
public:
  BoxCounter() {
    instance = this;
    fHook = ::SetWindowsHookExW(WH_CBT, &Hook, nullptr, ::GetCurrentThreadId());
  }
  ~BoxCounter() {
    if (fHook) ::UnhookWindowsHookEx(fHook);
    instance = nullptr;
  }
  BoxCounter(const BoxCounter&) = delete;
  BoxCounter& operator=(const BoxCounter&) = delete;
  bool Hooked() const { return fHook != nullptr; }
  int Boxes() const { return fBoxes; }

private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && instance) {
      wchar_t cls[16] = {};
      ::GetClassNameW(reinterpret_cast<HWND>(wParam), cls, 16);
      if (std::wstring(cls) == L"#32770") {
        ++instance->fBoxes;
        return 1;
      }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline BoxCounter* instance = nullptr;
  HHOOK fHook = nullptr;
  int fBoxes = 0;
};

struct SessionCase {
  const char* label;
  const char* language;
  uint16_t handheldVersion;
  WizardPage end;     // the page the run ends on
  const char* reason; // the reason registered on the update page
  friend void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.label; }
};

class Win32SessionEnd : public ::testing::TestWithParam<SessionCase> {
protected:
  void SetUp() override {
    plu::SetLanguage(GetParam().language);
    plu::sim::Scenario scenario;
    scenario.handheldVersion = GetParam().handheldVersion;
    setup = std::make_unique<plu::sim::VirtualSetup>(scenario, bus);
    platform = plu::vhid::MakeVirtualHidPlatform(bus);
    form = std::make_unique<TMainForm>(*platform, std::string());
    window = form->Handle();
    TMainForm::ShutdownBlockCalls system;
    form->SetShutdownBlockCalls({[this, system](HWND to, LPCWSTR reason) {
                                   calls.push_back((to == window ? "create: " : "create elsewhere: ") +
                                                   plu::WideToUtf8(reason));
                                   return system.Create(to, reason);
                                 },
                                 [this, system](HWND to) {
                                   calls.push_back(to == window ? "destroy" : "destroy elsewhere");
                                   return system.Destroy(to);
                                 }});
    form->Show(SW_SHOWNOACTIVATE);
    ASSERT_TRUE(boxes.Hooked());
  }
  void TearDown() override {
    form.reset();
    plu::SetLanguage("de");
  }

  // The window's answer to the system's question before a log-off and before a shutdown;
  // "mixed" when the two differ.
  std::string Answer() {
    const LRESULT logoff = ::SendMessageW(form->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    const LRESULT shutdown = ::SendMessageW(form->Handle(), WM_QUERYENDSESSION, 0, 0);
    if ((logoff != FALSE) != (shutdown != FALSE)) return "mixed";
    return logoff != FALSE ? "may end" : "refused";
  }

  // Starts the update and serves the window until its page shows.
  void ReachTheUpdatePage() {
    form->Click(WizardButton::Next); // "Starten"
    ASSERT_EQ(Answer(), "may end") << "Verbinden";
    form->Click(WizardButton::Next); // "Weiter": the checks on their own thread
    ASSERT_EQ(Answer(), "may end") << "Verbinden, the checks running";
    ASSERT_TRUE(ServeUntil([&] { return form->Wizard().State().Page != WizardPage::Connection; }));
    ASSERT_EQ(form->Wizard().State().Page, WizardPage::Update);
  }

  // The reason the system holds for the window, where it can say.
  void ExpectSystemHolds(const std::string& reason) {
    using Query = BOOL(WINAPI*)(HWND, LPWSTR, DWORD*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "ShutdownBlockReasonQuery")));
    if (query == nullptr) return; // wine
    wchar_t text[MAX_STR_BLOCKREASON] = {};
    DWORD size = MAX_STR_BLOCKREASON;
    const bool held = query(form->Handle(), text, &size) != FALSE;
    EXPECT_EQ(held ? plu::WideToUtf8(text) : std::string(), reason);
  }

  plu::vhid::Bus bus;
  plu::BusTimeScope busTime{bus}; // the devices time their waits by the bus's time
  std::unique_ptr<plu::sim::VirtualSetup> setup;
  std::unique_ptr<plu::HidPlatform> platform;
  std::unique_ptr<TMainForm> form;
  HWND window = nullptr; // the form's window, as the system calls name it
  std::vector<std::string> calls;
  BoxCounter boxes;
};

TEST_P(Win32SessionEnd, OnlyTheUpdatePageRefusesAndGivesTheCloseGuardsReason) {
  const SessionCase& run = GetParam();
  EXPECT_EQ(Answer(), "may end") << "Einleitung";
  ReachTheUpdatePage();
  EXPECT_EQ(Answer(), "refused");
  EXPECT_EQ(calls, std::vector<std::string>{std::string("create: ") + run.reason});
  ExpectSystemHolds(run.reason);
  ASSERT_TRUE(ServeUntil([&] { return form->Wizard().State().Page != WizardPage::Update; }));
  EXPECT_EQ(form->Wizard().State().Page, run.end);
  EXPECT_EQ(Answer(), "may end");
  EXPECT_EQ(calls, (std::vector<std::string>{std::string("create: ") + run.reason, "destroy"}));
  ExpectSystemHolds("");
  // Again from "Erneut starten": the next update page refuses as the first.
  form->Click(WizardButton::ReStart);
  EXPECT_EQ(Answer(), "may end");
  form->Click(WizardButton::Next);
  ASSERT_TRUE(ServeUntil([&] { return form->Wizard().State().Page != WizardPage::Connection; }));
  EXPECT_EQ(Answer(), "refused");
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(boxes.Boxes(), 0);
}

TEST_P(Win32SessionEnd, ASessionEndingAllTheSameEndsTheWizardWithoutAWord) {
  const SessionCase& run = GetParam();
  const std::vector<uint8_t> before = setup->Handheld().Flash();
  ReachTheUpdatePage();
  EXPECT_EQ(Answer(), "refused");
  // Another program refused: the session goes on, and so does the update.
  ::SendMessageW(form->Handle(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  ASSERT_NE(form->Handle(), nullptr);
  EXPECT_EQ(form->Wizard().State().Page, WizardPage::Update);
  // The session ends: the window returns once the run has ended, without a message served.
  ::SendMessageW(form->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(form->Handle(), nullptr);
  EXPECT_EQ(boxes.Boxes(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{std::string("create: ") + run.reason, "destroy"}));
  if (run.end == WizardPage::Success) {
    const std::vector<uint8_t> image = plu::test::ComposeImage(true, true);
    EXPECT_TRUE(plu::test::FlashAfter(before, image) == setup->Handheld().Flash())
        << "the handheld was left half written";
  } else {
    EXPECT_TRUE(before == setup->Handheld().Flash());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Win32SessionEnd,
    ::testing::Values(SessionCase{"Success", "de", 0x0104, WizardPage::Success, kReasonGerman},
                      SessionCase{"SuccessInEnglish", "en", 0x0104, WizardPage::Success, kReasonEnglish},
                      SessionCase{"RefusedNewerHandheld", "de", 0x0106, WizardPage::Fail, kReasonGerman}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.label); });

} // namespace
