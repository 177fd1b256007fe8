// PL_Update_Virtual: the update wizard against a virtual railHUBneo station and a virtual
// pocketLOK handheld, for trying the program without hardware and for running it whole
// in tests and benchmarks.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/MainForm.h"
#include "app/core/WizardTexts.h"
#include "app/virtual/Autopilot.h"
#include "app/virtual/EditionOptions.h"
#include "app/virtual/EndReport.h"
#include "app/virtual/ScreenshotRecorder.h"
#include "app/virtual/Watchdog.h"
#include "i18n/SystemLanguage.h"
#include "sim/Scenario.h"
#include "sim/TranscriptWriter.h"
#include "usb/virtual/BusTimeClock.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/VirtualHid.h"

namespace {

using plu::edition::EditionOptions;
using plu::edition::EndReport;

constexpr int kUsageError = plu::kExitUsage;
// How long a watchdog that fired waits for the window to print the message of its page.
constexpr auto kMessageGrace = std::chrono::seconds(5);

std::string FullHelp() { return plu::edition::EditionHelp() + "\n" + plu::sim::Scenario::Help(); }

struct CommandLine {
  plu::SplitCommandLine split;
  EditionOptions options;
  plu::sim::Scenario scenario;
};

// Reads the command line. False when the program has nothing more to do (help, version or a
// usage error), with the exit status in `exitStatus`.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, int& exitStatus) {
  line.split = plu::SplitQtOptions(argc, argv);
  std::vector<std::string> args = line.split.program;
  std::string error = line.split.error;
  bool parsed = error.empty() && plu::edition::ParseEditionOptions(args, line.options, error) &&
                plu::sim::Scenario::Parse(args, line.scenario, error);
  if (parsed && !args.empty()) {
    error = "unknown argument: " + args.front();
    parsed = false;
  }
  if (!parsed) {
    std::cerr << "PL_Update_Virtual: " << error << "\n\n" << FullHelp();
    exitStatus = kUsageError;
    return false;
  }
  if (line.options.help || line.options.version) {
    if (line.options.help)
      std::cout << FullHelp();
    else
      std::cout << "PL_Update_Virtual " << plu::ProgramVersion()
                << " (virtual edition: a virtual railHUBneo station and pocketLOK, never real hardware)\n";
    exitStatus = 0;
    return false;
  }
  return true;
}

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

// Lets the autopilot drive the window; `broken` is set when the wizard did not behave as expected.
std::unique_ptr<plu::edition::Autopilot> StartAutopilot(TMainForm& form, const EditionOptions& options, bool& broken) {
  auto autopilot = std::make_unique<plu::edition::Autopilot>(form, options.sameVersion, options.firmwareOnly, std::cout,
                                                             [&broken](int code) {
                                                               // A finished run closes the window, which ends the event
                                                               // loop; a broken one does not.
                                                               if (code != plu::edition::Autopilot::kBroken || broken)
                                                                 return;
                                                               broken = true;
                                                               QApplication::exit(kUsageError);
                                                             });
  auto* pilot = autopilot.get();
  QObject::connect(&form, &TMainForm::PageShown, pilot, [pilot](const QString& c) { pilot->OnPageShown(c); });
  QObject::connect(&form, &TMainForm::StatusTextChanged, pilot, [pilot](const QString& t) { pilot->OnStatusText(t); });
  return autopilot;
}

// Ends a run that reached no result in time, after writing what the run has to tell.
std::unique_ptr<plu::edition::Watchdog> ArmWatchdog(const EditionOptions& options, plu::edition::Autopilot* pilot,
                                                    EndReport& report, plu::sim::TranscriptWriter& transcript) {
  if (pilot == nullptr || options.watchdogSeconds <= 0) return nullptr;
  const int seconds = options.watchdogSeconds;
  return std::make_unique<plu::edition::Watchdog>(
      std::chrono::seconds(seconds), kUsageError, [seconds, pilot, &report, &transcript] {
        std::fprintf(stderr, "PL_Update_Virtual: the wizard reached no result within %d s; giving up\n", seconds);
        // The window's texts belong to its thread: ask it, but do not wait for a blocked one forever.
        auto printed = std::make_shared<std::promise<void>>();
        std::future<void> done = printed->get_future();
        QMetaObject::invokeMethod(
            pilot,
            [pilot, printed] {
              pilot->PrintCurrentMessage();
              printed->set_value();
            },
            Qt::QueuedConnection);
        if (done.wait_for(kMessageGrace) != std::future_status::ready)
          std::fprintf(stderr, "PL_Update_Virtual: the window does not respond; no message line\n");
        report.Write();
        transcript.Flush();
      });
}

// Shows the wizard against the virtual devices and runs it to its end; returns the exit status.
int RunWizard(plu::HidPlatform& platform, const EditionOptions& options, EndReport& report,
              plu::sim::TranscriptWriter& transcript) {
  TMainForm form(platform);
  // The caption says that this window never talks to real hardware.
  form.setWindowTitle(form.windowTitle() + QString::fromStdString(plu::WizardText(plu::TextId::VirtualCaptionSuffix)));
  const plu::ExitStatusWatch status(form);
  if (!options.languages.empty()) form.ChooseLanguageSet(options.languages);

  const auto screenshots = RecordScreenshots(form, options);
  if (screenshots && screenshots->Failed()) return kUsageError;
  bool broken = false;
  std::unique_ptr<plu::edition::Autopilot> autopilot;
  if (options.autopilot) {
    autopilot = StartAutopilot(form, options, broken);
  } else {
    form.CheckBoxUpdateSameVersion->setChecked(options.sameVersion);
    form.CheckBoxFirmwareOnly->setChecked(options.firmwareOnly);
  }

  form.show();
  // The introduction page was shown while the window was built.
  if (screenshots) screenshots->OnPageShown(form.LabelPageControl->text());
  const auto watchdog = ArmWatchdog(options, autopilot.get(), report, transcript);
  if (autopilot) autopilot->Start();

  QApplication::exec();
  if (watchdog) watchdog->Disarm();
  if (broken || (screenshots && screenshots->Failed())) return kUsageError;
  return status.Status();
}

} // namespace

int main(int argc, char** argv) {
  const auto start = plu::sim::TranscriptWriter::Clock::now();
  CommandLine line;
  int exitStatus = 0;
  if (!ParseCommandLine(argc, argv, line, exitStatus)) return exitStatus;
  const EditionOptions& options = line.options;
  plu::ChooseProgramLanguage(options.language);

  // The autopilot needs no screen: without one it draws offscreen.
  if (options.autopilot && !HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  // Declared before the bus so that it outlives every report the bus hands over.
  plu::sim::TranscriptWriter transcript(start);
  std::string error;
  if (!options.transcriptFile.empty() && !transcript.Open(options.transcriptFile, error)) {
    std::cerr << "PL_Update_Virtual: " << error << '\n';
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

  plu::QtArguments qtArguments(line.split.qt);
  QApplication app(qtArguments.Argc(), qtArguments.Argv());
  plu::PrepareApplication(app);
  plu::sim::VirtualSetup setup(line.scenario, bus);
  auto platform = plu::vhid::MakeVirtualHidPlatform(bus);
  EndReport report(options, setup);

  exitStatus = RunWizard(*platform, options, report, transcript);
  platform.reset();
  if (!report.Write() && exitStatus == 0) exitStatus = kUsageError;
  transcript.Close();
  return exitStatus;
}
