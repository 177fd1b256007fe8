/*
 * Keeps string values under one key of HKEY_CURRENT_USER. Open must succeed before Read or Write:
 * both test fKey and report failure while it is null, and Close sets it back to null. Text is
 * UTF-8 outside and UTF-16 in the registry, converted on the way in and out.
 */
#include "app/win/RegistrySettings.h"

#include <string>
#include <vector>

#include "common/Utf16.h"

namespace plu::win {
namespace {

// A stored number needs a few characters; anything longer is not one of ours.
constexpr DWORD kMaxValueBytes = 256 * sizeof(wchar_t);

} // namespace

std::wstring RegistrySettings::KeyPath() {
  std::string path = kSettingsKey;
  // The registry wants a subkey path without a leading backslash, so "\A" with subkey "B" becomes
  // "A\B".
  if (!path.empty() && path.front() == '\\') path.erase(0, 1);
  return Utf8ToWide(path + "\\" + kSettingsSubkey);
}

bool RegistrySettings::Open() {
  // A second Open would otherwise overwrite fKey and leak the handle it holds.
  Close();
  HKEY key = nullptr;
  const LONG result = ::RegCreateKeyExW(HKEY_CURRENT_USER, fKeyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return false;
  fKey = key;
  return true;
}

std::optional<std::string> RegistrySettings::Read(const char* name) {
  if (fKey == nullptr) return std::nullopt;
  const std::wstring valueName = Utf8ToWide(name);
  DWORD type = 0;
  DWORD size = 0;
  // The first query fetches only type and size, so a value of another kind or an oversized one is
  // refused before anything is allocated.
  if (::RegQueryValueExW(fKey, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > kMaxValueBytes) return std::nullopt;
  // The size is in bytes. One extra element leaves room for the terminator and for an odd byte: 7
  // bytes give 3 + 1 elements, which hold 8.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(fKey, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got) !=
      ERROR_SUCCESS)
    return std::nullopt;
  buffer.back() = L'\0'; // the stored text need not end in one
  return WideToUtf8(buffer.data());
}

bool RegistrySettings::Write(const char* name, const std::string& value) {
  if (fKey == nullptr) return false;
  const std::wstring text = Utf8ToWide(value);
  // The registry counts bytes including the terminator: "100" is stored as (3 + 1) * 2 = 8.
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  return ::RegSetValueExW(fKey, Utf8ToWide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          bytes) == ERROR_SUCCESS;
}

void RegistrySettings::Close() {
  if (fKey == nullptr) return;
  ::RegCloseKey(fKey);
  fKey = nullptr;
}

} // namespace plu::win
