#include "usb/ReportDescriptor.h"

#include <map>
#include <vector>

namespace plu {

bool ParseReportDescriptor(std::span<const uint8_t> d, ReportLengths& lengths) {
  struct Globals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
  };
  Globals g;
  std::vector<Globals> stack;
  // Bits per report ID and kind (0 input, 1 output, 2 feature).
  std::map<uint8_t, uint64_t> bits[3];
  bool usesIds = false;
  size_t i = 0;
  while (i < d.size()) {
    const uint8_t prefix = d[i++];
    if (prefix == 0xFE) { // long item: size, tag, data
      if (i + 2 > d.size()) return false;
      size_t size = d[i];
      i += 2 + size;
      if (i > d.size()) return false;
      continue;
    }
    size_t size = prefix & 3;
    if (size == 3) size = 4;
    if (i + size > d.size()) return false;
    uint32_t value = 0;
    for (size_t k = 0; k < size; ++k) value |= static_cast<uint32_t>(d[i + k]) << (8 * k);
    i += size;
    const uint8_t type = (prefix >> 2) & 3, tag = (prefix >> 4) & 0xF;
    if (type == 0) { // main
      int kind = tag == 0x8 ? 0 : tag == 0x9 ? 1 : tag == 0xB ? 2 : -1;
      if (kind >= 0) {
        bits[kind][g.reportId] += static_cast<uint64_t>(g.reportSize) * g.reportCount;
        if (bits[kind][g.reportId] > 8ull * 65534) return false;
      }
    } else if (type == 1) { // global
      switch (tag) {
      case 0x7: g.reportSize = value; break;
      case 0x8:
        if (value == 0 || value > 255) return false;
        g.reportId = static_cast<uint8_t>(value);
        usesIds = true;
        break;
      case 0x9: g.reportCount = value; break;
      case 0xA: stack.push_back(g); break;
      case 0xB:
        if (stack.empty()) return false;
        g = stack.back();
        stack.pop_back();
        break;
      default: break;
      }
    }
  }
  uint16_t* out[3] = {&lengths.input, &lengths.output, &lengths.feature};
  for (int kind = 0; kind < 3; ++kind) {
    uint64_t longest = 0;
    for (auto& [id, b] : bits[kind]) longest = std::max(longest, (b + 7) / 8);
    *out[kind] = longest ? static_cast<uint16_t>(longest + 1) : 0;
  }
  lengths.usesReportIds = usesIds;
  return true;
}

} // namespace plu
