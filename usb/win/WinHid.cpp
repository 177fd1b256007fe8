// The Windows platform layer: the HID interface class enumerated through SetupAPI, devices
// opened with CreateFileW and served by hid.dll, arrival and removal through device-interface
// notifications to a message-only window on a thread of its own.
#include "usb/win/WinHid.h"

#include <windows.h>
// After windows.h:
#include <dbt.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "usb/win/HidEventWin.h"
#include "usb/NoticeSink.h"
#include "common/ThreadName.h"
#include "common/UiThread.h"
#include "usb/win/WinHidEntryPoints.h"
#include "common/Utf16.h"
#include "common/WindowClassWin.h"
#include "usb/win/WinErrorText.h"

namespace plu {
namespace {

// Identification texts: a buffer of 160 bytes, at most 80 UTF-16 code units.
constexpr ULONG kTextBufferBytes = 160;
// A device path longer than this is not a path the layer wants to hold.
constexpr DWORD kMaxDetailBytes = 64 * 1024;
// The notice window's class name, before the process id.
constexpr wchar_t kNoticeWindowClassPrefix[] = L"PL_Update.HidNotices.";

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

// The system calls of the overlapped transfers, the real ones unless a test replaced them.
// Shared by the platform and its handles.
struct TransferCalls {
  explicit TransferCalls(const WinHidSystem& system)
      : cancel(system.CancelTransfer), result(system.OverlappedResult), wait(system.WaitTransfer) {}

  BOOL Cancel(HANDLE file, OVERLAPPED* record) const {
    return cancel ? cancel(file, record) : ::CancelIoEx(file, record);
  }
  BOOL Result(HANDLE file, OVERLAPPED* record, DWORD& transferred) const {
    unsigned long n = 0;
    const BOOL ok = result ? result(file, record, &n, FALSE) : ::GetOverlappedResult(file, record, &n, FALSE);
    transferred = n;
    return ok;
  }
  DWORD Wait(DWORD count, const HANDLE* handles, DWORD milliseconds) const {
    return wait ? wait(count, handles, milliseconds) : ::WaitForMultipleObjects(count, handles, FALSE, milliseconds);
  }

  std::function<int(void*, void*)> cancel;
  std::function<int(void*, void*, unsigned long*, int)> result;
  std::function<unsigned long(unsigned long, void* const*, unsigned long)> wait;
};

std::atomic<uint32_t> gAbandonedTransfers{0};

// The errors after which a read handle never gives a report again: the device went, or the
// handle is closed under it. Any other failure may pass (a report the driver could not take,
// a short lack of memory): the reader counts it and asks again.
bool DeviceGone(DWORD error) {
  switch (error) {
  case ERROR_DEVICE_NOT_CONNECTED:
  case ERROR_FILE_NOT_FOUND:
  case ERROR_DEV_NOT_EXIST:
  case kErrorNoSuchDevice:
  case ERROR_INVALID_HANDLE:
  case ERROR_OPERATION_ABORTED:
  case ERROR_BROKEN_PIPE: // a device end that is a pipe: the other side went
  case ERROR_PIPE_NOT_CONNECTED: return true;
  default: return false;
  }
}

// One overlapped transfer: its completion record, event and bytes, all in the system's hands
// from the start of the transfer until it has ended.
struct Transfer {
  Transfer() : event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!event.Get())
      throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEventW");
  }
  OVERLAPPED record{};
  UniqueHandle event;
  std::vector<uint8_t> bytes;
};

class WinHandle : public HidHandle {
public:
  WinHandle(HANDLE file, HidAccess access, std::shared_ptr<const TransferCalls> calls)
      : file_(file), access_(access), calls_(std::move(calls)) {}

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

  HidSystemError LastError() const override { return lastError_; }

  TransferResult Read(uint8_t* buffer, uint32_t size, uint32_t& transferred, HidEvent& stop) override {
    if (access_ != HidAccess::Read || dead_ || size == 0) return WaitForStop(stop);
    // The report comes into the transfer's own bytes, which can be left to the system.
    Transfer& t = Start(size);
    if (!::ReadFile(file_.Get(), t.bytes.data(), size, nullptr, &t.record) && ::GetLastError() != ERROR_IO_PENDING)
      return ReadFailed("ReadFile", ::GetLastError());
    const HANDLE waits[] = {t.event.Get(), EventHandle(stop)};
    const DWORD woke = calls_->Wait(2, waits, INFINITE);
    if (woke != WAIT_OBJECT_0) {
      const DWORD error = ::GetLastError();
      DWORD n = 0;
      Cancel(n);
      if (woke == WAIT_OBJECT_0 + 1) return TransferResult::Stopped;
      // A wait the system cannot do ends the reader rather than spin on it.
      dead_ = true;
      return Failed("WaitForMultipleObjects", error);
    }
    DWORD n = 0;
    if (!calls_->Result(file_.Get(), &t.record, n)) return ReadFailed("GetOverlappedResult", ::GetLastError());
    transferred = std::min<DWORD>(n, size);
    std::memcpy(buffer, t.bytes.data(), transferred);
    return TransferResult::Ok;
  }

  TransferResult Write(const uint8_t* data, uint32_t size, uint32_t& transferred, HidEvent& stop,
                       std::chrono::milliseconds limit) override {
    if (access_ != HidAccess::Write || size == 0) return TransferResult::Failed;
    // The system reads the bytes while the transfer runs: they are the transfer's own.
    Transfer& t = Start(size);
    std::memcpy(t.bytes.data(), data, size);
    if (!::WriteFile(file_.Get(), t.bytes.data(), size, nullptr, &t.record) && ::GetLastError() != ERROR_IO_PENDING)
      return Failed("WriteFile", ::GetLastError());
    const HANDLE waits[] = {t.event.Get(), EventHandle(stop)};
    const DWORD ms = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1));
    const DWORD woke = calls_->Wait(2, waits, ms);
    DWORD n = 0;
    if (woke == WAIT_OBJECT_0) {
      if (!calls_->Result(file_.Get(), &t.record, n)) return Failed("GetOverlappedResult", ::GetLastError());
      if (n != size) return Failed("WriteFile", 0, "the report went out short");
      transferred = n;
      return TransferResult::Ok;
    }
    const DWORD waitError = ::GetLastError();
    const bool ended = Cancel(n);
    if (!t_) return Failed("CancelIoEx", 0, kAbandoned);
    if (woke == WAIT_OBJECT_0 + 1) return TransferResult::Stopped;
    if (woke == WAIT_FAILED) return Failed("WaitForMultipleObjects", waitError);
    if (ended && n == size) {
      transferred = n;
      return TransferResult::Ok;
    }
    return TransferResult::TimedOut;
  }

private:
  static constexpr const char* kAbandoned =
      "the system did not end the cancelled transfer within 2000 ms; its buffer is left to it";

  // A fresh record for the next transfer, with room for `size` bytes.
  Transfer& Start(uint32_t size) {
    if (!t_) t_ = std::make_unique<Transfer>();
    t_->record = OVERLAPPED{};
    t_->record.hEvent = t_->event.Get();
    t_->bytes.resize(size);
    return *t_;
  }

  // Ends a transfer that is given up: it is cancelled and waited for, so its bytes and record
  // are out of the system's hands. A transfer the system does not end within kWinCancelWait
  // is abandoned (see there), so that no caller, Close included, waits for a driver that
  // never lets go. True when the transfer ended successfully all the same.
  bool Cancel(DWORD& transferred) {
    calls_->Cancel(file_.Get(), &t_->record);
    const HANDLE done[] = {t_->event.Get()};
    if (calls_->Wait(1, done, static_cast<DWORD>(kWinCancelWait.count())) == WAIT_OBJECT_0)
      return calls_->Result(file_.Get(), &t_->record, transferred) != FALSE;
    gAbandonedTransfers.fetch_add(1);
    ::OutputDebugStringW(
        L"PL_Update: a cancelled HID transfer did not end within 2000 ms; its buffer is left to the "
        L"system\n");
    // Never freed: the system may still write the record, signal the event and fill the bytes.
    static_cast<void>(t_.release());
    return false;
  }

  TransferResult Failed(const char* call, DWORD error, const char* text = nullptr) {
    lastError_ = {call, static_cast<int>(error), text ? std::string(text) : SystemErrorText(error)};
    return TransferResult::Failed;
  }
  // A read that failed: only a device that went ends the reader; any other failure is counted
  // and the next read asked for.
  TransferResult ReadFailed(const char* call, DWORD error) {
    if (DeviceGone(error)) dead_ = true;
    return Failed(call, error);
  }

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
  std::shared_ptr<const TransferCalls> calls_;
  std::unique_ptr<Transfer> t_; // the transfer thread's only
  bool dead_ = false;           // the reader's own thread only
  HidSystemError lastError_;    // the thread of the last failed transfer
};

// Arrival and removal of HID interfaces, heard by a message-only window on its own thread.
// The window lives until the registration ends it through its stop event: nothing that
// another program can post to it (WM_CLOSE, WM_QUIT) closes it, and the end needs no post
// that could fail.
class Notifier : public HidNoticeRegistration {
public:
  Notifier(UiThread& ui, HidPlatform::NoticeHandler handler)
      : ui_(ui),
        sink_(std::make_shared<NoticeSink>(std::move(handler))),
        stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!stop_.Get())
      throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEventW");
  }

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
      ::SetEvent(stop_.Get());
      thread_.join();
    }
  }

private:
  void Run(std::promise<bool>& started) {
    NameThisThread("plu-hid-monitor");
    const ProcessWindowClass windowClass(kNoticeWindowClassPrefix, &Notifier::WindowProc);
    const bool made = windowClass.Usable() && CreateWindowAndRegister(windowClass);
    started.set_value(made);
    if (made) Loop();
    if (registration_) ::UnregisterDeviceNotification(registration_);
    if (window_) ::DestroyWindow(window_);
  }

  // Messages until the stop event; sent messages (the system's notices) are delivered inside
  // PeekMessageW. A wait the system cannot do ends the watch rather than spin on it.
  void Loop() {
    for (;;) {
      const HANDLE stop = stop_.Get();
      const DWORD r = ::MsgWaitForMultipleObjectsEx(1, &stop, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (r != WAIT_OBJECT_0 + 1) return;
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_QUIT) ::DispatchMessageW(&msg);
    }
  }

  bool CreateWindowAndRegister(const ProcessWindowClass& windowClass) {
    window_ = ::CreateWindowExW(0, windowClass.Name(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.Instance(), nullptr);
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
    case WM_CLOSE: return 0; // only the registration's end closes the window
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
  UniqueHandle stop_; // manual-reset: ends the watch
  std::thread thread_;
};

class WinPlatform : public HidPlatformWithOpenCauses {
public:
  explicit WinPlatform(WinHidSystem system)
      : system_(std::move(system)),
        setupApi_(system_.SetupApiLibrary.empty() ? "setupapi.dll" : system_.SetupApiLibrary),
        hid_(system_.HidLibrary.empty() ? "HID.dll" : system_.HidLibrary),
        calls_(std::make_shared<const TransferCalls>(system_)) {}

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
    return std::make_unique<WinHandle>(file, access, calls_);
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
  std::shared_ptr<const TransferCalls> calls_;
};

} // namespace

HidOpenFailure WinOpenFailure(const std::string& path, unsigned long error) {
  for (const auto& e : kOpenErrors)
    if (e.code == error) return HidOpenFailure(path, e.cause, static_cast<int>(error), e.name);
  return HidOpenFailure(path, HidOpenCause::Other, static_cast<int>(error), "");
}

uint32_t WinAbandonedTransfers() { return gAbandonedTransfers.load(); }

std::wstring WinNoticeWindowClass() { return ProcessWindowClassName(kNoticeWindowClassPrefix); }

std::unique_ptr<HidPlatform> MakeWinHidPlatform(WinHidSystem system) {
  return std::make_unique<WinPlatform>(std::move(system));
}

std::unique_ptr<HidPlatform> MakeSystemHidPlatform() { return MakeWinHidPlatform(); }

} // namespace plu
