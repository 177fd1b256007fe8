#pragma once
// plutool as a function: the whole program short of its main(), so that a test can run
// it in-process against a platform of its own choosing.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace plu {
class HidPlatform;
}

namespace plu::cli {

struct Io {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  bool inIsTerminal = false;  // ask before writing
  bool errIsTerminal = false; // progress as a bar instead of lines (never with TERM=dumb)
  // The system's devices; plu::MakeSystemHidPlatform unless a test gives another.
  std::function<std::unique_ptr<plu::HidPlatform>()> makeSystemPlatform;
  int errColumns = 0; // the terminal's width; 0 = unknown (80 assumed)
};

// Runs one command line (without the program name); returns the exit status.
int Run(const std::vector<std::string>& args, Io& io);

} // namespace plu::cli
