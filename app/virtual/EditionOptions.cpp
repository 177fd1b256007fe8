/*
 * Reads the virtual edition's command line into EditionOptions and supplies its help text.
 * ParseEditionOptions offers each argument to the shared language options first, then looks it up
 * in kSwitches, whose member pointers say which field to set. Arguments that neither recognises
 * are kept in their order and handed back through args. The first error stops the parsing with a
 * message and a false result.
 */
#include "EditionOptions.h"

#include <charconv>

#include "app/core/LanguageChoice.h"

namespace plu::edition {

namespace {

// Splits "--name=value"; `hasValue` tells whether an "=" was there.
void SplitSwitch(const std::string& arg, std::string& name, std::string& value, bool& hasValue) {
  auto eq = arg.find('=');
  // Only an argument starting with "--" is split, and at its first "=": "--transcript=a=b.json"
  // gives the value "a=b.json", while "-h=1" stays whole and matches no switch.
  hasValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
  name = hasValue ? arg.substr(0, eq) : arg;
  value = hasValue ? arg.substr(eq + 1) : std::string();
}

// The edition's switches: a flag, a text, or the watchdog's seconds.
struct Switch {
  const char* name;
  // At most one of the two member pointers is set. Both null marks the watchdog, whose value goes
  // to SetWatchdog, so another switch with two nulls would be taken for it.
  bool EditionOptions::*flag;
  std::string EditionOptions::*text;
};

constexpr Switch kSwitches[] = {
    {"--help", &EditionOptions::help, nullptr},
    {"-h", &EditionOptions::help, nullptr},
    {"--version", &EditionOptions::version, nullptr},
    {"--autopilot", &EditionOptions::autopilot, nullptr},
    {"--same-version", &EditionOptions::sameVersion, nullptr},
    {"--firmware-only", &EditionOptions::firmwareOnly, nullptr},
    {"--transcript", nullptr, &EditionOptions::transcriptFile},
    {"--dump-handheld", nullptr, &EditionOptions::dumpHandheldFile},
    {"--screenshots", nullptr, &EditionOptions::screenshotDir},
    {"--watchdog-s", nullptr, nullptr},
};

// Names must match exactly: a shortened "--auto" is not found and is passed on as unknown.
const Switch* FindSwitch(const std::string& name) {
  for (const auto& s : kSwitches)
    if (name == s.name) return &s;
  return nullptr;
}

bool SetWatchdog(const std::string& value, EditionOptions& options, std::string& error) {
  int seconds = -1;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // from_chars stops at the first character that is no digit, so the comparison with the end
  // rejects "12s". It does accept a minus sign, which the lower bound catches. The upper bound is
  // one day, 24 * 60 * 60 seconds.
  if (ec != std::errc() || end != value.data() + value.size() || seconds < 0 || seconds > 86400) {
    error = "--watchdog-s wants whole seconds from 0 to 86400, not '" + value + "'";
    return false;
  }
  options.watchdogSeconds = seconds;
  return true;
}

} // namespace

// The error text must be empty on entry, as it is read to tell failure from "not mine". On failure
// args is unchanged, but options may already hold the switches read before the bad one.
bool ParseEditionOptions(std::vector<std::string>& args, EditionOptions& options, std::string& error) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (plu::TakeLanguageOption(args, i, options.language, options.languages, error)) continue;
    // False from TakeLanguageOption has two meanings: with an error text the option was wrong,
    // without one the argument is something else and is looked up below.
    if (!error.empty()) return false;
    std::string name, value;
    bool hasValue = false;
    SplitSwitch(args[i], name, value, hasValue);
    const Switch* sw = FindSwitch(name);
    if (sw == nullptr) {
      rest.push_back(args[i]);
      continue;
    }
    if (sw->flag != nullptr) {
      // A flag is set by its presence alone, so even "--autopilot=0" is refused rather than read
      // as off.
      if (hasValue) {
        error = "the switch " + name + " takes no value";
        return false;
      }
      options.*(sw->flag) = true;
      continue;
    }
    // The next argument is consumed whatever it looks like: after "--transcript --autopilot" the
    // file name is "--autopilot" and the flag stays unset. "--transcript=" takes nothing from the
    // next argument and fails the check below, as does a switch at the very end.
    if (!hasValue && i + 1 < args.size()) value = args[++i];
    if (value.empty()) {
      error = "the switch " + name + " needs a value";
      return false;
    }
    if (sw->text != nullptr)
      options.*(sw->text) = value;
    else if (!SetWatchdog(value, options, error))
      return false;
  }
  // Replaced only once every argument was accepted; what remains is for the caller, such as Qt's
  // options.
  args = std::move(rest);
  return true;
}

// The list is kept by hand beside kSwitches, so a new or renamed switch has to be entered in both.
// The language options are described here too, although they have no entry in that table.
std::string EditionHelp() {
  return "Usage: PL_Update_Virtual [options]\n"
         "Runs the pocketLOK update wizard against a virtual railHUBneo station and a virtual\n"
         "pocketLOK handheld, so that the program can be tried without hardware.\n"
         "\n"
         "Edition options:\n"
         "  --autopilot            drive the wizard by itself: set the two options, press\n"
         "                         \"Starten\" and \"Weiter\", print every page caption\n"
         "                         (\"page: ...\") and status text (\"status: ...\"), then the\n"
         "                         final page's message (\"message: ...\") and the handheld's\n"
         "                         state (\"handheld: ...\"), and close the window with that\n"
         "                         page's button; exit code 0 on the success page, 1 on the\n"
         "                         failure page, 2 on a usage error or when the watchdog fires\n"
         "  --same-version         check \"Gleiche Version ebenfalls aktualisieren\"\n"
         "  --firmware-only        check \"Nur Firmware aktualisieren\"\n"
         "  --language CODE        the window's language (de, en, nl, fr, es, pt, it) instead\n"
         "                         of the system's\n"
         "  --language-table NAME  the display-language table written to the pocketLOK (see\n"
         "                         plutool info; default: the last choice); --languages NAME\n"
         "                         is taken as well\n"
         "  --transcript FILE      write every report between the program and the virtual\n"
         "                         station as one JSON line: {\"ms\":<time since start>,\n"
         "                         \"dir\":\"out\"|\"in\",\"hex\":\"<whole report, report ID first>\"}\n"
         "  --dump-handheld FILE   write the virtual handheld's 32768 flash bytes at the end\n"
         "  --screenshots DIR      save a PNG of the window on every page change\n"
         "                         (01-Einleitung.png, 02-Verbinden.png, ...)\n"
         "  --watchdog-s N         end with exit code 2 when the autopilot has not finished\n"
         "                         after N seconds (default 120, 0 = never); the page's\n"
         "                         message, the handheld's state and the flash file are\n"
         "                         still written\n"
         "  --help                 show this text\n"
         "  --version              show the program's version and edition\n"
         "Qt's standard options (-platform, -style, ...) are passed to Qt.\n";
}

} // namespace plu::edition
