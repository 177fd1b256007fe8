#pragma once
// The values the desktop windows keep in the registry or a settings file (the usage count, the
// language table chosen), kept in the browser's localStorage under "PL_Update.<name>".
#include "app/core/WindowPlacement.h"

namespace plu::web {

class WebSettings final : public WindowSettings {
public:
  // False where the browser keeps no storage for the page (private windows may refuse it).
  bool Open() override;
  std::optional<std::string> Read(const char* name) override;
  bool Write(const char* name, const std::string& value) override;
  void Close() override {}
};

} // namespace plu::web
