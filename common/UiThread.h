#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace plu {

class UiThread;

// Lets another thread call off synchronised calls that have not begun yet: the one pending
// now and every later one. A call already running on the user-interface thread finishes.
class UiCallCanceller {
public:
  UiCallCanceller() = default;
  UiCallCanceller(const UiCallCanceller&) = delete;
  UiCallCanceller& operator=(const UiCallCanceller&) = delete;

  void Cancel();
  bool Cancelled() const;

private:
  friend class UiThread;
  struct Call;
  mutable std::mutex fLock;
  bool fCancelled = false;
  std::shared_ptr<Call> fPending;
};

// The services the transport and the update run need of the program's user-interface
// thread. An implementation supplies Post and IsUiThread; the synchronised calls are built
// on them here, once, for everybody, so no implementation can wait on itself. The wizard
// implements it with its toolkit, plutool with its event thread, tests with TestUiLoop.
class UiThread {
public:
  virtual ~UiThread() = default;
  // Runs fn on the user-interface thread and returns once it has run (or was dropped unrun
  // because the event loop went away). Called on the user-interface thread itself, it runs
  // fn at once.
  void RunSynchronized(const std::function<void()>& fn);
  // Like RunSynchronized, unless `canceller` calls the call off before it began: then fn
  // does not run and the result is False. A call whose posted work is dropped unrun (the
  // event loop went away) is False as well.
  bool RunSynchronized(const std::function<void()>& fn, UiCallCanceller& canceller);
  // Queues fn to run later on the user-interface thread (device notices). An
  // implementation may drop work it can no longer run; it destroys it then.
  virtual void Post(std::function<void()> fn) = 0;
  // True on the user-interface thread. Every implementation answers it: a wrong False makes
  // a synchronised call from that thread wait for itself.
  virtual bool IsUiThread() const = 0;
};

} // namespace plu
