#include "EditionOptions.h"

#include <charconv>

namespace plu::edition {

namespace {

// Splits "--name=value"; `hasValue` tells whether an "=" was there.
void SplitSwitch(const std::string& arg, std::string& name, std::string& value, bool& hasValue) {
  auto eq = arg.find('=');
  hasValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
  name = hasValue ? arg.substr(0, eq) : arg;
  value = hasValue ? arg.substr(eq + 1) : std::string();
}

} // namespace

bool ParseEditionOptions(std::vector<std::string>& args, EditionOptions& options, std::string& error) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name, value;
    bool hasValue = false;
    SplitSwitch(args[i], name, value, hasValue);

    bool* flag = nullptr;
    if (name == "--help" || name == "-h")
      flag = &options.help;
    else if (name == "--version")
      flag = &options.version;
    else if (name == "--autopilot")
      flag = &options.autopilot;
    else if (name == "--same-version")
      flag = &options.sameVersion;
    else if (name == "--firmware-only")
      flag = &options.firmwareOnly;
    if (flag != nullptr) {
      if (hasValue) {
        error = "the switch " + name + " takes no value";
        return false;
      }
      *flag = true;
      continue;
    }

    std::string* text = nullptr;
    bool isWatchdog = false;
    if (name == "--transcript")
      text = &options.transcriptFile;
    else if (name == "--dump-handheld")
      text = &options.dumpHandheldFile;
    else if (name == "--screenshots")
      text = &options.screenshotDir;
    else if (name == "--watchdog-s")
      isWatchdog = true;
    if (text == nullptr && !isWatchdog) {
      rest.push_back(args[i]);
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        error = "the switch " + name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (value.empty()) {
      error = "the switch " + name + " needs a value";
      return false;
    }
    if (isWatchdog) {
      int seconds = -1;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (ec != std::errc() || end != value.data() + value.size() || seconds < 0 || seconds > 86400) {
        error = "--watchdog-s wants whole seconds from 0 to 86400, not '" + value + "'";
        return false;
      }
      options.watchdogSeconds = seconds;
    } else {
      *text = value;
    }
  }
  args = std::move(rest);
  return true;
}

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
