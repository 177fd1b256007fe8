#pragma once
// Drives the wizard window the way a user would: sets the two options, presses
// "Starten" and "Weiter", and waits for the success or the failure page. It prints one
// line per page and per status text, then the final page's message.

#include <QObject>
#include <QString>

#include <functional>
#include <ostream>

class QWidget;

namespace plu::edition {

class Autopilot : public QObject {
public:
  enum ExitCode { kSuccessPage = 0, kFailurePage = 1, kBroken = 2 };

  // `finished` receives the exit code once the run has reached its last page (or the
  // wizard did not behave as expected).
  Autopilot(QWidget& window, bool sameVersion, bool firmwareOnly, std::ostream& out,
            std::function<void(int exitCode)> finished);

  // Prints the page shown at start, sets the options and queues the first click.
  void Start();

  // To be connected to the window's page and status notices.
  void OnPageShown(const QString& caption);
  void OnStatusText(const QString& text);

private:
  enum class Step { Idle, Introduction, Connection, Waiting, Done };

  void ClickNext(Step expectedPage, Step following);
  void Finish(bool success);
  void Fail(const std::string& why);
  void PrintLine(const char* prefix, const QString& text);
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
