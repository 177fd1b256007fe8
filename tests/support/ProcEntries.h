#pragma once
// Counting what the process holds, to prove that nothing is left behind.

namespace plu::test {

// The process's threads (Linux: /proc/self/task) and its descriptors or handles
// (Linux: /proc/self/fd; Windows: the kernel's handle count).
int CountThreads();
int CountHandles();

} // namespace plu::test
