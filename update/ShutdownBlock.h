#pragma once
// Keeps the computer from shutting down, logging off or going to sleep while a device's flash
// is being written: a handheld or a station cut off in the middle of it is left without a
// complete program.
//
// Linux: a logind inhibitor lock ("shutdown:sleep", mode "block", who "PL_Update") taken through
// org.freedesktop.login1.Manager.Inhibit on the system bus; libsystemd is loaded at run time,
// and the bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else the system's (so a test can give a
// private one). Windows: SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) on the
// calling thread; construct and destroy the block on the same thread.
//
// Where the system offers nothing of the kind (no libsystemd, no bus, no logind, a refusal)
// the block holds nothing and the program runs as before, saying nothing.
#include <string>

namespace plu {

class ShutdownBlock {
public:
  // Reason: why, as the system's session manager shows it to a user who tries to shut down.
  explicit ShutdownBlock(const std::string& Reason = GuardReason());
  ~ShutdownBlock(); // lets the system shut down and sleep again
  ShutdownBlock(const ShutdownBlock&) = delete;
  ShutdownBlock& operator=(const ShutdownBlock&) = delete;

  bool Held() const { return fHeld; }

  // The close guard's text in the program's language, its two sentences on one line.
  static std::string GuardReason();

private:
  bool fHeld = false;
  [[maybe_unused]] int fLock = -1; // Linux: the inhibitor's descriptor; logind holds the lock while it is open
};

} // namespace plu
