#pragma once
// Where the wizard window stands between runs, and how often the program ran to its end: the
// values the window keeps in the current user's store (the registry on Windows), read when the
// window is created and written when it goes. The store itself is behind WindowSettings.
#include <cstdint>
#include <optional>
#include <string>

namespace plu {

// The values of one window, ini style, all as text. Implemented once per platform.
class WindowSettings {
public:
  virtual ~WindowSettings() = default;
  // Opens the window's values, creating the key where it is missing; false when that fails.
  virtual bool Open() = 0;
  // A stored value; nullopt when it is missing or cannot be read.
  virtual std::optional<std::string> Read(const char* name) = 0;
  // Stores a value; false when that failed. May throw.
  virtual bool Write(const char* name, const std::string& value) = 0;
  // Ends the access; written values are kept.
  virtual void Close() = 0;
};

// Where the values live: HKEY_CURRENT_USER, this key, the window's subkey.
inline constexpr const char* kSettingsKey = "\\Software\\kvt\\RHN_BootLoader\\Forms";
inline constexpr const char* kSettingsSubkey = "MainForm";

enum class FrameKind {
  Dialog,             // fixed size (this window)
  Sizeable,           // plain sizeable frame
  SizeableToolWindow, // sizeable tool-window frame
};

enum class WindowShow { Normal, Minimized, Maximized };

struct WindowRect {
  int Left = 0, Top = 0, Width = 0, Height = 0; // outer size
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct RestoredPlace {
  WindowRect Bounds;     // for a fixed frame only the place changes; the size stays the window's
  bool Maximize = false; // only ever for a plain sizeable frame
  friend bool operator==(const RestoredPlace&, const RestoredPlace&) = default;
};

// A stored whole number (blanks around it allowed), or fallback when the value is missing or is
// no whole number.
int ReadInteger(WindowSettings& settings, const char* name, int fallback);

// The place to show the window at: stored values, each falling back to centring it on the
// primary screen (screenWidth x screenHeight) with its current size. Nullopt when the values
// cannot be opened; the window then keeps its designed place.
std::optional<RestoredPlace> RestorePlacement(WindowSettings& settings, FrameKind frame, const WindowRect& current,
                                              int screenWidth, int screenHeight);

// Where a window is shown: moved (never resized) the least it takes to lie inside the work area
// of its monitor, so that a place stored while another monitor was attached stays reachable. A
// window larger than the work area keeps its top left corner inside it. The stored values are
// not changed by this.
WindowRect FitIntoWorkArea(const WindowRect& window, const WindowRect& workArea);

// Counts the run and stores the place (only for a window in its normal state) and whether it is
// maximised. Any failure is swallowed: the window goes all the same.
void StorePlacement(WindowSettings& settings, FrameKind frame, WindowShow show, const WindowRect& current) noexcept;

} // namespace plu
