#pragma once
// The page's user-interface thread: the program's own thread (a web worker), not the browser's
// main thread, which must never wait. Work posted from any thread (the page's main thread
// included) is queued and run by Run, in order.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/UiThread.h"

namespace plu::web {

class WebUiThread final : public UiThread {
public:
  // Must be created on the thread that calls Run.
  WebUiThread() : fThread(std::this_thread::get_id()) {}
  // Work still queued is dropped unrun.
  ~WebUiThread() override = default;

  void Post(std::function<void()> fn) override;
  bool IsUiThread() const override { return std::this_thread::get_id() == fThread; }

  // Runs posted work until Quit; work posted after that stays queued.
  void Run();
  // Ends Run after the work that runs now; from any thread.
  void Quit();

private:
  const std::thread::id fThread;
  std::mutex fLock;
  std::condition_variable fPosted;
  std::deque<std::function<void()>> fQueue;
  bool fQuit = false;
};

} // namespace plu::web
