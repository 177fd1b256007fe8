#include <windows.h>

#include "update/ShutdownBlock.h"

namespace plu {

// Windows asks no reason of a program that keeps the system awake; the window gives its own
// when it refuses the end of the session.
ShutdownBlock::ShutdownBlock(const std::string& /*Reason*/) {
  fHeld = ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
}

ShutdownBlock::~ShutdownBlock() {
  if (fHeld) ::SetThreadExecutionState(ES_CONTINUOUS);
}

} // namespace plu
