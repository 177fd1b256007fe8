#pragma once
// A program that uses user32.dll is told of a log-off or shutdown only through its top-level
// windows (WM_QUERYENDSESSION, WM_ENDSESSION), never through the console's control handler.
// While a command changes a device plutool keeps such a window, hidden, on a thread of its own
// with its own message loop: it refuses the end of the session with the given reason and, when
// the system ends the session anyway, lets the command stop at its safe point before returning.
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plu::cli {

class SessionEndWindow {
public:
  // Reason: shown by the system beside the program's name. SessionEnds: called on the window's
  // thread when the session ends regardless; the system may end the program once it returns.
  SessionEndWindow(std::wstring reason, std::function<void()> sessionEnds);
  ~SessionEndWindow(); // the window goes and its thread is joined
  SessionEndWindow(const SessionEndWindow&) = delete;
  SessionEndWindow& operator=(const SessionEndWindow&) = delete;

  // The window's class name: private to this process (it holds the process id).
  static std::wstring ClassName();

private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Loop();
  void RunLoop();
  void Ready();

  const std::wstring fReason;
  const std::function<void()> fSessionEnds;
  HANDLE fStop = nullptr; // set by the destructor; the only way the window goes
  std::mutex fLock;
  std::condition_variable fStarted;
  bool fReady = false;
  std::thread fThread;
};

} // namespace plu::cli
