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
  kExitFailed = 1,        // the operation failed; the message is on stderr
  kExitUsage = 2,         // the command line is wrong
  kExitStation = 3,       // no station, or more than one and none chosen with --serial
  kExitPermission = 4,    // a station's device node cannot be opened for lack of permission
  kExitNothingToDo = 5,   // nothing to do: the handheld already has this version
  kExitInterrupted = 130, // stopped by SIGINT, SIGTERM or SIGHUP at a safe point
};

// The version of the JSON documents' layout, in every document as "schema".
inline constexpr int kJsonSchema = 1;

struct CommandLine {
  // Global options.
  bool help = false;
  bool version = false;
  bool json = false;
  bool verbose = false;
  bool quiet = false;
  // --wait: wait for a station to appear; waitSeconds 0 = without a limit.
  bool wait = false;
  uint32_t waitSeconds = 0;
  std::string transcriptFile;
  std::string language; // --language: the messages' language; empty for the system's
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
  bool yes = false;          // update, station-flash
  std::string languageTable; // update: the display-language table; empty for the default
  bool verifyOnly = false;   // station-flash
  std::string readFile;      // station-flash --read: where the station's flash goes
};

// False with a message in `error` on a usage error. `out` then still tells whether --json
// was given, so that the error can be a JSON document.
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
