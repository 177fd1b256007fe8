#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>

#include "cli/Interrupt.h"
#include "cli/SessionEndWindowWin.h"
#include "update/ShutdownBlock.h"
#include "common/Utf16.h"

namespace plu::cli {

namespace {

// Windows has no SIGHUP; closing the console window, logging off or shutting down are told
// to the console's programs as control events and count as the terminal going away.
constexpr int kHangUp = 1;
// After those three the system ends the process as soon as the handler returns, and on its own
// once this long has passed (20 s for log-off and shutdown, less for a closed window).
constexpr auto kLongestEndingWait = std::chrono::seconds(20);

std::atomic<int> gReceived{0};
int gShields = 0;
// Whether a shielded command runs; the handler of an ending session waits until it has ended.
std::mutex gRunLock;
std::condition_variable gRunEnded;
bool gRunning = false;
// A program with windows hears of a log-off or shutdown only through a top-level window.
std::unique_ptr<SessionEndWindow> gSessionEndWindow;

bool SessionEnds(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI OnControl(DWORD event) { return InterruptShield::ConsoleControl(event) ? TRUE : FALSE; }

} // namespace

bool InterruptShield::ConsoleControl(unsigned long event) {
  int signal = 0;
  switch (event) {
  case CTRL_C_EVENT: signal = SIGINT; break;
  case CTRL_BREAK_EVENT: signal = SIGTERM; break;
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT: signal = kHangUp; break;
  default: return false;
  }
  int none = 0;
  gReceived.compare_exchange_strong(none, signal);
  if (SessionEnds(event)) {
    // Returning would end the program at once, perhaps in the middle of a segment: the command
    // first stops at its next safe point and says in which state it left the device.
    std::unique_lock lock(gRunLock);
    gRunEnded.wait_for(lock, kLongestEndingWait, [] { return !gRunning; });
  }
  return true; // handled: the command stops at its next safe point
}

InterruptShield::InterruptShield() {
  if (gShields++ > 0) return;
  gReceived = 0;
  {
    std::lock_guard lock(gRunLock);
    gRunning = true;
  }
  ::SetConsoleCtrlHandler(OnControl, TRUE);
  // The session's end told to the window is the console's shutdown event.
  gSessionEndWindow = std::make_unique<SessionEndWindow>(plu::Utf8ToWide(plu::ShutdownBlock::GuardReason()),
                                                         [] { ConsoleControl(CTRL_SHUTDOWN_EVENT); });
}

InterruptShield::~InterruptShield() {
  if (--gShields > 0) return;
  ::SetConsoleCtrlHandler(OnControl, FALSE);
  {
    std::lock_guard lock(gRunLock);
    gRunning = false;
  }
  gRunEnded.notify_all();
  // After the run has ended: a window waiting in WM_ENDSESSION has returned by then.
  gSessionEndWindow.reset();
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
