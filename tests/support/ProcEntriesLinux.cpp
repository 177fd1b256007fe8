/*
 * Counts directory entries under /proc, "." and ".." included, so only the difference between two
 * calls means something; 0 also stands for a directory that did not open.
 */
#include <dirent.h>

#include "tests/support/ProcEntries.h"

namespace plu::test {
namespace {
int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}
} // namespace

int CountThreads() { return CountEntries("/proc/self/task"); }
int CountHandles() { return CountEntries("/proc/self/fd"); }

} // namespace plu::test
