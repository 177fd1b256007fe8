/*
 * Searches the inner platform's interfaces afresh on each call, so the answer follows the station
 * being unplugged and plugged in.
 */
#include "cli/OnePathPlatform.h"

namespace plu::cli {

bool OnePathPlatform::GetInterfacePath(uint32_t index, bool presentOnly, std::string& path) {
  if (index != 0) return false;
  std::string found;
  for (uint32_t i = 0; fInner.GetInterfacePath(i, presentOnly, found); ++i) {
    if (found == fPath) {
      path = found;
      return true;
    }
  }
  return false;
}

} // namespace plu::cli
