// A person at a terminal, on Linux: all three standard streams on a pseudo-terminal.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <stdexcept>

#include "CliProcess.h"

// Runs the tool as a child process and collects its output, how it ended and whether it overran
// its time limit. One way gives the child two pipes and sends it a signal once a trigger text
// appears in its output; the other gives it a pseudo-terminal and types an answer once a prompt
// appears. Both build the argument vector before forking, poll against a steady-clock deadline,
// send SIGKILL when time runs out, and pass the wait status to SetEnd.
extern char** environ;

namespace plu::cli_test {

bool TerminalAvailable() { return true; }

ProcessResult RunToolSignalled(const std::vector<std::string>& args, const std::string& trigger, int signal,
                               std::chrono::seconds limit) {
  std::vector<std::string> store{PLU_TOOL_EXE};
  store.insert(store.end(), args.begin(), args.end());
  // The pointers lead into the strings of store, so store must not change from here until execve.
  // The closing null marks the end of the list.
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1], null}) close(fd);
    execve(PLU_TOOL_EXE, argv.data(), environ);
    _exit(127);
  }
  // The parent must drop its write ends: while it held them, read would not report end of file
  // after the child's exit.
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  bool sent = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  int openPipes = 2;
  while (openPipes > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll goes round again, and the time left is worked out afresh from the
    // deadline.
    if (poll(fds, 2, static_cast<int>(left)) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe stays in the array without waking
        // the loop.
        fds[i].fd = -1;
        --openPipes;
      }
    }
    // The whole text so far is searched, so a trigger split over two reads is still found. The
    // flag limits this to one signal.
    if (!sent && (result.out.find(trigger) != std::string::npos || result.err.find(trigger) != std::string::npos)) {
      kill(pid, signal);
      sent = true;
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  plu::test::SetEnd(status, result);
  return result;
}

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
  // The terminal carries stdout and stderr together, so both land in result.out. It is also the
  // child's controlling terminal, which lets a typed \x03 arrive as SIGINT.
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
      // WNOHANG keeps the deadline in force: a child still running gets another look after 10 ms.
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
