#include "app/QtUiThread.h"

#include <QMetaObject>
#include <QThread>

namespace plu {

QtUiThread::QtUiThread() = default;
QtUiThread::~QtUiThread() = default;

void QtUiThread::RunSynchronized(const std::function<void()>& fn) {
  if (!fn) return;
  if (QThread::currentThread() == fContext.thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(&fContext, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void QtUiThread::Post(std::function<void()> fn) {
  if (!fn) return;
  QMetaObject::invokeMethod(&fContext, [f = std::move(fn)] { f(); }, Qt::QueuedConnection);
}

} // namespace plu
