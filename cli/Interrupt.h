#pragma once
// SIGINT, SIGTERM and SIGHUP (on Windows: the console's control events, log-off and shutdown
// among them) during a command that changes a device. While an
// InterruptShield lives, such a signal does not end the program: it is recorded, the command
// stops at its next safe point and says in which state it left the device. A prompt asked
// meanwhile is cancelled by it. Outside a shield the signals keep their usual effect.
#include <string>

namespace plu::cli {

class InterruptShield {
public:
  InterruptShield();
  ~InterruptShield();
  InterruptShield(const InterruptShield&) = delete;
  InterruptShield& operator=(const InterruptShield&) = delete;

  // The signal received while the shield lived, or 0.
  static int Received();
  static std::string SignalName(int signal); // "SIGTERM"

  // One line typed at the terminal (standard input), without its line break. False at the
  // end of input, or when a signal came first (the prompt is cancelled).
  static bool ReadLine(std::string& line);

#ifdef _WIN32
  // The console's control handler (Ctrl-C, Ctrl-Break, the console closed, log-off, shutdown;
  // the event's number), also called directly by tests. The system ends the program as soon as
  // the handler of the last three returns: it returns only once the shielded command has
  // stopped at its safe point and said the device's state (or after the time the system grants).
  // False for an event it does not handle. As plutool.exe has user32.dll, the system tells it
  // of a log-off or shutdown through a hidden window the shield keeps (SessionEndWindowWin.h),
  // whose end of the session comes here as CTRL_SHUTDOWN_EVENT.
  static bool ConsoleControl(unsigned long event);
#endif
};

} // namespace plu::cli
