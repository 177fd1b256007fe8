/*
 * Builds and runs the wizard's top-level window: a header band, a picture for the current page,
 * and all pages' controls, created once and then shown or hidden as the page changes. Input goes
 * from ProcessMessage and Handle into fWizard; its answers come back through WizardChanged, which
 * writes the state it is given into the controls. Construction has a fixed order: the stored
 * components, the window with its controls, the wizard flow on top of both, and then FormCreate,
 * which restores the settings and starts the flow. Design sizes are for 96 DPI and pass through
 * Scale, so fonts and artwork are remade before Layout on a DPI change. fWindow is null once the
 * window is gone, and later code tests it for that.
 */
#include "app/win/MainForm.h"

#include <commctrl.h>

#include <iostream>

#include "app/core/LanguageChoice.h"
#include "app/core/ProgramCaption.h"
#include "app/core/StoredComponents.h"
#include "app/core/WindowPlacement.h"
#include "app/win/ControlIds.h"
#include "app/win/RegistrySettings.h"
#include "common/Utf16.h"
#include "device/RHN_ConfigCode.h"
#include "firmware/Containers.h"
#include "usb/USB.h"

namespace {

namespace design = plu::design;
using plu::WizardButton;
using plu::win::kButtonId;
using plu::win::kControlId;
using plu::win::kHeaderId;

const wchar_t kClassName[] = L"TMainForm";
// These two values go both to CreateWindowExW and to OuterSize, so that the computed frame matches
// the real one. WS_CLIPCHILDREN keeps the form's own painting off the child controls;
// WS_EX_CONTROLPARENT marks the window as one whose children take part in Tab navigation.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// Per-monitor DPI calls exist from Windows 10 on; found at run time, with the older calls as a
// fall-back.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// Null when this system's user32.dll does not export the name; callers test for that and take the
// older call. The cast goes through void* because GetProcAddress returns a function type unrelated
// to Fn.
template <typename Fn> Fn User32(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

// The fall-back reads the device context's LOGPIXELSX, which is one value for the whole system
// instead of one for each monitor.
UINT WindowDpi(HWND window) {
  static const auto getDpi = User32<GetDpiForWindowFn>("GetDpiForWindow");
  if (getDpi) return getDpi(window);
  HDC dc = ::GetDC(window);
  const UINT dpi = static_cast<UINT>(::GetDeviceCaps(dc, LOGPIXELSX));
  ::ReleaseDC(window, dc);
  return dpi;
}

// The adjusted rectangle grows outwards from (0, 0), so its left and top edges become negative and
// the size is the difference of the edges. A client width of 500 with a frame of 3 gives -3 to
// 503, thus 506.
SIZE OuterSize(int clientWidth, int clientHeight, UINT dpi) {
  static const auto adjust = User32<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
  RECT r{0, 0, clientWidth, clientHeight};
  if (adjust)
    adjust(&r, kStyle, FALSE, kExStyle, dpi);
  else
    ::AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

COLORREF ToColorRef(plu::Rgb rgb) { return RGB(rgb.R, rgb.G, rgb.B); }

// cbSize must be filled in before the call. A failed query counts as no high contrast.
bool SystemHighContrast() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// Window class names do not depend on case, hence the comparison that ignores it.
bool IsComboBox(HWND window) {
  wchar_t cls[32] = {};
  ::GetClassNameW(window, cls, 32);
  return ::lstrcmpiW(cls, WC_COMBOBOXW) == 0;
}

// Never null: RedCross and a value outside the enumeration both end at the cross.
const wchar_t* PictureResource(design::Picture picture) {
  switch (picture) {
  case design::Picture::Handshake: return L"PICTURE_HANDSHAKE";
  case design::Picture::Flasks: return L"PICTURE_FLASKS";
  case design::Picture::IndustrialPlant: return L"PICTURE_PLANT";
  case design::Picture::GreenTick: return L"PICTURE_TICK";
  case design::Picture::RedCross: break;
  }
  return L"PICTURE_CROSS";
}

const wchar_t* GlyphResource(design::Glyph glyph, bool disabled) {
  switch (glyph) {
  case design::Glyph::Cancel: return disabled ? L"GLYPH_CANCEL_DISABLED" : L"GLYPH_CANCEL";
  case design::Glyph::Arrow: return disabled ? L"GLYPH_ARROW_DISABLED" : L"GLYPH_ARROW";
  case design::Glyph::Door: break;
  }
  return disabled ? L"GLYPH_DOOR_DISABLED" : L"GLYPH_DOOR";
}

// Runs only when the enumeration has a matching font; returning 0 stops it there, since one hit
// answers the question. If it never runs, the caller's flag stays false.
int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so a long name is
// cut but still terminated. DEFAULT_CHARSET makes the search cover the family in whatever
// character set it has.
bool FontInstalled(const std::wstring& family) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, family.c_str(), LF_FACESIZE - 1);
  bool found = false;
  HDC dc = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(dc, &wanted, &FontFound, reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, dc);
  return found;
}

// The design's fonts; where one is missing, the font the system puts in its place is taken one
// pixel smaller, so that its wider letters do not overflow the fixed-size labels.
HFONT DesignFont(const char* family, int pixels, bool bold, UINT dpi) {
  if (!FontInstalled(plu::Utf8ToWide(family))) --pixels;
  LOGFONTW font{};
  // A negative height asks for the height of the characters without the internal leading, which is
  // what a pixel size means in a design. 12 pixels at 192 DPI give -24; if the family is missing,
  // the 11 left give -22.
  font.lfHeight = -::MulDiv(pixels, static_cast<int>(dpi), 96);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  const std::wstring name = plu::Utf8ToWide(family);
  wcsncpy(font.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&font);
}

} // namespace

// HighContrast is set before the body runs because UpdateColours calls it while the window is
// being created. The flow is given this form as its view, and its changes write into the controls,
// so these must exist before it starts.
TMainForm::TMainForm(plu::HidPlatform& platform, const std::string& captionSuffix)
    : HighContrast(&SystemHighContrast),
      fSearchUSB(std::make_unique<THidUsb>(platform, fUiThread)),
      fPocketLokFirmware(std::make_unique<TStringContainer>()),
      fPocketLokResource(std::make_unique<TBinaryContainer>()) {
  plu::LoadStoredComponents(*fSearchUSB, *fPocketLokFirmware, *fPocketLokResource);
  CreateWindowAndControls(captionSuffix);
  fWizard = std::make_unique<plu::WizardFlow>(
      plu::WizardComponents{*fSearchUSB, *fPocketLokFirmware, *fPocketLokResource, fUiThread},
      static_cast<plu::WizardView&>(*this), std::cerr);
  FormCreate();
}

TMainForm::~TMainForm() {
  // Waits for a run still going on; it ends without the window, which then stores its values.
  fWizard->EndSession();
  // The window goes while fWizard still exists: WM_DESTROY runs FormDestroy, which stores the
  // language set through it. When the user has already closed the window, fWindow is null and the
  // values are stored.
  if (fWindow != nullptr) ::DestroyWindow(fWindow);
  fWizard.reset();
  // Image lists, fonts and the brush are freed only after the window and the buttons that use them
  // are destroyed.
  for (HIMAGELIST list : fGlyphs)
    if (list) ::ImageList_Destroy(list);
  for (HGDIOBJ object :
       {static_cast<HGDIOBJ>(fFont), static_cast<HGDIOBJ>(fHeaderFont), static_cast<HGDIOBJ>(fHeaderBrush)})
    if (object) ::DeleteObject(object);
}

void TMainForm::CreateWindowAndControls(const std::string& captionSuffix) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // A window class can be registered only once under its name, so the static makes a second form
  // in the same process reuse it. A failed registration shows up below, as a window that cannot be
  // created.
  static const bool registered = [instance] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &TMainForm::WindowProc;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconW(instance, L"MAINICON");
    wc.hIconSm = wc.hIcon;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClassName;
    return ::RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  const std::wstring caption = plu::Utf8ToWide(plu::WizardText(plu::TextId::ApplicationTitle));
  // The window's DPI can be asked only once the window exists, so it is created at the 96 DPI size
  // and Layout resizes it with the real value.
  const SIZE outer = OuterSize(design::kClientWidth, design::kClientHeight, 96);
  // The last argument, this, comes back in WM_NCCREATE, where WindowProc picks it up.
  fWindow = ::CreateWindowExW(kExStyle, kClassName, caption.c_str(), kStyle, design::kDesignLeft, design::kDesignTop,
                              outer.cx, outer.cy, nullptr, nullptr, instance, this);
  if (fWindow == nullptr) throw std::runtime_error("the window cannot be created");
  fDpi = WindowDpi(fWindow);
  fCaptionSuffix = captionSuffix;
  // From here the order counts: fonts and artwork need fDpi, and Layout hands the fonts and image
  // lists to the controls that CreateControls has made.
  UpdateColours();
  MakeFonts();
  LoadArtwork();
  CreateControls();
  Layout();
}

// Design units to pixels, rounded to the nearest: 10 at 144 DPI gives 15.
int TMainForm::Scale(int value) const { return ::MulDiv(value, static_cast<int>(fDpi), 96); }

// Labels and buttons hold only the font's handle, so after a second call Layout must follow to
// send them the new fonts in place of the deleted ones.
void TMainForm::MakeFonts() {
  for (HFONT* font : {&fFont, &fHeaderFont})
    if (*font) ::DeleteObject(*font);
  fFont = DesignFont(design::kWindowFont, design::kWindowFontPixels, false, fDpi);
  fHeaderFont = DesignFont(design::kHeaderFont, design::kHeaderFontPixels, true, fDpi);
}

// Loads everything at the current DPI's size; pictures are stored under the page's Id, which is
// how Paint finds them through fPage. Called again after a DPI change, it replaces the buttons'
// image lists, and Layout must then hand over the new ones.
void TMainForm::LoadArtwork() {
  for (const design::Page& page : design::Pages())
    fPictures[static_cast<int>(page.Id)] = plu::win::LoadPictureResource(
        PictureResource(page.Art), Scale(design::kPictureWidth), Scale(design::kPictureHeight));
  fHeaderSymbol = plu::win::LoadPictureResource(L"PICTURE_HEADER", Scale(design::kHeaderSymbolSize),
                                                Scale(design::kHeaderSymbolSize));
  const int glyph = Scale(design::kGlyphSize);
  for (const design::Button& b : design::Buttons()) {
    HIMAGELIST& list = fGlyphs[static_cast<int>(b.Id)];
    if (list) ::ImageList_Destroy(list);
    // The list has exactly as many images as a button has states; with fewer, the control would
    // not have one for each state. ILC_COLOR32 keeps the alpha channel of the glyphs.
    list = ::ImageList_Create(glyph, glyph, ILC_COLOR32, 6, 0);
    // ImageList_Add copies the pixels, so the list does not depend on these two local bitmaps
    // afterwards.
    const plu::win::Bitmap normal = plu::win::LoadPictureResource(GlyphResource(b.Image, false), glyph, glyph);
    const plu::win::Bitmap disabled = plu::win::LoadPictureResource(GlyphResource(b.Image, true), glyph, glyph);
    // One image per button state: normal, hot, pressed, disabled, default, stylus hot.
    for (const plu::win::Bitmap* image : {&normal, &normal, &normal, &disabled, &normal, &normal})
      ::ImageList_Add(list, image->Handle(), nullptr);
  }
}

// Except for the header label, all controls are created hidden and with no size: Layout places
// them, and the wizard's state decides which are shown. The order of creation is also the Tab
// order, so the wizard's buttons come after the controls of the page.
void TMainForm::CreateControls() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // The page's caption in the header band, first in the window's order: a screen reader reads it
  // as the page's title.
  fHeaderLabel =
      ::CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, fWindow,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kHeaderId)), instance, nullptr);
  const auto controls = design::Controls();
  // The index serves twice, in the control's ID and as its place in fControls, and OnCommand
  // counts on both being the same. Control 3 gets ID 203 and is found again as fControls[3], so
  // each pass must add exactly one entry.
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const design::Control& c = controls[i];
    const wchar_t* cls = WC_STATICW;
    DWORD style = WS_CHILD | SS_LEFT | SS_NOPREFIX;
    if (c.Type == design::Kind::CheckBox) {
      cls = WC_BUTTONW;
      style = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX;
    } else if (c.Type == design::Kind::ProgressBar) {
      cls = PROGRESS_CLASSW;
      style = WS_CHILD;
    } else if (c.Type == design::Kind::ComboBox) {
      cls = WC_COMBOBOXW;
      style = WS_CHILD | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
    }
    HWND window =
        ::CreateWindowExW(0, cls, plu::Utf8ToWide(plu::WizardText(c.Text)).c_str(), style, 0, 0, 0, 0, fWindow,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId + i)), instance, nullptr);
    // state.Progress is sent to the bar unchanged, so it is read on this scale of 0 to 100.
    if (c.Type == design::Kind::ProgressBar) ::SendMessageW(window, PBM_SETRANGE32, 0, 100);
    if (c.Type == design::Kind::ComboBox) FillLanguageSets(window);
    // Only a pointer to the design entry is kept, so the table's elements must live as long as the
    // form.
    fControls.push_back({&c, window});
  }
  for (const design::Button& b : design::Buttons()) {
    HWND window = ::CreateWindowExW(0, WC_BUTTONW, plu::Utf8ToWide(plu::WizardText(b.Caption)).c_str(),
                                    WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, fWindow,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId + static_cast<int>(b.Id))),
                                    instance, nullptr);
    // Stored under the enumeration's value, which is also the offset in the button's ID and the
    // index into the state's Buttons.
    fButtons[static_cast<int>(b.Id)] = window;
  }
}

// Sets fonts, places and glyphs from the design at the current DPI. Controls are placed relative
// to the page's top below the header, buttons relative to the band at the bottom. The moves do not
// repaint; the one InvalidateRect at the end covers them all.
void TMainForm::Layout() {
  const int pageTop = Scale(design::kHeaderHeight);
  // The caption's label spans the band up to the symbol's box.
  ::SendMessageW(fHeaderLabel, WM_SETFONT, reinterpret_cast<WPARAM>(fHeaderFont), FALSE);
  ::MoveWindow(fHeaderLabel, Scale(design::kHeaderLabelX), Scale(design::kHeaderLabelY),
               Scale(design::kClientWidth - design::kHeaderLabelX - design::kHeaderHeight),
               Scale(design::kHeaderHeight - design::kHeaderLabelY), FALSE);
  for (const Control& control : fControls) {
    const design::Control& c = *control.Design;
    ::SendMessageW(control.Window, WM_SETFONT, reinterpret_cast<WPARAM>(fFont), FALSE);
    int w = Scale(c.W), h = Scale(c.H);
    if (c.Type == design::Kind::SizedLabel) {
      // Sized to its text.
      HDC dc = ::GetDC(control.Window);
      // A fresh device context has the system's default font selected, so the label's own font
      // must go in before measuring, and the old one back before the context is released.
      HGDIOBJ old = ::SelectObject(dc, fFont);
      const std::wstring text = plu::Utf8ToWide(plu::WizardText(c.Text));
      SIZE extent{};
      ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      ::SelectObject(dc, old);
      ::ReleaseDC(control.Window, dc);
      // The measured extent is already in pixels at the current DPI, because the font is; it must
      // not go through Scale again.
      w = extent.cx;
      h = extent.cy;
    }
    // A drop-down list's height is that of its open list: room for the six tables.
    if (c.Type == design::Kind::ComboBox) h += Scale(6 * 16);
    ::MoveWindow(control.Window, Scale(c.X), pageTop + Scale(c.Y), w, h, FALSE);
  }
  const int bandTop = Scale(design::kClientHeight - design::kButtonsHeight);
  for (const design::Button& b : design::Buttons()) {
    HWND window = fButtons[static_cast<int>(b.Id)];
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(fFont), FALSE);
    ::MoveWindow(window, Scale(b.X), bandTop + Scale(design::kButtonY), Scale(design::kButtonWidth),
                 Scale(design::kButtonHeight), FALSE);
    BUTTON_IMAGELIST images{};
    // The button keeps the handle and does not own the list; fGlyphs does, and the destructor
    // frees it.
    images.himl = fGlyphs[static_cast<int>(b.Id)];
    images.margin = RECT{Scale(4), 0, Scale(4), 0};
    images.uAlign = b.GlyphRight ? BUTTON_IMAGELIST_ALIGN_RIGHT : BUTTON_IMAGELIST_ALIGN_LEFT;
    ::SendMessageW(window, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
  }
  // On a DPI change this size is only provisional, as OnDpiChanged then applies the system's
  // rectangle.
  const SIZE outer = OuterSize(Scale(design::kClientWidth), Scale(design::kClientHeight), fDpi);
  ::SetWindowPos(fWindow, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(fWindow, nullptr, TRUE);
}

std::string TMainForm::Caption() const {
  return plu::WindowCaption(plu::kVersionMajor, plu::kVersionMinor) + fCaptionSuffix;
}

// Last step of construction. Without a stored place the window stays at the design's position, and
// KeepOnScreen checks the result either way. The language set is restored before the list shows
// it, because ShowConfirmedLanguageSet reads it from the wizard.
void TMainForm::FormCreate() {
  ::SetWindowTextW(fWindow, plu::Utf8ToWide(Caption()).c_str());
  plu::win::RegistrySettings settings;
  RECT outer{};
  ::GetWindowRect(fWindow, &outer);
  // WindowRect takes left, top, width and height, not the four edges of a RECT.
  const plu::WindowRect current{outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top};
  if (const auto place = plu::RestorePlacement(settings, plu::FrameKind::Dialog, current,
                                               ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)))
    ::SetWindowPos(fWindow, nullptr, place->Bounds.Left, place->Bounds.Top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  KeepOnScreen();
  SetText(Named("LabelStandIn"), fWizard->State().StandInNotice);
  fWizard->RestoreLanguageSet(settings);
  ShowConfirmedLanguageSet();
  fWizard->Start();
}

// Runs from WM_DESTROY, when the window still has its rectangle and state; after that neither can
// be read.
void TMainForm::FormDestroy() {
  plu::win::RegistrySettings settings;
  RECT outer{};
  ::GetWindowRect(fWindow, &outer);
  const plu::WindowShow show = ::IsZoomed(fWindow)   ? plu::WindowShow::Maximized
                               : ::IsIconic(fWindow) ? plu::WindowShow::Minimized
                                                     : plu::WindowShow::Normal;
  plu::StorePlacement(settings, plu::FrameKind::Dialog, show,
                      {outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top});
  // The confirmed choice: an entry only highlighted in the open list is not the user's choice.
  if (fWizard) fWizard->StoreLanguageSet(settings);
}

// Moves the window but never resizes it, and leaves it alone when the monitor cannot be queried.
// The work area leaves out the taskbar. A second monitor spanning 1920 to 3840 is passed as left
// 1920, width 1920.
void TMainForm::KeepOnScreen() {
  // A place stored while another monitor was attached: shown in the nearest monitor's work area.
  RECT outer{};
  ::GetWindowRect(fWindow, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoW(::MonitorFromRect(&outer, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  const plu::WindowRect now{outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top};
  const plu::WindowRect fitted =
      plu::FitIntoWorkArea(now, {work.left, work.top, work.right - work.left, work.bottom - work.top});
  if (fitted != now)
    ::SetWindowPos(fWindow, nullptr, fitted.Left, fitted.Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TMainForm::Show(int showCommand) {
  ::ShowWindow(fWindow, showCommand);
  ::UpdateWindow(fWindow);
  // The flow was started in the constructor, so the page may already be another one; then the
  // focus is left as it is.
  if (fWizard->State().Page == plu::WizardPage::Introduction) ::SetFocus(ButtonWindow(WizardButton::Next));
}

// GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
void TMainForm::RunMessageLoop() {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ProcessMessage(msg);
}

// HandleKey comes first, as the dialog manager would otherwise act on Enter and Escape by its own
// rules. IsDialogMessageW then takes care of Tab and similar keys and dispatches what it accepts,
// so such a message must not be dispatched a second time.
void TMainForm::ProcessMessage(MSG& msg) {
  if (HandleKey(msg)) return;
  if (fWindow != nullptr && ::IsDialogMessageW(fWindow, &msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

// Takes plain Enter and Escape meant for this window or its children; with Ctrl, Alt or Shift held
// they go on to the dialog manager. True means used up, even when the wizard names no button: the
// key then does nothing. Keys for other windows, such as a message box, are left alone.
bool TMainForm::HandleKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || fWindow == nullptr || !fWizard) return false;
  if (msg.hwnd != fWindow && !::IsChild(fWindow, msg.hwnd)) return false;
  if (msg.wParam != VK_RETURN && msg.wParam != VK_ESCAPE) return false;
  if (::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_MENU) < 0 || ::GetKeyState(VK_SHIFT) < 0) return false;
  // Asked before anything is dispatched, because an open list would already be closed afterwards
  // and no longer claim the key.
  const bool kept = FocusKeepsKey(msg);
  // ButtonOf gives no value when the focus is on something other than a wizard button, so the
  // wizard can tell Enter on a focused button from Enter elsewhere.
  const std::optional<WizardButton> target =
      msg.wParam == VK_RETURN ? fWizard->EnterTarget(ButtonOf(::GetFocus()), kept) : fWizard->EscapeTarget(kept);
  if (kept) {
    // Straight to the control: the dialog manager would turn Escape into a cancel command.
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  } else if (target) {
    // Sent as a real button click, so the key takes the same path through OnCommand as the mouse.
    Click(*target);
  }
  return true;
}

// True when the focused child wants this key for itself. Focus on the form itself, or on nothing,
// claims no key.
bool TMainForm::FocusKeepsKey(const MSG& msg) const {
  HWND focus = ::GetFocus();
  if (focus == nullptr || !::IsChild(fWindow, focus)) return false;
  // An open list closes with Enter (taking the highlighted entry) or Escape (leaving it).
  if (IsComboBox(focus) && ::SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0)) return true;
  // WM_GETDLGCODE takes a pointer to a MSG that is not const, hence the copy; with it the control
  // can answer for this very key.
  MSG copy = msg;
  const LRESULT code = ::SendMessageW(focus, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&copy));
  return (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) != 0;
}

// Clicks a box only when its state differs, since a click toggles: clicking a checked box that
// should be checked would clear it. BM_SETCHECK would change the mark without sending BN_CLICKED,
// and the wizard would not learn of it.
void TMainForm::SetOptions(bool sameVersion, bool firmwareOnly) {
  const std::pair<const char*, bool> boxes[] = {{"CheckBoxUpdateSameVersion", sameVersion},
                                                {"CheckBoxFirmwareOnly", firmwareOnly}};
  for (const auto& [name, checked] : boxes) {
    HWND box = Named(name);
    if ((::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) != checked) ::SendMessageW(box, BM_CLICK, 0, 0);
  }
}

void TMainForm::Click(WizardButton button) { ::SendMessageW(ButtonWindow(button), BM_CLICK, 0, 0); }

// The list has no sorting style, so an entry's index is its place in LanguageSetEntries, the
// number that is passed to SetLanguageSetAt. The combo box copies each string, so the temporary
// may go after the call.
void TMainForm::FillLanguageSets(HWND list) {
  for (const std::string& entry : plu::LanguageSetEntries())
    ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(plu::Utf8ToWide(entry).c_str()));
}

// The wizard decides first; when it refuses the name, the list stays untouched and the result is
// false.
bool TMainForm::ChooseLanguageSet(const std::string& name) {
  if (!fWizard->SetLanguageSet(name)) return false;
  ShowConfirmedLanguageSet();
  return true;
}

// Brings the list back to the wizard's choice. CB_SETCURSEL sends no CBN_SELCHANGE, so this does
// not come back as a choice by the user.
void TMainForm::ShowConfirmedLanguageSet() {
  const auto index = static_cast<WPARAM>(fWizard->LanguageSetIndex());
  HWND list = Named("ComboBoxLanguageSet");
  if (static_cast<WPARAM>(::SendMessageW(list, CB_GETCURSEL, 0, 0)) != index)
    ::SendMessageW(list, CB_SETCURSEL, index, 0);
}

// Keeps the highlighted entry apart from the confirmed one, which is held by the wizard. With
// entry 0 confirmed, moving to 2 in the open list changes nothing in the wizard; Escape then
// brings CBN_SELENDCANCEL and the list shows 0 again. Enter or a click on entry 2 brings
// CBN_SELENDOK, which passes 2 on.
void TMainForm::OnLanguageList(WORD code) {
  HWND list = Named("ComboBoxLanguageSet");
  const int index = static_cast<int>(::SendMessageW(list, CB_GETCURSEL, 0, 0));
  switch (code) {
  case CBN_SELCHANGE:
    // In the open list only highlighted; in the closed one (arrow keys, wheel) chosen.
    if (!::SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0)) fWizard->SetLanguageSetAt(index);
    break;
  case CBN_SELENDOK: fWizard->SetLanguageSetAt(index); break;
  case CBN_SELENDCANCEL:
  case CBN_CLOSEUP: ShowConfirmedLanguageSet(); break;
  default: break;
  }
}

// Null when no control has the name. Callers hand the result straight to window calls, so a name
// written in this code must match the design table letter for letter.
HWND TMainForm::Named(const char* name) const {
  for (const Control& c : fControls)
    if (c.Design->Name != nullptr && std::string(c.Design->Name) == name) return c.Window;
  return nullptr;
}

// GetFocus can return null; the test keeps that from matching an empty place in fButtons.
std::optional<WizardButton> TMainForm::ButtonOf(HWND control) const {
  for (int i = 0; i < plu::kWizardButtonCount; ++i)
    if (control != nullptr && fButtons[i] == control) return static_cast<WizardButton>(i);
  return std::nullopt;
}

// Finds the form that belongs to a window. Messages that arrive before WM_NCCREATE, or while
// CreateWindowExW has not yet returned and fWindow is still null, get the default handling, so
// Handle can rely on fWindow.
LRESULT CALLBACK TMainForm::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TMainForm*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr || self->fWindow == nullptr) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->Handle(msg, wParam, lParam);
}

LRESULT TMainForm::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
  case WM_PAINT: {
    PAINTSTRUCT ps;
    // BeginPaint has the background erased with the class brush where needed, so Paint draws only
    // the band and the pictures. WM_PRINTCLIENT has no such step and fills the background itself.
    HDC dc = ::BeginPaint(fWindow, &ps);
    Paint(dc);
    ::EndPaint(fWindow, &ps);
    return 0;
  }
  case WM_PRINTCLIENT: {
    // Also what a themed control asks for as its background.
    RECT client{};
    ::GetClientRect(fWindow, &client);
    ::FillRect(reinterpret_cast<HDC>(wParam), &client, ::GetSysColorBrush(COLOR_BTNFACE));
    Paint(reinterpret_cast<HDC>(wParam));
    return 0;
  }
  case WM_CTLCOLORSTATIC: return OnColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
  case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
  case WM_DPICHANGED: OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
  // WM_SETTINGCHANGE comes for many settings. Reading the colours again does no harm when high
  // contrast did not change, so the cause is not examined.
  case WM_SYSCOLORCHANGE:
  case WM_SETTINGCHANGE:
    // High contrast switched on or off.
    UpdateColours();
    ::InvalidateRect(fWindow, nullptr, TRUE);
    break;
  default:
    // A value is the final answer; without one the message goes on to the default handling.
    if (const std::optional<LRESULT> result = HandleLifetime(msg, wParam)) return *result;
    break;
  }
  return ::DefWindowProcW(fWindow, msg, wParam, lParam);
}

std::optional<LRESULT> TMainForm::HandleLifetime(UINT msg, WPARAM wParam) {
  switch (msg) {
  case WM_CLOSE:
    // A refusal leaves the window open: returning 0 here keeps DefWindowProcW from destroying it.
    if (fWizard && !fWizard->CloseQuery()) return 0;
    ::DestroyWindow(fWindow);
    return 0;
  case WM_QUERYENDSESSION:
    // Refused on the update page without a box: the system shows the registered reason.
    return fWizard && !fWizard->SessionEndQuery() ? FALSE : TRUE;
  case WM_ENDSESSION:
    // FALSE: another program refused, the session goes on.
    if (wParam != FALSE) EndSession();
    return 0;
  case WM_DESTROY:
    // An empty reason removes the registered one, which has to happen while the window still
    // exists.
    ShowSessionEndBlock(std::string());
    FormDestroy();
    ::PostQuitMessage(0);
    return 0;
  case WM_NCDESTROY:
    ::SetWindowLongPtrW(fWindow, GWLP_USERDATA, 0);
    // The last message a window gets. From now on the destructor, the message loop and HandleKey
    // see that there is no window.
    fWindow = nullptr;
    return std::nullopt;
  default: return std::nullopt;
  }
}

// fDpi is set first, because the three steps after it all scale with it.
void TMainForm::OnDpiChanged(UINT dpi, const RECT& suggested) {
  fDpi = dpi;
  MakeFonts();
  LoadArtwork();
  Layout();
  // The system's rectangle for the new DPI, as it is: a size of our own could move the window
  // back to the monitor it came from.
  ::SetWindowPos(fWindow, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TMainForm::Paint(HDC dc) {
  RECT client{};
  ::GetClientRect(fWindow, &client);
  // The header band: grey, the page's caption in white, the symbol at the right edge.
  RECT band{0, 0, client.right, Scale(design::kHeaderHeight)};
  ::FillRect(dc, &band, fHeaderBrush);
  const int box = Scale(design::kHeaderHeight);
  // Centres the symbol in a square as wide as the band is high: a box of 60 with a symbol of 48
  // leaves an inset of 6, used from the top and from the left of the box.
  const int inset = (box - fHeaderSymbol.Width()) / 2;
  plu::win::DrawBitmap(dc, fHeaderSymbol, client.right - box + inset, inset);
  // The page's picture.
  plu::win::DrawBitmap(dc, fPictures[static_cast<int>(fPage)], Scale(design::kPictureX),
                       Scale(design::kHeaderHeight) + Scale(design::kPictureY));
}

// The brush returned is what the system fills behind the text; it stays owned by the form or the
// system. The header label gets the band's own brush, so that its rectangle does not stand out.
LRESULT TMainForm::OnColourStatic(HDC dc, HWND control) {
  ::SetBkMode(dc, TRANSPARENT);
  if (control == fHeaderLabel) {
    ::SetTextColor(dc, fHighContrast ? ::GetSysColor(COLOR_HIGHLIGHTTEXT) : ToColorRef(design::kWhite));
    return reinterpret_cast<LRESULT>(fHeaderBrush);
  }
  // The colour for a window that is not in fControls.
  COLORREF colour = TextColour(design::Colour::WindowText);
  for (const Control& c : fControls)
    if (c.Window == control) colour = TextColour(c.Design->TextColour);
  ::SetTextColor(dc, colour);
  return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

COLORREF TMainForm::TextColour(design::Colour colour) const {
  // High contrast: the system's text colour on the system's face colour, never the design's.
  if (fHighContrast) return ::GetSysColor(COLOR_BTNTEXT);
  if (colour == design::Colour::WindowText) return ::GetSysColor(COLOR_WINDOWTEXT);
  return ToColorRef(design::ColourValue(colour));
}

// An empty HighContrast function counts as off. This only replaces the brush, so once the window
// has been drawn the caller must also invalidate it.
void TMainForm::UpdateColours() {
  fHighContrast = HighContrast && HighContrast();
  if (fHeaderBrush) ::DeleteObject(fHeaderBrush);
  // The header band in high contrast: the system's highlight colours.
  fHeaderBrush = ::CreateSolidBrush(fHighContrast ? ::GetSysColor(COLOR_HIGHLIGHT) : ToColorRef(design::kGrey));
}

void TMainForm::OnCommand(WORD id, WORD code) {
  if (!fWizard) return;
  // The combo box is sorted out before the BN_CLICKED test, as its notifications have codes of
  // their own. ID 201 gives index 1; testing the lower bound first keeps the index from being
  // negative.
  if (id >= kControlId && static_cast<std::size_t>(id - kControlId) < fControls.size() &&
      fControls[id - kControlId].Design->Type == design::Kind::ComboBox) {
    OnLanguageList(code);
    return;
  }
  if (code != BN_CLICKED) return;
  if (id >= kButtonId && id < kButtonId + plu::kWizardButtonCount) {
    fWizard->Press(static_cast<WizardButton>(id - kButtonId));
    return;
  }
  // For an ID below kControlId the subtraction wraps to a huge number; the next line rejects it
  // before it is used. That happens with the dialog manager's IDCANCEL, which is 2.
  const std::size_t index = static_cast<std::size_t>(id) - kControlId;
  if (id < kControlId || index >= fControls.size()) return;
  // An automatic check box has already changed its mark when BN_CLICKED arrives, so this reads the
  // new state.
  const bool checked = ::SendMessageW(fControls[index].Window, BM_GETCHECK, 0, 0) == BST_CHECKED;
  const std::string name = fControls[index].Design->Name ? fControls[index].Design->Name : "";
  if (name == "CheckBoxUpdateSameVersion") fWizard->SetUpdateSameVersion(checked);
  if (name == "CheckBoxFirmwareOnly") fWizard->SetFirmwareOnly(checked);
}

void TMainForm::SetText(HWND control, const std::string& text) {
  ::SetWindowTextW(control, plu::Utf8ToWide(text).c_str());
}

// Brings the window in line with the wizard's state. The contents come first and the focus after
// them, since a button must be visible and enabled before it can take the focus. OnChanged is
// called last and so sees the finished window.
void TMainForm::WizardChanged(const plu::WizardState& state, const plu::WizardChange& change) {
  using Kind = plu::WizardChange::Kind;
  switch (change.What) {
  case Kind::Page: ShowWizardPage(state); break;
  case Kind::Buttons: ShowButtons(state); break;
  case Kind::Status:
    SetText(Named("LabelUpdateInfo"), state.StatusText);
    Announce(EVENT_OBJECT_NAMECHANGE, Named("LabelUpdateInfo"));
    break;
  case Kind::ProgressStart:
  case Kind::Progress: ShowProgress(state); break;
  }
  if (change.Focus) ::SetFocus(ButtonWindow(*change.Focus));
  // A control that can no longer take keys hands them to the window.
  if (HWND focus = ::GetFocus();
      focus != nullptr && ::IsChild(fWindow, focus) && (!::IsWindowVisible(focus) || !::IsWindowEnabled(focus)))
    ::SetFocus(fWindow);
  ShowSessionEndBlock(state.SessionEndBlock);
  // UpdateWindow paints at once instead of when the message loop next gets to it, so the change
  // shows even if the caller keeps this thread busy.
  if (change.Repaint) ::UpdateWindow(fWindow);
  if (change.What == Kind::Progress && change.ProgressMoved) ::UpdateWindow(Named("ProgressBarUpdate"));
  if (OnChanged) OnChanged(state, change);
}

void TMainForm::ShowWizardPage(const plu::WizardState& state) {
  // Drawing waits until the page is complete (only a shown window draws at all).
  const bool shown = ::IsWindowVisible(fWindow) != FALSE;
  // Only for a shown window: switching redraw on again gives a window the visible style, which
  // would show a form that is still hidden. While redraw is off, IsWindowVisible says false, so
  // Announce must wait until it is back on.
  if (shown) ::SendMessageW(fWindow, WM_SETREDRAW, FALSE, 0);
  fPage = state.Page;
  SetText(fHeaderLabel, plu::WizardText(design::PageOf(state.Page).Caption));
  SetText(Named("LabelFail"), state.FailureText);
  SetText(Named("LabelFailAdvice"), state.FailureAdvice);
  SetText(Named("LabelFailInfo"), state.FailureInfo);
  SetText(Named("LabelFailCause"), state.FailureCause);
  SetText(Named("LabelSuccessLanguages"), state.SuccessLanguages);
  SetText(Named("LabelUpdateInfo"), state.StatusText);
  ::SendMessageW(Named("ProgressBarUpdate"), PBM_SETPOS, static_cast<WPARAM>(state.Progress), 0);
  // A control needs its own page, and some also need something to show: on the failure page
  // LabelFailCause stays hidden while FailureCause is empty. SW_SHOWNA shows a control without
  // activating it.
  for (const Control& c : fControls) {
    bool visible = c.Design->Page == state.Page;
    const std::string name = c.Design->Name ? c.Design->Name : "";
    if (name == "LabelUpdate" || name == "ProgressBarUpdate") visible = visible && state.ProgressVisible;
    if (name == "LabelFailCause") visible = visible && !state.FailureCause.empty();
    if (name == "LabelSuccessLanguages") visible = visible && !state.SuccessLanguages.empty();
    if (name == "LabelStandIn") visible = visible && !state.StandInNotice.empty();
    ::ShowWindow(c.Window, visible ? SW_SHOWNA : SW_HIDE);
  }
  ShowButtons(state);
  if (shown) ::SendMessageW(fWindow, WM_SETREDRAW, TRUE, 0);
  ::RedrawWindow(fWindow, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  // What a screen reader says: the new page's title, and the failure as an alert.
  Announce(EVENT_OBJECT_NAMECHANGE, fHeaderLabel);
  if (state.Page == plu::WizardPage::Fail) Announce(EVENT_SYSTEM_ALERT, Named("LabelFail"));
}

// Silent while the form is hidden, as during construction, when there is nothing on the screen to
// read out.
void TMainForm::Announce(DWORD event, HWND control) {
  if (control != nullptr && ::IsWindowVisible(fWindow)) ::NotifyWinEvent(event, control, OBJID_CLIENT, CHILDID_SELF);
}

// Applies the whole state to each button every time, so it does not matter what was shown before.
// BM_SETSTYLE moves the default button's frame and redraws it.
void TMainForm::ShowButtons(const plu::WizardState& state) {
  for (int i = 0; i < plu::kWizardButtonCount; ++i) {
    const plu::ButtonState& s = state.Buttons[i];
    HWND button = fButtons[i];
    ::EnableWindow(button, s.Enabled ? TRUE : FALSE);
    ::ShowWindow(button, s.Visible ? SW_SHOWNA : SW_HIDE);
    ::SendMessageW(button, BM_SETSTYLE, s.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
  SetText(ButtonWindow(WizardButton::Next), plu::WizardText(state.NextCaption));
}

// Shown by ProgressVisible alone, without the page test of ShowWizardPage, so the state must set
// it only where the bar belongs.
void TMainForm::ShowProgress(const plu::WizardState& state) {
  HWND bar = Named("ProgressBarUpdate");
  ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(state.Progress), 0);
  ::ShowWindow(bar, state.ProgressVisible ? SW_SHOWNA : SW_HIDE);
  ::ShowWindow(Named("LabelUpdate"), state.ProgressVisible ? SW_SHOWNA : SW_HIDE);
}

// fSessionEndBlock is the text now registered with the system. An equal text returns at once, so
// this can be called after each change; a different one is taken back before the new one is
// registered, and an empty one is only taken back.
void TMainForm::ShowSessionEndBlock(const std::string& reason) {
  const std::wstring wanted = plu::Utf8ToWide(reason);
  if (wanted == fSessionEndBlock) return;
  if (!fSessionEndBlock.empty()) fShutdownBlock.Destroy(fWindow);
  if (!wanted.empty()) fShutdownBlock.Create(fWindow, wanted.c_str());
  fSessionEndBlock = wanted;
}

void TMainForm::EndSession() {
  // The system ends the session although the update page refused: the wizard ends as on a
  // close, without the close guard's box; then the window goes, storing its place.
  if (fWizard) fWizard->EndSession();
  // DestroyWindow handles WM_DESTROY before it returns, so the settings are stored before
  // WM_ENDSESSION is answered; after that the system may end the process.
  if (fWindow != nullptr) ::DestroyWindow(fWindow);
}

// Goes through WM_CLOSE, so the wizard's CloseQuery is still asked and can refuse.
void TMainForm::CloseWindow() {
  // Closed once the click that asked for it has been handled.
  ::PostMessageW(fWindow, WM_CLOSE, 0, 0);
}

// Returns only when the box is closed. The box runs a message loop of its own, so the form still
// repaints but, as its owner, takes no input meanwhile.
void TMainForm::ShowInformation(const std::string& title, const std::string& text) {
  ::MessageBoxW(fWindow, plu::Utf8ToWide(text).c_str(), plu::Utf8ToWide(title).c_str(), MB_OK | MB_ICONINFORMATION);
}
