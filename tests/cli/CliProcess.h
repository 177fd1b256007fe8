#pragma once
// Runs plutool as a child process: with stdin from a pipe (what a script or a log sees),
// or with all three standard streams on a pseudo-terminal (what a person at a terminal
// sees), collecting output and exit status.
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace plu::cli_test {

using plu::test::ProcessResult;
using plu::test::ReadFileBytes;
using plu::test::ReadLines;
using plu::test::TempDir;
using plu::test::WriteText;

// stdin: the text given, then end of file.
ProcessResult RunTool(const std::vector<std::string>& args, const std::string& input = "",
                      std::chrono::seconds limit = std::chrono::seconds(120));

// Another program (the virtual edition), with extra environment entries ("NAME=value").
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv,
                         std::chrono::seconds limit = std::chrono::seconds(300));

// True where a test can be the terminal of the tool (Linux, not Windows).
bool TerminalAvailable();
#define PLU_NEEDS_TERMINAL()                            \
  if (!plu::cli_test::TerminalAvailable())              \
  GTEST_SKIP() << "no pseudo-terminal on this system: " \
                  "a console cannot be faked under wine"

// All standard streams on one pseudo-terminal; `input` is typed once `prompt` has appeared
// in the output (right away when prompt is empty).
ProcessResult RunToolOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                                const std::string& input, std::chrono::seconds limit = std::chrono::seconds(120));

// stdin at its end; once `trigger` has appeared in stdout or stderr, the child gets `signal`
// (kill(2)), as an init system or a closed terminal would send it.
ProcessResult RunToolSignalled(const std::vector<std::string>& args, const std::string& trigger, int signal,
                               std::chrono::seconds limit = std::chrono::seconds(120));

} // namespace plu::cli_test
