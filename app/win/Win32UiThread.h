#pragma once
// The user-interface thread services on Win32: work posted from any thread is queued and a
// message to a hidden message-only window makes the window's thread run it.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "common/UiThread.h"

namespace plu::win {

class Win32UiThread final : public UiThread {
public:
  // Must be created on the thread that runs the message loop.
  Win32UiThread();
  // Work still queued is dropped unrun.
  ~Win32UiThread() override;
  Win32UiThread(const Win32UiThread&) = delete;
  Win32UiThread& operator=(const Win32UiThread&) = delete;

  void Post(std::function<void()> fn) override;
  bool IsUiThread() const override;

private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void RunQueued();

  DWORD fThreadId;
  HWND fWindow = nullptr;
  std::mutex fLock;
  std::deque<std::function<void()>> fQueue;
};

} // namespace plu::win
