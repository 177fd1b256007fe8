// A stand-in for hid.dll: every entry point the binding looks up (with PLU_LEAVE_OUT_HELLO
// all but HidD_Hello). Any handle is a device with 65-byte input and output reports.
#include <windows.h>

#include <cstring>

#define PLU_EXPORT extern "C" __declspec(dllexport)

namespace {
// {4D1E55B2-F16F-11CF-88CB-001111000030}
constexpr GUID kHidGuid = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
int gPreparsed = 0;
LONG gPreparsedHandedOut = 0; // preparsed data handed out and not given back
LONG gPreparsedAsked = 0;

// The input buffer count each handle was given, and the handles that refuse one.
struct BufferCount {
  HANDLE handle;
  ULONG count;
};
BufferCount gBufferCounts[64] = {};
HANDLE gRefusing[8] = {};

BOOLEAN Text(const wchar_t* text, PVOID buffer, ULONG length) {
  const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  if (length < bytes) return FALSE;
  std::memcpy(buffer, text, bytes);
  return TRUE;
}
} // namespace

#ifndef PLU_LEAVE_OUT_HELLO
PLU_EXPORT ULONG HidD_Hello(PCHAR, ULONG) { return 0; }
#endif
PLU_EXPORT void HidD_GetHidGuid(GUID* guid) { *guid = kHidGuid; }
PLU_EXPORT BOOLEAN HidD_GetPreparsedData(HANDLE, void** data) {
  *data = &gPreparsed;
  ++gPreparsedAsked;
  ++gPreparsedHandedOut;
  return TRUE;
}
PLU_EXPORT BOOLEAN HidD_FreePreparsedData(void* data) {
  if (data != &gPreparsed) return FALSE;
  --gPreparsedHandedOut;
  return TRUE;
}
// For the tests: how often preparsed data was asked for, and how much is not given back.
PLU_EXPORT LONG FakePreparsedAsked() { return gPreparsedAsked; }
PLU_EXPORT LONG FakePreparsedHeld() { return gPreparsedHandedOut; }
// The input buffer count last set on a handle (0: none).
PLU_EXPORT ULONG FakeInputBuffersOf(HANDLE h) {
  for (const auto& e : gBufferCounts)
    if (e.handle == h) return e.count;
  return 0;
}
// Makes HidD_SetNumInputBuffers refuse the handle.
PLU_EXPORT void FakeRefuseInputBuffers(HANDLE h) {
  for (auto& r : gRefusing)
    if (!r) {
      r = h;
      return;
    }
}
PLU_EXPORT LONG HidP_GetCaps(void*, USHORT* caps) {
  // Usage, UsagePage, InputReportByteLength, OutputReportByteLength, ...
  caps[2] = 65;
  caps[3] = 65;
  return 0x00110000; // success
}
PLU_EXPORT BOOLEAN HidD_SetNumInputBuffers(HANDLE h, ULONG count) {
  for (const auto& r : gRefusing)
    if (r && r == h) return FALSE;
  if (count < 2 || count > 512) return FALSE;
  for (auto& e : gBufferCounts)
    if (e.handle == h || !e.handle) {
      e = {h, count};
      break;
    }
  return TRUE;
}
PLU_EXPORT BOOLEAN HidD_GetManufacturerString(HANDLE, PVOID b, ULONG n) { return Text(L"Stand-in maker", b, n); }
PLU_EXPORT BOOLEAN HidD_GetProductString(HANDLE, PVOID b, ULONG n) { return Text(L"railHUBneo", b, n); }
// Fills the whole 160-byte buffer without a NUL: the reader must stop at 80 code units.
PLU_EXPORT BOOLEAN HidD_GetSerialNumberString(HANDLE, PVOID b, ULONG n) {
  auto* text = static_cast<wchar_t*>(b);
  for (ULONG i = 0; i < n / sizeof(wchar_t); ++i) text[i] = static_cast<wchar_t>(L'0' + i % 10);
  return TRUE;
}

// Bound, never called.
#define PLU_UNCALLED(name) \
  PLU_EXPORT LONG name() { return 0; }
PLU_UNCALLED(HidD_GetConfiguration)
PLU_UNCALLED(HidD_SetConfiguration)
PLU_UNCALLED(HidD_FlushQueue)
PLU_UNCALLED(HidD_GetFeature)
PLU_UNCALLED(HidD_SetFeature)
PLU_UNCALLED(HidD_GetNumInputBuffers)
PLU_UNCALLED(HidD_GetAttributes)
PLU_UNCALLED(HidD_GetPhysicalDescriptor)
PLU_UNCALLED(HidD_GetIndexedString)
PLU_UNCALLED(HidD_GetInputReport)
PLU_UNCALLED(HidD_SetOutputReport)
PLU_UNCALLED(HidP_GetLinkCollectionNodes)
PLU_UNCALLED(HidP_GetSpecificButtonCaps)
PLU_UNCALLED(HidP_GetSpecificValueCaps)
PLU_UNCALLED(HidP_GetData)
PLU_UNCALLED(HidP_SetData)
PLU_UNCALLED(HidP_MaxDataListLength)
PLU_UNCALLED(HidP_GetUsages)
PLU_UNCALLED(HidP_GetUsagesEx)
PLU_UNCALLED(HidP_SetUsages)
PLU_UNCALLED(HidP_UnsetUsages)
PLU_UNCALLED(HidP_MaxUsageListLength)
PLU_UNCALLED(HidP_GetUsageValue)
PLU_UNCALLED(HidP_GetScaledUsageValue)
PLU_UNCALLED(HidP_GetUsageValueArray)
PLU_UNCALLED(HidP_SetUsageValue)
PLU_UNCALLED(HidP_SetScaledUsageValue)
PLU_UNCALLED(HidP_SetUsageValueArray)
PLU_UNCALLED(HidP_UsageListDifference)
PLU_UNCALLED(HidP_TranslateUsagesToI8042ScanCodes)
PLU_UNCALLED(HidP_GetExtendedAttributes)
PLU_UNCALLED(HidP_InitializeReportForID)
