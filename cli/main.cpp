// plutool: the command-line tool for railHUBneo stations and the pocketLOK handheld.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Tool.h"
#include "firmware/Random.h"
#include "usb/HidPlatform.h"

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

int main(int argc, char** argv) {
  // Seed the program's one random generator now, at start, from the clock.
  plu::Random();
  std::ios::sync_with_stdio(true);
  plu::cli::Io io{std::cout, std::cerr, std::cin, isatty(STDIN_FILENO) == 1, ErrIsCapableTerminal(),
                  [] { return plu::MakeLinuxHidPlatform(); }, ErrColumns()};
  const int code = plu::cli::Run(std::vector<std::string>(argv + 1, argv + argc), io);
  std::cout.flush();
  return code;
}
