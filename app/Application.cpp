#include "app/Application.h"

#include <QApplication>

#include "app/core/WizardTexts.h"
#include "firmware/Random.h"

namespace plu {

QString ApplicationTitle() { return QString::fromStdString(WizardText(TextId::ApplicationTitle)); }

void PrepareApplication(QApplication& app) {
  // The name, not the display name: Qt would append a display name to every window caption.
  app.setApplicationName(ApplicationTitle());
  // Seed the program's one random generator now, at start, from the clock.
  Random();
}

} // namespace plu
