// PL_Update.exe: the wizard on Windows, talking to real stations through the system's HID devices.
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>

#include "app/core/ProgramCommandLine.h"
#include "app/core/WizardFlow.h"
#include "app/win/Console.h"
#include "app/win/MainForm.h"
#include "app/win/WicImages.h"
#include "firmware/Random.h"
#include "i18n/SystemLanguage.h"
#include "usb/HidPlatform.h"
#include "usb/ModuleLoader.h"

// Runs the wizard from command line to exit status. The library search is restricted before
// anything else, and arguments that ask for no run end the program before a window exists. The
// platform is made before the form that borrows it and so is destroyed after it.
int main() {
  plu::LoadLibrariesFromSystemFolderOnly();
  plu::ProgramArguments arguments;
  const plu::CommandLineAnswer answer =
      plu::ParseProgramArguments(plu::win::CommandLineArguments(), std::string(), false, arguments);
  if (!answer.Run) return plu::win::Tell("PL_Update", answer);
  plu::win::ConnectConsole();
  plu::ChooseProgramLanguage(arguments.Language);

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  // Stands before the form, so COM is ready for the form's picture loading and is released after
  // the form has gone.
  const plu::win::ComApartment com;
  // The program's one random generator is seeded now, at start.
  plu::Random();
  const std::unique_ptr<plu::HidPlatform> platform = plu::MakeSystemHidPlatform();
  TMainForm form(*platform, std::string());
  if (!arguments.LanguageTable.empty()) form.ChooseLanguageSet(arguments.LanguageTable);
  form.Show(SW_SHOWNORMAL);
  form.RunMessageLoop();
  return form.Wizard().ExitStatus();
}
