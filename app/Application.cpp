#include "app/Application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/core/WizardTexts.h"
#include "firmware/Random.h"
#include "i18n/Translate.h"

namespace plu {

QString ApplicationTitle() { return QString::fromStdString(WizardText(TextId::ApplicationTitle)); }

void PrepareApplication(QApplication& app) {
  // The name, not the display name: Qt would append a display name to every window caption.
  app.setApplicationName(ApplicationTitle());
  // Seed the program's one random generator now, at start, from the clock.
  Random();
  InstallQtTranslation(app);
}

bool InstallQtTranslation(QApplication& app) {
  // Qt's own texts (standard buttons, a label's context menu) in the window's language, from the
  // distribution's translations of Qt; without them they stay English. Owned by the application.
  auto* translator = new QTranslator(&app);
  const QLocale language(QString::fromStdString(CurrentLanguage()));
  if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  return QApplication::installTranslator(translator);
}

} // namespace plu
