#pragma once
// Names and priorities of the program's threads, through the system's own calls
// (ThreadNameLinux.cpp, ThreadNameWin.cpp).

namespace plu {

// Names the calling thread for debuggers and `top -H` (Linux keeps at most 15 characters).
void NameThisThread(const char* name);

// Raises the calling thread above its siblings where the system grants it (never into
// real-time scheduling); a refusal is ignored.
void RaiseThisThreadPriority();

} // namespace plu
