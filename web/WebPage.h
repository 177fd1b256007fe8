#pragma once
// The wizard's window in the page: owns the station component and the two containers as the
// desktop windows do, runs the wizard's core (WizardFlow) on the program's thread, and hands
// what the wizard shows to the page's script (view.js) on the browser's main thread. The script
// draws and reports clicks, keys and choices back (the plu_page_* entry points of main.cpp);
// it decides nothing.
#include <functional>
#include <memory>
#include <string>

#include "app/core/WizardFlow.h"
#include "web/WebUiThread.h"

class THidUsb;

namespace plu {
class HidPlatform;
}

namespace plu::web {

class WebPage final : public WizardView {
public:
  // `captionSuffix` follows the caption (the virtual edition's mark).
  WebPage(HidPlatform& platform, WebUiThread& ui, const std::string& captionSuffix);
  ~WebPage() override;

  // Builds the page's controls, restores the remembered language table and shows the first page.
  void Show();
  WizardFlow& Wizard() { return *fWizard; }
  WebUiThread& Ui() { return fUi; }

  // Chooses the handheld's language table as the drop-down does; False for an unknown name.
  bool ChooseLanguageSet(const std::string& name);
  void SetOptions(bool sameVersion, bool firmwareOnly);
  // A click as the user makes it (the script's, or the autopilot's).
  void Click(WizardButton button) { fWizard->Press(button); }
  // Enter (`escape` false) or Escape, with the focused button (-1: none).
  void Key(bool escape, int focused);

  // Called with every change the page shows, after the page was told.
  std::function<void(const WizardState&, const WizardChange&)> OnChanged;
  // Called once the wizard was closed ("Abbrechen" or "Schließen" passed the close guard).
  std::function<void()> OnClosed;

  void WizardChanged(const WizardState& state, const WizardChange& change) override;
  void CloseWindow() override;
  void ShowInformation(const std::string& title, const std::string& text) override;

private:
  std::string DesignJson() const;

  WebUiThread& fUi;
  std::string fCaption;
  std::unique_ptr<THidUsb> fSearchUSB;
  std::unique_ptr<TStringContainer> fPocketLokFirmware;
  std::unique_ptr<TBinaryContainer> fPocketLokResource;
  std::unique_ptr<WizardFlow> fWizard;
  bool fClosed = false;
};

// The remembered values of the page: the usage count goes up by one.
void CountUsage();

} // namespace plu::web
