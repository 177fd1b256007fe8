#pragma once
// Program-wide settings of the wizard, shared by every edition of the program.
#include <QString>

class QApplication;

namespace plu {

// The application title the desktop shows for the program.
QString ApplicationTitle();

// Gives the application its title; call once, right after the QApplication is created.
void PrepareApplication(QApplication& app);

} // namespace plu
