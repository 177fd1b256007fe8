// PL_Update.exe: the wizard on Windows, talking to real stations through the system's HID devices.
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>

#include "app/core/LanguageChoice.h"
#include "app/core/ProgramCaption.h"
#include "app/core/WindowPlacement.h"
#include "app/core/WizardFlow.h"
#include "app/win/Console.h"
#include "app/win/MainForm.h"
#include "app/win/WicImages.h"
#include "firmware/Random.h"
#include "i18n/SystemLanguage.h"
#include "update/StandInData.h"
#include "usb/HidPlatform.h"
#include "usb/ModuleLoader.h"

namespace {

const char kProgram[] = "PL_Update";

const char kHelp[] =
    "Usage: PL_Update [--help] [--version] [--language CODE] [--language-table NAME]\n"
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
    "\n"
    "Exit status: 0 when the window is closed after a successful update or before any\n"
    "attempt, 1 when the last attempt ended on the failure page, 2 on a wrong command line.\n";

struct ProgramArguments {
  std::string language;  // --language: the window's language; empty for the system's
  std::string languages; // --language-table: the handheld's language table; empty for the last choice
};

// False with the exit status in `exitStatus` when the program has nothing more to do.
bool ParseArguments(const std::vector<std::string>& args, ProgramArguments& parsed, int& exitStatus) {
  std::string error;
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    const std::string& arg = args[i];
    if (plu::TakeLanguageOption(args, i, parsed.language, parsed.languages, error) || !error.empty()) continue;
    if (arg == "--help" || arg == "-h") {
      plu::win::Tell(kProgram, kHelp, false);
      exitStatus = plu::kExitSuccess;
      return false;
    }
    if (arg == "--version") {
      std::string text = std::string(kProgram) + " " + plu::VersionText(plu::kVersionMajor, plu::kVersionMinor) + "\n";
      // A build on stand-ins says so where packagers and users look first.
      if (const std::string notice = plu::StandInNotice(); !notice.empty()) text += notice + "\n";
      plu::win::Tell(kProgram, text, false);
      exitStatus = plu::kExitSuccess;
      return false;
    }
    error = arg.rfind('-', 0) == 0 ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'";
  }
  if (error.empty()) return true;
  plu::win::Tell(kProgram, std::string(kProgram) + ": " + error + "\nTry 'PL_Update --help' for more information.\n",
                 true);
  exitStatus = plu::kExitUsage;
  return false;
}

} // namespace

int main() {
  plu::LoadLibrariesFromSystemFolderOnly();
  int exitStatus = plu::kExitSuccess;
  ProgramArguments arguments;
  if (!ParseArguments(plu::win::CommandLineArguments(), arguments, exitStatus)) return exitStatus;
  plu::win::ConnectConsole();
  plu::ChooseProgramLanguage(arguments.language);

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  const plu::win::ComApartment com;
  // The program's one random generator is seeded now, at start.
  plu::Random();
  const std::unique_ptr<plu::HidPlatform> platform = plu::MakeSystemHidPlatform();
  TMainForm form(*platform, std::string());
  if (!arguments.languages.empty()) form.ChooseLanguageSet(arguments.languages);
  form.Show(SW_SHOWNORMAL);
  form.RunMessageLoop();
  return form.Wizard().ExitStatus();
}
