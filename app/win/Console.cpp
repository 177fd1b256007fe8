/*
 * Gives a Windows program its arguments as UTF-8 and a place for its messages. Tell() writes to
 * the console or redirected streams that ConnectConsole() finds, and falls back to a message box
 * when there are none.
 */
#include "app/win/Console.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "app/core/ProgramCommandLine.h"
#include "common/Utf16.h"

namespace plu::win {
namespace {

bool HasStream(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  // Starts at 1 because entry 0 is the program's name.
  for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(argv[i]));
  ::LocalFree(argv);
  return args;
}

bool ConnectConsole() {
  // The static runs the attempt once; later calls get the same answer.
  static const bool connected = [] {
    // Streams that already lead somewhere, such as a redirected file, are kept rather than
    // replaced by the console.
    if (HasStream(STD_OUTPUT_HANDLE) || HasStream(STD_ERROR_HANDLE)) return true;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    FILE* ignored = nullptr;
    freopen_s(&ignored, "CONOUT$", "w", stdout);
    freopen_s(&ignored, "CONOUT$", "w", stderr);
    // Clears error states left by writes made before the streams had a target, which would
    // otherwise block all further output.
    std::cout.clear();
    std::cerr.clear();
    return true;
  }();
  return connected;
}

void Tell(const std::string& title, const std::string& text, bool error) {
  if (ConnectConsole()) {
    (error ? std::cerr : std::cout) << text << std::flush;
    return;
  }
  ::MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(title).c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

int Tell(const std::string& title, const CommandLineAnswer& answer) {
  Tell(title, answer.Text, answer.Error);
  return answer.ExitStatus;
}

} // namespace plu::win
