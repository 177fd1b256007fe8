#pragma once
// Drives the wizard window the way a user would: sets the two options, presses
// "Starten" and "Weiter", waits for the success or the failure page and closes the window
// with that page's button. It prints one line per page and per status text, then the final
// page's message.

#include <QObject>
#include <QString>

#include <functional>
#include <ostream>

class QWidget;

namespace plu::edition {

class Autopilot : public QObject {
public:
  enum ExitCode { kSuccessPage = 0, kFailurePage = 1, kBroken = 2 };

  // `finished` receives the exit code once the run has reached its last page and the window
  // was asked to close (or the wizard did not behave as expected: kBroken, the window stays).
  Autopilot(QWidget& window, bool sameVersion, bool firmwareOnly, std::ostream& out,
            std::function<void(int exitCode)> finished);

  // Prints the page shown at start, sets the options and queues the first click.
  void Start();

  // To be connected to the window's page and status notices.
  void OnPageShown(const QString& caption);
  void OnStatusText(const QString& text);

  // Prints the message of the page shown now ("message: ..."): the final page's text, the
  // status line of the update page, or nothing else on the first two pages. For a run that
  // is given up before it reached its last page.
  void PrintCurrentMessage();

private:
  enum class Step { Idle, Introduction, Connection, Waiting, Done };

  void ClickNext(Step expectedPage, Step following);
  void Finish(bool success);
  void Fail(const std::string& why);
  void PrintLine(const char* prefix, const QString& text);
  QString CurrentMessage();
  template <typename T> T* Find(const char* name);

  QWidget& fWindow;
  bool fSameVersion;
  bool fFirmwareOnly;
  std::ostream& fOut;
  std::function<void(int)> fFinished;
  Step fStep = Step::Idle;
  QString fCurrentCaption;
};

} // namespace plu::edition
