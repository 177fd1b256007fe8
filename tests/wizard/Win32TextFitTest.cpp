// Every text of the Win32 window fits its control in every language the program speaks, with the
// fonts the window uses on this system: no label clipped, no check box, list entry or button text
// cut. The messages a run puts on the pages are measured in the control that shows them, filled
// with their longest values.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/WizardDesign.h"
#include "app/win/MainForm.h"
#include "common/Utf16.h"
#include "i18n/Translate.h"
#include "sim/Scenario.h"
#include "tests/support/PageMessages.h"
#include "update/LanguageSets.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/VirtualHid.h"

namespace {

namespace design = plu::design;

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The text's size in the control's font; `width` > 0 breaks it into lines of that width as a
// static control does.
SIZE TextSize(HWND control, const std::wstring& text, int width, UINT flags) {
  HDC dc = ::GetDC(control);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT r{0, 0, width > 0 ? width : 0x7FFF, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | flags | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT ClientIn(HWND control, HWND parent) {
  RECT r{};
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class Win32TextFit : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    plu::SetLanguage(GetParam());
    setup = std::make_unique<plu::sim::VirtualSetup>(plu::sim::Scenario(), bus);
    platform = plu::vhid::MakeVirtualHidPlatform(bus);
    form = std::make_unique<TMainForm>(*platform, std::string());
  }
  void TearDown() override {
    form.reset();
    plu::SetLanguage("de");
  }
  // A word-wrapped label shows the whole text inside its box.
  void ExpectWrappedFits(HWND label, const std::wstring& text, const char* name) {
    RECT box{};
    ::GetClientRect(label, &box);
    const SIZE size = TextSize(label, text, box.right, DT_NOPREFIX);
    EXPECT_LE(size.cy, box.bottom) << name << ": " << plu::WideToUtf8(text);
  }
  int ClientWidth() {
    RECT client{};
    ::GetClientRect(form->Handle(), &client);
    return client.right;
  }

  plu::vhid::Bus bus;
  std::unique_ptr<plu::sim::VirtualSetup> setup;
  std::unique_ptr<plu::HidPlatform> platform;
  std::unique_ptr<TMainForm> form;
};

TEST_P(Win32TextFit, EveryControlShowsItsWholeText) {
  const int checkRoom = ::GetSystemMetrics(SM_CXMENUCHECK) + ::GetSystemMetrics(SM_CXEDGE) * 2;
  for (const design::Control& c : design::Controls()) {
    if (c.Name == nullptr) continue;
    HWND control = form->Named(c.Name);
    ASSERT_NE(control, nullptr) << c.Name;
    RECT box{};
    ::GetClientRect(control, &box);
    const std::wstring text = WindowText(control);
    switch (c.Type) {
    case design::Kind::Label: ExpectWrappedFits(control, text, c.Name); break;
    case design::Kind::CheckBox:
      EXPECT_LE(TextSize(control, text, 0, 0).cx + checkRoom, box.right) << c.Name << ": " << plu::WideToUtf8(text);
      break;
    case design::Kind::ComboBox: {
      // Each entry in the closed list, beside the arrow.
      const int arrow = ::GetSystemMetrics(SM_CXVSCROLL) + ::GetSystemMetrics(SM_CXEDGE) * 4;
      for (const plu::LanguageSet& set : plu::LanguageSets()) {
        const std::wstring words = plu::Utf8ToWide(
            plu::LanguageSetEntry(set, [](plu::Language l) { return plu::Localize(plu::LanguageNameGerman(l)); }));
        EXPECT_LE(TextSize(control, words, 0, DT_NOPREFIX).cx + arrow, box.right) << plu::WideToUtf8(words);
      }
      break;
    }
    default: break;
    }
  }
  // The four buttons: caption and glyph inside the button's frame.
  for (const design::Button& b : design::Buttons()) {
    HWND button = form->ButtonWindow(b.Id);
    RECT box{};
    ::GetClientRect(button, &box);
    const std::wstring caption = plu::Utf8ToWide(plu::WizardText(b.Caption));
    HDC dc = ::GetDC(button);
    const int glyph = ::MulDiv(16 + 8, ::GetDeviceCaps(dc, LOGPIXELSX), 96); // the glyph and its margins
    ::ReleaseDC(button, dc);
    EXPECT_LE(TextSize(button, caption, 0, 0).cx + glyph + ::GetSystemMetrics(SM_CXEDGE) * 4, box.right)
        << plu::WideToUtf8(caption);
  }
}

TEST_P(Win32TextFit, EveryMessageOfARunFitsTheControlThatShowsIt) {
  for (const plu::test::PageMessage& m : plu::test::LongestPageMessages()) {
    HWND control = form->Named(m.Control);
    ASSERT_NE(control, nullptr) << m.Control;
    const std::wstring text = plu::Utf8ToWide(m.Text);
    if (std::string(m.Control) == "LabelUpdate") {
      // Sized to its text from its left edge: it must stay in the window.
      const RECT place = ClientIn(control, form->Handle());
      EXPECT_LE(place.left + TextSize(control, text, 0, DT_NOPREFIX).cx, ClientWidth()) << m.Text;
    } else {
      ExpectWrappedFits(control, text, m.Control);
    }
  }
}

std::vector<std::string> AllLanguages() {
  std::vector<std::string> all = {"de"};
  for (const std::string& code : plu::CatalogueLanguages()) all.push_back(code);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Languages, Win32TextFit, ::testing::ValuesIn(AllLanguages()),
                         [](const auto& info) { return info.param; });

} // namespace
