// A stand-in for setupapi.dll: the HID interfaces are the paths in the environment variable
// PLU_FAKE_HID_PATHS, separated by '|'. Counts the sets it hands out and gets back.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#define PLU_EXPORT extern "C" __declspec(dllexport)

namespace {
LONG gOpenSets = 0;
int gSetToken = 0;

std::vector<std::wstring> Paths() {
  wchar_t value[4096];
  const DWORD n = ::GetEnvironmentVariableW(L"PLU_FAKE_HID_PATHS", value, 4096);
  std::vector<std::wstring> paths;
  if (n == 0 || n >= 4096) return paths;
  std::wstring all(value, n);
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find(L'|', start);
    if (end == std::wstring::npos) end = all.size();
    if (end > start) paths.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// The interface's index travels in the record's Reserved field.
struct InterfaceData {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
} // namespace

PLU_EXPORT LONG FakeOpenSets() { return gOpenSets; }

PLU_EXPORT HANDLE SetupDiGetClassDevsW(const GUID*, PCWSTR, HWND, DWORD) {
  ++gOpenSets;
  return &gSetToken;
}

PLU_EXPORT BOOL SetupDiDestroyDeviceInfoList(HANDLE set) {
  if (set != &gSetToken) return FALSE;
  --gOpenSets;
  return TRUE;
}

PLU_EXPORT BOOL SetupDiEnumDeviceInterfaces(HANDLE, void*, const GUID* guid, DWORD index, InterfaceData* data) {
  if (data->cbSize != sizeof(InterfaceData) || index >= Paths().size()) {
    ::SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->InterfaceClassGuid = *guid;
  data->Reserved = index;
  return TRUE;
}

PLU_EXPORT BOOL SetupDiGetDeviceInterfaceDetailW(HANDLE, InterfaceData* data, void* detail, DWORD size, DWORD* required,
                                                 void*) {
  const auto paths = Paths();
  if (data->Reserved >= paths.size()) return FALSE;
  const std::wstring& path = paths[data->Reserved];
  // cbSize (4 bytes, 8 with the record's alignment), then the path with its NUL.
  const DWORD needed = static_cast<DWORD>(4 + (path.size() + 1) * sizeof(wchar_t));
  if (required) *required = needed;
  if (!detail || size < needed) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (*static_cast<DWORD*>(detail) != 8) {
    ::SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::memcpy(static_cast<char*>(detail) + 4, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  return TRUE;
}
