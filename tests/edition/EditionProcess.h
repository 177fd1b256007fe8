#pragma once
// Runs the virtual edition as a child process with the offscreen platform and its own
// settings folder, collecting its output and exit code.

#include <chrono>
#include <string>
#include <vector>

namespace plu::edition_test {

struct ProcessResult {
  int exitCode = -1;     // -1 when the child did not exit normally
  int signal = 0;        // the signal that ended it, if any
  bool timedOut = false; // killed after the time limit
  std::string out;
  std::string err;
  std::vector<std::string> OutLines() const;
};

// Runs `program` with `args`; extra environment entries ("NAME=value") are added to
// (and override) the inherited ones.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, std::chrono::seconds limit);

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

} // namespace plu::edition_test
