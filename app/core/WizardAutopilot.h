#pragma once
// Drives the wizard the way a user would, for the virtual edition's --autopilot on a window
// without a toolkit of its own: sets the two options, presses "Starten" and "Weiter", waits for
// the success or the failure page and closes the window with that page's button. It prints one
// line per page ("page: ...") and per status text ("status: ..."), then the final page's
// message ("message: ...").
#include <functional>
#include <ostream>
#include <string>

#include "app/core/WizardFlow.h"

namespace plu {

// What the autopilot needs of the window.
class AutopilotDriver {
public:
  virtual ~AutopilotDriver() = default;
  virtual void SetOptions(bool sameVersion, bool firmwareOnly) = 0;
  // Clicks the button as a user would.
  virtual void Click(WizardButton button) = 0;
  // Runs fn later on the window's thread, after what is queued now.
  virtual void Later(std::function<void()> fn) = 0;
};

class WizardAutopilot {
public:
  enum ExitCode { kSuccessPage = 0, kFailurePage = 1, kBroken = 2 };

  // `finished` receives the exit code once the run has reached its last page and the window was
  // asked to close, or kBroken when the wizard did not behave as expected (the window stays).
  WizardAutopilot(const WizardFlow& flow, AutopilotDriver& driver, bool sameVersion, bool firmwareOnly,
                  std::ostream& out, std::function<void(int)> finished);

  // Prints the page shown now, sets the options and queues the first click.
  void Start();
  // To be called with every change the window shows.
  void Changed(const WizardState& state, const WizardChange& change);
  // Prints the message of the page shown now (for a run given up before its last page).
  void PrintCurrentMessage();

private:
  enum class Step { Idle, Introduction, Connection, Waiting, Done };

  void ClickNext(Step expected, Step following);
  void Finish(bool success);
  void Fail(const std::string& why);
  void Print(const char* prefix, const std::string& text);

  const WizardFlow& fFlow;
  AutopilotDriver& fDriver;
  bool fSameVersion;
  bool fFirmwareOnly;
  std::ostream& fOut;
  std::function<void(int)> fFinished;
  Step fStep = Step::Idle;
};

} // namespace plu
