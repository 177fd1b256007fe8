#pragma once
// The program's one pseudo-random generator. It is seeded once, on first use, from the
// high-resolution clock; tests may give it a fixed seed. Every draw takes a lock, so the
// worker and the user-interface thread may both use it.

#include <cstdint>
#include <mutex>
#include <random>

namespace plu {

class RandomGenerator {
public:
  RandomGenerator();                       // seeded from the high-resolution clock
  explicit RandomGenerator(uint64_t seed); // a fixed sequence (tests, the design writer)

  // Restart the sequence from a fixed seed (tests, the design writer).
  void Seed(uint64_t seed);

  // Uniform over 0 .. n-1 without modulo bias; 0 when n is 0 or 1.
  uint32_t Below(uint32_t n);

  // Uniform over lo .. hi (inclusive); requires lo <= hi.
  uint32_t InRange(uint32_t lo, uint32_t hi);

private:
  std::mutex fLock;
  std::mt19937_64 fEngine;
};

// The shared instance.
RandomGenerator& Random();

} // namespace plu
