// PL_Update: the wizard, talking to real stations through the system's HID devices.
#include <QApplication>
#include <QIcon>

#include <iostream>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/core/LanguageChoice.h"
#include "app/ExitStatus.h"
#include "app/MainForm.h"
#include "i18n/SystemLanguage.h"
#include "update/StandInData.h"
#include "usb/HidPlatform.h"

namespace {

const char* const kHelp =
    "Usage: PL_Update [--help] [--version] [--language CODE] [--language-table NAME] [Qt options]\n"
    "Updates the firmware and the display-language table of a pocketLOK handheld plugged into\n"
    "the feedback socket of a railHUBneo command station attached by USB. The wizard window\n"
    "leads through the update.\n"
    "\n"
    "Options:\n"
    "  --help, -h     show this text and exit\n"
    "  --version      show the program's version and exit\n"
    "  --language CODE\n"
    "                 the language of the window (de, en, nl, fr, es, pt, it) instead of\n"
    "                 the system's\n"
    "  --language-table NAME\n"
    "                 the display-language table written to the pocketLOK, one of\n"
    "                 CES_MAG_POL_SLO, DAE_SKA_SVE_ENG, DEU_ENG_FRA_IT, ENG_ITA_POL_RUS,\n"
    "                 NED_ENG_DEU_FRA, NED_ESP_POR_ENG (default: the last choice);\n"
    "                 --languages NAME is taken as well\n"
    "Qt's standard options (-platform, -style, -stylesheet, -reverse, ...) are passed to Qt.\n"
    "\n"
    "Exit status: 0 when the window is closed after a successful update or before any\n"
    "attempt, 1 when the last attempt ended on the failure page, 2 on a wrong command line.\n";

struct ProgramArguments {
  std::string language;  // --language: the window's language; empty for the system's
  std::string languages; // --language-table: the handheld's language table; empty for the last choice
};

// Handles the program's own arguments; false with the exit status in `exitStatus` when the program
// has nothing more to do (help, version or a usage error).
bool ParseProgramArguments(const plu::SplitCommandLine& split, ProgramArguments& parsed, int& exitStatus) {
  std::string error = split.error;
  for (std::size_t i = 0; i < split.program.size(); ++i) {
    const std::string& arg = split.program[i];
    if (!error.empty()) break;
    if (plu::TakeLanguageOption(split.program, i, parsed.language, parsed.languages, error)) continue;
    if (!error.empty()) break;
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      exitStatus = plu::kExitSuccess;
      return false;
    }
    if (arg == "--version") {
      std::cout << "PL_Update " << plu::ProgramVersion() << '\n';
      // A build on stand-ins says so where packagers and users look first.
      if (const std::string notice = plu::StandInNotice(); !notice.empty()) std::cout << notice << '\n';
      exitStatus = plu::kExitSuccess;
      return false;
    }
    error = arg.rfind('-', 0) == 0 ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'";
  }
  if (error.empty()) return true;
  std::cerr << "PL_Update: " << error << "\nTry 'PL_Update --help' for more information.\n";
  exitStatus = plu::kExitUsage;
  return false;
}

} // namespace

int main(int argc, char** argv) {
  const plu::SplitCommandLine split = plu::SplitQtOptions(argc, argv);
  int exitStatus = plu::kExitSuccess;
  ProgramArguments arguments;
  if (!ParseProgramArguments(split, arguments, exitStatus)) return exitStatus;
  plu::ChooseProgramLanguage(arguments.language);

  plu::QtArguments qtArguments(split.qt);
  QApplication app(qtArguments.Argc(), qtArguments.Argv());
  plu::PrepareApplication(app);
  // Ties the window to the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.PL_Update"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.example.PL_Update")));
  const std::unique_ptr<plu::HidPlatform> platform = plu::MakeSystemHidPlatform();
  TMainForm form(*platform);
  if (!arguments.languages.empty()) form.ChooseLanguageSet(arguments.languages);
  const plu::ExitStatusWatch status(form);
  form.show();
  app.exec();
  return status.Status();
}
