#include <unistd.h>

#include "cli/Console.h"

namespace plu::cli {

// A Linux terminal takes UTF-8 as it is.
ConsoleStreams PrepareConsole() { return {isatty(STDIN_FILENO) == 1, isatty(STDERR_FILENO) == 1}; }

} // namespace plu::cli
