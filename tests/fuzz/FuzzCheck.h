#pragma once
// A failed property ends the run with a message, so that libFuzzer records the input.
#include <cstdio>
#include <cstdlib>

#define PLU_FUZZ_CHECK(condition)                                                              \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "property violated: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (false)
