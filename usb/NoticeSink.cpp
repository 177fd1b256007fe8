#include "usb/NoticeSink.h"

#include <cstdio>
#include <exception>

#include "usb/UiThread.h"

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
  std::lock_guard l(m_);
  if (!alive_ || !handler_) return;
  try {
    handler_(arrival, path);
  } catch (const std::exception& e) { Report(e.what()); } catch (...) {
    Report("unknown exception");
  }
}

void NoticeSink::Close() {
  std::lock_guard l(m_);
  alive_ = false;
}

} // namespace plu
