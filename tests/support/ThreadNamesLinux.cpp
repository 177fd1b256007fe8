/*
 * Asks pthreads for the calling thread's name; 16 bytes hold Linux's longest, terminator included.
 */
#include <pthread.h>

#include "tests/support/ThreadNames.h"

namespace plu::test {

std::string ThisThreadName() {
  char name[16] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return "?";
  return name;
}

} // namespace plu::test
