/*
 * Runs functions posted from any thread on the thread that created the object. Post puts them into
 * fQueue under fLock and wakes a message-only window, whose WindowProc calls RunQueued to empty
 * the queue in order. The creating thread must therefore keep dispatching messages.
 */
#include "app/win/Win32UiThread.h"

#include <stdexcept>

namespace plu::win {
namespace {

constexpr UINT kRunQueued = WM_APP + 1;
const wchar_t kClassName[] = L"PLUpdateUiThread";

void RegisterClassOnce() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The window starts with the default procedure; the constructor installs WindowProc once the
    // object pointer is stored.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    return ::RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

} // namespace

Win32UiThread::Win32UiThread() : fThreadId(::GetCurrentThreadId()) {
  RegisterClassOnce();
  fWindow =
      ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (fWindow == nullptr) throw std::runtime_error("no message window for the user-interface thread");
  ::SetWindowLongPtrW(fWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(fWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
}

Win32UiThread::~Win32UiThread() {
  ::SetWindowLongPtrW(fWindow, GWLP_USERDATA, 0);
  ::DestroyWindow(fWindow);
  // Declared outside the locked block, so the dropped functions are destroyed after fLock is
  // released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(fLock);
    dropped.swap(fQueue);
  }
}

bool Win32UiThread::IsUiThread() const { return ::GetCurrentThreadId() == fThreadId; }

void Win32UiThread::Post(std::function<void()> fn) {
  if (!fn) return;
  bool first = false;
  {
    std::lock_guard lock(fLock);
    // Three posts before the loop runs send one message, and that one RunQueued call takes all
    // three.
    first = fQueue.empty();
    fQueue.push_back(std::move(fn));
  }
  // One message wakes the loop for everything queued meanwhile.
  if (first) ::PostMessageW(fWindow, kRunQueued, 0, 0);
}

void Win32UiThread::RunQueued() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(fLock);
      if (fQueue.empty()) return;
      fn = std::move(fQueue.front());
      fQueue.pop_front();
    }
    // Called without the lock, so the function may itself call Post.
    fn();
  }
}

LRESULT CALLBACK Win32UiThread::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kRunQueued) {
    if (auto* self = reinterpret_cast<Win32UiThread*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->RunQueued();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace plu::win
