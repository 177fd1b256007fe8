// PL_Update_Virtual.exe: the update wizard on Windows against a virtual railHUBneo station and a
// virtual pocketLOK handheld, for trying the program without hardware and for running it whole
// in tests. It takes the same switches as the Linux edition.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ProgramCaption.h"
#include "app/core/WindowPlacement.h"
#include "app/core/WizardAutopilot.h"
#include "app/core/WizardFlow.h"
#include "app/virtual/EditionOptions.h"
#include "app/virtual/EndReport.h"
#include "app/virtual/Watchdog.h"
#include "app/win/Console.h"
#include "app/win/MainForm.h"
#include "app/win/ScreenshotRecorder.h"
#include "app/win/WicImages.h"
#include "firmware/Random.h"
#include "i18n/SystemLanguage.h"
#include "sim/Scenario.h"
#include "sim/TranscriptWriter.h"
#include "usb/virtual/BusTimeClock.h"
#include "usb/HidPlatform.h"
#include "usb/ModuleLoader.h"
#include "usb/virtual/VirtualHid.h"

namespace {

using plu::edition::EditionOptions;
using plu::edition::EndReport;

const char kProgram[] = "PL_Update_Virtual";
constexpr int kUsageError = plu::kExitUsage;
// How long a watchdog that fired waits for the window to print the message of its page.
constexpr auto kMessageGrace = std::chrono::seconds(5);

std::string FullHelp() { return plu::edition::EditionHelp() + "\n" + plu::sim::Scenario::Help(); }

struct CommandLine {
  EditionOptions options;
  plu::sim::Scenario scenario;
};

bool ParseCommandLine(CommandLine& line, int& exitStatus) {
  std::vector<std::string> args = plu::win::CommandLineArguments();
  std::string error;
  bool parsed = plu::edition::ParseEditionOptions(args, line.options, error) &&
                plu::sim::Scenario::Parse(args, line.scenario, error);
  if (parsed && !args.empty()) {
    error = "unknown argument: " + args.front();
    parsed = false;
  }
  if (!parsed) {
    plu::win::Tell(kProgram, std::string(kProgram) + ": " + error + "\n\n" + FullHelp(), true);
    exitStatus = kUsageError;
    return false;
  }
  if (line.options.help || line.options.version) {
    plu::win::Tell(kProgram,
                   line.options.help ? FullHelp()
                                     : std::string(kProgram) + " " +
                                           plu::VersionText(plu::kVersionMajor, plu::kVersionMinor) +
                                           " (virtual edition: a virtual railHUBneo station and pocketLOK, never "
                                           "real hardware)\n",
                   false);
    exitStatus = 0;
    return false;
  }
  return true;
}

// The autopilot's hands on the window.
class WindowDriver final : public plu::AutopilotDriver {
public:
  explicit WindowDriver(TMainForm& form) : fForm(form) {}
  void SetOptions(bool sameVersion, bool firmwareOnly) override { fForm.SetOptions(sameVersion, firmwareOnly); }
  void Click(plu::WizardButton button) override { fForm.Click(button); }
  void Later(std::function<void()> fn) override { fForm.UiThread().Post(std::move(fn)); }

private:
  TMainForm& fForm;
};

// Ends a run that reached no result in time, after writing what the run has to tell.
std::unique_ptr<plu::edition::Watchdog> ArmWatchdog(const EditionOptions& options, TMainForm& form,
                                                    plu::WizardAutopilot* pilot, EndReport& report,
                                                    plu::sim::TranscriptWriter& transcript) {
  if (pilot == nullptr || options.watchdogSeconds <= 0) return nullptr;
  const int seconds = options.watchdogSeconds;
  return std::make_unique<plu::edition::Watchdog>(
      std::chrono::seconds(seconds), kUsageError, [seconds, pilot, &form, &report, &transcript] {
        std::fprintf(stderr, "PL_Update_Virtual: the wizard reached no result within %d s; giving up\n", seconds);
        // The window's state belongs to its thread: ask it, but do not wait for a blocked one forever.
        auto printed = std::make_shared<std::promise<void>>();
        std::future<void> done = printed->get_future();
        form.UiThread().Post([pilot, printed] {
          pilot->PrintCurrentMessage();
          printed->set_value();
        });
        if (done.wait_for(kMessageGrace) != std::future_status::ready)
          std::fprintf(stderr, "PL_Update_Virtual: the window does not respond; no message line\n");
        report.Write();
        transcript.Flush();
      });
}

int RunWizard(plu::HidPlatform& platform, const EditionOptions& options, EndReport& report,
              plu::sim::TranscriptWriter& transcript) {
  // The caption says that this window never talks to real hardware.
  TMainForm form(platform, plu::WizardText(plu::TextId::VirtualCaptionSuffix));
  if (!options.languages.empty()) form.ChooseLanguageSet(options.languages);
  std::unique_ptr<plu::win::ScreenshotRecorder> screenshots;
  if (!options.screenshotDir.empty()) {
    screenshots = std::make_unique<plu::win::ScreenshotRecorder>(form, options.screenshotDir, std::cerr);
    if (!screenshots->Prepare()) return kUsageError;
  }
  bool broken = false;
  WindowDriver driver(form);
  std::unique_ptr<plu::WizardAutopilot> autopilot;
  if (options.autopilot) {
    autopilot = std::make_unique<plu::WizardAutopilot>(form.Wizard(), driver, options.sameVersion,
                                                       options.firmwareOnly, std::cout, [&broken](int code) {
                                                         // A finished run closes the window, which ends the
                                                         // loop; a broken one does not.
                                                         if (code != plu::WizardAutopilot::kBroken || broken) return;
                                                         broken = true;
                                                         ::PostQuitMessage(kUsageError);
                                                       });
  } else {
    form.SetOptions(options.sameVersion, options.firmwareOnly);
  }
  // Screenshots first: a page's picture is queued before the autopilot's next click.
  form.OnChanged = [&](const plu::WizardState& state, const plu::WizardChange& change) {
    if (screenshots) screenshots->Changed(state, change);
    if (autopilot) autopilot->Changed(state, change);
  };

  form.Show(SW_SHOWNORMAL);
  // The introduction page was shown while the window was built.
  if (screenshots) screenshots->PageShown(plu::WizardText(plu::TextId::PageIntroduction));
  const auto watchdog = ArmWatchdog(options, form, autopilot.get(), report, transcript);
  if (autopilot) autopilot->Start();

  form.RunMessageLoop();
  if (watchdog) watchdog->Disarm();
  if (broken || (screenshots && screenshots->Failed())) return kUsageError;
  return form.Wizard().ExitStatus();
}

} // namespace

int main() {
  plu::LoadLibrariesFromSystemFolderOnly();
  const auto start = plu::sim::TranscriptWriter::Clock::now();
  CommandLine line;
  int exitStatus = 0;
  if (!ParseCommandLine(line, exitStatus)) return exitStatus;
  plu::win::ConnectConsole();
  const EditionOptions& options = line.options;
  plu::ChooseProgramLanguage(options.language);

  // Declared before the bus so that it outlives every report the bus hands over.
  plu::sim::TranscriptWriter transcript(start);
  std::string error;
  if (!options.transcriptFile.empty() && !transcript.Open(options.transcriptFile, error)) {
    std::cerr << kProgram << ": " << error << '\n';
    return kUsageError;
  }
  plu::vhid::Bus bus;
  // The station's waits follow the bus's time: a busy machine cannot make it look silent.
  plu::BusTimeScope busTime(bus);
  if (transcript.IsOpen()) {
    bus.SetTap([&transcript](const std::string&, bool out, std::span<const uint8_t> report) {
      transcript.Record(out, report);
    });
  }

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  const plu::win::ComApartment com;
  plu::Random();
  plu::sim::VirtualSetup setup(line.scenario, bus);
  auto platform = plu::vhid::MakeVirtualHidPlatform(bus);
  EndReport report(options, setup);

  exitStatus = RunWizard(*platform, options, report, transcript);
  platform.reset();
  if (!report.Write() && exitStatus == 0) exitStatus = kUsageError;
  transcript.Close();
  return exitStatus;
}
