#pragma once
// Program-wide settings of the wizard, shared by every edition of the program.
#include <QString>

class QApplication;

namespace plu {

// The application title the desktop shows for the program.
QString ApplicationTitle();

// Gives the application its title and Qt's own texts in the window's language; call once, right
// after the QApplication is created and the language is chosen.
void PrepareApplication(QApplication& app);

// Qt's own texts in the language chosen (i18n/Translate.h), where the system has Qt's translation
// for it; false when it has none.
bool InstallQtTranslation(QApplication& app);

} // namespace plu
