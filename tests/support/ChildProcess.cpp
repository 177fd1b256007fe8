/*
 * Helpers for tests that run programs and handle files: they split captured output into lines,
 * describe a result for a failure message, and read or write small files. A TempDir creates its
 * folder when constructed and removes it with its contents when destroyed, so paths inside it are
 * good for the object's life.
 */
#include "tests/support/ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace plu::test {

namespace {

// Drops the carriage return of Windows line ends, so "a\r\n\nb\n" gives "a", "" and "b" on each
// platform. Empty lines are kept, but a final line end adds none.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

} // namespace

std::vector<std::string> ProcessResult::OutLines() const { return SplitLines(out); }
std::vector<std::string> ProcessResult::ErrLines() const { return SplitLines(err); }

std::string ProcessResult::Describe() const {
  return "exit " + std::to_string(exitCode) + " signal " + std::to_string(signal) + (timedOut ? " (timed out)" : "") +
         "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
}

TempDir::TempDir() {
  // Under TMPDIR (TEMP on Windows), with a name nobody else has taken.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "plu-test-%08x", static_cast<unsigned>(random()));
    const std::filesystem::path path = base / name;
    std::error_code error;
    // The result is false both for a name already taken and for an error, and either way another
    // random name is tried.
    if (std::filesystem::create_directory(path, error)) {
      fPath = path.generic_string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made under " + base.string());
}

// The overload with an error code is used because an exception leaving a destructor would end the
// program.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(fPath, ignored);
}

// A file that cannot be opened yields an empty vector, the same as an empty file.
std::vector<unsigned char> ReadFileBytes(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ReadLines(const std::string& fileName) {
  std::ifstream file(fileName);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

void WriteText(const std::string& fileName, const std::string& text) {
  std::ofstream file(fileName, std::ios::trunc);
  file << text;
}

} // namespace plu::test
