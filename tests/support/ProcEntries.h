#pragma once
// Counting what the process holds, to prove that nothing is left behind.
#include <dirent.h>

namespace plu::test {

// The entries of a folder: /proc/self/task counts the threads, /proc/self/fd the descriptors.
inline int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

} // namespace plu::test
