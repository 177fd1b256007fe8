/*
 * Turns the wizard's design tables and state into JSON and posts it to the page's script: "build"
 * for the layout, "update" for the state, "inform" for a message and "closed" at the end. Clicks,
 * keys and choices come in as method calls and go to WizardFlow, which reports back through
 * WizardChanged and CloseWindow. The constructor sets up the station component and the containers
 * before it creates the flow that refers to them. Show must send the layout before the first
 * state.
 */
#include "web/WebPage.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/core/LanguageChoice.h"
#include "app/core/ProgramCaption.h"
#include "app/core/WizardDesign.h"
#include "firmware/Containers.h"
#include "firmware/MainFormDesign.h"
#include "i18n/Translate.h"
#include "update/LanguageSets.h"
#include "usb/USB.h"
#include "web/Json.h"
#include "web/WebSettings.h"

namespace plu::web {
namespace {

// The switch has no default, so a compiler can warn when an enumerator is added without a name; a
// value outside the enumeration gives an empty string. The three functions below work the same
// way.
const char* PictureFile(design::Picture picture) {
  switch (picture) {
  case design::Picture::Handshake: return "handshake.png";
  case design::Picture::Flasks: return "flasks.png";
  case design::Picture::IndustrialPlant: return "plant.png";
  case design::Picture::GreenTick: return "tick.png";
  case design::Picture::RedCross: return "cross.png";
  }
  return "";
}

const char* GlyphName(design::Glyph glyph) {
  switch (glyph) {
  case design::Glyph::Cancel: return "cancel";
  case design::Glyph::Arrow: return "arrow";
  case design::Glyph::Door: return "door";
  }
  return "";
}

const char* KindName(design::Kind kind) {
  switch (kind) {
  case design::Kind::Picture: return "picture";
  case design::Kind::Label: return "label";
  case design::Kind::SizedLabel: return "sizedlabel";
  case design::Kind::CheckBox: return "checkbox";
  case design::Kind::ProgressBar: return "progressbar";
  case design::Kind::ComboBox: return "combobox";
  }
  return "";
}

const char* ColourName(design::Colour colour) {
  switch (colour) {
  case design::Colour::WindowText: return "text";
  case design::Colour::Teal: return "teal";
  case design::Colour::Navy: return "navy";
  case design::Colour::Red: return "red";
  }
  return "";
}

// Hands a JSON text to the page's script without waiting for the main thread: the copy is the
// script's to free.
void Tell(const char* method, const std::string& json) {
  // The script may run after this function has returned and `json` is gone, hence the copy.
  // `method` travels as a bare pointer, so it must be text that stays valid, such as the string
  // literals passed here.
  char* copy = strdup(json.c_str());
  // Out of memory, the message is dropped and the page keeps what it showed before.
  if (copy == nullptr) return;
  // clang-format off
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        const text = UTF8ToString($1);
        _free($1);
        Module.pluView[UTF8ToString($0)](JSON.parse(text));
      },
      method, copy);
  // clang-format on
}

std::string ControlsJson() {
  std::string json = "[";
  for (const design::Control& c : design::Controls()) {
    // More than the opening bracket means that an entry precedes this one and needs a comma.
    if (json.size() > 1) json += ",";
    // Names and texts go through JsonString for quoting and escaping; the kind and colour are
    // fixed plain words and are put in directly. A control with a null name gets an empty one.
    json += "{\"page\":" + std::to_string(static_cast<int>(c.Page)) + ",\"type\":\"" + KindName(c.Type) +
            "\",\"name\":" + JsonString(c.Name ? c.Name : "") + ",\"x\":" + std::to_string(c.X) +
            ",\"y\":" + std::to_string(c.Y) + ",\"w\":" + std::to_string(c.W) + ",\"h\":" + std::to_string(c.H) +
            ",\"text\":" + JsonString(WizardText(c.Text)) + ",\"colour\":\"" + ColourName(c.TextColour) +
            "\",\"hidden\":" + JsonBool(c.Hidden) + "}";
  }
  return json + "]";
}

// Gives two members without enclosing braces, for DesignJson to place inside its object.
std::string PagesAndButtonsJson() {
  std::string json = "\"pages\":[";
  for (const design::Page& p : design::Pages()) {
    // Each finished entry ends in '}', so the last character is '[' only before the first entry of
    // a list. The same test serves the buttons.
    if (json.back() != '[') json += ",";
    json += "{\"name\":" + JsonString(p.Name) + ",\"caption\":" + JsonString(WizardText(p.Caption)) +
            ",\"picture\":\"" + PictureFile(p.Art) + "\"}";
  }
  json += "],\"buttons\":[";
  for (const design::Button& b : design::Buttons()) {
    if (json.back() != '[') json += ",";
    json += "{\"name\":" + JsonString(b.Name) + ",\"caption\":" + JsonString(WizardText(b.Caption)) + ",\"glyph\":\"" +
            GlyphName(b.Image) + "\",\"right\":" + JsonBool(b.GlyphRight) + "}";
  }
  return json + "]";
}

// The tables as the desktop windows list them: the name, and the entry the list shows.
std::string LanguageSetsJson() {
  const std::vector<std::string> entries = LanguageSetEntries();
  std::string json = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) json += ",";
    // Name and entry are paired by index, so LanguageSetEntries must keep the order of
    // LanguageSets and must not be longer.
    json += "{\"name\":" + JsonString(LanguageSets()[i].Name) + ",\"entry\":" + JsonString(entries[i]) + "}";
  }
  return json + "]";
}

// Serves updates that no wizard callback started; as its kind is not Page, StateJson sends
// "pageChanged" as false.
WizardChange ButtonsChanged() {
  WizardChange change;
  change.What = WizardChange::Kind::Buttons;
  return change;
}

std::string StateJson(const WizardState& state, const WizardChange& change) {
  std::string json = "{\"page\":" + std::to_string(static_cast<int>(state.Page)) +
                     ",\"caption\":" + JsonString(WizardText(design::PageOf(state.Page).Caption)) + ",\"buttons\":[";
  // The buttons are sent without a name or number: their position in the array tells them apart.
  for (int i = 0; i < kWizardButtonCount; ++i) {
    const ButtonState& b = state.Buttons[i];
    if (i) json += ",";
    json += "{\"visible\":" + JsonBool(b.Visible) + ",\"enabled\":" + JsonBool(b.Enabled) +
            ",\"default\":" + JsonBool(b.Default) + "}";
  }
  // The next caption is translated here, while status, failure and success texts are sent as the
  // state holds them. "focus" is -1 when the change names no button.
  json += "],\"next\":" + JsonString(WizardText(state.NextCaption)) + ",\"status\":" + JsonString(state.StatusText) +
          ",\"progressVisible\":" + JsonBool(state.ProgressVisible) +
          ",\"progress\":" + std::to_string(state.Progress) + ",\"failure\":" + JsonString(state.FailureText) +
          ",\"cause\":" + JsonString(state.FailureCause) + ",\"failAdvice\":" + JsonString(state.FailureAdvice) +
          ",\"failInfo\":" + JsonString(state.FailureInfo) +
          ",\"successLanguages\":" + JsonString(state.SuccessLanguages) +
          ",\"standIn\":" + JsonString(state.StandInNotice) + ",\"connecting\":" + JsonBool(state.Connecting) +
          ",\"languageSet\":" + JsonString(state.Options.LanguageSet) +
          ",\"sameVersion\":" + JsonBool(state.Options.UpdateSameVersion) +
          ",\"firmwareOnly\":" + JsonBool(state.Options.FirmwareOnly) +
          ",\"focus\":" + std::to_string(change.Focus ? static_cast<int>(*change.Focus) : -1) +
          ",\"pageChanged\":" + JsonBool(change.What == WizardChange::Kind::Page) + "}";
  return json;
}

} // namespace

WebPage::WebPage(HidPlatform& platform, WebUiThread& ui, const std::string& captionSuffix)
    : fUi(ui),
      fCaption(WindowCaption(kVersionMajor, kVersionMinor) + captionSuffix),
      fSearchUSB(std::make_unique<THidUsb>(platform, ui)),
      fPocketLokFirmware(std::make_unique<TStringContainer>()),
      fPocketLokResource(std::make_unique<TBinaryContainer>()) {
  HidSettings settings;
  fPocketLokFirmware->SetName("PocketLokFirmware");
  fPocketLokResource->SetName("PocketLokResource");
  // Fills both containers and `settings`; the values must be copied to the component afterwards,
  // as below.
  LoadMainFormDesign(*fPocketLokFirmware, *fPocketLokResource, settings);
  fSearchUSB->SetVendorID(settings.VendorID);
  fSearchUSB->SetProductID(settings.ProductID);
  fSearchUSB->SetSyncDataReceived(settings.SyncDataReceived);
  fSearchUSB->SetDropReceivedPackages(settings.DropReceivedPackages);
  // Comes last because the flow receives references to the components and to this page as its
  // view.
  fWizard = std::make_unique<WizardFlow>(WizardComponents{*fSearchUSB, *fPocketLokFirmware, *fPocketLokResource, ui},
                                         static_cast<WizardView&>(*this), std::cerr);
}

// The wizard goes first, while the components it refers to still exist and this class's overrides
// can still be called.
WebPage::~WebPage() {
  // Waits for a run still going on; it ends without the page.
  fWizard.reset();
}

std::string WebPage::DesignJson() const {
  return "{\"title\":" + JsonString(fCaption) + "," + PagesAndButtonsJson() + ",\"controls\":" + ControlsJson() +
         ",\"languageSets\":" + LanguageSetsJson() + ",\"standIn\":" + JsonString(fWizard->State().StandInNotice) +
         ",\"language\":" + JsonString(CurrentLanguage()) + "}";
}

// The language set is restored before the first update, so that update already shows it. Start
// comes last, so whatever it reports finds the controls built.
void WebPage::Show() {
  Tell("build", DesignJson());
  WebSettings settings;
  fWizard->RestoreLanguageSet(settings);
  Tell("update", StateJson(fWizard->State(), ButtonsChanged()));
  fWizard->Start();
}

// The page has no confirming step: a choice is stored as it is made.
bool WebPage::ChooseLanguageSet(const std::string& name) {
  // An unknown name is neither stored nor sent, so the page and the settings stay as they were.
  if (!fWizard->SetLanguageSet(name)) return false;
  WebSettings settings;
  fWizard->StoreLanguageSet(settings);
  Tell("update", StateJson(fWizard->State(), ButtonsChanged()));
  return true;
}

// Unlike the language set, these two choices are not written to the settings here. One update
// after both calls shows the page the state the wizard now holds.
void WebPage::SetOptions(bool sameVersion, bool firmwareOnly) {
  fWizard->SetUpdateSameVersion(sameVersion);
  fWizard->SetFirmwareOnly(firmwareOnly);
  Tell("update", StateJson(fWizard->State(), ButtonsChanged()));
}

void WebPage::Key(bool escape, int focused) {
  std::optional<WizardButton> target;
  if (escape) {
    target = fWizard->EscapeTarget();
  } else {
    std::optional<WizardButton> focus;
    // Any number outside the buttons, such as -1 or kWizardButtonCount, counts as no focus and is
    // never cast to a button.
    if (focused >= 0 && focused < kWizardButtonCount) focus = static_cast<WizardButton>(focused);
    target = fWizard->EnterTarget(focus);
  }
  // Without a target the key does nothing.
  if (target) fWizard->Press(*target);
}

void WebPage::WizardChanged(const WizardState& state, const WizardChange& change) {
  // A progress step that leaves the bar's value as it was changes nothing the page shows; the
  // update sends more than twice as many steps as the bar has values, and each one told costs
  // the page's main thread a message and a drawing.
  if (change.What != WizardChange::Kind::Progress || change.ProgressMoved) Tell("update", StateJson(state, change));
  // The condition above spares the page alone: this callback also hears progress steps that did
  // not move the bar.
  if (OnChanged) OnChanged(state, change);
}

void WebPage::CloseWindow() {
  // Once closed, a further call returns before it asks CloseQuery, so the usage is counted once
  // per page. A refusal leaves fClosed false, and closing can be tried again later.
  if (fClosed || !fWizard->CloseQuery()) return;
  // Set before the callback, so that a CloseWindow called from OnClosed returns at once.
  fClosed = true;
  CountUsage();
  Tell("closed", "{}");
  if (OnClosed) OnClosed();
}

void WebPage::ShowInformation(const std::string& title, const std::string& text) {
  Tell("inform", "{\"title\":" + JsonString(title) + ",\"text\":" + JsonString(text) + "}");
}

void CountUsage() {
  WebSettings settings;
  // Without local storage the count is skipped.
  if (!settings.Open()) return;
  try {
    // A stored 4 becomes "5". The result of Write is ignored and exceptions are swallowed, so a
    // failed count cannot keep CloseWindow from telling the page and calling OnClosed.
    settings.Write("Usage", std::to_string(ReadInteger(settings, "Usage", 0) + 1));
  } catch (const std::exception&) {
    // The page goes all the same.
  }
}

} // namespace plu::web
