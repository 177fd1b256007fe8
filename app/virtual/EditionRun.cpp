/*
 * Reads the command line and carries one run from opening the transcript to the exit status. The
 * caller goes through Begin(), Run() and End() in that order: Begin() sets up the devices on one
 * bus, Run() blocks in the window's loop, and End() writes the report and closes the transcript.
 * With the autopilot on, a timeout lets the watchdog's thread write the report and end the process
 * while Run() is still going.
 */
#include "app/virtual/EditionRun.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>

#include "ProgramVersion.h"
#include "usb/HidPlatform.h"
#include "common/UiThread.h"

namespace plu::edition {
namespace {

const char kProgram[] = "PL_Update_Virtual";
// How long a watchdog that fired waits for the window to print the message of its page.
constexpr auto kMessageGrace = std::chrono::seconds(5);

std::string FullHelp() { return EditionHelp() + "\n" + sim::Scenario::Help(); }

} // namespace

CommandLineAnswer ParseEditionCommandLine(std::vector<std::string> args, const std::string& error,
                                          EditionCommandLine& line) {
  std::string wrong = error;
  // Each parser takes its own switches out of args, so what is left afterwards belongs to neither.
  // An error handed in by the caller skips both parsers and is reported as it stands.
  bool parsed = wrong.empty() && ParseEditionOptions(args, line.Options, wrong) &&
                sim::Scenario::Parse(args, line.Scenario, wrong);
  if (parsed && !args.empty()) {
    wrong = "unknown argument: " + args.front();
    parsed = false;
  }
  if (!parsed) return {false, kExitUsage, std::string(kProgram) + ": " + wrong + "\n\n" + FullHelp(), true};
  if (line.Options.help) return {false, kExitSuccess, FullHelp(), false};
  if (line.Options.version)
    return {false, kExitSuccess,
            std::string(kProgram) + " " + kProgramVersion +
                " (virtual edition: a virtual railHUBneo station and pocketLOK, never real hardware)\n",
            false};
  return {};
}

void EditionWindow::Later(std::function<void()> fn) { Ui().Post(std::move(fn)); }

// Options and scenario are kept as references, so line must outlive the run.
EditionRun::EditionRun(const EditionCommandLine& line, sim::TranscriptWriter::Clock::time_point start)
    : fOptions(line.Options), fScenario(line.Scenario), fTranscript(start), fBusTime(fBus) {}

EditionRun::~EditionRun() = default;

bool EditionRun::Begin() {
  std::string error;
  if (!fOptions.transcriptFile.empty() && !fTranscript.Open(fOptions.transcriptFile, error)) {
    std::cerr << kProgram << ": " << error << '\n';
    return false;
  }
  if (fTranscript.IsOpen()) {
    // The tap is set before the stations are created, so the transcript cannot miss their first
    // reports.
    fBus.SetTap(
        [this](const std::string&, bool out, std::span<const uint8_t> report) { fTranscript.Record(out, report); });
  }
  fSetup = std::make_unique<sim::VirtualSetup>(fScenario, fBus);
  fPlatform = vhid::MakeVirtualHidPlatform(fBus);
  fReport = std::make_unique<EndReport>(fOptions, *fSetup);
  return true;
}

int EditionRun::Run(EditionWindow& window) {
  if (!fOptions.languages.empty()) window.ChooseLanguageSet(fOptions.languages);
  bool broken = false;
  std::unique_ptr<WizardAutopilot> autopilot;
  if (fOptions.autopilot) {
    autopilot = std::make_unique<WizardAutopilot>(window.Wizard(), window, fOptions.sameVersion, fOptions.firmwareOnly,
                                                  std::cout, [&broken, &window](int code) {
                                                    // A finished run closes the window, which ends the
                                                    // loop; a broken one does not.
                                                    if (code != WizardAutopilot::kBroken || broken) return;
                                                    broken = true;
                                                    window.Quit();
                                                  });
  } else {
    window.SetOptions(fOptions.sameVersion, fOptions.firmwareOnly);
  }
  // Listening starts before Show(), so changes made while the window appears already reach the
  // autopilot.
  window.Listen([&autopilot](const WizardState& state, const WizardChange& change) {
    if (autopilot) autopilot->Changed(state, change);
  });
  window.Show();
  const auto watchdog = ArmWatchdog(window.Ui(), autopilot.get());
  if (autopilot) autopilot->Start();
  window.RunLoop();
  // Joins the watchdog's thread while the pilot and window its callback uses still exist.
  if (watchdog) watchdog->Disarm();
  // The listener refers to the local autopilot, which is destroyed on return while the window
  // lives on.
  window.Listen(nullptr);
  return broken ? kExitUsage : window.Wizard().ExitStatus();
}

std::unique_ptr<Watchdog> EditionRun::ArmWatchdog(UiThread& ui, WizardAutopilot* pilot) {
  if (pilot == nullptr || fOptions.watchdogSeconds <= 0) return nullptr;
  const int seconds = fOptions.watchdogSeconds;
  return std::make_unique<Watchdog>(std::chrono::seconds(seconds), kExitUsage, [this, seconds, pilot, &ui] {
    std::fprintf(stderr, "PL_Update_Virtual: the wizard reached no result within %d s; giving up\n", seconds);
    // The window's state belongs to its thread: ask it, but do not wait for a blocked one forever.
    auto printed = std::make_shared<std::promise<void>>();
    std::future<void> done = printed->get_future();
    // The promise is shared because this may run only after the wait below has given up.
    ui.Post([pilot, printed] {
      pilot->PrintCurrentMessage();
      printed->set_value();
    });
    // With the default 120 s, a blocked window is given up on after about 125 s.
    if (done.wait_for(kMessageGrace) != std::future_status::ready)
      std::fprintf(stderr, "PL_Update_Virtual: the window does not respond; no message line\n");
    // The process ends without destructors or stream flushing, so everything must be written out
    // here.
    fReport->Write();
    fTranscript.Flush();
  });
}

int EditionRun::End(int status) {
  // The platform goes before the report is written, so the window using it must already be gone.
  fPlatform.reset();
  // A failed dump only turns success into kExitUsage; an earlier failure keeps its own status.
  if (!fReport->Write() && status == kExitSuccess) status = kExitUsage;
  fTranscript.Close();
  return status;
}

} // namespace plu::edition
