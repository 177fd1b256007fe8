#pragma once
// The window's stored values on Linux: QSettings of organisation "kvt", application
// "RHN_BootLoader", group "Forms/MainForm" (the registry key's last part and the subkey).
#include <QSettings>
#include <memory>

#include "app/core/WindowPlacement.h"

namespace plu {

class QtWindowSettings final : public WindowSettings {
public:
  bool Open() override;
  std::optional<std::string> Read(const char* name) override;
  bool Write(const char* name, const std::string& value) override;
  void Close() override;

private:
  std::unique_ptr<QSettings> fSettings;
};

} // namespace plu
