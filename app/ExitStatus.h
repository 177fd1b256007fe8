#pragma once
// The exit status of both editions: what the window's last result page said.
#include <QObject>

class QString;
class TMainForm;

namespace plu {

inline constexpr int kExitSuccess = 0; // closed on the success page, or before any attempt
inline constexpr int kExitFailure = 1; // the last attempt ended on the failure page
inline constexpr int kExitUsage = 2;   // the command line was wrong

// The status once the window has shown the page with this caption: "Erfolgreich" gives 0, "Fehler" 1;
// every other page keeps the status of the last result (0 before any attempt), so a window closed on
// the connection page after "Erneut starten" still reports how the last attempt ended.
int ExitStatusAfterPage(const QString& caption, int statusSoFar);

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
