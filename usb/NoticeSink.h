#pragma once
// The receiving end of one registration for device notices, shared by both platform layers.
// Notices queued on the user-interface thread keep it alive after the registration went, so
// they find it closed and do nothing.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "usb/HidPlatform.h"

namespace plu {

class NoticeSink {
public:
  explicit NoticeSink(HidPlatform::NoticeHandler handler)
      : handler_(std::make_shared<const HidPlatform::NoticeHandler>(std::move(handler))) {}
  NoticeSink(const NoticeSink&) = delete;
  NoticeSink& operator=(const NoticeSink&) = delete;

  // Queues one notice for the user-interface thread. An exception from queueing or from
  // the handler goes no further than this notice; False when it could not be queued.
  static bool Post(const std::shared_ptr<NoticeSink>& sink, UiThread& ui, bool arrival, const std::string& path);

  // No notice is handed on after this returns: it waits for a handler running on another
  // thread. Called from the handler itself (a removal notice that closes or destroys the
  // component), it returns at once.
  void Close();

private:
  // The handler runs with no lock held, so it may close, open and destroy the component
  // whose threads it then waits for.
  void Deliver(bool arrival, const std::string& path);

  std::mutex m_;
  std::condition_variable done_;
  bool alive_ = true;
  std::vector<std::thread::id> delivering_;                   // threads inside the handler now
  std::shared_ptr<const HidPlatform::NoticeHandler> handler_; // shared: a copy cannot throw
};

} // namespace plu
