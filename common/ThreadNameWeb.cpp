// The browser's worker threads have neither names a user can see nor priorities: both are
// left alone in the WebAssembly build.
#include "common/ThreadName.h"

namespace plu {

void NameThisThread(const char*) {}

void RaiseThisThreadPriority() {}

} // namespace plu
