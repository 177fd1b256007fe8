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

#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "cli/Tool.h"
#include "SharedText.h"

namespace {

using plu::cli_test::SharedText;

TEST(ConsoleEvents, LogoffAndShutdownStopTheUpdateAtItsSafePointBeforeTheProgramEnds) {
  {
    // The first run in a process loads what later ones find ready, while the station's
    // identification waits 100 ms for its answer: a run beforehand keeps that out of the cases.
    std::ostringstream out, err;
    std::istringstream in;
    plu::cli::Io io{out, err, in, false, false, nullptr, 0};
    plu::cli::Run({"--virtual", "list"}, io);
  }
  for (const DWORD event : {DWORD{CTRL_SHUTDOWN_EVENT}, DWORD{CTRL_LOGOFF_EVENT}}) {
    SCOPED_TRACE(event);
    SharedText outText, errText;
    std::ostream out(&outText), err(&errText);
    std::istringstream in;
    plu::cli::Io io{out, err, in, false, false, nullptr, 0};
    std::atomic<int> code{-1};
    std::atomic<bool> ended{false};
    // A slow link, so that the event comes while the segments are written.
    std::thread run([&] {
      code = plu::cli::Run({"--language", "en", "--virtual", "--latency-ms", "20", "update", "--yes"}, io);
      ended = true;
    });
    const auto writing = [&] {
      return outText.Text().find("Updating the firmware and the resources...") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!writing() && !ended && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!writing()) {
      plu::cli::InterruptShield::ConsoleControl(CTRL_C_EVENT); // ends a run that is still checking
      run.join();
      FAIL() << "the update did not begin writing: " << errText.Text();
    }
    EXPECT_TRUE(plu::cli::InterruptShield::ConsoleControl(event));
    // The system would end the program now: the handheld's state must already have been said.
    const std::string said = errText.Text();
    run.join();
    EXPECT_NE(said.find("plutool: SIGHUP: the update was stopped; the pocketLOK stays in its bootloader until an "
                        "update runs to its end: run plutool update again"),
              std::string::npos)
        << said;
    EXPECT_EQ(code.load(), 130);
  }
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
