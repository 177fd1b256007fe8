// Windows has no pseudo-terminal that a test could hold the other end of (a console cannot be
// faked under wine): the tests of the terminal's prompt and bar are skipped there.
#include "CliProcess.h"

namespace plu::cli_test {

bool TerminalAvailable() { return false; }

ProcessResult RunToolOnTerminal(const std::vector<std::string>&, const std::string&, const std::string&,
                                std::chrono::seconds) {
  ProcessResult result;
  result.err = "no terminal on this system";
  return result;
}

} // namespace plu::cli_test
