#pragma once
// The user-interface thread services of the transport, carried out by Qt's event loop.
#include <QObject>

#include "common/UiThread.h"

namespace plu {

class QtUiThread final : public UiThread {
public:
  // Must be created on the thread that runs the event loop (the GUI thread).
  QtUiThread();
  ~QtUiThread() override;
  QtUiThread(const QtUiThread&) = delete;
  QtUiThread& operator=(const QtUiThread&) = delete;

  // Queues fn for the event loop; it is dropped when this object is gone before it runs.
  // The synchronised calls (UiThread::RunSynchronized) are built on it.
  void Post(std::function<void()> fn) override;
  bool IsUiThread() const override;

private:
  QObject fContext; // lives in the GUI thread; calls are delivered to it
};

} // namespace plu
