#pragma once
// The receiving end of one registration for device notices, shared by both platform layers.
// Notices queued on the user-interface thread keep it alive after the registration went, so
// they find it closed and do nothing.
#include <mutex>
#include <string>

#include "usb/HidPlatform.h"

namespace plu {

class NoticeSink {
public:
  explicit NoticeSink(HidPlatform::NoticeHandler handler) : handler_(std::move(handler)) {}
  NoticeSink(const NoticeSink&) = delete;
  NoticeSink& operator=(const NoticeSink&) = delete;

  // Queues one notice for the user-interface thread. An exception from queueing or from
  // the handler goes no further than this notice; False when it could not be queued.
  static bool Post(const std::shared_ptr<NoticeSink>& sink, UiThread& ui, bool arrival, const std::string& path);

  // No notice is handed on after this returns. Called from the handler itself (a Close
  // inside a removal notice), it returns at once.
  void Close();

private:
  void Deliver(bool arrival, const std::string& path);

  std::recursive_mutex m_;
  bool alive_ = true;
  HidPlatform::NoticeHandler handler_;
};

} // namespace plu
