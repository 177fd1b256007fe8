#pragma once
// The wizard window on Win32: a native window (common controls 6, per-monitor DPI aware) built
// from the stored design (app/core/WizardDesign.h), showing what the wizard
// (app/core/WizardFlow.h) makes of clicks, keys and the update's reports.
#include <windows.h>

#include <commctrl.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/WizardFlow.h"
#include "app/win/WicImages.h"
#include "app/win/Win32UiThread.h"

class TBinaryContainer;
class THidUsb;
class TStringContainer;

namespace plu {
class HidPlatform;
}

class TMainForm final : private plu::WizardView {
public:
  // The window reaches stations through platform, which must outlive it. `captionSuffix` is
  // added to the caption (the virtual edition marks itself).
  TMainForm(plu::HidPlatform& platform, const std::string& captionSuffix);
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  HWND Handle() const { return fWindow; }
  plu::UiThread& UiThread() { return fUiThread; }
  const plu::WizardFlow& Wizard() const { return *fWizard; }
  std::string Caption() const;

  void Show(int showCommand);
  // Runs the message loop until the window is gone.
  void RunMessageLoop();
  // One message of the loop: the keys the wizard takes, the dialog keys, then the window.
  void ProcessMessage(MSG& msg);

  // As a user would: tick the options, click a button.
  void SetOptions(bool sameVersion, bool firmwareOnly);
  void Click(plu::WizardButton button);
  // Chooses the language table the update writes (a name of update/LanguageSets.h), as the
  // list on the introduction page would; false for a name the program does not carry.
  bool ChooseLanguageSet(const std::string& name);

  // The control of that name in the stored design ("LabelFail", ...), or null.
  HWND Named(const char* name) const;
  HWND ButtonWindow(plu::WizardButton button) const { return fButtons[static_cast<int>(button)]; }

  // The header band's caption: a static control, so that assistive technology reads it.
  HWND HeaderLabel() const { return fHeaderLabel; }

  // Called after the window has shown each change of the wizard.
  std::function<void(const plu::WizardState&, const plu::WizardChange&)> OnChanged;
  // Whether the system's high-contrast mode is on; asked again when the system's colours or
  // settings change.
  std::function<bool()> HighContrast;

  // The system calls that register and release the reason why the session must not end now.
  // A test replaces them to see what the window registers: wine answers neither call and has
  // no ShutdownBlockReasonQuery to read a reason back.
  struct ShutdownBlockCalls {
    std::function<BOOL(HWND, LPCWSTR)> Create = &::ShutdownBlockReasonCreate;
    std::function<BOOL(HWND)> Destroy = &::ShutdownBlockReasonDestroy;
  };
  void SetShutdownBlockCalls(ShutdownBlockCalls calls) { fShutdownBlock = std::move(calls); }

private:
  struct Control {
    const plu::design::Control* Design;
    HWND Window;
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  // Closing, the end of the user's session and the window's destruction; none: not one of them.
  std::optional<LRESULT> HandleLifetime(UINT msg, WPARAM wParam);
  void OnDpiChanged(UINT dpi, const RECT& suggested);
  void CreateWindowAndControls(const std::string& captionSuffix);
  void CreateControls();
  void Layout();
  void LoadArtwork();
  void MakeFonts();
  int Scale(int value) const;
  void Paint(HDC dc);
  bool HandleKey(const MSG& msg);
  bool FocusKeepsKey(const MSG& msg) const;
  void KeepOnScreen();
  void UpdateColours();
  COLORREF TextColour(plu::design::Colour colour) const;
  void OnCommand(WORD id, WORD code);
  LRESULT OnColourStatic(HDC dc, HWND control);
  void FormCreate();
  void FormDestroy();
  void ShowSessionEndBlock(const std::string& reason);
  void EndSession();

  // plu::WizardView
  void WizardChanged(const plu::WizardState& state, const plu::WizardChange& change) override;
  void CloseWindow() override;
  void ShowInformation(const std::string& title, const std::string& text) override;

  void ShowWizardPage(const plu::WizardState& state);
  void ShowButtons(const plu::WizardState& state);
  void ShowProgress(const plu::WizardState& state);
  void SetText(HWND control, const std::string& text);
  void FillLanguageSets(HWND list);
  void OnLanguageList(WORD code);
  void ShowConfirmedLanguageSet();
  void Announce(DWORD event, HWND control);
  std::optional<plu::WizardButton> ButtonOf(HWND control) const;

  plu::win::Win32UiThread fUiThread;
  std::unique_ptr<THidUsb> fSearchUSB;
  std::unique_ptr<TStringContainer> fPocketLokFirmware;
  std::unique_ptr<TBinaryContainer> fPocketLokResource;
  HWND fWindow = nullptr;
  UINT fDpi = 96;
  HFONT fFont = nullptr;
  HFONT fHeaderFont = nullptr;
  HBRUSH fHeaderBrush = nullptr;
  HWND fHeaderLabel = nullptr;
  bool fHighContrast = false;
  std::vector<Control> fControls;
  std::array<HWND, plu::kWizardButtonCount> fButtons{};
  std::array<plu::win::Bitmap, plu::kWizardPageCount> fPictures;
  plu::win::Bitmap fHeaderSymbol;
  std::array<HIMAGELIST, plu::kWizardButtonCount> fGlyphs{};
  std::string fCaptionSuffix;
  plu::WizardPage fPage = plu::WizardPage::Introduction;
  ShutdownBlockCalls fShutdownBlock;
  std::wstring fSessionEndBlock;            // the reason registered with the system; empty: none
  std::unique_ptr<plu::WizardFlow> fWizard; // last: goes first, while what it borrows is there
};
