/*
 * Turns the argument list into one answer: run the program, or print a text and end with a status.
 * ParseProgramArguments goes from left to right, offers each argument to TakeLanguageOption first
 * and stops at the first help, version or error.
 */
#include "app/core/ProgramCommandLine.h"

#include "ProgramVersion.h"
#include "app/core/LanguageChoice.h"
#include "app/core/WizardFlow.h"
#include "update/StandInData.h"

namespace plu {
namespace {

const char kProgram[] = "PL_Update";

// An answer that ends the program successfully, with its text meant for standard output.
CommandLineAnswer Done(std::string text) { return {false, kExitSuccess, std::move(text), false}; }

std::string VersionLines() {
  std::string text = std::string(kProgram) + " " + kProgramVersion + "\n";
  // A build on stand-ins says so where packagers and users look first.
  if (const std::string notice = StandInNotice(); !notice.empty()) text += notice + "\n";
  return text;
}

} // namespace

std::string ProgramHelp(bool toolkitOptions) {
  return std::string("Usage: PL_Update [--help] [--version] [--language CODE] [--language-table NAME]") +
         (toolkitOptions ? " [Qt options]" : "") +
         "\n"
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
         "                 --languages NAME is taken as well\n" +
         (toolkitOptions ? "Qt's standard options (-platform, -style, -stylesheet, -reverse, ...) are passed to Qt.\n"
                         : "") +
         "\n"
         "Exit status: 0 when the window is closed after a successful update or before any\n"
         "attempt, 1 when the last attempt ended on the failure page, 2 on a wrong command line.\n";
}

CommandLineAnswer ParseProgramArguments(const std::vector<std::string>& args, const std::string& error,
                                        bool toolkitOptions, ProgramArguments& parsed) {
  // An error found earlier keeps the loop from running, so it is reported even when --help is
  // present.
  std::string wrong = error;
  for (std::size_t i = 0; i < args.size() && wrong.empty(); ++i) {
    const std::string& arg = args[i];
    // TakeLanguageOption may advance i, while arg stays bound to the option itself. A false result
    // with wrong set is a bad value; the continue then leads to the loop condition, which ends the
    // loop before the argument is also called unknown.
    if (TakeLanguageOption(args, i, parsed.Language, parsed.LanguageTable, wrong) || !wrong.empty()) continue;
    if (arg == "--help" || arg == "-h") return Done(ProgramHelp(toolkitOptions));
    if (arg == "--version") return Done(VersionLines());
    // The search from position 0 only tests whether the argument begins with a dash: "-x" is an
    // unknown option, "x" an unexpected argument.
    wrong = arg.rfind('-', 0) == 0 ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'";
  }
  // The default answer has Run set. The values in parsed matter only here, since an argument list
  // that fails later may already have filled some of them.
  if (wrong.empty()) return {};
  return {false, kExitUsage, std::string(kProgram) + ": " + wrong + "\nTry 'PL_Update --help' for more information.\n",
          true};
}

} // namespace plu
