/*
 * Counts the process's threads by walking a snapshot and its handles by asking the kernel; -1
 * means that the snapshot or the query failed.
 */
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include "tests/support/ProcEntries.h"

namespace plu::test {

int CountThreads() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  // The thread snapshot covers the whole system, so the owner is compared by hand.
  const DWORD self = ::GetCurrentProcessId();
  int n = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++n;
  ::CloseHandle(snapshot);
  return n;
}

int CountHandles() {
  DWORD count = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
}

} // namespace plu::test
