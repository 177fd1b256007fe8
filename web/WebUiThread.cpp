#include "web/WebUiThread.h"

#include <cstdio>
#include <exception>

namespace plu::web {

void WebUiThread::Post(std::function<void()> fn) {
  {
    std::lock_guard l(fLock);
    fQueue.push_back(std::move(fn));
  }
  fPosted.notify_one();
}

void WebUiThread::Quit() {
  {
    std::lock_guard l(fLock);
    fQuit = true;
  }
  fPosted.notify_one();
}

void WebUiThread::Run() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock l(fLock);
      fPosted.wait(l, [this] { return fQuit || !fQueue.empty(); });
      if (fQuit) return;
      fn = std::move(fQueue.front());
      fQueue.pop_front();
    }
    // Like a window's message loop, one failed piece of work does not end the page.
    try {
      fn();
    } catch (const std::exception& e) { std::fprintf(stderr, "PL_Update: %s\n", e.what()); }
  }
}

} // namespace plu::web
