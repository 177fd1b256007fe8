#pragma once
// The window's stored values in memory, with the failures a real store can have: it will not
// open, or a write throws.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/core/WindowPlacement.h"

namespace plu::test {

class MemorySettings : public WindowSettings {
public:
  bool Open() override { return !refuseOpen; }
  std::optional<std::string> Read(const char* name) override {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool Write(const char* name, const std::string& value) override {
    if (throwOnWrite) throw std::runtime_error("store gone");
    values[name] = value;
    return true;
  }
  void Close() override { ++closed; }

  std::map<std::string, std::string> values;
  bool refuseOpen = false;
  bool throwOnWrite = false;
  int closed = 0;
};

} // namespace plu::test
