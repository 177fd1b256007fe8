#pragma once
// The window's stored values on Windows: string values under HKEY_CURRENT_USER,
// "Software\kvt\RHN_BootLoader\Forms\MainForm".
#include <windows.h>

#include <string>
#include <utility>

#include "app/core/WindowPlacement.h"

namespace plu::win {

class RegistrySettings final : public WindowSettings {
public:
  // keyPath: below HKEY_CURRENT_USER; the window's own key unless a test gives another.
  explicit RegistrySettings(std::wstring keyPath = KeyPath()) : fKeyPath(std::move(keyPath)) {}
  ~RegistrySettings() override { Close(); }
  RegistrySettings(const RegistrySettings&) = delete;
  RegistrySettings& operator=(const RegistrySettings&) = delete;

  bool Open() override;
  std::optional<std::string> Read(const char* name) override;
  bool Write(const char* name, const std::string& value) override;
  void Close() override;

  // The key's path below HKEY_CURRENT_USER.
  static std::wstring KeyPath();

private:
  std::wstring fKeyPath;
  HKEY fKey = nullptr;
};

} // namespace plu::win
