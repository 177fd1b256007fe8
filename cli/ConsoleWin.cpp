#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/Console.h"

namespace plu::cli {

namespace {

// A console is what takes a console mode; NUL is a character device too, but no console.
bool IsConsole(DWORD stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(stream), &mode) != 0;
}

} // namespace

ConsoleStreams PrepareConsole() {
  // German umlauts arrive in a console as what they are, whatever code page it was set to;
  // the bytes written are the same as on Linux.
  ::SetConsoleOutputCP(CP_UTF8);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  int columns = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
    columns = info.srWindow.Right - info.srWindow.Left + 1;
  return {IsConsole(STD_INPUT_HANDLE), IsConsole(STD_ERROR_HANDLE), columns};
}

} // namespace plu::cli
