#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "update/ShutdownBlock.h"
#include "usb/ModuleLoader.h"

namespace plu {

namespace {

// libsystemd is opened at run time, so the programs also start on a system without it; the
// entry points keep the types its header declares.
struct SdBus {
  decltype(&sd_bus_open_system) OpenSystem = nullptr;
  decltype(&sd_bus_message_new_method_call) NewMethodCall = nullptr;
  decltype(&sd_bus_message_append) Append = nullptr;
  decltype(&sd_bus_call) Call = nullptr;
  decltype(&sd_bus_message_read) Read = nullptr;
  decltype(&sd_bus_message_unref) UnrefMessage = nullptr;
  decltype(&sd_bus_flush_close_unref) CloseBus = nullptr;
  decltype(&sd_bus_error_free) FreeError = nullptr;
  bool Bound = false;
};

template <typename F> void Resolve(ModuleHandle module, const char* name, F& entry, bool& allFound) {
  entry = reinterpret_cast<F>(ResolveEntryPoint(module, name, allFound));
}

// Bound once for the program's life and never released: the library keeps state of its own
// (thread-local caches) that unloading it would leave dangling.
const SdBus& SystemdBus() {
  static const SdBus bus = [] {
    SdBus b;
    ModuleHandle module = nullptr;
    if (!LoadLibraryModule(module, "libsystemd.so.0")) return b;
    bool all = true;
    Resolve(module, "sd_bus_open_system", b.OpenSystem, all);
    Resolve(module, "sd_bus_message_new_method_call", b.NewMethodCall, all);
    Resolve(module, "sd_bus_message_append", b.Append, all);
    Resolve(module, "sd_bus_call", b.Call, all);
    Resolve(module, "sd_bus_message_read", b.Read, all);
    Resolve(module, "sd_bus_message_unref", b.UnrefMessage, all);
    Resolve(module, "sd_bus_flush_close_unref", b.CloseBus, all);
    Resolve(module, "sd_bus_error_free", b.FreeError, all);
    b.Bound = all;
    return b;
  }();
  return bus;
}

// logind answers at once; a bus that does not must not hold up the update for long.
constexpr uint64_t kCallTimeoutUsec = 5'000'000;

// The inhibitor's descriptor (our own copy), or -1.
int TakeInhibitor(const SdBus& api, sd_bus* bus, const std::string& Reason) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int lock = -1;
  if (api.NewMethodCall(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                        "org.freedesktop.login1.Manager", "Inhibit") >= 0 &&
      api.Append(call, "ssss", "shutdown:sleep", "PL_Update", Reason.c_str(), "block") >= 0 &&
      api.Call(bus, call, kCallTimeoutUsec, &error, &reply) >= 0) {
    int fd = -1;
    // The reply owns the descriptor it carries.
    if (api.Read(reply, "h", &fd) >= 0 && fd >= 0) lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  api.FreeError(&error);
  if (reply) api.UnrefMessage(reply);
  if (call) api.UnrefMessage(call);
  return lock;
}

} // namespace

ShutdownBlock::ShutdownBlock(const std::string& Reason) {
  const SdBus& api = SystemdBus();
  if (!api.Bound) return;
  sd_bus* bus = nullptr;
  if (api.OpenSystem(&bus) < 0) return;
  fLock = TakeInhibitor(api, bus, Reason);
  // logind keeps the lock while the descriptor is open; the connection is not needed for that.
  api.CloseBus(bus);
  fHeld = fLock >= 0;
}

ShutdownBlock::~ShutdownBlock() {
  if (fLock >= 0) ::close(fLock);
}

} // namespace plu
