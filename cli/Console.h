#pragma once
// The program's standard streams as the system gives them.

namespace plu::cli {

struct ConsoleStreams {
  bool inIsTerminal = false;
  bool errIsTerminal = false; // a terminal that can redraw a line (never TERM=dumb)
  int errColumns = 0;         // its width; 0 = unknown
};

// Makes the standard streams carry the program's UTF-8 text unchanged (on Windows: the
// console's output code page UTF-8, no CR added before LF) and tells which of them are a
// terminal. Called once, at start.
ConsoleStreams PrepareConsole();

} // namespace plu::cli
