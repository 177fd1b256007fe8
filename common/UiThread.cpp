/*
 * Runs a function on the user-interface thread while the calling thread waits for it. Both sides
 * share a Call record that goes from Pending through Running to Done, or from Pending to
 * Cancelled. Its mutex guards each change, so a call either starts or is cancelled, never both.
 */
#include "common/UiThread.h"

namespace plu {

struct UiCallCanceller::Call {
  enum State { Pending, Running, Done, Cancelled };
  std::mutex m;
  std::condition_variable cv;
  State state = Pending;

  void Finish(State to) {
    {
      std::lock_guard l(m);
      state = to;
    }
    cv.notify_all();
  }
};

void UiCallCanceller::Cancel() {
  std::shared_ptr<Call> call;
  {
    std::lock_guard lock(fLock);
    fCancelled = true;
    call = fPending;
  }
  if (!call) return;
  std::lock_guard l(call->m);
  if (call->state == Call::Pending) {
    call->state = Call::Cancelled;
    call->cv.notify_all();
  }
}

bool UiCallCanceller::Cancelled() const {
  std::lock_guard lock(fLock);
  return fCancelled;
}

void UiThread::RunSynchronized(const std::function<void()>& fn) {
  UiCallCanceller never;
  RunSynchronized(fn, never);
}

bool UiThread::RunSynchronized(const std::function<void()>& fn, UiCallCanceller& canceller) {
  using Call = UiCallCanceller::Call;
  if (canceller.Cancelled()) return false;
  if (IsUiThread()) {
    if (fn) fn();
    return true;
  }
  auto call = std::make_shared<Call>();
  {
    std::lock_guard lock(canceller.fLock);
    if (canceller.fCancelled) return false;
    // Stored under the lock that covered the check above, so a concurrent Cancel is either seen
    // there or finds this call.
    canceller.fPending = call;
  }
  // Ends the wait also when the posted work is destroyed without having run.
  struct Guard {
    std::shared_ptr<Call> call;
    ~Guard() {
      if (!call) return;
      std::lock_guard l(call->m);
      if (call->state == Call::Pending) {
        call->state = Call::Cancelled;
        call->cv.notify_all();
      }
    }
  };
  auto guard = std::make_shared<Guard>();
  guard->call = call;
  try {
    // fn may be captured by reference: the caller waits until it has finished or can no longer
    // start.
    Post([guard, &fn] {
      auto& c = *guard->call;
      {
        std::lock_guard l(c.m);
        if (c.state != Call::Pending) return;
        c.state = Call::Running;
      }
      // The destructor reports Done even if fn throws; otherwise the caller would wait for ever.
      struct Finish {
        Call& c;
        ~Finish() { c.Finish(Call::Done); }
      } finish{c};
      if (fn) fn();
    });
  } catch (...) {
    std::lock_guard lock(canceller.fLock);
    canceller.fPending.reset();
    throw;
  }
  // Leaves the posted work as the guard's owner, so destroying it unrun ends the wait below.
  guard.reset();
  bool ran;
  {
    std::unique_lock l(call->m);
    call->cv.wait(l, [&] { return call->state == Call::Done || call->state == Call::Cancelled; });
    ran = call->state == Call::Done;
  }
  std::lock_guard lock(canceller.fLock);
  if (canceller.fPending == call) canceller.fPending.reset();
  return ran;
}

} // namespace plu
