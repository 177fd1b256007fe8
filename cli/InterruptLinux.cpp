/*
 * Records a signal instead of letting it end the process while at least one shield lives. The
 * outermost shield installs the handler and opens a pipe; the last one to go restores the former
 * actions and closes it. The handler stores the signal and writes to the pipe, which ReadLine
 * polls beside standard input.
 */
#include "cli/Interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace plu::cli {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> gReceived{0};
// Written once by the handler so that a prompt waiting in poll() wakes up.
int gWakeRead = -1;
int gWakeWrite = -1;
struct sigaction gPrevious[3];
int gShields = 0;

extern "C" void OnSignal(int signal) {
  const int saved = errno;
  int none = 0;
  // Only the first signal is kept: SIGTERM after SIGINT leaves SIGINT.
  gReceived.compare_exchange_strong(none, signal);
  if (gWakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto n = write(gWakeWrite, &byte, 1);
  }
  // The interrupted code may be about to read errno, which write can change.
  errno = saved;
}

} // namespace

InterruptShield::InterruptShield() {
  if (gShields++ > 0) return;
  gReceived = 0;
  int fds[2];
  if (pipe(fds) == 0) {
    for (int fd : fds) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      // Non-blocking, so that a full pipe cannot hold up the handler.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls: the transport's threads never see EINTR because of us.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
}

InterruptShield::~InterruptShield() {
  if (--gShields > 0) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
  for (int* fd : {&gWakeRead, &gWakeWrite}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

int InterruptShield::Received() { return gReceived.load(); }

std::string InterruptShield::SignalName(int signal) {
  switch (signal) {
  case SIGINT: return "SIGINT";
  case SIGTERM: return "SIGTERM";
  case SIGHUP: return "SIGHUP";
  default: return "signal " + std::to_string(signal);
  }
}

bool InterruptShield::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    if (Received() != 0) return false;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gWakeRead, POLLIN, 0}};
    if (poll(fds, gWakeRead >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (Received() != 0) return false;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char c = 0;
    // Reading single bytes leaves input after the line break for the next reader.
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // Text cut off by the end of input still counts as a line; with none, the result is false.
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line += c;
  }
}

} // namespace plu::cli
