// The wizard window driven from outside, as a user drives it, for the real-path tests under
// wine (never installed):
//   plu_wizard_driver STEP... -- PROGRAM [ARGUMENT...]
// stores the values given with --store, starts PROGRAM, finds its wizard window and takes the
// steps in order:
//   --click TEXT   waits until a shown, enabled button reads TEXT, then clicks it (BM_CLICK)
//   --until NAME   waits until the control NAME of the stored design shows
//   --dump         prints every shown control of the window
//   --key KEY      a key pressed on the focused control (Tab, Enter, Esc, Up, Down, Alt+Down),
//                  taken once the window has served it
//   --tab-to NAME  presses Tab until the control NAME has the focus
//   --close        the window's close box (WM_CLOSE), not waited for
// then waits for the program's end. Before the start and after the end:
//   --store NAME=VALUE   stores a value of the window's (registry, its key of HKEY_CURRENT_USER)
//   --stored NAME        prints that value after the program's end
// It prints, in UTF-8, one item a line:
//   window: CAPTION
//   dump                  then "page: CAPTION" (the header's caption), "focus: NAME",
//                         "list: open" while the language list is open, "place: LEFT TOP" and
//                         "workarea: LEFT TOP RIGHT BOTTOM" (of the window's monitor), and
//                         "NAME: text" per shown control ("NAME (disabled): text" for a
//                         button that takes no click; a line break in a text as "\n")
//   stderr: LINE          what PROGRAM wrote to its standard error
//   exit: N               PROGRAM's exit status
//   stored: NAME=VALUE    (NAME= when the value is missing)
//   error: WHAT           a step that could not be taken; the driver then exits 1
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/WindowPlacement.h"
#include "app/core/WizardDesign.h"
#include "app/win/ControlIds.h"
#include "common/Utf16.h"

namespace {

using namespace std::chrono_literals;
using plu::WideToUtf8;

// Generous: only a program that hangs comes near it.
constexpr auto kPatience = 90s;
constexpr UINT kMessageLimitMs = 30000;

void Say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Line breaks shown as "\n", so that one text stays one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\n' || text[i] == '\r' ? std::string("\\n") : std::string(1, text[i]);
  }
  return out;
}

bool Eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A window's text through WM_GETTEXT, as any program reads another's controls.
std::string TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageLimitMs, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             kMessageLimitMs, &copied))
    return {};
  text.resize(copied);
  return WideToUtf8(text);
}

class Handle {
public:
  explicit Handle(HANDLE h = nullptr) : fHandle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() {
    if (fHandle) ::CloseHandle(fHandle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    std::swap(fHandle, other.fHandle);
    return *this;
  }
  HANDLE Get() const { return fHandle; }

private:
  HANDLE fHandle;
};

struct Step {
  enum class Kind { Click, Until, Dump, Key, TabTo, Close } What;
  std::string Argument;
};

struct Arguments {
  std::vector<Step> steps;
  std::vector<std::pair<std::string, std::string>> store; // before the start
  std::vector<std::string> stored;                        // printed after the end
  std::vector<std::wstring> program;                      // the program and its arguments
};

std::optional<Arguments> Parse(const std::vector<std::wstring>& args) {
  Arguments parsed;
  std::size_t i = 0;
  for (; i < args.size() && args[i] != L"--"; ++i) {
    const bool valued = i + 1 < args.size();
    if (args[i] == L"--dump") {
      parsed.steps.push_back({Step::Kind::Dump, ""});
    } else if (args[i] == L"--close") {
      parsed.steps.push_back({Step::Kind::Close, ""});
    } else if ((args[i] == L"--click" || args[i] == L"--until" || args[i] == L"--key" || args[i] == L"--tab-to") &&
               valued) {
      const Step::Kind kind = args[i] == L"--click"   ? Step::Kind::Click
                              : args[i] == L"--until" ? Step::Kind::Until
                              : args[i] == L"--key"   ? Step::Kind::Key
                                                      : Step::Kind::TabTo;
      parsed.steps.push_back({kind, WideToUtf8(args[++i])});
    } else if (args[i] == L"--store" && valued && args[i + 1].find(L'=') != std::wstring::npos) {
      const std::string pair = WideToUtf8(args[++i]);
      parsed.store.emplace_back(pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1));
    } else if (args[i] == L"--stored" && valued) {
      parsed.stored.push_back(WideToUtf8(args[++i]));
    } else {
      return std::nullopt;
    }
  }
  if (i + 1 >= args.size()) return std::nullopt;
  parsed.program.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  return parsed;
}

// A command line that CommandLineToArgvW splits back into `args`.
std::wstring CommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const std::wstring& arg : args) {
    if (!line.empty()) line += L' ';
    line += L'"';
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
      if (c == L'\\') {
        ++slashes;
        continue;
      }
      line.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
      slashes = 0;
      line += c;
    }
    line.append(2 * slashes, L'\\');
    line += L'"';
  }
  return line;
}

// The program, started with its standard error in a file of its own.
class Program {
public:
  bool Start(const std::vector<std::wstring>& args) {
    wchar_t folder[MAX_PATH], file[MAX_PATH];
    if (!::GetTempPathW(MAX_PATH, folder) || !::GetTempFileNameW(folder, L"plu", 0, file)) return false;
    fErrFile = file;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle err(::CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY, nullptr));
    Handle none(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr));
    if (!err.Get() || !none.Get()) return false;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = none.Get();
    start.hStdOutput = none.Get();
    start.hStdError = err.Get();
    std::wstring line = CommandLine(args);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(args[0].c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &info))
      return false;
    fProcess = Handle(info.hProcess);
    ::CloseHandle(info.hThread);
    fId = info.dwProcessId;
    return true;
  }

  ~Program() {
    if (fProcess.Get() && ::WaitForSingleObject(fProcess.Get(), 0) == WAIT_TIMEOUT)
      ::TerminateProcess(fProcess.Get(), 99);
    if (!fErrFile.empty()) ::DeleteFileW(fErrFile.c_str());
  }

  // The program's shown wizard window.
  HWND Window() const {
    struct Search {
      DWORD id;
      HWND found;
    } search{fId, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(window, &owner);
          wchar_t cls[64] = {};
          ::GetClassNameW(window, cls, 64);
          if (owner != s->id || std::wstring(cls) != L"TMainForm" || !::IsWindowVisible(window)) return TRUE;
          s->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  std::optional<DWORD> WaitForEnd() const {
    if (::WaitForSingleObject(fProcess.Get(), static_cast<DWORD>(std::chrono::milliseconds(kPatience).count())) !=
        WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(fProcess.Get(), &code);
    return code;
  }

  std::vector<std::string> ErrLines() const {
    Handle file(::CreateFileW(fErrFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (file.Get() && text.size() < (1u << 20) && ::ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr) &&
           n > 0)
      text.append(buffer, n);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }

private:
  Handle fProcess;
  DWORD fId = 0;
  std::wstring fErrFile;
};

// The window's values, where the program keeps them.
std::wstring SettingsKey() {
  return plu::Utf8ToWide(std::string(plu::kSettingsKey).substr(1)) + L"\\" + plu::Utf8ToWide(plu::kSettingsSubkey);
}

bool StoreValue(const std::string& name, const std::string& value) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return false;
  const std::wstring text = plu::Utf8ToWide(value);
  const LONG result =
      ::RegSetValueExW(key, plu::Utf8ToWide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

std::string StoredValue(const std::string& name) {
  wchar_t buffer[512] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_CURRENT_USER, SettingsKey().c_str(), plu::Utf8ToWide(name).c_str(), RRF_RT_REG_SZ, nullptr,
                     buffer, &size) != ERROR_SUCCESS)
    return {};
  return WideToUtf8(buffer);
}

// The window has served everything queued for it so far: a sent message is taken at the
// thread's next look at its queue, so the third one only after the posted messages before it
// (and what they posted in turn) were served. False once the window is gone. (Not given up as
// "hung": a program that has just started may not look at its queue for some seconds.)
bool Settled(HWND window) {
  for (int i = 0; i < 3; ++i) {
    DWORD_PTR ignored = 0;
    if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kMessageLimitMs, &ignored)) return false;
  }
  return ::IsWindow(window) != FALSE;
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// A key as the keyboard gives it to the focused control.
bool PressKey(HWND window, const std::string& name) {
  const std::pair<const char*, WPARAM> keys[] = {{"Tab", VK_TAB}, {"Enter", VK_RETURN}, {"Esc", VK_ESCAPE},
                                                 {"Up", VK_UP},   {"Down", VK_DOWN},    {"Alt+Down", VK_DOWN}};
  const bool alt = name.rfind("Alt+", 0) == 0;
  for (const auto& [key, code] : keys) {
    if (name != key) continue;
    HWND focus = FocusOf(window);
    if (focus == nullptr) focus = window;
    const LPARAM down = alt ? (KF_ALTDOWN << 16) | 1 : 1;
    ::PostMessageW(focus, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, code, down);
    ::PostMessageW(focus, alt ? WM_SYSKEYUP : WM_KEYUP, code, down | static_cast<LPARAM>(0xC0000000));
    return true;
  }
  return false;
}

struct ShownControl {
  std::string Name;
  HWND Window;
  bool Button;
};

// The window's controls by the IDs it gives them, in the design's order, buttons last.
std::vector<ShownControl> Controls(HWND window) {
  std::vector<ShownControl> all;
  const auto controls = plu::design::Controls();
  for (std::size_t i = 0; i < controls.size(); ++i)
    all.push_back({controls[i].Name ? controls[i].Name : "(unnamed)",
                   ::GetDlgItem(window, plu::win::kControlId + static_cast<int>(i)), false});
  for (const plu::design::Button& b : plu::design::Buttons())
    all.push_back({b.Name, ::GetDlgItem(window, plu::win::kButtonId + static_cast<int>(b.Id)), true});
  return all;
}

HWND ShownButton(HWND window, const std::string& text) {
  for (const ShownControl& c : Controls(window))
    if (c.Button && c.Window && ::IsWindowVisible(c.Window) && ::IsWindowEnabled(c.Window) && TextOf(c.Window) == text)
      return c.Window;
  return nullptr;
}

std::string NameOf(HWND window, HWND control) {
  for (const ShownControl& c : Controls(window))
    if (c.Window == control && control != nullptr) return c.Name;
  return control == window ? "(window)" : "(none)";
}

bool Shown(HWND window, const std::string& name) {
  for (const ShownControl& c : Controls(window))
    if (c.Name == name) return c.Window && ::IsWindowVisible(c.Window);
  return false;
}

void Dump(HWND window) {
  Say("dump");
  if (HWND header = ::GetDlgItem(window, plu::win::kHeaderId)) Say("page: " + TextOf(header));
  Say("focus: " + NameOf(window, FocusOf(window)));
  for (const ShownControl& c : Controls(window)) {
    DWORD_PTR open = 0;
    if (c.Name == "ComboBoxLanguageSet" &&
        ::SendMessageTimeoutW(c.Window, CB_GETDROPPEDSTATE, 0, 0, SMTO_ABORTIFHUNG, kMessageLimitMs, &open) && open)
      Say("list: open");
  }
  RECT outer{};
  ::GetWindowRect(window, &outer);
  Say("place: " + std::to_string(outer.left) + " " + std::to_string(outer.top));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
    Say("workarea: " + std::to_string(monitor.rcWork.left) + " " + std::to_string(monitor.rcWork.top) + " " +
        std::to_string(monitor.rcWork.right) + " " + std::to_string(monitor.rcWork.bottom));
  for (const ShownControl& c : Controls(window)) {
    if (!c.Window || !::IsWindowVisible(c.Window)) continue;
    const bool disabled = c.Button && !::IsWindowEnabled(c.Window);
    Say(c.Name + (disabled ? " (disabled)" : "") + ": " + OneLine(TextOf(c.Window)));
  }
}

bool Take(HWND window, const Step& step) {
  switch (step.What) {
  case Step::Kind::Click: {
    HWND button = nullptr;
    if (!Eventually([&] { return (button = ShownButton(window, step.Argument)) != nullptr; })) {
      Say("error: no button \"" + step.Argument + "\" to click");
      return false;
    }
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kMessageLimitMs, &ignored);
    return true;
  }
  case Step::Kind::Until:
    if (Eventually([&] { return Shown(window, step.Argument); })) return true;
    Say("error: " + step.Argument + " never showed");
    return false;
  case Step::Kind::Dump: Dump(window); return true;
  case Step::Kind::Key:
    if (!PressKey(window, step.Argument)) {
      Say("error: no key " + step.Argument);
      return false;
    }
    if (Settled(window)) return true;
    Say("error: the window closed after " + step.Argument);
    return false;
  case Step::Kind::TabTo:
    for (int i = 0; i < 16; ++i) {
      if (NameOf(window, FocusOf(window)) == step.Argument) return true;
      if (!PressKey(window, "Tab") || !Settled(window)) break;
    }
    Say("error: Tab never reached " + step.Argument);
    return false;
  case Step::Kind::Close: ::PostMessageW(window, WM_CLOSE, 0, 0); return true;
  }
  return false;
}

int Run(const Arguments& args) {
  for (const auto& [name, value] : args.store)
    if (!StoreValue(name, value)) {
      Say("error: cannot store " + name);
      return 1;
    }
  Program program;
  if (!program.Start(args.program)) {
    Say("error: cannot start " + WideToUtf8(args.program[0]));
    return 1;
  }
  HWND window = nullptr;
  if (!Eventually([&] { return (window = program.Window()) != nullptr; })) {
    Say("error: no window");
    return 1;
  }
  // The window serves its queue before the first look at it.
  Settled(window);
  Say("window: " + TextOf(window));
  bool done = true;
  for (const Step& step : args.steps)
    if (!(done = Take(window, step))) break;
  if (!done && ::IsWindow(window)) {
    // What the window shows instead, and the window closed as by its title bar.
    Dump(window);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
  }
  const std::optional<DWORD> code = program.WaitForEnd();
  for (const std::string& line : program.ErrLines()) Say("stderr: " + line);
  if (!code) {
    Say("error: the program did not end");
    return 1;
  }
  Say("exit: " + std::to_string(*code));
  for (const std::string& name : args.stored) Say("stored: " + name + "=" + StoredValue(name));
  return done ? 0 : 1;
}

} // namespace

int main() {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  for (int i = 1; argv != nullptr && i < count; ++i) args.emplace_back(argv[i]);
  if (argv) ::LocalFree(argv);
  const std::optional<Arguments> parsed = Parse(args);
  if (!parsed) {
    Say("usage: plu_wizard_driver [--store NAME=VALUE | --stored NAME | --click TEXT | --until NAME | --dump | "
        "--key KEY | --tab-to NAME | --close]... -- PROGRAM [ARGUMENT...]");
    return 2;
  }
  return Run(*parsed);
}
