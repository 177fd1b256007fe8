/*
 * Hands functions to the GUI thread through a queued call on fContext, even when posted from that
 * thread; empty ones are ignored.
 */
#include "app/QtUiThread.h"

#include <QMetaObject>
#include <QThread>

namespace plu {

QtUiThread::QtUiThread() = default;
QtUiThread::~QtUiThread() = default;

bool QtUiThread::IsUiThread() const { return QThread::currentThread() == fContext.thread(); }

void QtUiThread::Post(std::function<void()> fn) {
  if (!fn) return;
  QMetaObject::invokeMethod(
      &fContext, [f = std::move(fn)] { f(); }, Qt::QueuedConnection);
}

} // namespace plu
