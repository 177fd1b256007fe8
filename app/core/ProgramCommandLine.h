#pragma once
// PL_Update's command line, the same on every system: its options, its help text, and what the
// program has to say before it ends (help, version, a usage error). The window's toolkit may
// take options of its own (Qt's on Linux): they are taken out before, and the help names them.
#include <string>
#include <vector>

namespace plu {

// What a command line asks of the program.
struct CommandLineAnswer {
  bool Run = true;    // false: nothing more to do; say Text and end with ExitStatus
  int ExitStatus = 0; // kExitSuccess or kExitUsage (WizardFlow.h)
  std::string Text;   // the help, the version or the usage error
  bool Error = false; // Text belongs on the error stream
};

// The program's own options.
struct ProgramArguments {
  std::string Language;      // --language: the window's language; empty for the system's
  std::string LanguageTable; // --language-table: the handheld's language table; empty for the last choice
};

// The help text; `toolkitOptions`: the program also hands its toolkit's options (Qt's) on.
std::string ProgramHelp(bool toolkitOptions);

// Reads the program's own arguments (the toolkit's taken out). `error`: what was found wrong
// before (a toolkit option without its value), else empty.
CommandLineAnswer ParseProgramArguments(const std::vector<std::string>& args, const std::string& error,
                                        bool toolkitOptions, ProgramArguments& parsed);

} // namespace plu
