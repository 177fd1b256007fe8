#pragma once
// The exit status of both editions: what the window's last result page said
// (plu::ExitStatusAfterPage, app/core/WizardFlow.h).
#include <QObject>

#include "app/core/WizardFlow.h"

class TMainForm;

namespace plu {

// Follows the window's pages; Status() is the exit status for the window as it is now.
class ExitStatusWatch {
public:
  explicit ExitStatusWatch(TMainForm& form);
  int Status() const { return fStatus; }

private:
  QObject fContext; // ends the connection with this object
  int fStatus = kExitSuccess;
};

} // namespace plu
