#pragma once
// The virtual edition's screenshots on Windows: a PNG of the window on every page change
// (01-Einleitung.png, 02-Verbinden.png, ...), taken again once the page is filled in, on every
// new status text and when the progress passes half-way; the caption is the PNG's "Title".
#include <ostream>
#include <string>

#include "app/core/WizardFlow.h"

class TMainForm;

namespace plu::win {

class ScreenshotRecorder {
public:
  ScreenshotRecorder(TMainForm& window, const std::string& directory, std::ostream& errors);

  // Creates the folder; false (with a message on `errors`) when that fails.
  bool Prepare();
  void Changed(const WizardState& state, const WizardChange& change);
  void PageShown(const std::string& caption);
  bool Failed() const { return fFailed; }

  static std::string FileName(int number, const std::string& caption);

private:
  void QueueGrab();
  void Grab(int pageNumber);

  TMainForm& fWindow;
  std::string fDirectory;
  std::ostream& fErrors;
  int fPageCount = 0;
  std::string fCurrentFile;
  bool fHalfWayTaken = false;
  bool fFailed = false;
};

} // namespace plu::win
