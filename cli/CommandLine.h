#pragma once
// The command line of plutool: global options, one command with its own options and
// operands, and, with --virtual, the switches of the virtual stations.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/Scenario.h"

namespace plu::cli {

// Exit status, the same for every command.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,     // the operation failed; the message is on stderr
  kExitUsage = 2,      // the command line is wrong
  kExitStation = 3,    // no station, or more than one and none chosen with --serial
  kExitPermission = 4, // a station's device node cannot be opened for lack of permission
};

struct CommandLine {
  // Global options.
  bool help = false;
  bool version = false;
  bool json = false;
  bool verbose = false;
  std::string transcriptFile;
  std::string serial;
  bool serialGiven = false;

  // The virtual station instead of the system's devices.
  bool isVirtual = false;
  plu::sim::Scenario scenario;
  std::string dumpHandheldFile;
  std::vector<uint16_t> wirelessHandhelds;

  // The command and what follows it.
  std::string command; // empty when none was given
  std::vector<std::string> operands;
  bool sameVersion = false;  // update
  bool firmwareOnly = false; // update
  bool yes = false;          // update
  bool verifyOnly = false;   // station-flash
};

// False with a message in `error` on a usage error.
bool ParseCommandLine(std::vector<std::string> args, CommandLine& out, std::string& error);

// The commands plutool knows.
bool IsCommand(const std::string& name);

std::string GeneralHelp();
// Help of one command; the general help for an unknown one.
std::string CommandHelp(const std::string& command);
std::string ExitStatusHelp();

// "0x1234" or "4660": 0 .. max. False when the text is not such a number.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value);

} // namespace plu::cli
