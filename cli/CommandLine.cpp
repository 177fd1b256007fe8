/*
 * Turns the argument list into a CommandLine and builds the help texts. ParseCommandLine first
 * scans for --json, --language and --virtual, then walks the arguments once, handing each option
 * through an OptionReader to ParseOption and keeping the rest as command or operands. Command
 * options are noted on the way and checked against the command only after the walk, because the
 * command may come after them. A failure returns false with a message in the shared error string;
 * the full result reaches the caller only when the checks have passed.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "i18n/Translate.h"
#include "update/LanguageSets.h"

namespace plu::cli {

namespace {

// IsCommand accepts exactly these names, case included. A name added here needs its entry in
// kCommandHelp too, otherwise CommandHelp falls back to the general help for it.
const char* const kCommands[] = {"list",          "info",  "update",   "settings", "set",
                                 "station-flash", "check", "wireless", "help"};

// Which command takes which of the command options.
bool CommandTakes(const std::string& command, const std::string& option) {
  // Only canonical names are compared: ParseOption has already turned -y into --yes and
  // --languages into --language-table.
  if (option == "--same-version" || option == "--firmware-only" || option == "--language-table")
    return command == "update";
  if (option == "--yes") return command == "update" || command == "station-flash";
  if (option == "--verify-only" || option == "--read") return command == "station-flash";
  return false;
}

// One argument of the form --name or --name=value, and the arguments after it.
class OptionReader {
public:
  // The index is held by reference because Text may consume the following argument and must move
  // the caller's loop past it.
  OptionReader(const std::vector<std::string>& args, std::size_t& i, std::string& error)
      : fArgs(args), fIndex(i), fError(error) {
    fName = args[i];
    // Only names with two dashes are split: "--wait=30" gives the name "--wait" and the value
    // "30", while "-v=1" stays whole and ends as an unknown option.
    if (fName.rfind("--", 0) == 0) {
      if (auto eq = fName.find('='); eq != std::string::npos) {
        // The value is cut out before fName is shortened, since both come from the same string.
        // Only the first '=' separates, so a value may contain further ones.
        fValue = fName.substr(eq + 1);
        fName = fName.substr(0, eq);
        fHasValue = true;
      }
    }
  }
  const std::string& Name() const { return fName; }
  // Sets a switch that has no value. "--json=1" and even "--json=" are refused, because fHasValue
  // records the '=' and not the text after it.
  bool Flag(bool& target) {
    if (fHasValue) return Refuse(plu::FormatText(T_("the option %s takes no value"), {fName}));
    target = true;
    return true;
  }
  // Accepts "--serial=X" as well as "--serial X" and leaves target unchanged on failure. A
  // repeated option overwrites the earlier value.
  bool Text(std::string& target) {
    if (!fHasValue) {
      if (fIndex + 1 >= fArgs.size()) return Refuse(plu::FormatText(T_("the option %s needs a value"), {fName}));
      // Advancing the shared index keeps the value from being read again as command or operand.
      // The argument is taken whatever it begins with, a dash included.
      fValue = fArgs[++fIndex];
    }
    // Catches "--serial=" and an empty following argument. Other code can therefore treat an empty
    // string in the result as "not given".
    if (fValue.empty()) return Refuse(plu::FormatText(T_("the option %s needs a value"), {fName}));
    target = fValue;
    return true;
  }
  // A value only in the form --name=value.
  bool OptionalNumber(bool& given, uint32_t& target, uint64_t max) {
    given = true;
    // A bare "--wait" leaves target as it was. The next argument is not looked at, so in "--wait
    // 30" the 30 becomes the command or an operand.
    if (!fHasValue) return true;
    uint64_t number = 0;
    // Zero is refused because waitSeconds 0 already means waiting without a limit; "--wait=0"
    // would otherwise wait forever.
    if (!ParseNumber(fValue, max, number) || number == 0)
      return Refuse(plu::FormatText(T_("%s expects a number of seconds from 1 to %d, not '%s'"),
                                    {fName, std::to_string(max), fValue}));
    target = static_cast<uint32_t>(number);
    return true;
  }
  // Always returns false, so that a caller can store the message and leave in one return
  // statement.
  bool Refuse(const std::string& message) {
    fError = message;
    return false;
  }

private:
  // References to the caller's arguments, loop index and message: a reader is made for one
  // argument and must not outlive that loop step.
  const std::vector<std::string>& fArgs;
  std::size_t& fIndex;
  std::string& fError;
  std::string fName, fValue;
  bool fHasValue = false;
};

// The options of the virtual station that plutool itself handles.
bool ParseVirtualOption(OptionReader& option, CommandLine& result, std::string& error) {
  // ParseCommandLine has set isVirtual before its loop starts, so --virtual may also stand after
  // this option.
  if (!result.isVirtual)
    return option.Refuse(
        plu::FormatText(T_("the option %s belongs to the virtual station: give --virtual first"), {option.Name()}));
  std::string given;
  if (!option.Text(given)) return false;
  if (option.Name() == "--dump-handheld") {
    result.dumpHandheldFile = given;
    return true;
  }
  uint64_t address = 0;
  // The limit 0xFFFF is what makes the cast to uint16_t below lossless: "0x10000" is refused here
  // instead of becoming 0.
  if (!ParseNumber(given, 0xFFFF, address)) {
    error = plu::FormatText(T_("--wireless-handheld expects a network address from 0 to 0xFFFF, not '%s'"), {given});
    return false;
  }
  // Each use of the option adds one address, in the order given; duplicates are kept.
  result.wirelessHandhelds.push_back(static_cast<uint16_t>(address));
  return true;
}

// One option; false with the message in error. Command options are noted in commandOptions.
bool ParseOption(OptionReader& option, CommandLine& result, std::vector<std::string>& commandOptions,
                 std::string& error) {
  const std::string& name = option.Name();
  if (name == "--help" || name == "-h") return option.Flag(result.help);
  if (name == "--version") return option.Flag(result.version);
  if (name == "--json") return option.Flag(result.json);
  if (name == "-v" || name == "--verbose") return option.Flag(result.verbose);
  if (name == "-q" || name == "--quiet") return option.Flag(result.quiet);
  if (name == "--transcript") return option.Text(result.transcriptFile);
  if (name == "--language") return option.Text(result.language);
  if (name == "--serial") {
    result.serialGiven = true;
    return option.Text(result.serial);
  }
  if (name == "--virtual") return option.Flag(result.isVirtual);
  // The upper limit of 86400 seconds is one day.
  if (name == "--wait") return option.OptionalNumber(result.wait, result.waitSeconds, 86400);
  if (name == "--dump-handheld" || name == "--wireless-handheld") return ParseVirtualOption(option, result, error);
  // -y is short for --yes; --languages is the earlier name of --language-table.
  const std::string canonical = name == "-y" ? "--yes" : name == "--languages" ? "--language-table" : name;
  // Noted only, because the command may not be known yet: in "--yes update" the option comes
  // first. An unknown name lands here too, but the refusal at the end stops the parsing before the
  // list is looked at.
  commandOptions.push_back(canonical);
  if (canonical == "--same-version") return option.Flag(result.sameVersion);
  if (canonical == "--firmware-only") return option.Flag(result.firmwareOnly);
  if (canonical == "--yes") return option.Flag(result.yes);
  if (canonical == "--verify-only") return option.Flag(result.verifyOnly);
  if (canonical == "--read") return option.Text(result.readFile);
  if (canonical == "--language-table") return option.Text(result.languageTable);
  // The message shows the name as typed, without a value given after '='.
  return option.Refuse(plu::FormatText(T_("unknown option %s"), {name}));
}

// Checks what can be judged only once all arguments are read. The order decides which message
// appears when several things are wrong: command, language table, ownership of options, then
// exclusions.
bool CheckCommandOptions(const CommandLine& result, const std::vector<std::string>& commandOptions,
                         std::string& error) {
  // An empty command is no error here, so that "plutool --help" or "plutool --version" can pass.
  if (!result.command.empty() && !IsCommand(result.command)) {
    error = plu::FormatText(T_("unknown command '%s'"), {result.command});
    return false;
  }
  // This comes before the early return for help, so an unknown table name is a usage error even
  // together with --help.
  if (!result.languageTable.empty() && !plu::FindLanguageSet(result.languageTable)) {
    error = plu::FormatText(T_("unknown language table '%s' (plutool info lists those this program carries)"),
                            {result.languageTable});
    return false;
  }
  // With help asked for, the remaining rules are skipped: "plutool list --yes --help" is accepted
  // although list does not take --yes.
  if (result.help) return true;
  for (const auto& option : commandOptions) {
    // CommandTakes is false for an empty command, so a command option without a command is refused
    // as well, with the first of the two messages.
    if (!CommandTakes(result.command, option)) {
      error = result.command.empty()
                  ? plu::FormatText(T_("the option %s does not belong to any command given"), {option})
                  : plu::FormatText(T_("the option %s does not belong to the command %s"), {option, result.command});
      return false;
    }
  }
  if (result.verbose && result.quiet) {
    error = T_("--quiet and --verbose exclude each other");
    return false;
  }
  if (!result.readFile.empty() && result.verifyOnly) {
    error = T_("--read and --verify-only exclude each other");
    return false;
  }
  return true;
}

} // namespace

bool IsCommand(const std::string& name) {
  return std::find(std::begin(kCommands), std::end(kCommands), name) != std::end(kCommands);
}

// Reads the whole text as one unsigned number and writes value only on success, so a caller's
// default survives a failure.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
  std::string digits = text;
  int base = 10;
  // The prefix counts only with something after it. "0x1234" becomes "1234" in base 16, which is
  // 4660; "0x" alone stays decimal and fails below, as reading stops at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    base = 16;
  }
  if (digits.empty()) return false;
  uint64_t parsed = 0;
  // from_chars ignores the locale and takes no leading space, '+' or, for an unsigned type, '-'. A
  // number too large for 64 bits is reported in ec.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
  // The end must be reached, or "12a" would pass as 12. The comparison with max is made in 64
  // bits, before a caller narrows the number.
  if (ec != std::errc() || end != digits.data() + digits.size() || parsed > max) return false;
  value = parsed;
  return true;
}

// The arguments are taken by value because the virtual station's switches are removed from them.
// On failure out carries only what the early scans put into json and language; on success it is
// replaced as a whole.
bool ParseCommandLine(std::vector<std::string> args, CommandLine& out, std::string& error) {
  CommandLine result;
  // The early scans stop at "--", so a "--json" behind it is left to be an operand.
  const auto optionsEnd = std::find(args.begin(), args.end(), "--");
  out.json = std::find(args.begin(), optionsEnd, "--json") != optionsEnd;
  // The language is known before anything can fail, so that a usage error speaks it too.
  for (auto it = args.begin(); it != optionsEnd; ++it) {
    // A later --language overwrites an earlier one, as in the main loop. A missing value is passed
    // over here and refused there.
    if (*it == "--language" && it + 1 != optionsEnd) out.language = *(it + 1);
    // 11 is the length of "--language=", so "--language=de" gives "de".
    if (it->rfind("--language=", 0) == 0) out.language = it->substr(11);
  }
  // The virtual stations' switches are taken out first, and only for the virtual station.
  result.isVirtual = std::find(args.begin(), optionsEnd, "--virtual") != optionsEnd;
  if (result.isVirtual) {
    // The scenario parser sees only the part before "--". The tail still begins with "--" when
    // there was one, so joining the two keeps the operands behind it protected.
    std::vector<std::string> head(args.begin(), optionsEnd), tail(optionsEnd, args.end());
    if (!plu::sim::Scenario::Parse(head, result.scenario, error)) return false;
    head.insert(head.end(), tail.begin(), tail.end());
    // This ends the validity of optionsEnd, which points into the old vector; it must not be used
    // below.
    args = std::move(head);
  }

  std::vector<std::string> commandOptions;
  bool onlyOperands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A single "-" and an empty argument count as plain words, not options. The first plain word
    // is the command and later ones are operands, but after "--" everything is an operand: "--
    // list" leaves the command empty.
    if (onlyOperands || arg.empty() || arg[0] != '-' || arg == "-") {
      if (result.command.empty() && !onlyOperands)
        result.command = arg;
      else
        result.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyOperands = true;
      continue;
    }
    // Made anew for each option. Its Text may raise i, and the loop's own increment then goes on
    // behind the value.
    OptionReader option(args, i, error);
    if (!ParseOption(option, result, commandOptions, error)) return false;
  }
  if (!CheckCommandOptions(result, commandOptions, error)) return false;
  // Assigned last, so that a half-filled result never reaches the caller.
  out = std::move(result);
  return true;
}

// The numbers repeat enum ExitCode in CommandLine.h and have to be changed together with it.
std::string ExitStatusHelp() {
  return "Exit status:\n"
         "  0  success\n"
         "  1  the operation failed (the message is on stderr)\n"
         "  2  usage error\n"
         "  3  no station found, or more than one (choose one with --serial)\n"
         "  4  no permission to open the station's device node (the advice is on stderr)\n"
         "  5  nothing to do: the handheld already has this version\n"
         "  130  interrupted (SIGINT, SIGTERM, SIGHUP); the message says the device's state\n";
}

// Fixed English text without T_, so --language does not affect it. The literals are joined by the
// compiler into one before ExitStatusHelp is appended.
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
         "  station-flash --read FILE.hex  save the station's flash as an Intel HEX file\n"
         "  check FILE.hex          check an Intel HEX file for station-flash, without a station\n"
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
         "  -q, --quiet        no progress, steps or notes; only the result and failures\n"
         "  --language CODE    the language of the messages (de, en, nl, fr, es, pt, it)\n"
         "                     instead of the system's; help and JSON stay as they are\n"
         "  --wait[=SECONDS]   wait for a station to appear (without SECONDS: until one does)\n"
         "  --virtual          use a virtual station instead of the USB devices; takes the\n"
         "                     switches of PL_Update_Virtual (see plutool --virtual --help)\n"
         "  -h, --help         show help (plutool COMMAND --help for one command)\n"
         "  --version          show the version\n"
         "\n" +
         ExitStatusHelp();
}

// The help of each command (the general help for any other).
const std::pair<const char*, const char*> kCommandHelp[] = {
    {"list",
     "Usage: plutool list\n"
     "Lists every station attached: its device node, product and serial texts, firmware\n"
     "version, mode (program or bootloader) and whether its firmware is valid.\n"},
    {"info",
     "Usage: plutool info\n"
     "Shows the station's identification, its sector table (in bootloader mode), its\n"
     "auto-inform flags, serial number, settings records, system state, RailCom data,\n"
     "the wireless module's version and the handhelds on its wireless network, and the\n"
     "display-language tables this program can write to a pocketLOK.\n"},
    {"update",
     "Usage: plutool update [--same-version] [--firmware-only] [--language-table NAME] [--yes]\n"
     "Updates the firmware and the language table of the pocketLOK plugged into the\n"
     "station, with the same checks, rules and messages as the PL_Update wizard.\n"
     "Shows the handheld's version and what will be written, and asks before writing\n"
     "when stdin is a terminal. Afterwards it reads the handheld's version back: the\n"
     "update succeeds only when the handheld answers in its application with it.\n"
     "SIGINT, SIGTERM or SIGHUP stop the writing between two segments; the handheld\n"
     "then stays in its bootloader until plutool update runs again to its end.\n"
     "\n"
     "  --same-version   write the firmware also when the handheld has this version\n"
     "                   (\"Gleiche Version ebenfalls aktualisieren\")\n"
     "  --firmware-only  write the firmware but not the language table\n"
     "                   (\"Nur Firmware aktualisieren\")\n"
     "  --language-table NAME\n"
     "                   the display-language table to write, one of those plutool\n"
     "                   info lists (default NED_ESP_POR_ENG); --languages NAME is\n"
     "                   taken as well\n"
     "  -y, --yes        do not ask before writing\n"},
    {"settings",
     "Usage: plutool settings\n"
     "Shows the station's auto-inform flags, serial number and settings records as\n"
     "names, values and the values each may take.\n"},
    {"set",
     "Usage: plutool set NAME=VALUE...\n"
     "Changes settings of the station. Every value is checked against its range before\n"
     "anything is sent; afterwards the records are read back to confirm the change.\n"
     "Names are those plutool settings shows (the record may be left out, case does not\n"
     "matter); yes/no values take true/false, yes/no, on/off or 1/0; numbers may be\n"
     "given in hexadecimal with 0x.\n"},
    {"station-flash",
     "Usage: plutool station-flash FILE.hex [--verify-only] [--yes]\n"
     "       plutool station-flash --read FILE.hex\n"
     "Programs the station's own firmware from an Intel HEX file. The whole file is\n"
     "checked first (as plutool check does); a damaged file is refused with its line\n"
     "before the station is touched. Then it asks (when stdin is a terminal), brings\n"
     "the station into its bootloader, refuses data outside its writeable sectors\n"
     "before anything is erased, erases, downloads, finishes the programming,\n"
     "verifies, starts the application and identifies the station again.\n"
     "SIGINT, SIGTERM or SIGHUP stop it at the next safe point: before the erase\n"
     "nothing changes; after it the station stays in its bootloader until station-flash\n"
     "runs again; a download that has begun is finished first.\n"
     "\n"
     "  --verify-only  compare the station's memory with the file; write nothing\n"
     "  --read FILE    save the station's flash (every readable sector) as Intel HEX\n"
     "  -y, --yes      do not ask before erasing\n"},
    {"check",
     "Usage: plutool check FILE.hex\n"
     "Checks an Intel HEX file as station-flash does before it touches the station,\n"
     "without a station: every line a record with the right check sum, known record\n"
     "types, exactly one end-of-file record at the end. Shows the addresses the file\n"
     "covers. Whether they lie in writeable sectors only the station's own sector\n"
     "table tells; station-flash checks that before it erases anything.\n"},
    {"wireless",
     "Usage: plutool wireless list\n"
     "       plutool wireless identify ADDRESS\n"
     "       plutool wireless version ADDRESS\n"
     "Lists the handhelds logged on to the station's wireless network, reads the MAC\n"
     "address of one, or reads its software and resource versions. ADDRESS is the\n"
     "handheld's network address, decimal or hexadecimal with 0x.\n"},
    {"help", "Usage: plutool help [COMMAND]\n"},
};

// Searches the table in order and adds the exit statuses after a blank line. An empty or unknown
// command gets the general help, which already contains them.
std::string CommandHelp(const std::string& command) {
  for (const auto& [name, text] : kCommandHelp)
    if (command == name) return std::string(text) + "\n" + ExitStatusHelp();
  return GeneralHelp();
}

} // namespace plu::cli
