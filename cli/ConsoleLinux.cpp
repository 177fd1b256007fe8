#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cli/Console.h"

namespace plu::cli {
namespace {

// A terminal that can redraw a line: not TERM=dumb (an editor's shell, a simple console).
bool ErrIsCapableTerminal() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

int ErrColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) return std::atoi(columns);
  return 0;
}

} // namespace

// A Linux terminal takes UTF-8 as it is.
ConsoleStreams PrepareConsole() { return {isatty(STDIN_FILENO) == 1, ErrIsCapableTerminal(), ErrColumns()}; }

} // namespace plu::cli
