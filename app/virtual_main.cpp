// PL_Update_Virtual: the update wizard against a virtual railHUBneo station and a virtual
// pocketLOK handheld, for trying the program without hardware and for running it whole
// in tests and benchmarks.

#include <QApplication>
#include <QLabel>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/ScreenshotRecorder.h"
#include "app/core/WizardTexts.h"
#include "app/virtual/EditionRun.h"
#include "i18n/SystemLanguage.h"

namespace {

using plu::edition::EditionOptions;

// The Qt window's side of the run.
class QtEditionWindow final : public plu::edition::FormEditionWindow<TMainForm> {
public:
  QtEditionWindow(TMainForm& form, plu::edition::ScreenshotRecorder* screenshots)
      : FormEditionWindow(form), fScreenshots(screenshots) {}
  void Listen(std::function<void(const plu::WizardState&, const plu::WizardChange&)> listener) override {
    // The screenshots follow the window's signals, connected first.
    fForm.OnChanged = std::move(listener);
  }
  void Show() override {
    fForm.show();
    // The introduction page was shown while the window was built.
    if (fScreenshots) fScreenshots->OnPageShown(fForm.LabelPageControl->text());
  }
  void RunLoop() override { QApplication::exec(); }
  void Quit() override { QApplication::exit(plu::kExitUsage); }

private:
  plu::edition::ScreenshotRecorder* fScreenshots;
};

bool HasDisplay() { return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr; }

// Takes a picture of the window on every page, status text and half-way progress.
std::unique_ptr<plu::edition::ScreenshotRecorder> RecordScreenshots(TMainForm& form, const EditionOptions& options) {
  if (options.screenshotDir.empty()) return nullptr;
  auto recorder = std::make_unique<plu::edition::ScreenshotRecorder>(
      form, QString::fromStdString(options.screenshotDir), std::cerr);
  if (!recorder->Prepare()) return recorder;
  // Connected before the autopilot: a page's picture is queued before the next click.
  auto* rec = recorder.get();
  QObject::connect(&form, &TMainForm::PageShown, rec, [rec](const QString& c) { rec->OnPageShown(c); });
  QObject::connect(&form, &TMainForm::StatusTextChanged, rec, [rec](const QString& t) { rec->OnStatusText(t); });
  QObject::connect(&form, &TMainForm::ProgressChanged, rec, [rec](int p) { rec->OnProgress(p); });
  return recorder;
}

// Shows the wizard against the virtual devices and runs it to its end; returns the exit status.
int RunWizard(plu::edition::EditionRun& run, const EditionOptions& options) {
  TMainForm form(run.Platform());
  // The caption says that this window never talks to real hardware.
  form.setWindowTitle(form.windowTitle() + QString::fromStdString(plu::WizardText(plu::TextId::VirtualCaptionSuffix)));
  const auto screenshots = RecordScreenshots(form, options);
  if (screenshots && screenshots->Failed()) return plu::kExitUsage;
  QtEditionWindow window(form, screenshots.get());
  const int status = run.Run(window);
  return screenshots && screenshots->Failed() ? plu::kExitUsage : status;
}

} // namespace

int main(int argc, char** argv) {
  const auto start = plu::sim::TranscriptWriter::Clock::now();
  const plu::SplitCommandLine split = plu::SplitQtOptions(argc, argv);
  plu::edition::EditionCommandLine line;
  const plu::CommandLineAnswer answer = plu::edition::ParseEditionCommandLine(split.program, split.error, line);
  if (!answer.Run) return plu::Tell(answer);
  const EditionOptions& options = line.Options;
  plu::ChooseProgramLanguage(options.language);

  // The autopilot needs no screen: without one it draws offscreen.
  if (options.autopilot && !HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  plu::edition::EditionRun run(line, start);
  if (!run.Begin()) return plu::kExitUsage;
  plu::QtArguments qtArguments(split.qt);
  QApplication app(qtArguments.Argc(), qtArguments.Argv());
  plu::PrepareApplication(app);
  return run.End(RunWizard(run, options));
}
