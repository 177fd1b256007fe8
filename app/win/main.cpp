// PL_Update.exe: the wizard on Windows, talking to real stations through the system's HID devices.
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>

#include "app/core/WindowPlacement.h"
#include "app/core/WizardFlow.h"
#include "app/win/Console.h"
#include "app/win/MainForm.h"
#include "app/win/WicImages.h"
#include "firmware/Random.h"
#include "usb/HidPlatform.h"

namespace {

const char kProgram[] = "PL_Update";

const char kHelp[] =
    "Usage: PL_Update [--help] [--version]\n"
    "Updates the firmware and the display-language table of a pocketLOK handheld plugged into\n"
    "the feedback socket of a railHUBneo command station attached by USB. The wizard window\n"
    "leads through the update.\n"
    "\n"
    "Options:\n"
    "  --help, -h     show this text and exit\n"
    "  --version      show the program's version and exit\n"
    "\n"
    "Exit status: 0 when the window is closed after a successful update or before any\n"
    "attempt, 1 when the last attempt ended on the failure page, 2 on a wrong command line.\n";

// False with the exit status in `exitStatus` when the program has nothing more to do.
bool ParseArguments(const std::vector<std::string>& args, int& exitStatus) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      plu::win::Tell(kProgram, kHelp, false);
      exitStatus = plu::kExitSuccess;
      return false;
    }
    if (arg == "--version") {
      plu::win::Tell(kProgram, std::string(kProgram) + " " +
                                   plu::VersionText(plu::kVersionMajor, plu::kVersionMinor) + "\n", false);
      exitStatus = plu::kExitSuccess;
      return false;
    }
    const std::string error = arg.rfind('-', 0) == 0 ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'";
    plu::win::Tell(kProgram, std::string(kProgram) + ": " + error + "\nTry 'PL_Update --help' for more information.\n",
                   true);
    exitStatus = plu::kExitUsage;
    return false;
  }
  return true;
}

} // namespace

int main() {
  int exitStatus = plu::kExitSuccess;
  if (!ParseArguments(plu::win::CommandLineArguments(), exitStatus)) return exitStatus;
  plu::win::ConnectConsole();

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  const plu::win::ComApartment com;
  // The program's one random generator is seeded now, at start.
  plu::Random();
  const std::unique_ptr<plu::HidPlatform> platform = plu::MakeSystemHidPlatform();
  TMainForm form(*platform, std::string());
  form.Show(SW_SHOWNORMAL);
  form.RunMessageLoop();
  return form.Wizard().ExitStatus();
}
