#include <cctype>
#include <cstring>

#include "common/Utf16.h"
#include "usb/USB.h"

namespace plu {

std::string Utf16ToUtf8(const std::u16string& text, size_t maxUnits) {
  std::u16string_view view(text);
  view = view.substr(0, std::min(view.size(), maxUnits));
  if (const size_t nul = view.find(u'\0'); nul != std::u16string_view::npos) view = view.substr(0, nul);
  return Utf16ToUtf8(view);
}

} // namespace plu

THidUsb::THidUsb(plu::HidPlatform& platform, plu::UiThread& ui) : TUSB(platform, ui), fCapabilities{} {
  if (!platform.LibraryBound()) platform.BindLibrary();
  if (platform.LibraryBound()) RegisterNotification();
}

THidUsb::~THidUsb() {
  UnregisterNotification();
  CloseForDestruction();
}

std::string THidUsb::GetText(bool (plu::HidHandle::*getter)(std::u16string&)) {
  if (!Connected()) return "";
  auto pipe = ControlPipe();
  if (!pipe) return "";
  std::u16string text;
  if (!((*pipe).*getter)(text)) return "";
  return plu::Utf16ToUtf8(text, 80);
}

std::string THidUsb::ManufacturerStr() { return GetText(&plu::HidHandle::GetManufacturerString); }
std::string THidUsb::ProductStr() { return GetText(&plu::HidHandle::GetProductString); }
std::string THidUsb::SerialNumberStr() { return GetText(&plu::HidHandle::GetSerialNumberString); }

bool THidUsb::IsOwnDevice(const std::string& BroadcastPath) {
  const std::string name = DeviceName();
  if (name.empty() || name.size() != BroadcastPath.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(name[i]), b = static_cast<unsigned char>(BroadcastPath[i]);
    if (a < 0x80) a = static_cast<unsigned char>(std::tolower(a));
    if (b < 0x80) b = static_cast<unsigned char>(std::tolower(b));
    if (a != b) return false;
  }
  return true;
}

std::unique_ptr<plu::HidHandle> THidUsb::OpenPipe(uint8_t Adress, TDirection Direction, TTransferMode) {
  if (Adress == 0) return Platform().Open(DeviceName(), plu::HidAccess::Control);
  if (Direction == dRead) {
    // The handle that reads has a ring of input reports of its own: a burst must not overflow
    // the system's small default, so it gets the control handle's count before its first read.
    auto pipe = Platform().Open(DeviceName(), plu::HidAccess::Read);
    if (pipe && !pipe->SetNumInputBuffers(kInputBuffers)) fReadBuffersRefused = true;
    return pipe;
  }
  if (Direction == dWrite) return Platform().Open(DeviceName(), plu::HidAccess::Write);
  return nullptr;
}

void THidUsb::GetInterfaceGuid(plu::HidGuid& Guid) { Platform().GetHidGuid(Guid); }

bool THidUsb::GetCapabilities() {
  fCapabilities = HIDP_CAPS{};
  uint16_t in = 0, out = 0;
  if (!fControlPipe->GetReportLengths(in, out)) return false;
  fCapabilities.InputReportByteLength = in;
  fCapabilities.OutputReportByteLength = out;
  return true;
}

bool THidUsb::OpenDevice(const std::string& aDeviceName) {
  {
    // The control handle is opened first; when the node refuses, its cause is kept.
    std::optional<plu::HidOpenFailure> failure;
    std::shared_ptr<plu::HidHandle> pipe = Platform().OpenWithCause(aDeviceName, plu::HidAccess::Control, failure);
    SetLastOpenFailure(std::move(failure));
    std::lock_guard pl(fPipeLock);
    fControlPipe = std::move(pipe);
  }
  // Reports longer than the staging area are not supported.
  if (!fControlPipe || !GetCapabilities() || fCapabilities.InputReportByteLength > StagingSize ||
      fCapabilities.OutputReportByteLength > StagingSize || !fControlPipe->SetNumInputBuffers(kInputBuffers))
    return false;
  fInputLength = fCapabilities.InputReportByteLength;
  fOutputLength = fCapabilities.OutputReportByteLength;
  PrepareDispatch();
  fReadBuffersRefused = false;
  EndPointList().Add(TEndPoint::CreateDirect(this, 0x81, tmInterrupt, fCapabilities.InputReportByteLength));
  // A count refused on the reading handle fails the open, as on the control handle.
  if (fReadBuffersRefused) return false;
  EndPointList().Add(TEndPoint::CreateDirect(this, 0x01, tmInterrupt, fCapabilities.OutputReportByteLength));
  return true;
}

bool THidUsb::Open(const std::string& aDeviceName) {
  uint64_t connection;
  {
    std::lock_guard lock(fOpenCloseLock);
    SetLastOpenFailure(std::nullopt);
    if (Connected()) return true;
    // Without the HID library there is nothing to open.
    if (!Platform().LibraryBound() || aDeviceName.empty()) return false;
    SetDeviceName(aDeviceName);
    bool ok = false;
    try {
      ok = OpenDevice(aDeviceName);
    } catch (const std::exception&) {
      // No descriptor, memory or thread for one of the pieces: nothing of it stays.
      ok = false;
    }
    if (!ok) {
      SetDeviceName(""); // never connected: no OnDisconnected
      CloseConnection();
      return false;
    }
    connection = ++fConnection;
  }
  RaiseConnected();
  bool disconnected;
  {
    std::lock_guard lock(fOpenCloseLock);
    // The handler, or another thread, may have closed the component meanwhile, and perhaps
    // opened it again: a closed component gets no dispatch thread, and a newer connection
    // is started by the Open that made it.
    if (!Connected()) return false;
    if (fConnection != connection) return true;
    try {
      StartDispatch();
      return true;
    } catch (const std::exception&) { disconnected = CloseConnection(); }
  }
  if (disconnected) RaiseDisconnected();
  return false;
}

void THidUsb::Close() { TUSB::Close(); }

bool THidUsb::Write(uint8_t EndPointAdress, const uint8_t* Buffer, uint16_t DataSize, bool WaitFor) {
  if (EndPointAdress != 1) return false;
  const uint32_t length = fOutputLength.load();
  if (length == 0 || !Connected()) return false; // a device without output reports takes nothing
  uint8_t staging[StagingSize];
  std::memset(staging, 0, length); // byte 0 stays 0: the report ID
  if (Buffer) std::memcpy(staging + 1, Buffer, std::min<uint32_t>(DataSize, length - 1));
  return TUSB::Write(1, staging, static_cast<uint16_t>(length), WaitFor);
}

bool THidUsb::Read(uint8_t EndPointAdress, uint8_t* Buffer, uint16_t MaxReadBufferSize, uint16_t& DataSize,
                   uint32_t Timeout) {
  if (EndPointAdress != 1) return false;
  uint8_t staging[StagingSize];
  uint16_t n = 0;
  if (!TUSB::Read(1, staging, static_cast<uint16_t>(StagingSize), n, Timeout)) return false;
  uint16_t size = n ? static_cast<uint16_t>(n - 1) : 0;
  if (size > MaxReadBufferSize) size = MaxReadBufferSize;
  DataSize = size;
  if (size) std::memcpy(Buffer, staging + 1, size);
  return true;
}

bool THidUsb::OpenWithSerialNumber(const std::string& SerialNumber) {
  int32_t index = 0;
  std::string path;
  for (;;) {
    if (!GetDeviceList(index, path)) return false;
    if (Open(path) && SerialNumberStr() == SerialNumber) return true;
    Close();
    ++index;
  }
}
