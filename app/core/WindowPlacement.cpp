/*
 * Turns the window's stored text values into a rectangle and back. RestorePlacement reads each one
 * through ReadInteger, so a missing or malformed value falls back alone and leaves the others in
 * use; StorePlacement writes them. Both open the settings first and close them after the last
 * access. FitIntoWorkArea needs no settings and only moves a rectangle.
 */
#include "app/core/WindowPlacement.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace plu {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<int> ParseInteger(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::size_t digits = begin;
  if (digits < end && (text[digits] == '-' || text[digits] == '+')) ++digits;
  // Blank text and a lone sign end here; strtoll would return 0 for both, as if a zero were
  // stored.
  if (digits == end) return std::nullopt;
  for (std::size_t i = digits; i < end; ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const std::string number = text.substr(begin, end - begin);
  // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left from before
  // would refuse a good number.
  errno = 0;
  const long long value = std::strtoll(number.c_str(), nullptr, 10);
  // 3000000000 fits a long long but not an int, so it is refused too.
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

bool IsSizeable(FrameKind frame) { return frame == FrameKind::Sizeable || frame == FrameKind::SizeableToolWindow; }

} // namespace

int ReadInteger(WindowSettings& settings, const char* name, int fallback) {
  const std::optional<std::string> text = settings.Read(name);
  if (!text) return fallback;
  return ParseInteger(*text).value_or(fallback);
}

std::optional<RestoredPlace> RestorePlacement(WindowSettings& settings, FrameKind frame, const WindowRect& current,
                                              int screenWidth, int screenHeight) {
  if (!settings.Open()) return std::nullopt;
  RestoredPlace place;
  place.Bounds = current;
  // The size values are read in either case: for a fixed frame they only feed the centring.
  if (IsSizeable(frame)) {
    // The size is read first because centring uses it: a stored Width of 400 without a Left on a
    // screen 1920 wide gives (1920 - 400) / 2 = 760.
    const int w = ReadInteger(settings, "Width", current.Width);
    const int h = ReadInteger(settings, "Height", current.Height);
    place.Bounds.Top = ReadInteger(settings, "Top", (screenHeight - h) / 2);
    place.Bounds.Left = ReadInteger(settings, "Left", (screenWidth - w) / 2);
    place.Bounds.Width = w;
    place.Bounds.Height = h;
  } else {
    const int h = ReadInteger(settings, "Height", current.Height);
    place.Bounds.Top = ReadInteger(settings, "Top", (screenHeight - h) / 2);
    const int w = ReadInteger(settings, "Width", current.Width);
    place.Bounds.Left = ReadInteger(settings, "Left", (screenWidth - w) / 2);
  }
  place.Maximize = frame == FrameKind::Sizeable && ReadInteger(settings, "Maximized", 0) != 0;
  settings.Close();
  return place;
}

WindowRect FitIntoWorkArea(const WindowRect& window, const WindowRect& workArea) {
  // One axis: the far edge pulled in first, then the near edge, which wins for a large window.
  auto fit = [](long long position, long long extent, long long areaStart, long long areaExtent) {
    // In an area from 0 to 1920, a window 400 wide at 1800 moves to 1520; one 2000 wide gets -80
    // here and 0 from the next line. The sums are in long long, so extreme stored places do not
    // overflow.
    position = std::min(position, areaStart + areaExtent - extent);
    return static_cast<int>(std::max(position, areaStart));
  };
  WindowRect fitted = window;
  fitted.Left = fit(window.Left, window.Width, workArea.Left, workArea.Width);
  fitted.Top = fit(window.Top, window.Height, workArea.Top, workArea.Height);
  return fitted;
}

void StorePlacement(WindowSettings& settings, FrameKind frame, WindowShow show, const WindowRect& current) noexcept {
  try {
    if (!settings.Open()) return;
    const int usage = ReadInteger(settings, "Usage", 0);
    // Stays at INT_MAX, where adding one would overflow.
    settings.Write("Usage", std::to_string(usage == INT_MAX ? usage : usage + 1));
    // For a minimised or maximised window the last normal place stays stored.
    if (show == WindowShow::Normal) {
      settings.Write("Left", std::to_string(current.Left));
      settings.Write("Top", std::to_string(current.Top));
      if (IsSizeable(frame)) {
        settings.Write("Width", std::to_string(current.Width));
        settings.Write("Height", std::to_string(current.Height));
      }
    }
    settings.Write("Maximized", show == WindowShow::Maximized ? "1" : "0");
    settings.Close();
  } catch (...) {
    // Storing the place must never keep the program from ending.
  }
}

} // namespace plu
