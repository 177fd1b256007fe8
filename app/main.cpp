// PL_Update: the wizard, talking to real stations through the system's HID devices.
#include <QApplication>
#include <QIcon>

#include <memory>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/core/ProgramCommandLine.h"
#include "app/ExitStatus.h"
#include "app/MainForm.h"
#include "i18n/SystemLanguage.h"
#include "usb/HidPlatform.h"

int main(int argc, char** argv) {
  // Qt's own options are taken out first, so the program's parser sees only split.program.
  const plu::SplitCommandLine split = plu::SplitQtOptions(argc, argv);
  plu::ProgramArguments arguments;
  const plu::CommandLineAnswer answer = plu::ParseProgramArguments(split.program, split.error, true, arguments);
  // A command line that only wants an answer ends here, before any QApplication exists.
  if (!answer.Run) return plu::Tell(answer);
  plu::ChooseProgramLanguage(arguments.Language);

  // QApplication keeps references to argc and argv, so their holder is declared first and outlives
  // it.
  plu::QtArguments qtArguments(split.qt);
  QApplication app(qtArguments.Argc(), qtArguments.Argv());
  plu::PrepareApplication(app);
  // Ties the window to the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.PL_Update"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.example.PL_Update")));
  // Declared before the form that borrows it, hence destroyed after it.
  const std::unique_ptr<plu::HidPlatform> platform = plu::MakeSystemHidPlatform();
  TMainForm form(*platform);
  if (!arguments.LanguageTable.empty()) form.ChooseLanguageSet(arguments.LanguageTable);
  // Set up before the window shows and read after the event loop ends.
  const plu::ExitStatusWatch status(form);
  form.show();
  app.exec();
  return status.Status();
}
