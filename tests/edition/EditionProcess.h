#pragma once
// Runs the virtual edition (or the real program) as a child process, collecting its output and
// exit code; the runner and the file helpers are the ones every whole-program test shares.

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace plu::edition_test {

using plu::test::ProcessResult;
using plu::test::ReadFileBytes;
using plu::test::ReadLines;
using plu::test::TempDir;

// Runs `program` with `args` and no input; extra environment entries ("NAME=value") are added
// to (and override) the inherited ones.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& extraEnv, std::chrono::seconds limit) {
  return plu::test::RunProcess(program, args, extraEnv, "", limit);
}

} // namespace plu::edition_test
