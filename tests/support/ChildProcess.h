#pragma once
// Runs a program of the project as a child process with its standard streams on pipes,
// collecting its output and exit status, and the small file helpers whole-program tests share.
#include <chrono>
#include <string>
#include <vector>

namespace plu::test {

struct ProcessResult {
  int exitCode = -1;     // -1 when the child did not exit normally
  int signal = 0;        // the signal that ended it, if any
  bool timedOut = false; // killed after the time limit
  std::string out;       // on a terminal: everything the terminal showed
  std::string err;
  // Lines without their end (a CR before the LF included).
  std::vector<std::string> OutLines() const;
  std::vector<std::string> ErrLines() const;
  std::string Describe() const;
};

// Runs `program` with `args`; extra environment entries ("NAME=value") are added to (and
// override) the inherited ones; stdin gives `input`, then end of file.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, const std::string& input,
                         std::chrono::seconds limit);

// Sets the exit code or signal of a finished child from its wait status (Linux).
void SetEnd(int status, ProcessResult& result);

// A fresh empty folder, removed with its contents at destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return fPath; }
  std::string File(const std::string& name) const { return fPath + "/" + name; }

private:
  std::string fPath;
};

std::vector<unsigned char> ReadFileBytes(const std::string& fileName);
std::vector<std::string> ReadLines(const std::string& fileName);
void WriteText(const std::string& fileName, const std::string& text);

} // namespace plu::test
