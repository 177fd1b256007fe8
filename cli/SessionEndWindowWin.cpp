#include "cli/SessionEndWindowWin.h"

#include <exception>
#include <system_error>
#include <utility>

#include "common/ThreadName.h"
#include "common/WindowClassWin.h"

namespace plu::cli {

namespace {
constexpr wchar_t kClassPrefix[] = L"plutool-session-end-";
} // namespace

std::wstring SessionEndWindow::ClassName() { return ProcessWindowClassName(kClassPrefix); }

SessionEndWindow::SessionEndWindow(std::wstring reason, std::function<void()> sessionEnds)
    : fReason(std::move(reason)), fSessionEnds(std::move(sessionEnds)) {
  fStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (fStop == nullptr) return; // no window: the program runs as without one
  try {
    fThread = std::thread([this] { Loop(); });
  } catch (const std::system_error&) { return; }
  // The window exists (or could not be made) before the shielded command begins.
  std::unique_lock lock(fLock);
  fStarted.wait(lock, [this] { return fReady; });
}

SessionEndWindow::~SessionEndWindow() {
  // An event, not a posted message: nothing can fail or be faked from outside.
  if (fStop != nullptr) ::SetEvent(fStop);
  if (fThread.joinable()) fThread.join();
  if (fStop != nullptr) ::CloseHandle(fStop);
}

void SessionEndWindow::Ready() {
  {
    std::lock_guard lock(fLock);
    fReady = true;
  }
  fStarted.notify_all();
}

void SessionEndWindow::Loop() {
  try {
    NameThisThread("plu-session-end");
    RunLoop();
  } catch (...) {
    // Nothing leaves the thread; the constructor must not wait for ever.
    Ready();
  }
}

void SessionEndWindow::RunLoop() {
  const ProcessWindowClass windowClass(kClassPrefix, &SessionEndWindow::WindowProc);
  // A top-level window (no HWND_MESSAGE parent, which hears nothing of the session), never shown.
  HWND window = windowClass.Usable() ? ::CreateWindowExW(0, windowClass.Name(), L"plutool", WS_POPUP, 0, 0, 0, 0,
                                                         nullptr, nullptr, windowClass.Instance(), this)
                                     : nullptr;
  // Windows shows the reason while the window lives (wine 8 has no such call: its failure is
  // of no matter, the refusal itself stands).
  if (window != nullptr) ::ShutdownBlockReasonCreate(window, fReason.c_str());
  Ready();
  while (window != nullptr) {
    const DWORD woken = ::MsgWaitForMultipleObjects(1, &fStop, FALSE, INFINITE, QS_ALLINPUT);
    if (woken != WAIT_OBJECT_0 + 1) break; // stopped, or the wait failed
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue; // only the destructor ends the loop
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  if (window != nullptr) {
    ::ShutdownBlockReasonDestroy(window);
    ::DestroyWindow(window);
  }
}

LRESULT CALLBACK SessionEndWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<SessionEndWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(window, message, wParam, lParam);
}

LRESULT SessionEndWindow::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_QUERYENDSESSION: return FALSE; // the device is being written
  case WM_ENDSESSION:
    // The session ends regardless, and the program with it once this returns.
    if (wParam != FALSE) {
      try {
        fSessionEnds();
      } catch (...) {}
    }
    return 0;
  case WM_CLOSE: return 0; // from outside; the window goes only with its owner
  default: return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

} // namespace plu::cli
