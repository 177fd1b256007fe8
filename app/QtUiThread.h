#pragma once
// The user-interface thread services of the transport, carried out by Qt's event loop.
#include <QObject>

#include "usb/UiThread.h"

namespace plu {

class QtUiThread final : public UiThread {
public:
  // Must be created on the thread that runs the event loop (the GUI thread).
  QtUiThread();
  ~QtUiThread() override;
  QtUiThread(const QtUiThread&) = delete;
  QtUiThread& operator=(const QtUiThread&) = delete;

  // On the GUI thread: runs fn at once. On any other thread: hands fn to the event loop and
  // waits until it has run there.
  void RunSynchronized(const std::function<void()>& fn) override;
  // Queues fn for the event loop; it is dropped when this object is gone before it runs.
  void Post(std::function<void()> fn) override;

private:
  QObject fContext;  // lives in the GUI thread; calls are delivered to it
};

} // namespace plu
