// The Windows platform layer: the HID interface class enumerated through SetupAPI, devices
// opened with CreateFileW and served by hid.dll, arrival and removal through device-interface
// notifications to a message-only window on a thread of its own.
#include "usb/WinHid.h"

#include <windows.h>
// After windows.h:
#include <dbt.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <future>
#include <thread>
#include <vector>

#include "usb/HidEventWin.h"
#include "usb/NoticeSink.h"
#include "usb/ThreadName.h"
#include "usb/UiThread.h"
#include "usb/WinHidEntryPoints.h"
#include "usb/WinText.h"

namespace plu {
namespace {

// Identification texts: a buffer of 160 bytes, at most 80 UTF-16 code units.
constexpr ULONG kTextBufferBytes = 160;
// A device path longer than this is not a path the layer wants to hold.
constexpr DWORD kMaxDetailBytes = 64 * 1024;

// "A device which does not exist was specified"; missing from the mingw-w64 headers.
constexpr DWORD kErrorNoSuchDevice = 433;

struct WinError {
  DWORD code;
  const char* name;
  HidOpenCause cause;
};

constexpr WinError kOpenErrors[] = {
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", HidOpenCause::Permission},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION", HidOpenCause::Busy},
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", HidOpenCause::Gone},
    {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND", HidOpenCause::Gone},
    {ERROR_DEV_NOT_EXIST, "ERROR_DEV_NOT_EXIST", HidOpenCause::Gone},
    {kErrorNoSuchDevice, "ERROR_NO_SUCH_DEVICE", HidOpenCause::Gone},
    {ERROR_DEVICE_NOT_CONNECTED, "ERROR_DEVICE_NOT_CONNECTED", HidOpenCause::Gone},
    {ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE", HidOpenCause::Other},
};

// Owns one handle of a file or device.
class UniqueHandle {
public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) ::CloseHandle(h_);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE Get() const { return h_; }

private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// One overlapped transfer at a time on a handle: its completion record and event.
class Overlapped {
public:
  Overlapped() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!event_.Get()) throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEventW");
  }
  // A fresh record for the next transfer.
  OVERLAPPED* Start() {
    record_ = OVERLAPPED{};
    record_.hEvent = event_.Get();
    return &record_;
  }
  HANDLE Event() const { return event_.Get(); }
  // Ends a transfer that is given up: it is cancelled, and waited for, so its buffer and
  // record are no longer in the system's hands. True when it had completed all the same.
  bool Cancel(HANDLE file, DWORD& transferred) {
    ::CancelIoEx(file, &record_);
    return ::GetOverlappedResult(file, &record_, &transferred, TRUE) != FALSE;
  }
  bool Result(HANDLE file, DWORD& transferred) {
    return ::GetOverlappedResult(file, &record_, &transferred, FALSE) != FALSE;
  }

private:
  UniqueHandle event_;
  OVERLAPPED record_{};
};

class WinHandle : public HidHandle {
public:
  WinHandle(HANDLE file, HidAccess access) : file_(file), access_(access) {}

  bool GetReportLengths(uint16_t& in, uint16_t& out) override {
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!winhid::LibrariesBound() || !winhid::HidD_GetPreparsedData(file_.Get(), &data)) return false;
    HIDP_CAPS caps{};
    winhid::HidP_GetCaps(data, &caps); // its status is not looked at: the lengths say enough
    winhid::HidD_FreePreparsedData(data);
    in = caps.InputReportByteLength;
    out = caps.OutputReportByteLength;
    return true;
  }
  bool SetNumInputBuffers(uint32_t count) override {
    return winhid::LibrariesBound() && winhid::HidD_SetNumInputBuffers(file_.Get(), count);
  }
  bool GetManufacturerString(std::u16string& t) override { return Text(winhid::HidD_GetManufacturerString, t); }
  bool GetProductString(std::u16string& t) override { return Text(winhid::HidD_GetProductString, t); }
  bool GetSerialNumberString(std::u16string& t) override { return Text(winhid::HidD_GetSerialNumberString, t); }

  TransferResult Read(uint8_t* buffer, uint32_t size, uint32_t& transferred, HidEvent& stop) override {
    if (access_ != HidAccess::Read || dead_) return WaitForStop(stop);
    OVERLAPPED* ov = overlapped_.Start();
    if (!::ReadFile(file_.Get(), buffer, size, nullptr, ov) && ::GetLastError() != ERROR_IO_PENDING) {
      // Refused at once (the device is gone): only the stop ends this read, so the
      // endpoint's thread does not spin on a dead handle.
      dead_ = true;
      return WaitForStop(stop);
    }
    DWORD n = 0;
    HANDLE waits[] = {overlapped_.Event(), EventHandle(stop)};
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      overlapped_.Cancel(file_.Get(), n);
      return TransferResult::Stopped;
    }
    if (!overlapped_.Result(file_.Get(), n)) {
      dead_ = true;
      return TransferResult::Failed;
    }
    transferred = n;
    return TransferResult::Ok;
  }

  TransferResult Write(const uint8_t* data, uint32_t size, uint32_t& transferred, HidEvent& stop,
                       std::chrono::milliseconds limit) override {
    if (access_ != HidAccess::Write || size == 0) return TransferResult::Failed;
    // The system reads the bytes while the transfer runs: they are kept here until it ended.
    outgoing_.assign(data, data + size);
    OVERLAPPED* ov = overlapped_.Start();
    if (!::WriteFile(file_.Get(), outgoing_.data(), size, nullptr, ov) && ::GetLastError() != ERROR_IO_PENDING)
      return TransferResult::Failed;
    DWORD n = 0;
    HANDLE waits[] = {overlapped_.Event(), EventHandle(stop)};
    const DWORD ms = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1));
    const DWORD r = ::WaitForMultipleObjects(2, waits, FALSE, ms);
    if (r != WAIT_OBJECT_0) {
      const bool sent = overlapped_.Cancel(file_.Get(), n) && n == size;
      if (sent) transferred = n;
      if (r == WAIT_OBJECT_0 + 1) return TransferResult::Stopped;
      return sent ? TransferResult::Ok : TransferResult::TimedOut;
    }
    if (!overlapped_.Result(file_.Get(), n) || n != size) return TransferResult::Failed;
    transferred = n;
    return TransferResult::Ok;
  }

private:
  static TransferResult WaitForStop(HidEvent& stop) {
    HidEvent* one[] = {&stop};
    WaitForEvents(one, std::nullopt);
    return TransferResult::Stopped;
  }

  bool Text(BOOLEAN(NTAPI* get)(HANDLE, PVOID, ULONG), std::u16string& text) {
    if (!winhid::LibrariesBound() || !get) return false;
    wchar_t buffer[kTextBufferBytes / sizeof(wchar_t) + 1] = {};
    if (!get(file_.Get(), buffer, kTextBufferBytes)) return false;
    buffer[kTextBufferBytes / sizeof(wchar_t)] = L'\0'; // a device that fills the buffer gets no NUL
    text.clear();
    for (const wchar_t* p = buffer; *p; ++p) text += static_cast<char16_t>(*p);
    return true;
  }

  UniqueHandle file_;
  HidAccess access_;
  Overlapped overlapped_;
  std::vector<uint8_t> outgoing_;
  bool dead_ = false; // the endpoint's own thread only
};

// Arrival and removal of HID interfaces, heard by a message-only window on its own thread.
class Notifier : public HidNoticeRegistration {
public:
  Notifier(UiThread& ui, HidPlatform::NoticeHandler handler)
      : ui_(ui), sink_(std::make_shared<NoticeSink>(std::move(handler))) {}

  bool Start() {
    std::promise<bool> started;
    auto result = started.get_future();
    thread_ = std::thread([this, &started] { Run(started); });
    if (result.get()) return true;
    thread_.join();
    return false;
  }

  ~Notifier() override {
    sink_->Close();
    if (thread_.joinable()) {
      ::PostMessageW(window_, WM_CLOSE, 0, 0);
      thread_.join();
    }
  }

private:
  static constexpr const wchar_t* kClassName = L"PL_Update.HidNotices";

  void Run(std::promise<bool>& started) {
    NameThisThread("plu-hid-monitor");
    if (!CreateWindowAndRegister()) {
      if (window_) ::DestroyWindow(window_);
      started.set_value(false);
      return;
    }
    started.set_value(true);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  }

  bool CreateWindowAndRegister() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Notifier::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window_) return false;
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    winhid::HidD_GetHidGuid(&filter.dbcc_classguid);
    registration_ = ::RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return registration_ != nullptr;
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Notifier*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_DEVICECHANGE:
      if (self) self->DeviceChange(wParam, lParam);
      return TRUE;
    case WM_CLOSE:
      if (self && self->registration_) ::UnregisterDeviceNotification(self->registration_);
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    default: return ::DefWindowProcW(window, message, wParam, lParam);
    }
  }

  void DeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    std::string path;
    if (!PathOfNotice(reinterpret_cast<const DEV_BROADCAST_HDR*>(data), path)) return;
    try {
      NoticeSink::Post(sink_, ui_, event == DBT_DEVICEARRIVAL, path);
    } catch (...) {
      // A notice that cannot be built (no memory) is dropped; the watch goes on.
    }
  }

  // The interface path of a device-interface notice, read no further than the notice's size.
  static bool PathOfNotice(const DEV_BROADCAST_HDR* header, std::string& path) {
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return false;
    const auto* notice = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    const size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (header->dbch_size < offset) return false;
    const size_t units = (header->dbch_size - offset) / sizeof(wchar_t);
    const std::wstring name(notice->dbcc_name, std::find(notice->dbcc_name, notice->dbcc_name + units, L'\0'));
    path = WideToUtf8(name);
    return !path.empty();
  }

  UiThread& ui_;
  std::shared_ptr<NoticeSink> sink_;
  HWND window_ = nullptr;
  HDEVNOTIFY registration_ = nullptr;
  std::thread thread_;
};

class WinPlatform : public HidPlatform {
public:
  explicit WinPlatform(WinHidSystem system)
      : system_(std::move(system)),
        setupApi_(system_.SetupApiLibrary.empty() ? "setupapi.dll" : system_.SetupApiLibrary),
        hid_(system_.HidLibrary.empty() ? "HID.dll" : system_.HidLibrary) {}

  // The binding is the process's: one of other libraries stays in place.
  bool LibraryBound() const override {
    return winhid::LibrariesBound() && winhid::BoundSetupApiLibrary() == setupApi_ && winhid::BoundHidLibrary() == hid_;
  }
  bool BindLibrary() override {
    return winhid::LibrariesBound() ? LibraryBound() : winhid::BindLibraries(setupApi_, hid_);
  }

  bool GetInterfacePath(uint32_t index, bool presentOnly, std::string& path) override {
    if (!LibraryBound()) return false;
    GUID guid;
    winhid::HidD_GetHidGuid(&guid);
    HDEVINFO set = winhid::SetupDiGetClassDevsW(&guid, nullptr, nullptr,
                                                DIGCF_DEVICEINTERFACE | (presentOnly ? DIGCF_PRESENT : 0));
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    bool found = false;
    if (winhid::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) found = DetailPath(set, data, path);
    winhid::SetupDiDestroyDeviceInfoList(set);
    return found;
  }

  std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access) override {
    std::optional<HidOpenFailure> failure;
    return OpenWithCause(path, access, failure);
  }

  std::unique_ptr<HidHandle> OpenWithCause(const std::string& path, HidAccess access,
                                           std::optional<HidOpenFailure>& failure) override {
    failure.reset();
    // Without hid.dll nothing could be done with the handle.
    if (!LibraryBound()) return nullptr;
    const DWORD rights = access == HidAccess::Control ? (GENERIC_READ | GENERIC_WRITE)
                         : access == HidAccess::Read  ? GENERIC_READ
                                                      : GENERIC_WRITE;
    const DWORD flags = access == HidAccess::Control ? 0 : FILE_FLAG_OVERLAPPED;
    const std::wstring name = Utf8ToWide(path);
    HANDLE file = system_.OpenFile ? static_cast<HANDLE>(system_.OpenFile(name, rights, flags))
                                   : ::CreateFileW(name.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      failure = WinOpenFailure(path, ::GetLastError());
      return nullptr;
    }
    return std::make_unique<WinHandle>(file, access);
  }

  // Windows has no device nodes: the interface path is what names the device.
  std::string NodeOfPath(const std::string& path) const override { return path; }

  bool RealHardware() const override { return true; }

  std::unique_ptr<HidNoticeRegistration> RegisterNotices(UiThread& ui, NoticeHandler handler) override {
    if (!LibraryBound()) return nullptr;
    try {
      auto n = std::make_unique<Notifier>(ui, std::move(handler));
      if (!n->Start()) return nullptr;
      return n;
    } catch (const std::exception&) {
      return nullptr; // no thread or window to be had: no notices
    }
  }

private:
  // The path of one interface: the size asked first, then the record.
  static bool DetailPath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, std::string& path) {
    DWORD needed = 0;
    winhid::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > kMaxDetailBytes) return false;
    // DWORD-aligned, as the record requires.
    std::vector<DWORD> storage((needed + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!winhid::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr)) return false;
    const size_t units = (needed - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
    const wchar_t* begin = detail->DevicePath;
    path = WideToUtf8(std::wstring(begin, std::find(begin, begin + units, L'\0')));
    return !path.empty();
  }

  WinHidSystem system_;
  std::string setupApi_;
  std::string hid_;
};

} // namespace

HidOpenFailure WinOpenFailure(const std::string& path, unsigned long error) {
  for (const auto& e : kOpenErrors)
    if (e.code == error) return HidOpenFailure(path, e.cause, static_cast<int>(error), e.name);
  return HidOpenFailure(path, HidOpenCause::Other, static_cast<int>(error), "");
}

std::unique_ptr<HidPlatform> MakeWinHidPlatform(WinHidSystem system) {
  return std::make_unique<WinPlatform>(std::move(system));
}

std::unique_ptr<HidPlatform> MakeSystemHidPlatform() { return MakeWinHidPlatform(); }

} // namespace plu
