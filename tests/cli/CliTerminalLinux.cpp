// A person at a terminal, on Linux: all three standard streams on a pseudo-terminal.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "CliProcess.h"

extern char** environ;

namespace plu::cli_test {

bool TerminalAvailable() { return true; }

ProcessResult RunToolOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                                const std::string& input, std::chrono::seconds limit) {
  std::vector<std::string> store{PLU_TOOL_EXE};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);

  ProcessResult result;
  int master = -1;
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 40;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    // No echo of the typed answer: the output holds only what the tool printed.
    termios t{};
    tcgetattr(0, &t);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(0, TCSANOW, &t);
    execve(PLU_TOOL_EXE, argv.data(), environ);
    _exit(127);
  }
  bool typed = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!typed && (prompt.empty() || result.out.find(prompt) != std::string::npos)) {
      [[maybe_unused]] auto n = write(master, input.data(), input.size());
      typed = true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) < 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // EIO: no process holds the terminal at this moment. The child's end is its exit.
      int status = 0;
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        plu::test::SetEnd(status, result);
        close(master);
        return result;
      }
      poll(nullptr, 0, 10);
    }
  }
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  plu::test::SetEnd(status, result);
  return result;
}

} // namespace plu::cli_test
