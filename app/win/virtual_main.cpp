// PL_Update_Virtual.exe: the update wizard on Windows against a virtual railHUBneo station and a
// virtual pocketLOK handheld, for trying the program without hardware and for running it whole
// in tests. It takes the same switches as the Linux edition.
#include <windows.h>

#include <commctrl.h>

#include <iostream>
#include <memory>
#include <string>

#include "app/core/WizardFlow.h"
#include "app/virtual/EditionRun.h"
#include "app/win/Console.h"
#include "app/win/MainForm.h"
#include "app/win/ScreenshotRecorder.h"
#include "app/win/WicImages.h"
#include "firmware/Random.h"
#include "i18n/SystemLanguage.h"
#include "usb/ModuleLoader.h"

namespace {

const char kProgram[] = "PL_Update_Virtual";

// The Win32 window's side of the run.
class Win32EditionWindow final : public plu::edition::FormEditionWindow<TMainForm> {
public:
  Win32EditionWindow(TMainForm& form, plu::win::ScreenshotRecorder* screenshots)
      : FormEditionWindow(form), fScreenshots(screenshots) {}
  // Screenshots first: a page's picture is queued before the autopilot's next click.
  void Listen(std::function<void(const plu::WizardState&, const plu::WizardChange&)> listener) override {
    fForm.OnChanged = [this, listener = std::move(listener)](const plu::WizardState& state,
                                                             const plu::WizardChange& change) {
      if (fScreenshots) fScreenshots->Changed(state, change);
      if (listener) listener(state, change);
    };
  }
  void Show() override {
    fForm.Show(SW_SHOWNORMAL);
    // The introduction page was shown while the window was built.
    if (fScreenshots) fScreenshots->PageShown(plu::WizardText(plu::TextId::PageIntroduction));
  }
  void RunLoop() override { fForm.RunMessageLoop(); }
  void Quit() override { ::PostQuitMessage(plu::kExitUsage); }

private:
  plu::win::ScreenshotRecorder* fScreenshots;
};

int RunWizard(plu::edition::EditionRun& run, const plu::edition::EditionOptions& options) {
  // The caption says that this window never talks to real hardware.
  TMainForm form(run.Platform(), plu::WizardText(plu::TextId::VirtualCaptionSuffix));
  std::unique_ptr<plu::win::ScreenshotRecorder> screenshots;
  if (!options.screenshotDir.empty()) {
    screenshots = std::make_unique<plu::win::ScreenshotRecorder>(form, options.screenshotDir, std::cerr);
    if (!screenshots->Prepare()) return plu::kExitUsage;
  }
  Win32EditionWindow window(form, screenshots.get());
  const int status = run.Run(window);
  return screenshots && screenshots->Failed() ? plu::kExitUsage : status;
}

} // namespace

int main() {
  plu::LoadLibrariesFromSystemFolderOnly();
  const auto start = plu::sim::TranscriptWriter::Clock::now();
  plu::edition::EditionCommandLine line;
  const plu::CommandLineAnswer answer =
      plu::edition::ParseEditionCommandLine(plu::win::CommandLineArguments(), std::string(), line);
  if (!answer.Run) return plu::win::Tell(kProgram, answer);
  plu::win::ConnectConsole();
  plu::ChooseProgramLanguage(line.Options.language);

  plu::edition::EditionRun run(line, start);
  if (!run.Begin()) return plu::kExitUsage;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  const plu::win::ComApartment com;
  plu::Random();
  return run.End(RunWizard(run, line.Options));
}
