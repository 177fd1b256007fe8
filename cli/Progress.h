#pragma once
// Progress of a long operation: on a terminal one line redrawn in place with a bar, the
// count, the percentage and the time left; elsewhere (a log, a pipe) one line for every
// ten percent reached.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace plu::cli {

class ProgressDisplay {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Now = std::function<TimePoint()>;

  ProgressDisplay(std::ostream& out, bool terminal, Now now = &std::chrono::steady_clock::now);
  ~ProgressDisplay();

  // A new phase; ends the previous one without completing it. unit names what is counted
  // ("segments", "bytes").
  void Begin(const std::string& label, const std::string& unit);
  void Update(int64_t position, int64_t max);
  // Ends the phase; complete = it reached its end (shown as 100 %).
  void End(bool complete);

  // Off: nothing is shown (--quiet).
  void SetEnabled(bool enabled) { fEnabled = enabled; }
  // The terminal's width: the bar shrinks so that the line fits, and goes when it cannot.
  void SetColumns(int columns) { fColumns = columns; }

  // The line for a tenth reached when the output is no terminal ("update: 40% (96/235 segments)").
  static std::string LogLine(const std::string& label, int percent, int64_t position, int64_t max,
                             const std::string& unit);
  // The terminal line for a state (exposed for its own sake); columns 0 = 80.
  static std::string BarLine(const std::string& label, int64_t position, int64_t max, const std::string& unit,
                             std::chrono::milliseconds elapsed, int columns = 0);

private:
  std::ostream& fOut;
  bool fTerminal;
  std::string fUnit;
  Now fNow;
  std::string fLabel;
  bool fActive = false;
  bool fEnabled = true;
  int fColumns = 0;
  bool fDrawn = false; // the terminal line holds this phase
  TimePoint fStart{};
  int fTenthsShown = 0;
  int64_t fMax = 0;
  int64_t fPosition = 0;
};

} // namespace plu::cli
