#include <windows.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include "cli/Interrupt.h"

namespace plu::cli {

namespace {

// Windows has no SIGHUP; closing the console window, logging off or shutting down are told
// to the console's programs as control events and count as the terminal going away.
constexpr int kHangUp = 1;

std::atomic<int> gReceived{0};
int gShields = 0;

BOOL WINAPI OnControl(DWORD event) {
  int signal = 0;
  switch (event) {
  case CTRL_C_EVENT: signal = SIGINT; break;
  case CTRL_BREAK_EVENT: signal = SIGTERM; break;
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT: signal = kHangUp; break;
  default: return FALSE;
  }
  int none = 0;
  gReceived.compare_exchange_strong(none, signal);
  return TRUE; // handled: the command stops at its next safe point
}

} // namespace

InterruptShield::InterruptShield() {
  if (gShields++ > 0) return;
  gReceived = 0;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

InterruptShield::~InterruptShield() {
  if (--gShields > 0) return;
  ::SetConsoleCtrlHandler(OnControl, FALSE);
}

int InterruptShield::Received() { return gReceived.load(); }

std::string InterruptShield::SignalName(int signal) {
  switch (signal) {
  case SIGINT: return "SIGINT";
  case SIGTERM: return "SIGTERM";
  case kHangUp: return "SIGHUP";
  default: return "signal " + std::to_string(signal);
  }
}

// A console read ends early when Ctrl-C comes (the system aborts it): the prompt is cancelled.
bool InterruptShield::ReadLine(std::string& line) {
  line.clear();
  if (Received() != 0) return false;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (Received() != 0) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return read;
}

} // namespace plu::cli
