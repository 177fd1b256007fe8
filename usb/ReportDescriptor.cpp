#include "usb/ReportDescriptor.h"

#include <map>
#include <vector>

namespace plu {

namespace {

// One short item of the descriptor: its type (0 main, 1 global, 2 local), tag and value.
struct Item {
  uint8_t type = 0;
  uint8_t tag = 0;
  uint32_t value = 0;
};

enum class Step { Item, Skipped, End, Malformed };

// Reads the item at `i` and moves past it; long items are skipped whole.
Step NextItem(std::span<const uint8_t> d, size_t& i, Item& item) {
  if (i >= d.size()) return Step::End;
  const uint8_t prefix = d[i++];
  if (prefix == 0xFE) { // long item: size, tag, data
    if (i + 2 > d.size()) return Step::Malformed;
    const size_t size = d[i];
    i += 2 + size;
    return i > d.size() ? Step::Malformed : Step::Skipped;
  }
  size_t size = prefix & 3;
  if (size == 3) size = 4;
  if (i + size > d.size()) return Step::Malformed;
  item.value = 0;
  for (size_t k = 0; k < size; ++k) item.value |= static_cast<uint32_t>(d[i + k]) << (8 * k);
  i += size;
  item.type = (prefix >> 2) & 3;
  item.tag = (prefix >> 4) & 0xF;
  return Step::Item;
}

// The global state that main items are counted with, and what they add up to.
class LengthCounter {
public:
  // False when the item makes the descriptor unusable.
  bool Apply(const Item& item) {
    if (item.type == 0) return CountMain(item.tag);
    if (item.type == 1) return ApplyGlobal(item.tag, item.value);
    return true;
  }

  void Finish(ReportLengths& lengths) const {
    uint16_t* out[3] = {&lengths.input, &lengths.output, &lengths.feature};
    for (int kind = 0; kind < 3; ++kind) {
      uint64_t longest = 0;
      for (auto& [id, b] : bits_[kind]) longest = std::max(longest, (b + 7) / 8);
      *out[kind] = longest ? static_cast<uint16_t>(longest + 1) : 0;
    }
    lengths.usesReportIds = usesIds_;
  }

private:
  struct Globals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
  };

  bool CountMain(uint8_t tag) {
    const int kind = tag == 0x8 ? 0 : tag == 0x9 ? 1 : tag == 0xB ? 2 : -1;
    if (kind < 0) return true;
    uint64_t& bits = bits_[kind][g_.reportId];
    bits += static_cast<uint64_t>(g_.reportSize) * g_.reportCount;
    return bits <= 8ull * 65534;
  }

  bool ApplyGlobal(uint8_t tag, uint32_t value) {
    switch (tag) {
    case 0x7: g_.reportSize = value; break;
    case 0x8:
      if (value == 0 || value > 255) return false;
      g_.reportId = static_cast<uint8_t>(value);
      usesIds_ = true;
      break;
    case 0x9: g_.reportCount = value; break;
    case 0xA: stack_.push_back(g_); break;
    case 0xB:
      if (stack_.empty()) return false;
      g_ = stack_.back();
      stack_.pop_back();
      break;
    default: break;
    }
    return true;
  }

  Globals g_;
  std::vector<Globals> stack_;
  std::map<uint8_t, uint64_t> bits_[3]; // bits per report ID and kind (0 input, 1 output, 2 feature)
  bool usesIds_ = false;
};

} // namespace

bool ParseReportDescriptor(std::span<const uint8_t> d, ReportLengths& lengths) {
  LengthCounter counter;
  size_t i = 0;
  Item item;
  for (;;) {
    switch (NextItem(d, i, item)) {
    case Step::Malformed: return false;
    case Step::Skipped: continue;
    case Step::Item:
      if (!counter.Apply(item)) return false;
      continue;
    case Step::End: counter.Finish(lengths); return true;
    }
  }
}

} // namespace plu
