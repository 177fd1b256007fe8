#include "firmware/Random.h"

#include <chrono>

namespace plu {

RandomGenerator::RandomGenerator()
    : fEngine(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count())) {}

RandomGenerator::RandomGenerator(uint64_t seed) : fEngine(seed) {}

void RandomGenerator::Seed(uint64_t seed) {
  std::lock_guard<std::mutex> lock(fLock);
  fEngine.seed(seed);
}

uint32_t RandomGenerator::Below(uint32_t n) {
  if (n <= 1) return 0;
  // Reject the top part of the 64-bit range that does not divide evenly by n.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % n + 1) % n;
  std::lock_guard<std::mutex> lock(fLock);
  uint64_t x;
  do { x = fEngine(); } while (x > limit);
  return static_cast<uint32_t>(x % n);
}

uint32_t RandomGenerator::InRange(uint32_t lo, uint32_t hi) {
  const uint64_t span = static_cast<uint64_t>(hi) - lo + 1;
  if (span > UINT32_MAX) { // the whole 32-bit range
    std::lock_guard<std::mutex> lock(fLock);
    return static_cast<uint32_t>(fEngine());
  }
  return lo + Below(static_cast<uint32_t>(span));
}

RandomGenerator& Random() {
  static RandomGenerator instance;
  return instance;
}

} // namespace plu
