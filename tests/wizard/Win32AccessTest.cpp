// The Win32 window for every user, in process on a virtual station: Enter and Escape in the open
// language list, the close box while the connection checks run, a stored place outside every
// monitor, a change of DPI, high contrast, and what assistive technology reads and hears. Keys
// are posted to the focused control and served through the window's own message handling, as
// the program's loop serves them (needs a display).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/LanguageChoice.h"
#include "app/win/MainForm.h"
#include "app/win/RegistrySettings.h"
#include "common/Utf16.h"
#include "i18n/Translate.h"
#include "sim/Scenario.h"
#include "update/LanguageSets.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/VirtualHid.h"

namespace {

using namespace std::chrono_literals;
using plu::WizardButton;
using plu::WizardPage;

std::string Text(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return plu::WideToUtf8(text);
}

std::string Stored(const char* name) {
  plu::win::RegistrySettings settings;
  if (!settings.Open()) return "<no key>";
  const auto value = settings.Read(name);
  return value ? *value : "<none>";
}

void Store(const char* name, const std::string& value) {
  plu::win::RegistrySettings settings;
  ASSERT_TRUE(settings.Open());
  ASSERT_TRUE(settings.Write(name, value));
}

// What a screen reader's hook receives.
struct Event {
  DWORD event;
  HWND window;
  LONG object;
};
std::vector<Event>* gEvents = nullptr;

void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD, DWORD) {
  if (gEvents) gEvents->push_back({event, window, object});
}

class Win32Access : public ::testing::Test {
protected:
  void SetUp() override {
    plu::SetLanguage("de");
    Store(plu::kLanguageSetValue, plu::kDefaultLanguageSet);
  }
  void TearDown() override {
    form.reset();
    Serve();
  }

  void Make(int stations = 1) {
    plu::sim::Scenario scenario;
    scenario.stations = stations;
    setup = std::make_unique<plu::sim::VirtualSetup>(scenario, bus);
    platform = plu::vhid::MakeVirtualHidPlatform(bus);
    form = std::make_unique<TMainForm>(*platform, std::string());
    form->Show(SW_SHOWNORMAL);
    Serve();
  }

  // Serves what is queued now, through the window's own handling of keys and dialog keys.
  void Serve() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;
      if (form && form->Handle() != nullptr)
        form->ProcessMessage(msg);
      else
        ::DispatchMessageW(&msg);
    }
  }
  // Serves until `done` holds; a generous limit that only a hang reaches.
  bool ServeUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      Serve();
    }
    return true;
  }

  // A key as the keyboard gives it to the focused control.
  void Key(WPARAM key, bool alt = false) {
    HWND focus = ::GetFocus();
    ASSERT_NE(focus, nullptr);
    ::PostMessageW(focus, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, alt ? (KF_ALTDOWN << 16) | 1 : 1);
    Serve();
    ::PostMessageW(focus, alt ? WM_SYSKEYUP : WM_KEYUP, key, alt ? (KF_ALTDOWN << 16) | 0xC0000001 : 0xC0000001);
    Serve();
  }

  bool Open() const { return form->Handle() != nullptr && ::IsWindow(form->Handle()); }

  plu::vhid::Bus bus;
  std::unique_ptr<plu::sim::VirtualSetup> setup;
  std::unique_ptr<plu::HidPlatform> platform;
  std::unique_ptr<TMainForm> form;
};

struct ListKey {
  const char* label;
  WPARAM key;
  bool taken; // the highlighted entry becomes the choice
};

class Win32ListKeys : public Win32Access, public ::testing::WithParamInterface<ListKey> {};

// Tab to the list, Alt+Down, Up, then Escape or Enter: the list takes the key.
TEST_P(Win32ListKeys, TheOpenListTakesEnterAndEscape) {
  Make();
  HWND list = form->Named("ComboBoxLanguageSet");
  for (int i = 0; i < 8 && ::GetFocus() != list; ++i) Key(VK_TAB);
  ASSERT_EQ(::GetFocus(), list);
  const LRESULT chosen = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
  ASSERT_GT(chosen, 0);
  Key(VK_DOWN, true);
  ASSERT_TRUE(::SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));
  Key(VK_UP);
  Key(GetParam().key);
  ASSERT_TRUE(Open()) << "the key closed the window";
  EXPECT_FALSE(::SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(form->Wizard().State().Page, WizardPage::Introduction);
  const LRESULT expected = GetParam().taken ? chosen - 1 : chosen;
  EXPECT_EQ(::SendMessageW(list, CB_GETCURSEL, 0, 0), expected);
  const std::string name = plu::LanguageSets()[static_cast<std::size_t>(expected)].Name;
  EXPECT_EQ(form->Wizard().State().Options.LanguageSet, name);
  form->Click(WizardButton::Cancel);
  ASSERT_TRUE(ServeUntil([&] { return !Open(); }));
  EXPECT_EQ(Stored(plu::kLanguageSetValue), name);
}

INSTANTIATE_TEST_SUITE_P(Keys, Win32ListKeys,
                         ::testing::Values(ListKey{"EscapeLeavesTheChoice", VK_ESCAPE, false},
                                           ListKey{"EnterTakesTheChoice", VK_RETURN, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The highlighted entry of the open list, left when the window closes, is not the choice.
TEST_F(Win32Access, AHighlightedEntryIsNotStored) {
  Make();
  HWND list = form->Named("ComboBoxLanguageSet");
  ::SetFocus(list);
  Key(VK_DOWN, true);
  Key(VK_UP);
  ASSERT_TRUE(::SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));
  ::PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(ServeUntil([&] { return !Open(); }));
  EXPECT_EQ(Stored(plu::kLanguageSetValue), plu::kDefaultLanguageSet);
}

// Owned by the message box of the close guard: notes its text and answers OK.
std::vector<std::string>* gGuards = nullptr;
void CALLBACK AnswerGuard(HWND, UINT, UINT_PTR, DWORD) {
  // The box is this thread's: another test's window on the same display may show its own.
  HWND box = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t cls[16] = {}, title[32] = {};
        ::GetClassNameW(window, cls, 16);
        ::GetWindowTextW(window, title, 32);
        if (std::wstring(cls) != L"#32770" || std::wstring(title) != L"Information") return TRUE;
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&box));
  if (box == nullptr || gGuards == nullptr) return;
  gGuards->push_back(Text(::GetDlgItem(box, 0xFFFF)));
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
}

struct CloseCase {
  const char* label;
  int stations;
  bool closes;
};

class Win32CloseDuringChecks : public Win32Access, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Win32CloseDuringChecks, TheCloseBoxIsAnsweredWhenTheChecksEnd) {
  Make(GetParam().stations);
  std::vector<std::string> guards;
  gGuards = &guards;
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &AnswerGuard);
  form->Click(WizardButton::Next); // "Starten"
  // Queued before the checks start, so it comes before their result.
  ::PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
  form->Click(WizardButton::Next); // "Weiter"
  ASSERT_TRUE(form->Wizard().State().Connecting);
  if (GetParam().closes) {
    ASSERT_TRUE(ServeUntil([&] { return !Open(); }));
    EXPECT_EQ(form->Wizard().State().Page, WizardPage::Fail);
    EXPECT_EQ(form->Wizard().ExitStatus(), plu::kExitFailure);
    EXPECT_TRUE(guards.empty());
  } else {
    ASSERT_TRUE(ServeUntil([&] { return !guards.empty(); }));
    EXPECT_EQ(guards[0], "Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!");
    ASSERT_TRUE(ServeUntil([&] { return form->Wizard().State().Page == WizardPage::Success; }));
    EXPECT_TRUE(Open());
    EXPECT_EQ(guards.size(), 1u);
  }
  ::KillTimer(nullptr, timer);
  gGuards = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32CloseDuringChecks,
                         ::testing::Values(CloseCase{"FailurePageCloses", 0, true},
                                           CloseCase{"UpdatePageAnswersWithTheGuard", 1, false}),
                         [](const auto& info) { return std::string(info.param.label); });

class Win32FarPlace : public Win32Access, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(Win32FarPlace, TheWindowIsShownInTheNearestWorkArea) {
  Store("Left", std::to_string(GetParam().first));
  Store("Top", std::to_string(GetParam().second));
  Make();
  RECT outer{};
  ::GetWindowRect(form->Handle(), &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(form->Handle(), MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& work = monitor.rcWork;
  EXPECT_GE(outer.left, work.left);
  EXPECT_GE(outer.top, work.top);
  EXPECT_LE(outer.right, work.right);
  EXPECT_LE(outer.bottom, work.bottom);
  // Moved the least it takes: against the edge nearest to the stored place.
  EXPECT_EQ(GetParam().first < 0 ? outer.left : outer.right, GetParam().first < 0 ? work.left : work.right);
  EXPECT_EQ(GetParam().second < 0 ? outer.top : outer.bottom, GetParam().second < 0 ? work.top : work.bottom);
  ::PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(ServeUntil([&] { return !Open(); }));
  // Stored at the end as ever: where the window stood.
  EXPECT_EQ(Stored("Left"), std::to_string(outer.left));
  EXPECT_EQ(Stored("Top"), std::to_string(outer.top));
}

INSTANTIATE_TEST_SUITE_P(Places, Win32FarPlace,
                         ::testing::Values(std::make_pair(5000, 4000), std::make_pair(-3000, -2000)));

int FontHeight(HWND control) {
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfHeight;
}

TEST_F(Win32Access, ADpiChangeTakesTheSuggestedRectangleAndScalesTheContents) {
  Make();
  RECT before{};
  ::GetWindowRect(form->Handle(), &before);
  HWND fail = form->Named("LabelFail");
  const int font = FontHeight(fail), header = FontHeight(form->HeaderLabel());
  RECT label{};
  ::GetClientRect(fail, &label);
  // What the system suggests for 144 DPI: one and a half times the size, a little apart.
  const RECT suggested{before.left + 10, before.top + 20, before.left + 10 + (before.right - before.left) * 3 / 2 + 3,
                       before.top + 20 + (before.bottom - before.top) * 3 / 2 + 1};
  ::SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  Serve();
  RECT after{};
  ::GetWindowRect(form->Handle(), &after);
  EXPECT_EQ(after.left, suggested.left);
  EXPECT_EQ(after.top, suggested.top);
  EXPECT_EQ(after.right, suggested.right);
  EXPECT_EQ(after.bottom, suggested.bottom);
  EXPECT_EQ(FontHeight(fail), ::MulDiv(font, 144, 96));
  EXPECT_EQ(FontHeight(form->HeaderLabel()), ::MulDiv(header, 144, 96));
  RECT scaled{};
  ::GetClientRect(fail, &scaled);
  EXPECT_EQ(scaled.right, ::MulDiv(label.right, 144, 96));
}

COLORREF TextColourOf(HWND window, HWND control, HBRUSH* brush = nullptr) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  const LRESULT result =
      ::SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  if (brush) *brush = reinterpret_cast<HBRUSH>(result);
  const COLORREF colour = ::GetTextColor(dc);
  ::DeleteDC(dc);
  return colour;
}

COLORREF BrushColour(HBRUSH brush) {
  LOGBRUSH info{};
  ::GetObjectW(brush, sizeof info, &info);
  return info.lbColor;
}

TEST_F(Win32Access, HighContrastDrawsWithTheSystemsColours) {
  Make();
  HWND fail = form->Named("LabelFail");
  HWND welcome = form->Named("LabelIntroduction");
  HBRUSH band = nullptr;
  EXPECT_EQ(TextColourOf(form->Handle(), fail), RGB(0xFF, 0, 0));
  EXPECT_EQ(TextColourOf(form->Handle(), welcome), RGB(0, 0x80, 0x80));
  EXPECT_EQ(TextColourOf(form->Handle(), form->HeaderLabel(), &band), RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(BrushColour(band), RGB(0x80, 0x80, 0x80));
  // Switched on while the window is open: the system says so with a colour change.
  form->HighContrast = [] { return true; };
  ::SendMessageW(form->Handle(), WM_SYSCOLORCHANGE, 0, 0);
  EXPECT_EQ(TextColourOf(form->Handle(), fail), ::GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(TextColourOf(form->Handle(), welcome), ::GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(TextColourOf(form->Handle(), form->HeaderLabel(), &band), ::GetSysColor(COLOR_HIGHLIGHTTEXT));
  EXPECT_EQ(BrushColour(band), ::GetSysColor(COLOR_HIGHLIGHT));
  form->HighContrast = [] { return false; };
  ::SendMessageW(form->Handle(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  EXPECT_EQ(TextColourOf(form->Handle(), fail), RGB(0xFF, 0, 0));
}

// The name an MSAA client reads for a window's client object; nullopt where the system gives no
// such object (wine 8 answers E_NOINTERFACE for the standard controls).
std::optional<std::string> AccessibleName(HWND control) {
  IAccessible* object = nullptr;
  if (FAILED(::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&object))) ||
      object == nullptr)
    return std::nullopt;
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string out = "<no name>";
  if (object->get_accName(self, &name) == S_OK && name != nullptr) out = plu::WideToUtf8(name);
  ::SysFreeString(name);
  object->Release();
  return out;
}

// What a screen reader reads: the MSAA name where the system gives one, else the control's text
// (which the system's proxies read as the name of labels, options and buttons), a button's
// mnemonic marker taken out.
std::string ReadName(HWND control) {
  if (const auto name = AccessibleName(control)) return *name;
  std::string text = Text(control);
  std::erase(text, '&');
  return text;
}

TEST_F(Win32Access, EveryControlHasItsName) {
  ::CoInitialize(nullptr);
  Make(0);
  // The controls that name themselves: labels, options and buttons by their text (a button's
  // mnemonic marker aside), the page's caption in the header band.
  std::vector<std::pair<HWND, std::string>> expected = {
      {form->HeaderLabel(), "Einleitung"},
      {form->Named("CheckBoxUpdateSameVersion"), "Gleiche Version ebenfalls aktualisieren"},
      {form->Named("CheckBoxFirmwareOnly"), "Nur Firmware aktualisieren"},
      {form->Named("LabelLanguageSet"), "Sprachen der pocketLOK:"},
      {form->ButtonWindow(WizardButton::Cancel), "Abbrechen"},
      {form->ButtonWindow(WizardButton::Next), "Starten"},
  };
  std::printf("names read %s\n", AccessibleName(form->HeaderLabel()) ? "through MSAA" : "as the controls' texts");
  for (const auto& [control, name] : expected) EXPECT_EQ(ReadName(control), name);
  // The list and the bar are named by the label created right before each of them.
  const std::pair<const char*, const char*> labelled[] = {{"ComboBoxLanguageSet", "LabelLanguageSet"},
                                                          {"ProgressBarUpdate", "LabelUpdate"}};
  for (const auto& [control, label] : labelled)
    EXPECT_EQ(::GetWindow(form->Named(control), GW_HWNDPREV), form->Named(label)) << control;
  EXPECT_EQ(Text(form->Named("LabelUpdate")), "Fortschritt");
  // Where the system has MSAA objects, the label names them.
  for (const auto& [control, label] : labelled)
    if (const auto name = AccessibleName(form->Named(control))) {
      EXPECT_TRUE(*name == Text(form->Named(label)) || *name + ":" == Text(form->Named(label))) << *name;
    }
  // The header's caption is the first of the window's controls.
  EXPECT_EQ(::GetWindow(form->Handle(), GW_CHILD), form->HeaderLabel());
  // Each page's caption, as the user moves on.
  form->Click(WizardButton::Next);
  EXPECT_EQ(ReadName(form->HeaderLabel()), "Verbinden");
  form->Click(WizardButton::Next);
  ASSERT_TRUE(ServeUntil([&] { return form->Wizard().State().Page == WizardPage::Fail; }));
  EXPECT_EQ(ReadName(form->HeaderLabel()), "Fehler");
  EXPECT_EQ(ReadName(form->Named("LabelFail")), "Es wurde keine railHUBneo gefunden");
  EXPECT_EQ(ReadName(form->ButtonWindow(WizardButton::ReStart)), "Erneut starten");
  form.reset();
  ::CoUninitialize();
}

TEST_F(Win32Access, PageChangesAndTheFailureAreAnnounced) {
  Make(0);
  std::vector<Event> events;
  gEvents = &events;
  HWINEVENTHOOK hook =
      ::SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, &OnWinEvent, ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  auto heard = [&](DWORD event, HWND window) {
    for (const Event& e : events)
      if (e.event == event && e.window == window && e.object == OBJID_CLIENT) return true;
    return false;
  };
  form->Click(WizardButton::Next);
  ASSERT_TRUE(ServeUntil([&] { return heard(EVENT_OBJECT_NAMECHANGE, form->HeaderLabel()); }));
  EXPECT_EQ(Text(form->HeaderLabel()), "Verbinden");
  form->Click(WizardButton::Next);
  ASSERT_TRUE(ServeUntil([&] { return heard(EVENT_SYSTEM_ALERT, form->Named("LabelFail")); }));
  EXPECT_EQ(Text(form->HeaderLabel()), "Fehler");
  ::UnhookWinEvent(hook);
  gEvents = nullptr;
}

} // namespace
