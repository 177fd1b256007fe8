/*
 * Answers each Inhibit call with the write end of a fresh pipe and keeps the read end, which hangs
 * up once the last copy of the write end is closed; that is how a release is noticed. Start
 * launches dbus-daemon, connects and claims the name before it starts the service thread, which
 * then works the bus connection alone until the destructor joins it. The test's threads share the
 * calls, the locks and the callbacks with that thread under one mutex.
 */
#include "tests/support/FakeLogin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

extern char** environ;

namespace plu::test {

namespace {

// The first line dbus-daemon prints: its address. Empty when it says nothing for a long time.
std::string ReadAddress(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waiting a second at a time lets the loop look at the deadline again. End of file before a
    // newline, as when the daemon quits early, gives the empty string.
    if (poll(&p, 1, 1000) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

// Looks without waiting, so it can be called with the mutex held.
bool Hung(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLIN)) != 0;
}

} // namespace

// Start may give up halfway: descriptors, pid and bus begin as -1 or null, which tells the
// destructor what there is to release.
struct FakeLogin::Service {
  struct Lock {
    int fd = -1; // the pipe's read end; the program holds the write end
    bool released = false;
  };

  pid_t daemon = -1;
  std::string address;
  sd_bus* bus = nullptr;
  int wake = -1;
  std::atomic<bool> stop{false};
  std::thread thread;

  std::mutex lock;
  std::vector<InhibitCall> calls;
  std::vector<Lock> locks;
  std::function<void()> onInhibit, onRelease;

  static int OnInhibit(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* s = static_cast<Service*>(userdata);
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    if (const int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode); r < 0) return r;
    std::function<void()> callback;
    {
      // The strings belong to the message and are copied here. The callback is copied too and runs
      // after the mutex is let go, so it may call Calls or Held without a deadlock.
      std::lock_guard g(s->lock);
      s->calls.push_back({what, who, why, mode});
      callback = s->onInhibit;
    }
    if (callback) callback();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -errno;
    {
      // Listed before the reply goes out, so Held already counts the lock when the caller gets its
      // descriptor.
      std::lock_guard g(s->lock);
      s->locks.push_back({fds[0], false});
    }
    const int r = sd_bus_reply_method_return(m, "h", fds[1]); // the reply sends a copy
    // Left open, our own write end would keep the pipe from hanging up when the program closes its
    // copy.
    close(fds[1]);
    return r;
  }

  // Marks each lock whose descriptor the program closed; the release callback runs first.
  void NoticeReleases() {
    // The indices stay valid while the mutex is free: locks are added at the end, on this same
    // thread, and none is removed.
    std::vector<std::size_t> ended;
    std::function<void()> callback;
    {
      std::lock_guard g(lock);
      for (std::size_t i = 0; i < locks.size(); ++i)
        if (!locks[i].released && Hung(locks[i].fd)) ended.push_back(i);
      callback = onRelease;
    }
    if (ended.empty()) return;
    if (callback) callback();
    std::lock_guard g(lock);
    // Set after the callback, so WaitAllReleased does not return before the callback's work is
    // done.
    for (std::size_t i : ended) locks[i].released = true;
  }

  void Run() {
    while (!stop) {
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      std::vector<pollfd> fds = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                                 {wake, POLLIN, 0}};
      {
        // A released pipe stays hung up and would make poll return at once in each round, so it is
        // left out.
        std::lock_guard g(lock);
        for (const Lock& l : locks)
          if (!l.released) fds.push_back({l.fd, POLLIN, 0});
      }
      poll(fds.data(), fds.size(), 200);
      NoticeReleases();
    }
  }

  bool Start() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // It complains about the file limit it may not raise; nothing a test needs.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address"), nullptr};
    const int rc = posix_spawnp(&daemon, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) daemon = -1;
    if (daemon > 0) address = ReadAddress(out[0]);
    close(out[0]);
    if (address.empty()) return false;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0)
      return false;
    static const sd_bus_vtable kManager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    // The object is in place before the name is claimed, so a caller that finds the name finds
    // Inhibit too.
    if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", kManager,
                                 this) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0)
      return false;
    wake = eventfd(0, EFD_CLOEXEC);
    thread = std::thread([this] { Run(); });
    return true;
  }

  ~Service() {
    // `stop` is set before the wake-up so that the woken thread sees it. The join comes before the
    // bus is closed, as the thread may still be using the connection.
    stop = true;
    if (wake >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const auto n = write(wake, &one, sizeof one);
    }
    if (thread.joinable()) thread.join();
    if (bus) sd_bus_flush_close_unref(bus);
    if (wake >= 0) close(wake);
    for (const Lock& l : locks) close(l.fd);
    if (daemon > 0) {
      kill(daemon, SIGTERM);
      int status = 0;
      waitpid(daemon, &status, 0);
    }
  }
};

FakeLogin::FakeLogin() : fService(std::make_unique<Service>()) {
  if (!fService->Start()) fService->address.clear();
}

FakeLogin::~FakeLogin() = default;

bool FakeLogin::Ready() const { return !fService->address.empty() && fService->thread.joinable(); }

std::string FakeLogin::Address() const { return fService->address; }

void FakeLogin::SetOnInhibit(std::function<void()> callback) {
  std::lock_guard g(fService->lock);
  fService->onInhibit = std::move(callback);
}

void FakeLogin::SetOnRelease(std::function<void()> callback) {
  std::lock_guard g(fService->lock);
  fService->onRelease = std::move(callback);
}

std::vector<InhibitCall> FakeLogin::Calls() {
  std::lock_guard g(fService->lock);
  return fService->calls;
}

// Asks each pipe besides the flag, so a lock closed a moment ago no longer counts even if the
// service thread has yet to notice.
int FakeLogin::Held() {
  std::lock_guard g(fService->lock);
  int held = 0;
  for (const Service::Lock& l : fService->locks)
    if (!l.released && !Hung(l.fd)) ++held;
  return held;
}

// Goes by the flag alone, looking every 10 ms; true at once when no lock was handed out.
bool FakeLogin::WaitAllReleased(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard g(fService->lock);
      bool all = true;
      for (const Service::Lock& l : fService->locks) all = all && l.released;
      if (all) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SystemBusScope::SystemBusScope(const std::string& address) {
  // The value is copied because setenv may invalidate getenv's pointer; fHad tells an empty value
  // from an unset one.
  if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
    fHad = true;
    fPrevious = previous;
  }
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

SystemBusScope::~SystemBusScope() {
  if (fHad)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", fPrevious.c_str(), 1);
  else
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

std::string NoBusAddress() { return "unix:path=/nonexistent/plu-no-system-bus"; }

} // namespace plu::test
