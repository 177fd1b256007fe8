#pragma once
// One run of the virtual edition, whatever window shows it (Qt on Linux, Win32 on Windows): its
// command line, the transcript, the virtual bus with the scenario's stations on it, the
// autopilot, the watchdog and what the run leaves behind.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ProgramCommandLine.h"
#include "app/core/WizardAutopilot.h"
#include "app/virtual/EditionOptions.h"
#include "app/virtual/EndReport.h"
#include "app/virtual/Watchdog.h"
#include "sim/Scenario.h"
#include "sim/TranscriptWriter.h"
#include "usb/virtual/BusTimeClock.h"
#include "usb/virtual/VirtualHid.h"

namespace plu {
class HidPlatform;
class UiThread;
} // namespace plu

namespace plu::edition {

// The command line of the virtual edition: its own switches and the virtual devices'.
struct EditionCommandLine {
  EditionOptions Options;
  sim::Scenario Scenario;
};

// Reads the arguments after the program's name (the toolkit's taken out before; `error`: what
// was found wrong then, else empty).
CommandLineAnswer ParseEditionCommandLine(std::vector<std::string> args, const std::string& error,
                                          EditionCommandLine& line);

// The window's side of a run: the autopilot's hands, and what shows the window and runs it.
class EditionWindow : public AutopilotDriver {
public:
  virtual const WizardFlow& Wizard() const = 0;
  virtual UiThread& Ui() = 0;
  virtual bool ChooseLanguageSet(const std::string& name) = 0;
  // Called with every change the window has shown.
  virtual void Listen(std::function<void(const WizardState&, const WizardChange&)> listener) = 0;
  virtual void Show() = 0;
  // Runs the window's loop until the window is gone or Quit() was called.
  virtual void RunLoop() = 0;
  virtual void Quit() = 0;

  void Later(std::function<void()> fn) final;
};

// The hands every wizard window (TMainForm on Qt and on Win32) offers alike; the window's side
// adds what shows it and runs its loop.
template <class Form> class FormEditionWindow : public EditionWindow {
public:
  explicit FormEditionWindow(Form& form) : fForm(form) {}
  void SetOptions(bool sameVersion, bool firmwareOnly) override { fForm.SetOptions(sameVersion, firmwareOnly); }
  void Click(WizardButton button) override { fForm.Click(button); }
  const WizardFlow& Wizard() const override { return fForm.Wizard(); }
  UiThread& Ui() override { return fForm.UiThread(); }
  bool ChooseLanguageSet(const std::string& name) override { return fForm.ChooseLanguageSet(name); }

protected:
  Form& fForm;
};

class EditionRun {
public:
  // `start`: when the program started, the transcript's zero.
  EditionRun(const EditionCommandLine& line, sim::TranscriptWriter::Clock::time_point start);
  ~EditionRun();
  EditionRun(const EditionRun&) = delete;
  EditionRun& operator=(const EditionRun&) = delete;

  // Opens the transcript when one is asked for and puts the stations on the bus; false with the
  // message on stderr.
  bool Begin();
  // The virtual devices' platform for the window.
  HidPlatform& Platform() { return *fPlatform; }

  // Shows the window and runs it to its end: with --autopilot driven by the autopilot, under the
  // watchdog; else with the options ticked as the command line says. The window's exit status,
  // kExitUsage when the autopilot found the wizard broken.
  int Run(EditionWindow& window);

  // The window is gone: the platform goes, the end report and the transcript are written. The
  // program's exit status.
  int End(int status);

private:
  std::unique_ptr<Watchdog> ArmWatchdog(UiThread& ui, WizardAutopilot* pilot);

  const EditionOptions& fOptions;
  const sim::Scenario& fScenario;
  sim::TranscriptWriter fTranscript; // before the bus: outlives every report the bus hands over
  vhid::Bus fBus;
  BusTimeScope fBusTime; // the station's waits follow the bus's time: a busy machine cannot make it look silent
  std::unique_ptr<sim::VirtualSetup> fSetup;
  std::unique_ptr<HidPlatform> fPlatform;
  std::unique_ptr<EndReport> fReport;
};

} // namespace plu::edition
