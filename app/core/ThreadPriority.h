#pragma once
// Thread priorities of the wizard's own threads.

namespace plu {

// Puts the calling thread one step below normal priority (best effort).
void LowerThisThreadPriority();

} // namespace plu
