#pragma once
// SHA-256 (FIPS 180-4), for recognising the data the program carries.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace plu {

class Sha256 {
public:
  Sha256();
  void Add(std::span<const uint8_t> bytes);
  // The digest of everything added; the object is spent afterwards.
  std::array<uint8_t, 32> Finish();
  // The digest as 64 lower-case hexadecimal digits.
  static std::string Hex(const std::array<uint8_t, 32>& digest);

private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> fState;
  std::array<uint8_t, 64> fBuffer{};
  size_t fBuffered = 0;
  uint64_t fLength = 0; // bytes added
};

} // namespace plu
