/*
 * Passes device notices to the user-interface thread and lets a registration end without late
 * calls. Post queues a lambda that shares the sink; Deliver takes the handler under the lock,
 * lists its thread in delivering_ and calls the handler unlocked. Close clears alive_ and waits
 * until no other thread is listed.
 */
#include "usb/NoticeSink.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "common/UiThread.h"

namespace plu {

namespace {
void Report(const char* what) { std::fprintf(stderr, "PL_Update: device notice dropped: %s\n", what); }
} // namespace

bool NoticeSink::Post(const std::shared_ptr<NoticeSink>& sink, UiThread& ui, bool arrival, const std::string& path) {
  try {
    ui.Post([sink, arrival, path] { sink->Deliver(arrival, path); });
    return true;
  } catch (const std::exception& e) { Report(e.what()); } catch (...) {
    Report("unknown exception");
  }
  return false;
}

void NoticeSink::Deliver(bool arrival, const std::string& path) {
  const auto self = std::this_thread::get_id();
  std::shared_ptr<const HidPlatform::NoticeHandler> handler;
  try {
    {
      std::lock_guard l(m_);
      if (!alive_ || !*handler_) return;
      handler = handler_;
      delivering_.push_back(self);
    }
    struct Left {
      NoticeSink& sink;
      std::thread::id self;
      ~Left() {
        {
          std::lock_guard l(sink.m_);
          // Removes one entry only, as nested deliveries list the same thread more than once.
          sink.delivering_.erase(std::find(sink.delivering_.begin(), sink.delivering_.end(), self));
        }
        sink.done_.notify_all();
      }
    } left{*this, self};
    (*handler)(arrival, path);
  } catch (const std::exception& e) { Report(e.what()); } catch (...) {
    Report("unknown exception");
  }
}

void NoticeSink::Close() {
  const auto self = std::this_thread::get_id();
  std::unique_lock l(m_);
  alive_ = false;
  // The caller's own entries are ignored, or a Close from inside the handler would wait for
  // itself.
  done_.wait(l,
             [&] { return std::all_of(delivering_.begin(), delivering_.end(), [&](auto id) { return id == self; }); });
}

} // namespace plu
