#pragma once
// Thread names for debuggers and `top -H`.

namespace plu {

// Names the calling thread (the system keeps at most 15 characters).
void NameThisThread(const char* name);

} // namespace plu
