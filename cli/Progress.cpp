/*
 * Turns the position and maximum of a phase into terminal or log output. Begin resets the state,
 * Update shows a new position and End closes the phase. On a terminal Update redraws one line
 * through BarLine; elsewhere it writes a LogLine when a higher tenth is reached. While the display
 * is disabled Begin starts no phase, so the Update and End calls that follow return at once.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>

#include "i18n/Translate.h"

namespace plu::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr int kMinBarWidth = 10;

int Percent(int64_t position, int64_t max) {
  if (max <= 0) return 0;
  if (position <= 0) return 0;
  if (position >= max) return 100;
  // The division rounds down, so 100 appears only at the very end: 234 of 235 gives 23400 / 235 =
  // 99.
  return static_cast<int>(position * 100 / max);
}

} // namespace

ProgressDisplay::ProgressDisplay(std::ostream& out, bool terminal, Now now)
    : fOut(out), fTerminal(terminal), fNow(std::move(now)) {}

ProgressDisplay::~ProgressDisplay() {
  if (fActive) End(false);
}

std::string ProgressDisplay::LogLine(const std::string& label, int percent, int64_t position, int64_t max,
                                     const std::string& unit) {
  // TRANSLATORS: a line of progress in a log: the label, the percentage, the count done, the
  // count in all, the unit ("update: 40% (96/235 segments)").
  return plu::FormatText(plu::LocalizeTool("%s: %d%% (%d/%d %s)"),
                         {label, std::to_string(percent), std::to_string(position), std::to_string(max), unit}) +
         "\n";
}

std::string ProgressDisplay::BarLine(const std::string& label, int64_t position, int64_t max, const std::string& unit,
                                     std::chrono::milliseconds elapsed, int columns) {
  const int percent = Percent(position, max);
  char text[96];
  std::snprintf(text, sizeof text, "%3d%%  %lld/%lld %s", percent, static_cast<long long>(position),
                static_cast<long long>(max), unit.c_str());
  std::string counts = text;
  if (position > 0 && position < max && elapsed.count() > 0) {
    // Assumes the average speed so far: 60 of 240 after 30000 ms gives 30000 * 180 / 60 / 1000 =
    // 90 seconds, shown as 1:30. The condition above keeps position from being a zero divisor.
    const long long leftSeconds = elapsed.count() * (max - position) / position / 1000;
    std::snprintf(text, sizeof text, "%lld:%02lld", leftSeconds / 60, leftSeconds % 60);
    // TRANSLATORS: the time left of the progress bar, as minutes:seconds.
    counts += "  " + plu::FormatText(plu::LocalizeTool("%s left"), {text});
  }
  // The line stays one column short of the width, so that the terminal never wraps it.
  const int room = (columns > 0 ? columns : 80) - 1 - static_cast<int>(label.size() + counts.size()) - 4;
  // The 4 taken off above is for the two brackets and the two spaces around the bar. With 80
  // columns, a 6-byte label and 40 bytes of counts, 29 cells are left for it.
  const int width = std::min(kBarWidth, room);
  if (width < kMinBarWidth) return label + " " + counts;
  const int filled = percent * width / 100;
  return label + " [" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(width - filled), '-') + "] " + counts;
}

void ProgressDisplay::Begin(const std::string& label, const std::string& unit) {
  if (fActive) End(false);
  if (!fEnabled) return;
  fLabel = label;
  fUnit = unit;
  fActive = true;
  fStart = fNow();
  fTenthsShown = 0;
  fDrawn = false;
  fMax = 0;
  fPosition = 0;
}

void ProgressDisplay::Update(int64_t position, int64_t max) {
  if (!fActive) return;
  fPosition = position;
  fMax = max;
  if (fTerminal) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(fNow() - fStart);
    fOut << '\r' << BarLine(fLabel, position, max, fUnit, elapsed, fColumns) << "\x1b[K" << std::flush;
    fDrawn = true;
    return;
  }
  const int tenths = Percent(position, max) / 10;
  // A jump over several tenths writes one line: from 12% to 47% gives 40% alone. A position that
  // falls back writes none.
  if (tenths > fTenthsShown) {
    fTenthsShown = tenths;
    fOut << LogLine(fLabel, tenths * 10, position, max, fUnit) << std::flush;
  }
}

void ProgressDisplay::End(bool complete) {
  if (!fActive) return;
  fActive = false;
  if (fTerminal) {
    if (complete && fMax > 0) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(fNow() - fStart);
      fOut << '\r' << BarLine(fLabel, fMax, fMax, fUnit, elapsed, fColumns) << "\x1b[K";
      fDrawn = true;
    }
    if (fDrawn) fOut << '\n' << std::flush;
    return;
  }
  // Skipped when Update has already written the line for 100%.
  if (complete && fMax > 0 && fTenthsShown < 10) fOut << LogLine(fLabel, 100, fMax, fMax, fUnit) << std::flush;
}

} // namespace plu::cli
