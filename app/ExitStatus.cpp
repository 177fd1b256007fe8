#include "app/ExitStatus.h"

#include <QString>

#include "app/MainForm.h"

namespace plu {

int ExitStatusAfterPage(const QString& caption, int statusSoFar) {
  if (caption == QLatin1String("Erfolgreich")) return kExitSuccess;
  if (caption == QLatin1String("Fehler")) return kExitFailure;
  return statusSoFar;
}

ExitStatusWatch::ExitStatusWatch(TMainForm& form) {
  QObject::connect(&form, &TMainForm::PageShown, &fContext,
                   [this](const QString& caption) { fStatus = ExitStatusAfterPage(caption, fStatus); });
}

} // namespace plu
