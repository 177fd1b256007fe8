#pragma once
// The command line of both editions on Qt: Qt's own standard options are handed to the
// QApplication, everything else belongs to the program (app/core/ProgramCommandLine.h). Parsed
// before any QApplication exists, so --help and --version need no display.
#include <string>
#include <vector>

namespace plu {

struct CommandLineAnswer;

struct SplitCommandLine {
  std::vector<std::string> qt;      // argv[0], then Qt's standard options with their values, in order
  std::vector<std::string> program; // every other argument, in order
  std::string error;                // a Qt option that lacks its value; empty when all is well
};

// Separates Qt's standard options (-platform, -style, -stylesheet, -reverse, ... with one dash or two,
// "-name value" or "-name=value") from the program's own arguments.
SplitCommandLine SplitQtOptions(int argc, char** argv);

// Says the answer's text on stdout (stderr for an error); returns its exit status.
int Tell(const CommandLineAnswer& answer);

// An argc/argv pair for QApplication that lives as long as this object (QApplication keeps both).
class QtArguments {
public:
  explicit QtArguments(std::vector<std::string> arguments);
  QtArguments(const QtArguments&) = delete;
  QtArguments& operator=(const QtArguments&) = delete;
  int& Argc() { return fArgc; }
  char** Argv() { return fPointers.data(); }

private:
  std::vector<std::string> fStore;
  std::vector<char*> fPointers;
  int fArgc = 0;
};

} // namespace plu
