/*
 * Sorts the raw arguments into Qt's share and the program's, prints the program's answers, and
 * packs a list of strings as argc and argv. SplitQtOptions walks argv once from left to right and
 * keeps the order within each share. It needs no QApplication, and a Qt option without its value
 * ends the walk with an error.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>

#include "app/core/ProgramCommandLine.h"

namespace plu {

namespace {

// Qt's standard options that take a value, and those that stand alone (QGuiApplication, QApplication).
constexpr std::array<std::string_view, 15> kQtWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger", "dialogs", "fontengine"};
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
// Those that Qt also takes as "-name=value".
constexpr std::array<std::string_view, 3> kQtInlineValue = {"style", "stylesheet", "qmljsdebugger"};

template <std::size_t N> bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

SplitCommandLine SplitQtOptions(int argc, char** argv) {
  SplitCommandLine split;
  split.qt.push_back(argc > 0 && argv[0] != nullptr ? argv[0] : "PL_Update");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string_view name = arg;
    // Qt takes "-name" and "--name" alike.
    if (name.rfind("--", 0) == 0)
      name.remove_prefix(2);
    else if (name.rfind('-', 0) == 0)
      name.remove_prefix(1);
    else {
      split.program.push_back(arg);
      continue;
    }
    // An inline value counts only for the names in kQtInlineValue: "-style=x" goes to Qt, while
    // "-platform=x" and "-reverse=1" fail both tests below and go to the program.
    const bool inlineValue = name.find('=') != std::string_view::npos;
    name = name.substr(0, name.find('='));
    if (Contains(kQtFlags, name) && !inlineValue) {
      split.qt.push_back(arg);
    } else if (Contains(kQtWithValue, name) && (!inlineValue || Contains(kQtInlineValue, name))) {
      split.qt.push_back(arg);
      if (inlineValue) continue;
      if (i + 1 >= argc) {
        split.error = "the option " + arg + " needs a value";
        return split;
      }
      // The next argument is taken as the value whatever it looks like: in "-style -reverse",
      // "-reverse" becomes the style's value.
      split.qt.push_back(argv[++i]);
    } else {
      split.program.push_back(arg);
    }
  }
  return split;
}

int Tell(const CommandLineAnswer& answer) {
  (answer.Error ? std::cerr : std::cout) << answer.Text;
  return answer.ExitStatus;
}

// fStore must not change once the pointers are taken, since they point into its strings. The
// closing null pointer is not counted in fArgc.
QtArguments::QtArguments(std::vector<std::string> arguments) : fStore(std::move(arguments)) {
  for (std::string& a : fStore) fPointers.push_back(a.data());
  fArgc = static_cast<int>(fStore.size());
  fPointers.push_back(nullptr);
}

} // namespace plu
