#pragma once
// A private D-Bus daemon with a stand-in for logind's Manager object, for the tests of the
// shutdown block (update/ShutdownBlock.h). It answers Inhibit as logind does, with a descriptor
// whose closing ends the lock, records each call and notices each release. The program under
// test reaches it through DBUS_SYSTEM_BUS_ADDRESS (SystemBusScope); the real system bus is
// never touched. Linux only.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plu::test {

struct InhibitCall {
  std::string what, who, why, mode;
};

class FakeLogin {
public:
  // Starts dbus-daemon and the service; Ready() tells whether both run (dbus-daemon may be
  // missing: the caller skips then).
  FakeLogin();
  ~FakeLogin();
  FakeLogin(const FakeLogin&) = delete;
  FakeLogin& operator=(const FakeLogin&) = delete;

  bool Ready() const;
  std::string Address() const; // the private bus's address

  // Run on the service's thread when an Inhibit call arrives (before it is answered: the
  // caller waits meanwhile) and when a lock's descriptor was closed.
  void SetOnInhibit(std::function<void()> callback);
  void SetOnRelease(std::function<void()> callback);

  std::vector<InhibitCall> Calls();
  // Locks handed out whose descriptor the program still holds, as of now.
  int Held();
  // Waits until every lock handed out was released; False when one is still held at the limit.
  bool WaitAllReleased(std::chrono::seconds limit);

private:
  struct Service;
  std::unique_ptr<Service> fService;
};

// Points DBUS_SYSTEM_BUS_ADDRESS at an address for the scope (this process and the children it
// starts), and restores the earlier value. Set it before the threads that read it start.
class SystemBusScope {
public:
  explicit SystemBusScope(const std::string& address);
  ~SystemBusScope();
  SystemBusScope(const SystemBusScope&) = delete;
  SystemBusScope& operator=(const SystemBusScope&) = delete;

private:
  bool fHad = false;
  std::string fPrevious;
};

// An address where no bus listens: a machine without a system bus.
std::string NoBusAddress();

} // namespace plu::test
