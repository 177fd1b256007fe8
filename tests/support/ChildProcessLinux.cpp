// Child processes on Linux: posix_spawn with the standard streams on pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/ChildProcess.h"

extern char** environ;

namespace plu::test {

namespace {

// The pointers lead into the strings of `store`, which must outlive the result and stay unchanged:
// growing it could move the strings. The closing null marks the end of the list for exec.
std::vector<char*> Argv(std::vector<std::string>& store) {
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Blocks until the child is reaped, starting over when a signal interrupts the call.
void Wait(pid_t pid, ProcessResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  SetEnd(status, result);
}

} // namespace

// At most one field is set: exit(3) gives exitCode 3 and signal 0, while SIGKILL leaves exitCode
// at -1 and sets signal to 9.
void SetEnd(int status, ProcessResult& result) {
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, const std::string& input,
                         std::chrono::seconds limit) {
  std::vector<std::string> store{program};
  store.insert(store.end(), args.begin(), args.end());
  auto argv = Argv(store);
  // Environment: inherited entries not overridden, then the extra ones. The programs speak the
  // user's language: unless a test names one, the child gets the C locale and its German texts.
  std::vector<std::string> extra = {"LC_ALL=C.UTF-8", "LANGUAGE="};
  extra.insert(extra.end(), extraEnv.begin(), extraEnv.end());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& x : extra) overridden |= x.substr(0, x.find('=')) == name;
    if (!overridden) env.push_back(entry);
  }
  // A later entry of the same name wins over an earlier one.
  for (std::size_t i = 0; i < extra.size(); ++i) {
    // With "LC_ALL=de_DE.UTF-8" in extraEnv, the default LC_ALL=C.UTF-8 finds that later entry and
    // is dropped, so the child gets one LC_ALL.
    const std::string name = extra[i].substr(0, extra[i].find('='));
    bool later = false;
    for (std::size_t j = i + 1; j < extra.size(); ++j) later |= extra[j].substr(0, extra[j].find('=')) == name;
    if (!later) env.push_back(extra[i]);
  }
  auto envp = Argv(env);

  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec keeps our pipe ends out of the child: holding the write end of its own stdin, it
  // would not see end of file. The dup2 copies on 0, 1 and 2 lose the flag and stay open.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While we held the child's ends too, the reads below would get no end of file after it exits.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  // posix_spawn returns the error number itself; exitCode stays -1.
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = "cannot start " + program + ": " + std::strerror(rc);
    return result;
  }
  // The input is small; a child that does not read it gets a broken pipe, which is ignored.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) [[maybe_unused]]
    auto n = write(inPipe[1], input.data(), input.size());
  close(inPipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      // A child still running ends with signal 9 and exitCode -1; the output read so far is kept.
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll goes round again with the remaining time computed afresh.
    if (poll(fds, 2, static_cast<int>(left)) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as well: read hands over what is still buffered before it returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other stream goes on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  Wait(pid, result);
  return result;
}

} // namespace plu::test
