#pragma once
// Windows programs under wine, all in one prefix and served by one persistent wine server.
// The server and wine's device processes start inside the caller's umockdev test bed (they
// inherit its preload), so wine's HID stack sees the test bed's hidraw nodes.
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace plu::winetest {

class WineSession {
public:
  // Stops a server left over in `prefix`, prepares the prefix once (wine's udev bus on) and
  // starts the persistent server. Ready() says whether all of it worked.
  explicit WineSession(std::string prefix);
  ~WineSession(); // stops the server and every wine process of the prefix
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  bool Ready() const { return fReady; }
  const std::string& Problem() const { return fProblem; }

  test::ProcessResult Run(const std::string& exe, const std::vector<std::string>& args,
                          std::chrono::seconds limit = std::chrono::seconds(120)) const;

  // How a Windows program names a file of this machine.
  static std::string WindowsPath(const std::string& unixPath);

private:
  bool Server(const std::vector<std::string>& args, const char* what);
  bool PrefixReady() const;

  std::string fPrefix, fWine, fWineServer;
  std::vector<std::string> fEnv;
  bool fReady = false;
  std::string fProblem;
};

} // namespace plu::winetest
