// plutool.exe and the Windows console: a log-off or shutdown during an update stops it at its
// safe point and says the handheld's state before the handler lets the system end the program;
// and a stream counts as a terminal only when it is a console (NUL and files are not).
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <istream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "cli/Tool.h"
#include "SharedText.h"

namespace {

using plu::cli_test::SharedText;

const char kStopLine[] =
    "plutool: SIGHUP: the update was stopped; the pocketLOK stays in its bootloader until an "
    "update runs to its end: run plutool update again";

void WarmUp() {
  // The first run in a process loads what later ones find ready, while the station's
  // identification waits 100 ms for its answer: a run beforehand keeps that out of the cases.
  std::ostringstream out, err;
  std::istringstream in;
  plu::cli::Io io{out, err, in, false, false, nullptr, 0};
  plu::cli::Run({"--virtual", "list"}, io);
}

// An in-process update over a slow link, so that the events come while the segments are written.
class SlowUpdate {
public:
  SlowUpdate() {
    fRun = std::thread([this] {
      code = plu::cli::Run({"--language", "en", "--virtual", "--latency-ms", "20", "update", "--yes"}, fIo);
      fEnded = true;
    });
  }
  ~SlowUpdate() {
    if (fRun.joinable()) {
      plu::cli::InterruptShield::ConsoleControl(CTRL_C_EVENT); // ends a run a failed case left
      fRun.join();
    }
  }
  SlowUpdate(const SlowUpdate&) = delete;
  SlowUpdate& operator=(const SlowUpdate&) = delete;

  bool Writing() { return fOutText.Text().find("Updating the firmware and the resources...") != std::string::npos; }
  bool WaitUntilWriting() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!Writing() && !fEnded && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Writing();
  }
  std::string Err() { return fErrText.Text(); }
  void Join() { fRun.join(); }

  std::atomic<int> code{-1};

private:
  SharedText fOutText, fErrText;
  std::ostream fOut{&fOutText}, fErr{&fErrText};
  std::istringstream fIn;
  plu::cli::Io fIo{fOut, fErr, fIn, false, false, nullptr, 0};
  std::atomic<bool> fEnded{false};
  std::thread fRun;
};

TEST(ConsoleEvents, LogoffAndShutdownStopTheUpdateAtItsSafePointBeforeTheProgramEnds) {
  WarmUp();
  for (const DWORD event : {DWORD{CTRL_SHUTDOWN_EVENT}, DWORD{CTRL_LOGOFF_EVENT}}) {
    SCOPED_TRACE(event);
    SlowUpdate update;
    ASSERT_TRUE(update.WaitUntilWriting()) << "the update did not begin writing: " << update.Err();
    EXPECT_TRUE(plu::cli::InterruptShield::ConsoleControl(event));
    // The system would end the program now: the handheld's state must already have been said.
    const std::string said = update.Err();
    update.Join();
    EXPECT_NE(said.find(kStopLine), std::string::npos) << said;
    EXPECT_EQ(update.code.load(), 130);
  }
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return name;
}

// The top-level windows of this process (hidden ones too; message-only windows are not listed)
// whose class name holds the process id: private to the process, so that no other program
// finds them by a fixed name. (The system's own, such as an input method's, are left out.)
std::vector<HWND> PrivateTopLevelWindows() {
  std::vector<HWND> windows;
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process == ::GetCurrentProcessId() && ClassOf(window).find(std::to_wstring(process)) != std::wstring::npos)
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// plutool.exe uses user32.dll, so Windows tells it of a log-off or shutdown through a top-level
// window, not the console: during the update a hidden one refuses the end of the session and,
// when the session ends regardless, returns only once the update has stopped at its safe point.
TEST(SessionEndWindow, RefusesTheSessionsEndDuringTheUpdateAndStopsItSafelyWhenItEndsRegardless) {
  WarmUp();
  EXPECT_TRUE(PrivateTopLevelWindows().empty()) << "a window outside a command that changes a device";
  SlowUpdate update;
  ASSERT_TRUE(update.WaitUntilWriting()) << "the update did not begin writing: " << update.Err();
  const std::vector<HWND> windows = PrivateTopLevelWindows();
  ASSERT_EQ(windows.size(), 1u) << "no window hears of the session's end";
  const HWND window = windows.front();
  EXPECT_FALSE(::IsWindowVisible(window));
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0) << "the log-off was accepted";
  // A close from outside is ignored: the window stays and the update goes on.
  ::SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindow(window));
  EXPECT_EQ(update.Err().find("SIGHUP"), std::string::npos) << update.Err();

  ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  // The system would end the program now: the handheld's state must already have been said.
  const std::string said = update.Err();
  update.Join();
  EXPECT_NE(said.find(kStopLine), std::string::npos) << said;
  EXPECT_EQ(update.code.load(), 130);
  EXPECT_TRUE(PrivateTopLevelWindows().empty()) << "the window outlived the command";
}

// Points a standard stream (CRT descriptor and Win32 handle alike) elsewhere for the scope.
class Redirect {
public:
  Redirect(int fd, const char* path) : fFd(fd), fSaved(::_dup(fd)) {
    const int to = ::_open(path, fd == 0 ? _O_RDONLY : _O_WRONLY);
    ::_dup2(to, fd);
    ::_close(to);
  }
  ~Redirect() {
    ::_dup2(fSaved, fFd);
    ::_close(fSaved);
  }

private:
  int fFd, fSaved;
};

TEST(ConsoleStreams, NulAndFilesAreNoTerminal) {
  const std::string file = "plu_console_test.txt";
  std::fclose(std::fopen(file.c_str(), "w"));
  for (const char* path : {"NUL", file.c_str()}) {
    SCOPED_TRACE(path);
    Redirect in(0, path), err(2, path);
    const plu::cli::ConsoleStreams streams = plu::cli::PrepareConsole();
    EXPECT_FALSE(streams.inIsTerminal) << "plutool.exe would prompt with stdin from " << path;
    EXPECT_FALSE(streams.errIsTerminal) << "plutool.exe would draw its bar into " << path;
  }
  std::remove(file.c_str());
}

} // namespace
