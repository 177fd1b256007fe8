#pragma once
// Runs plutool as a child process: with stdin from a pipe (what a script or a log sees),
// or with all three standard streams on a pseudo-terminal (what a person at a terminal
// sees), collecting output and exit status.
#include <chrono>
#include <string>
#include <vector>

namespace plu::cli_test {

struct ProcessResult {
  int exitCode = -1; // -1 when the child did not exit normally
  int signal = 0;
  bool timedOut = false;
  std::string out; // on a terminal: everything the terminal showed
  std::string err;
  std::vector<std::string> OutLines() const;
  std::vector<std::string> ErrLines() const;
  std::string Describe() const;
};

// stdin: the text given, then end of file.
ProcessResult RunTool(const std::vector<std::string>& args, const std::string& input = "",
                      std::chrono::seconds limit = std::chrono::seconds(120));

// Another program (the virtual edition), with extra environment entries ("NAME=value").
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv,
                         std::chrono::seconds limit = std::chrono::seconds(300));

// All standard streams on one pseudo-terminal; `input` is typed once `prompt` has appeared
// in the output (right away when prompt is empty).
ProcessResult RunToolOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                                const std::string& input, std::chrono::seconds limit = std::chrono::seconds(120));

// A fresh empty folder, removed with its contents at destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return fPath + "/" + name; }

private:
  std::string fPath;
};

std::vector<unsigned char> ReadFileBytes(const std::string& fileName);
std::vector<std::string> ReadLines(const std::string& fileName);
void WriteText(const std::string& fileName, const std::string& text);

} // namespace plu::cli_test
