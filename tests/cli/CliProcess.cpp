/*
 * Starts child processes through RunProcess: either the fixed tool with the caller's input, or a
 * program the caller names with extra environment entries.
 */
#include "CliProcess.h"

namespace plu::cli_test {

ProcessResult RunTool(const std::vector<std::string>& args, const std::string& input, std::chrono::seconds limit) {
  return plu::test::RunProcess(PLU_TOOL_EXE, args, {}, input, limit);
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, std::chrono::seconds limit) {
  // The input is fixed as empty, so a program that prompts gets no answer.
  return plu::test::RunProcess(program, args, extraEnv, "", limit);
}

} // namespace plu::cli_test
