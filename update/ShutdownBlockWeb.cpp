#include "update/ShutdownBlock.h"

namespace plu {

// A page cannot hold off the end of the user's session; it warns before the tab is closed and
// keeps the screen awake itself while the handheld is written.
ShutdownBlock::ShutdownBlock(const std::string& /*Reason*/) {}

ShutdownBlock::~ShutdownBlock() = default;

} // namespace plu
