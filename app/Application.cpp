#include "app/Application.h"

#include <QApplication>

namespace plu {

QString ApplicationTitle() { return QStringLiteral("PocketLok Aktualisierungsprogramm"); }

void PrepareApplication(QApplication& app) {
  // The name, not the display name: Qt would append a display name to every window caption.
  app.setApplicationName(ApplicationTitle());
}

} // namespace plu
