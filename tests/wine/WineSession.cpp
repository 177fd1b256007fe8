#include "tests/wine/WineSession.h"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

extern char** environ;

namespace plu::winetest {

namespace {

std::string FindProgram(const char* name) {
  gchar* path = g_find_program_in_path(name);
  std::string found = path ? path : "";
  g_free(path);
  return found;
}

// Runs a program with its standard streams on /dev/null and waits for it: what it leaves
// running in the background (the server, wine's services) must not hold our pipes open.
int RunDetached(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> store{program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The inherited environment without the entries `env` sets, then those.
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool overridden = false;
    for (const auto& x : env) overridden |= x.compare(0, name.size(), name) == 0;
    if (!overridden) envp.push_back(*e);
  }
  for (const auto& x : env) envp.push_back(const_cast<char*>(x.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

WineSession::WineSession(std::string prefix) : fPrefix(std::move(prefix)) {
  fWine = FindProgram("wine");
  fWineServer = FindProgram("wineserver");
  if (fWine.empty() || fWineServer.empty()) {
    fProblem = "wine is not installed";
    return;
  }
  // Menu entries would go to the real home; the .NET and HTML engines' installers are not needed.
  fEnv = {"WINEPREFIX=" + fPrefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d"};
  // A server left from an earlier run lives outside this test bed: stop it.
  RunDetached(fWineServer, {"-k"}, fEnv);
  RunDetached(fWineServer, {"-w"}, fEnv);
  if (!PrefixReady()) {
    // Without libSDL2 wine starts its udev bus only when told not to look for SDL. The bus
    // reads the setting when it starts: the server is stopped once afterwards.
    if (!Server({"-p"}, "start the wine server")) return;
    const int rc = RunDetached(fWine,
                               {"reg", "add", "HKLM\\System\\CurrentControlSet\\Services\\winebus", "/v", "Enable SDL",
                                "/t", "REG_DWORD", "/d", "0", "/f"},
                               fEnv);
    RunDetached(fWineServer, {"-k"}, fEnv);
    RunDetached(fWineServer, {"-w"}, fEnv);
    if (rc != 0 || !PrefixReady()) {
      fProblem = "cannot prepare the wine prefix " + fPrefix;
      return;
    }
  }
  if (!Server({"-p"}, "start the wine server")) return;
  // The first program starts wine's services, the HID bus among them; they must not inherit
  // the pipes of a test's program.
  if (RunDetached(fWine, {"cmd", "/c", "exit"}, fEnv) != 0) {
    fProblem = "wine does not start in " + fPrefix;
    return;
  }
  fReady = true;
}

WineSession::~WineSession() {
  if (fWineServer.empty()) return;
  RunDetached(fWineServer, {"-k"}, fEnv);
  RunDetached(fWineServer, {"-w"}, fEnv);
}

bool WineSession::Server(const std::vector<std::string>& args, const char* what) {
  if (RunDetached(fWineServer, args, fEnv) == 0) return true;
  fProblem = std::string("cannot ") + what;
  return false;
}

bool WineSession::PrefixReady() const {
  std::ifstream file(fPrefix + "/system.reg");
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return text.find("\"Enable SDL\"=dword:00000000") != std::string::npos;
}

test::ProcessResult WineSession::Run(const std::string& exe, const std::vector<std::string>& args,
                                     std::chrono::seconds limit) const {
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  return test::RunProcess(fWine, all, fEnv, "", limit);
}

std::string WineSession::WindowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

} // namespace plu::winetest
