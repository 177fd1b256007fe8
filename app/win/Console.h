#pragma once
// Where a Windows program without a console of its own says what it has to say: to the
// standard streams when it has them (a shell, a pipe), else to the console of the process that
// started it, else in a message box.
#include <string>
#include <vector>

namespace plu {
struct CommandLineAnswer;
}

namespace plu::win {

// The command line's arguments after the program's name, in UTF-8.
std::vector<std::string> CommandLineArguments();

// Makes std::cout and std::cerr reach the parent's console when the program has no standard
// streams of its own. True when there is somewhere to write.
bool ConnectConsole();

// Writes text to stdout (or stderr when `error`), or shows it in a message box titled `title`
// when there is no console.
void Tell(const std::string& title, const std::string& text, bool error);
// Tells what the command line's answer says; returns its exit status.
int Tell(const std::string& title, const CommandLineAnswer& answer);

} // namespace plu::win
