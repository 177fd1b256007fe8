#pragma once
// The wizard's core on virtual stations, with a view that records what the core tells it and a
// test loop as the user-interface thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/WizardFlow.h"
#include "firmware/Containers.h"
#include "firmware/MainFormDesign.h"
#include "sim/Scenario.h"
#include "usb/virtual/BusTimeClock.h"
#include "tests/support/TestUiLoop.h"
#include "usb/HidPlatform.h"
#include "usb/USB.h"
#include "usb/virtual/VirtualHid.h"

namespace plu::test {

class RecordingView : public plu::WizardView {
public:
  void WizardChanged(const plu::WizardState& state, const plu::WizardChange& change) override {
    if (change.What == plu::WizardChange::Kind::Page)
      pages.push_back(plu::WizardText(design::PageOf(state.Page).Caption));
    if (change.What == plu::WizardChange::Kind::Status) statuses.push_back(state.StatusText);
    if (change.What == plu::WizardChange::Kind::ProgressStart || change.What == plu::WizardChange::Kind::Progress) {
      // The bar is painted again exactly when its value moved.
      if (!progress.empty() && change.What == plu::WizardChange::Kind::Progress)
        movedRight = movedRight && change.ProgressMoved == (progress.back() != state.Progress);
      progress.push_back(state.Progress);
    }
    if (change.Focus) focus = change.Focus;
    if (onChange) onChange(state, change);
  }
  void CloseWindow() override { ++closeRequests; }
  void ShowInformation(const std::string& title, const std::string& text) override {
    boxes.push_back(title + "|" + text);
  }

  std::vector<std::string> pages;
  std::vector<std::string> statuses;
  std::vector<int> progress;
  bool movedRight = true;
  std::optional<plu::WizardButton> focus;
  int closeRequests = 0;
  std::vector<std::string> boxes;
  std::function<void(const plu::WizardState&, const plu::WizardChange&)> onChange; // after the records
};

class FlowRig {
public:
  explicit FlowRig(const plu::sim::Scenario& scenario = plu::sim::Scenario()) {
    setup = std::make_unique<plu::sim::VirtualSetup>(scenario, bus);
    platform = plu::vhid::MakeVirtualHidPlatform(bus);
    usb = std::make_unique<THidUsb>(*platform, ui);
    plu::HidSettings settings;
    plu::LoadMainFormDesign(firmware, resource, settings);
    usb->SetVendorID(settings.VendorID);
    usb->SetProductID(settings.ProductID);
    usb->SetSyncDataReceived(settings.SyncDataReceived);
    flow = std::make_unique<plu::WizardFlow>(plu::WizardComponents{*usb, firmware, resource, ui}, view, console);
    flow->Start();
  }
  ~FlowRig() {
    flow.reset();
    usb->Close();
    ui.ProcessEvents();
    usb.reset();
    platform.reset();
    setup.reset();
  }

  const plu::WizardState& State() const { return flow->State(); }
  // Serves the loop until the checks and a run they started have reached their page.
  bool Settle() {
    return ui.RunUntil([this] { return !State().Connecting && State().Page != plu::WizardPage::Update; },
                       std::chrono::seconds(120));
  }

  plu::TestUiLoop ui;
  plu::vhid::Bus bus;
  plu::BusTimeScope busTime{bus}; // the devices time their waits by the bus's time
  std::unique_ptr<plu::sim::VirtualSetup> setup;
  std::unique_ptr<plu::HidPlatform> platform;
  std::unique_ptr<THidUsb> usb;
  TStringContainer firmware;
  TBinaryContainer resource;
  RecordingView view;
  std::ostringstream console;
  std::unique_ptr<plu::WizardFlow> flow;
};

// The four buttons as the user finds them: "Name:" then v (shown) or - (hidden), e (enabled)
// or - (disabled), and d for a default button; the caption of "Next" last.
inline std::string ButtonStates(const plu::WizardState& s) {
  std::string out;
  const char* names[] = {"Cancel", "ReStart", "Next", "Close"};
  for (int i = 0; i < plu::kWizardButtonCount; ++i) {
    const plu::ButtonState& b = s.Buttons[i];
    out +=
        std::string(names[i]) + ":" + (b.Visible ? "v" : "-") + (b.Enabled ? "e" : "-") + (b.Default ? "d" : "") + " ";
  }
  return out + "[" + plu::WizardText(s.NextCaption) + "]";
}

} // namespace plu::test
