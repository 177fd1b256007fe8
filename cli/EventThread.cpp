#include "cli/EventThread.h"

#include <exception>
#include <memory>

#include "usb/ThreadName.h"

namespace plu::cli {

EventThread::EventThread() : fThread([this](std::stop_token stop) { Loop(stop); }) {}

EventThread::~EventThread() {
  fThread.request_stop();
  fWake.notify_all();
  if (fThread.joinable()) fThread.join();
  std::lock_guard lock(fLock);
  fQueue.clear();
}

void EventThread::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(fLock);
    fQueue.push_back(std::move(fn));
  }
  fWake.notify_all();
}

void EventThread::RunSynchronized(const std::function<void()>& fn) {
  if (IsEventThread()) {
    fn();
    return;
  }
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  // The guard marks the call done also when the work is dropped unrun at shutdown.
  struct Release {
    explicit Release(std::shared_ptr<Done> done) : d(std::move(done)) {}
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    std::shared_ptr<Done> d;
    ~Release() {
      {
        std::lock_guard l(d->m);
        d->done = true;
      }
      d->cv.notify_all();
    }
  };
  auto release = std::make_shared<Release>(done);
  Post([&fn, release] { fn(); });
  release.reset();
  std::unique_lock l(done->m);
  done->cv.wait(l, [&] { return done->done; });
}

void EventThread::Loop(std::stop_token stop) {
  NameThisThread("plu-cli-events");
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(fLock);
      fWake.wait(lock, stop, [this] { return !fQueue.empty(); });
      if (stop.stop_requested()) return;
      fn = std::move(fQueue.front());
      fQueue.pop_front();
    }
    // No exception may leave the thread; a notice handler that throws is dropped.
    try {
      fn();
    } catch (const std::exception&) {
    } catch (...) {}
  }
}

} // namespace plu::cli
