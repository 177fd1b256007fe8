/*
 * Works out the exit status anew at each PageShown from the page and the previous status.
 */
#include "app/ExitStatus.h"

#include "app/MainForm.h"

namespace plu {

ExitStatusWatch::ExitStatusWatch(TMainForm& form) {
  QObject::connect(&form, &TMainForm::PageShown, &fContext,
                   [this, &form] { fStatus = ExitStatusAfterPage(form.CurrentWizardPage(), fStatus); });
}

} // namespace plu
