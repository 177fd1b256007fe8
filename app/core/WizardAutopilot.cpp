/*
 * Takes the wizard through its pages by queued clicks and prints what it shows. Start queues the
 * click on the introduction, ClickNext the one on the connection page; after that the run waits
 * until Changed sees an end page and queues Finish. fStep records how far the run has come and has
 * no lock, so calls belong on the window's thread. Queued calls hold a plain pointer to this
 * object, which must outlive them.
 */
#include "app/core/WizardAutopilot.h"

namespace plu {
namespace {

const std::string& Caption(WizardPage page) { return WizardText(design::PageOf(page).Caption); }

} // namespace

WizardAutopilot::WizardAutopilot(const WizardFlow& flow, AutopilotDriver& driver, bool sameVersion, bool firmwareOnly,
                                 std::ostream& out, std::function<void(int)> finished)
    : fFlow(flow),
      fDriver(driver),
      fSameVersion(sameVersion),
      fFirmwareOnly(firmwareOnly),
      fOut(out),
      fFinished(std::move(finished)) {}

void WizardAutopilot::Print(const char* prefix, const std::string& text) {
  fOut << prefix << text << '\n' << std::flush;
}

void WizardAutopilot::Start() {
  // The introduction was shown while the window was built, before anyone could listen.
  Print("page: ", Caption(fFlow.State().Page));
  fDriver.SetOptions(fSameVersion, fFirmwareOnly);
  fStep = Step::Introduction;
  // Queued, so that whatever the page change queued (a screenshot) runs first.
  fDriver.Later([this] { ClickNext(Step::Introduction, Step::Connection); });
}

void WizardAutopilot::ClickNext(Step expected, Step following) {
  // A click still queued when the run has ended finds Step::Done here and is dropped.
  if (fStep != expected) return;
  const WizardPage wanted = expected == Step::Introduction ? WizardPage::Introduction : WizardPage::Connection;
  const WizardState& state = fFlow.State();
  if (state.Page != wanted) {
    Fail("expected the page " + Caption(wanted) + ", found " + Caption(state.Page));
    return;
  }
  // WizardFlow::Press ignores an unusable button silently, so without this check the run would
  // wait for a page that never comes.
  if (!state.Usable(WizardButton::Next)) {
    Fail("the button " + WizardText(state.NextCaption) + " cannot be pressed");
    return;
  }
  // Moved on before the click, because the click itself may lead to Changed, for example with the
  // failure page when the connection thread cannot start. Setting it afterwards would overwrite
  // Step::Done.
  fStep = following;
  fDriver.Click(WizardButton::Next);
  if (fStep == Step::Connection) fDriver.Later([this] { ClickNext(Step::Connection, Step::Waiting); });
}

void WizardAutopilot::Changed(const WizardState& state, const WizardChange& change) {
  if (change.What == WizardChange::Kind::Status) Print("status: ", state.StatusText);
  if (change.What != WizardChange::Kind::Page) return;
  Print("page: ", Caption(state.Page));
  // Later pages are still printed, but Finish must not be queued twice.
  if (fStep == Step::Done) return;
  if (state.Page == WizardPage::Success || state.Page == WizardPage::Fail) {
    const bool success = state.Page == WizardPage::Success;
    fStep = Step::Done;
    // Queued, so that the button is not clicked while the window is still handling this change.
    fDriver.Later([this, success] { Finish(success); });
  }
}

void WizardAutopilot::Finish(bool success) {
  const WizardState& state = fFlow.State();
  Print("message: ", success ? WizardText(TextId::SuccessText) : state.FailureText);
  // The button a user closes the window with on that page.
  const WizardButton close = success ? WizardButton::Close : WizardButton::Cancel;
  if (!state.Usable(close)) {
    Fail("the button " + WizardText(design::ButtonOf(close).Caption) + " cannot be pressed");
    return;
  }
  fDriver.Click(close);
  if (fFinished) fFinished(success ? kSuccessPage : kFailurePage);
}

void WizardAutopilot::PrintCurrentMessage() {
  const WizardState& state = fFlow.State();
  switch (state.Page) {
  case WizardPage::Success: Print("message: ", WizardText(TextId::SuccessText)); break;
  case WizardPage::Fail: Print("message: ", state.FailureText); break;
  case WizardPage::Update: Print("message: ", state.StatusText); break;
  // The introduction and connection pages have no message; the prefix is printed alone.
  default: Print("message: ", std::string()); break;
  }
}

void WizardAutopilot::Fail(const std::string& why) {
  fOut << "autopilot: " << why << '\n' << std::flush;
  // Set before the callback, so that a later page change cannot queue Finish.
  fStep = Step::Done;
  if (fFinished) fFinished(kBroken);
}

} // namespace plu
