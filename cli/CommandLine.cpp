#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>

namespace plu::cli {

namespace {

const char* const kCommands[] = {"list", "info", "update", "settings", "set", "station-flash", "wireless", "help"};

// Which command takes which of the command options.
bool CommandTakes(const std::string& command, const std::string& option) {
  if (option == "--same-version" || option == "--firmware-only" || option == "--yes") return command == "update";
  if (option == "--verify-only") return command == "station-flash";
  return false;
}

} // namespace

bool IsCommand(const std::string& name) {
  return std::find(std::begin(kCommands), std::end(kCommands), name) != std::end(kCommands);
}

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
  std::string digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    base = 16;
  }
  if (digits.empty()) return false;
  uint64_t parsed = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
  if (ec != std::errc() || end != digits.data() + digits.size() || parsed > max) return false;
  value = parsed;
  return true;
}

bool ParseCommandLine(std::vector<std::string> args, CommandLine& out, std::string& error) {
  CommandLine result;
  // The virtual stations' switches are taken out first, and only for the virtual station.
  const auto optionsEnd = std::find(args.begin(), args.end(), "--");
  result.isVirtual = std::find(args.begin(), optionsEnd, "--virtual") != optionsEnd;
  if (result.isVirtual) {
    std::vector<std::string> head(args.begin(), optionsEnd), tail(optionsEnd, args.end());
    if (!plu::sim::Scenario::Parse(head, result.scenario, error)) return false;
    head.insert(head.end(), tail.begin(), tail.end());
    args = std::move(head);
  }

  std::vector<std::string> commandOptions;
  bool onlyOperands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    if (!onlyOperands && name.rfind("--", 0) == 0) {
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        hasValue = true;
      }
    }
    auto flag = [&](bool& target) {
      if (hasValue) {
        error = "the option " + name + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    auto text = [&](std::string& target) {
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          error = "the option " + name + " needs a value";
          return false;
        }
        value = args[++i];
      }
      if (value.empty()) {
        error = "the option " + name + " needs a value";
        return false;
      }
      target = value;
      return true;
    };

    if (onlyOperands || name.empty() || name[0] != '-' || name == "-") {
      if (result.command.empty() && !onlyOperands)
        result.command = name;
      else
        result.operands.push_back(args[i]);
      continue;
    }
    if (name == "--") {
      onlyOperands = true;
      continue;
    }
    bool ok = true;
    if (name == "--help" || name == "-h")
      ok = flag(result.help);
    else if (name == "--version")
      ok = flag(result.version);
    else if (name == "--json")
      ok = flag(result.json);
    else if (name == "-v" || name == "--verbose")
      ok = flag(result.verbose);
    else if (name == "--transcript")
      ok = text(result.transcriptFile);
    else if (name == "--serial")
      ok = text(result.serial), result.serialGiven = true;
    else if (name == "--virtual")
      ok = flag(result.isVirtual);
    else if (name == "--dump-handheld" || name == "--wireless-handheld") {
      if (!result.isVirtual) {
        error = "the option " + name + " belongs to the virtual station: give --virtual first";
        return false;
      }
      std::string given;
      ok = text(given);
      if (ok && name == "--dump-handheld") result.dumpHandheldFile = given;
      if (ok && name == "--wireless-handheld") {
        uint64_t address = 0;
        if (!ParseNumber(given, 0xFFFF, address)) {
          error = "--wireless-handheld expects a network address from 0 to 0xFFFF, not '" + given + "'";
          return false;
        }
        result.wirelessHandhelds.push_back(static_cast<uint16_t>(address));
      }
    } else if (name == "--same-version")
      ok = flag(result.sameVersion), commandOptions.push_back(name);
    else if (name == "--firmware-only")
      ok = flag(result.firmwareOnly), commandOptions.push_back(name);
    else if (name == "--yes" || name == "-y")
      ok = flag(result.yes), commandOptions.push_back("--yes");
    else if (name == "--verify-only")
      ok = flag(result.verifyOnly), commandOptions.push_back(name);
    else {
      error = "unknown option " + name;
      return false;
    }
    if (!ok) return false;
  }

  if (!result.command.empty() && !IsCommand(result.command)) {
    error = "unknown command '" + result.command + "'";
    return false;
  }
  if (!result.help) {
    for (const auto& option : commandOptions) {
      if (!CommandTakes(result.command, option)) {
        error = "the option " + option + " does not belong to " +
                (result.command.empty() ? std::string("any command given") : "the command " + result.command);
        return false;
      }
    }
  }
  out = std::move(result);
  return true;
}

std::string ExitStatusHelp() {
  return "Exit status:\n"
         "  0  success\n"
         "  1  the operation failed (the message is on stderr)\n"
         "  2  usage error\n"
         "  3  no station found, or more than one (choose one with --serial)\n"
         "  4  no permission to open the station's device node (the advice is on stderr)\n";
}

std::string GeneralHelp() {
  return "Usage: plutool [options] COMMAND [command options] [arguments]\n"
         "\n"
         "Talks to a railHUBneo command station attached by USB: lists stations, shows and\n"
         "changes the station's settings, updates the pocketLOK handheld plugged into it,\n"
         "programs the station's own firmware and reaches handhelds on its wireless network.\n"
         "\n"
         "Commands:\n"
         "  list                    every station attached: node, texts, firmware, mode\n"
         "  info                    identification, sector table, flags, records and states\n"
         "  update                  update the pocketLOK handheld behind the station\n"
         "  settings                the station's settings as names and values\n"
         "  set NAME=VALUE...       change settings (checked first, read back afterwards)\n"
         "  station-flash FILE.hex  program the station's firmware from an Intel HEX file\n"
         "  wireless list           handhelds on the station's wireless network\n"
         "  wireless identify ADDR  the MAC address of one of them\n"
         "  wireless version ADDR   the versions of one of them\n"
         "  help [COMMAND]          this text, or the text of one command\n"
         "\n"
         "Options:\n"
         "  --serial SERIAL    use the station with this USB serial number\n"
         "  --json             machine-readable output: one JSON document on stdout\n"
         "  --transcript FILE  write every report to and from the station as one JSON line:\n"
         "                     {\"ms\":<time since start>,\"dir\":\"out\"|\"in\",\"hex\":\"<report>\"}\n"
         "  -v, --verbose      trace every request and reply on stderr\n"
         "  --virtual          use a virtual station instead of the USB devices; takes the\n"
         "                     switches of PL_Update_Virtual (see plutool --virtual --help)\n"
         "  -h, --help         show help (plutool COMMAND --help for one command)\n"
         "  --version          show the version\n"
         "\n" +
         ExitStatusHelp();
}

std::string CommandHelp(const std::string& command) {
  std::string text;
  if (command == "list") {
    text =
        "Usage: plutool list\n"
        "Lists every station attached: its device node, product and serial texts, firmware\n"
        "version, mode (program or bootloader) and whether its firmware is valid.\n";
  } else if (command == "info") {
    text =
        "Usage: plutool info\n"
        "Shows the station's identification, its sector table (in bootloader mode), its\n"
        "auto-inform flags, serial number, settings records, system state, RailCom data,\n"
        "the wireless module's version and the handhelds on its wireless network.\n";
  } else if (command == "update") {
    text =
        "Usage: plutool update [--same-version] [--firmware-only] [--yes]\n"
        "Updates the firmware and the language table of the pocketLOK plugged into the\n"
        "station, with the same checks, rules and messages as the PL_Update wizard.\n"
        "Shows the handheld's version and what will be written, and asks before writing\n"
        "when stdin is a terminal.\n"
        "\n"
        "  --same-version   write the firmware also when the handheld has this version\n"
        "                   (\"Gleiche Version ebenfalls aktualisieren\")\n"
        "  --firmware-only  write the firmware but not the language table\n"
        "                   (\"Nur Firmware aktualisieren\")\n"
        "  -y, --yes        do not ask before writing\n";
  } else if (command == "settings") {
    text =
        "Usage: plutool settings\n"
        "Shows the station's auto-inform flags, serial number and settings records as\n"
        "names, values and the values each may take.\n";
  } else if (command == "set") {
    text =
        "Usage: plutool set NAME=VALUE...\n"
        "Changes settings of the station. Every value is checked against its range before\n"
        "anything is sent; afterwards the records are read back to confirm the change.\n"
        "Names are those plutool settings shows (the record may be left out, case does not\n"
        "matter); yes/no values take true/false, yes/no, on/off or 1/0; numbers may be\n"
        "given in hexadecimal with 0x.\n";
  } else if (command == "station-flash") {
    text =
        "Usage: plutool station-flash FILE.hex [--verify-only]\n"
        "Programs the station's own firmware from an Intel HEX file: brings the station\n"
        "into its bootloader, reads its sector table, refuses a file that does not fit it\n"
        "before anything is erased, erases, downloads, finishes the programming, verifies,\n"
        "starts the application and identifies the station again.\n"
        "\n"
        "  --verify-only  compare the station's memory with the file; write nothing\n";
  } else if (command == "wireless") {
    text =
        "Usage: plutool wireless list\n"
        "       plutool wireless identify ADDRESS\n"
        "       plutool wireless version ADDRESS\n"
        "Lists the handhelds logged on to the station's wireless network, reads the MAC\n"
        "address of one, or reads its software and resource versions. ADDRESS is the\n"
        "handheld's network address, decimal or hexadecimal with 0x.\n";
  } else if (command == "help") {
    text = "Usage: plutool help [COMMAND]\n";
  } else {
    return GeneralHelp();
  }
  return text + "\n" + ExitStatusHelp();
}

} // namespace plu::cli
