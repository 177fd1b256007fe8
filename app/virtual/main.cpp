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
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/virtual/Autopilot.h"
#include "app/virtual/EditionOptions.h"
#include "app/virtual/ScreenshotRecorder.h"
#include "sim/TranscriptWriter.h"
#include "app/virtual/Watchdog.h"
#include "sim/Scenario.h"
#include "usb/HidPlatform.h"
#include "usb/VirtualHid.h"

namespace {

using plu::edition::EditionOptions;

constexpr int kUsageError = 2;

std::string FullHelp() {
  return plu::edition::EditionHelp() + "\n" + plu::sim::Scenario::Help();
}

bool WriteFlash(const std::string& fileName, const std::vector<uint8_t>& flash) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
  file.close();
  return static_cast<bool>(file);
}

std::string HandheldLine(const plu::sim::VirtualSetup& setup, plu::sim::VirtualHandheld& handheld) {
  if (!setup.HandheldPluggedIn()) return "handheld: none";
  char text[80];
  const uint16_t version = handheld.Version();
  const bool boot = handheld.CurrentState() == plu::sim::VirtualHandheld::State::Bootloader;
  std::snprintf(text, sizeof text, "handheld: version 0x%04X, %s", version, boot ? "bootloader" : "application");
  return text;
}

bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

} // namespace

int main(int argc, char** argv) {
  const auto start = plu::sim::TranscriptWriter::Clock::now();

  std::vector<std::string> args(argv + 1, argv + argc);
  EditionOptions options;
  plu::sim::Scenario scenario;
  std::string error;
  bool parsed = plu::edition::ParseEditionOptions(args, options, error) &&
                plu::sim::Scenario::Parse(args, scenario, error);
  if (parsed && !args.empty()) {
    error = "unknown argument: " + args.front();
    parsed = false;
  }
  if (!parsed) {
    std::cerr << "PL_Update_Virtual: " << error << "\n\n" << FullHelp();
    return kUsageError;
  }
  if (options.help) {
    std::cout << FullHelp();
    return 0;
  }

  // The autopilot needs no screen: without one it draws offscreen.
  if (options.autopilot && !HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  // Declared before the bus so that it outlives every report the bus hands over.
  plu::sim::TranscriptWriter transcript(start);
  if (!options.transcriptFile.empty() && !transcript.Open(options.transcriptFile, error)) {
    std::cerr << "PL_Update_Virtual: " << error << '\n';
    return kUsageError;
  }

  plu::vhid::Bus bus;
  if (transcript.IsOpen()) {
    bus.SetTap([&transcript](const std::string&, bool out, std::span<const uint8_t> report) {
      transcript.Record(out, report);
    });
  }

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  plu::PrepareApplication(app);

  plu::sim::VirtualSetup setup(scenario, bus);
  auto platform = plu::vhid::MakeVirtualHidPlatform(bus);

  int exitCode = 0;
  {
    TMainForm form(*platform);

    std::unique_ptr<plu::edition::ScreenshotRecorder> screenshots;
    if (!options.screenshotDir.empty()) {
      screenshots = std::make_unique<plu::edition::ScreenshotRecorder>(
          form, QString::fromStdString(options.screenshotDir), std::cerr);
      if (!screenshots->Prepare()) return kUsageError;
      // Connected before the autopilot: a page's picture is queued before the next click.
      QObject::connect(&form, &TMainForm::PageShown, screenshots.get(),
                       [rec = screenshots.get()](const QString& c) { rec->OnPageShown(c); });
      QObject::connect(&form, &TMainForm::StatusTextChanged, screenshots.get(),
                       [rec = screenshots.get()](const QString& t) { rec->OnStatusText(t); });
      QObject::connect(&form, &TMainForm::ProgressChanged, screenshots.get(),
                       [rec = screenshots.get()](int p) { rec->OnProgress(p); });
    }

    std::optional<int> result;
    std::unique_ptr<plu::edition::Autopilot> autopilot;
    if (options.autopilot) {
      autopilot = std::make_unique<plu::edition::Autopilot>(
          form, options.sameVersion, options.firmwareOnly, std::cout, [&result](int code) {
            if (result) return;
            result = code;
            QApplication::exit(code);
          });
      QObject::connect(&form, &TMainForm::PageShown, autopilot.get(),
                       [pilot = autopilot.get()](const QString& c) { pilot->OnPageShown(c); });
      QObject::connect(&form, &TMainForm::StatusTextChanged, autopilot.get(),
                       [pilot = autopilot.get()](const QString& t) { pilot->OnStatusText(t); });
    } else {
      form.CheckBoxUpdateSameVersion->setChecked(options.sameVersion);
      form.CheckBoxFirmwareOnly->setChecked(options.firmwareOnly);
    }

    form.show();
    // The introduction page was shown while the window was built.
    if (screenshots) screenshots->OnPageShown(form.LabelPageControl->text());

    std::unique_ptr<plu::edition::Watchdog> watchdog;
    if (options.autopilot && options.watchdogSeconds > 0) {
      const int seconds = options.watchdogSeconds;
      watchdog = std::make_unique<plu::edition::Watchdog>(
          std::chrono::seconds(seconds), kUsageError, [seconds, &transcript] {
            // Every printed line was flushed as it was written.
            std::fprintf(stderr, "PL_Update_Virtual: the wizard reached no result within %d s; giving up\n",
                         seconds);
            transcript.Flush();
          });
    }
    if (autopilot) autopilot->Start();

    exitCode = app.exec();
    if (watchdog) watchdog->Disarm();
    if (screenshots && screenshots->Failed() && exitCode == 0) exitCode = kUsageError;
  }
  platform.reset();

  auto& handheld = setup.Handheld();
  if (options.autopilot) std::cout << HandheldLine(setup, handheld) << '\n' << std::flush;
  if (!options.dumpHandheldFile.empty() && !WriteFlash(options.dumpHandheldFile, handheld.Flash())) {
    std::cerr << "PL_Update_Virtual: cannot write '" << options.dumpHandheldFile << "'\n";
    if (exitCode == 0) exitCode = kUsageError;
  }
  if (!setup.WriteStationDump(error)) {
    std::cerr << "PL_Update_Virtual: " << error << '\n';
    if (exitCode == 0) exitCode = kUsageError;
  }
  transcript.Close();
  return exitCode;
}
