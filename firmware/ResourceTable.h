#pragma once
// The table of embedded resources that the build generates (not for use outside firmware/).

#include <cstddef>
#include <cstdint>

namespace plu::detail {

struct EmbeddedResource {
  const char* Name; // upper case
  const uint8_t* Data;
  size_t Size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;

} // namespace plu::detail
