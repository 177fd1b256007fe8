#pragma once
// The narrow platform interface under the HID transport: enumeration of HID interface
// paths, arrival and removal notices, opening a device three ways, report lengths,
// identification texts. Its events and waits are the one HidEvent class (HidEvent.h).
//
// Interface paths open the device and carry the section "#vid_xxxx&pid_xxxx#" in lower
// case; an interface of a composite device carries "&mi_NN" after the product ID instead.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "usb/HidEvent.h"

namespace plu {

class UiThread;

// 128-bit class identifier of device interfaces.
struct HidGuid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
  friend bool operator==(const HidGuid&, const HidGuid&) = default;
};

// The class identifier of HID device interfaces.
inline constexpr HidGuid kHidInterfaceGuid{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

enum class TransferResult {
  Ok,       // the report went out / came in whole
  Failed,   // the system reported an error (device gone, read refused, ...)
  TimedOut, // a write was given up after its time limit
  Stopped,  // the stop event ended the wait
};

enum class HidAccess {
  Control, // read and write, synchronous: lengths, buffer count, texts
  Read,    // read only: input reports
  Write,   // write only: output reports
};

// What the system said about a failed transfer: the call, its error number, and the system's
// own words for that number. Empty (no call) when the system gave no cause.
struct HidSystemError {
  std::string Call; // "write", "read", "poll"; on Windows "ReadFile", "GetOverlappedResult", ...
  int Error = 0;
  std::string Text;
  friend bool operator==(const HidSystemError&, const HidSystemError&) = default;
};

// The cause for a call that failed with the C library's error number `error` (errno), in the
// library's own words. Windows error codes are worded by the Windows layer itself.
inline HidSystemError SystemError(const char* call, int error) {
  return {call, error, std::generic_category().message(error)};
}

// One open handle on a HID device.
class HidHandle {
public:
  virtual ~HidHandle() = default;

  // Control handle.
  // Input and output report lengths, report ID byte included.
  virtual bool GetReportLengths(uint16_t& inputLength, uint16_t& outputLength) = 0;
  virtual bool SetNumInputBuffers(uint32_t count) = 0;
  // Texts of at most 80 UTF-16 code units; False when the device has none.
  virtual bool GetManufacturerString(std::u16string& text) = 0;
  virtual bool GetProductString(std::u16string& text) = 0;
  virtual bool GetSerialNumberString(std::u16string& text) = 0;

  // Read handle: waits without limit for one input report (report ID byte first) or for
  // the stop event (which the wait consumes). A read that fails because the device went
  // (Failed, with its cause) ends the handle: every later read waits for the stop event only,
  // so a dead device never turns the reader into a busy loop. Any other failure (Failed) leaves
  // the handle reading: the next call asks again.
  virtual TransferResult Read(uint8_t* buffer, uint32_t size, uint32_t& transferred, HidEvent& stop) = 0;

  // Write handle: writes one whole output report (report ID byte first) and waits up to
  // `limit` for it to finish, or for the stop event. The handle keeps its own copy of the
  // bytes until a given-up transfer has really ended.
  virtual TransferResult Write(const uint8_t* data, uint32_t size, uint32_t& transferred, HidEvent& stop,
                               std::chrono::milliseconds limit) = 0;

  // True when Write never waits on the device: the report is taken at once, whatever the
  // device then does with it. A caller that does not wait for its report may then write it on
  // its own thread and spare the hand-off to the endpoint's thread.
  virtual bool WritesAtOnce() const { return false; }

  // The system's cause of the last Read or Write that Failed; asked on the thread that ran it,
  // right after. A handle that knows no causes gives none.
  virtual HidSystemError LastError() const { return {}; }

  // The number of reports the transport holds for this handle on the host's side, after each
  // change, from any thread: a write handle's reports queued and not yet written, a read
  // handle's reports read and not yet taken. A real device does not care; the virtual bus
  // counts the time one waits there as the machine's, not the device's.
  virtual void HostQueueChanged(uint32_t reports) { (void)reports; }
};

// Keeps device notices flowing while it lives; destroying it stops them, including
// notices already queued for the user-interface thread.
class HidNoticeRegistration {
public:
  virtual ~HidNoticeRegistration() = default;
};

// What kept a device from opening, as far as a user can act on it.
enum class HidOpenCause {
  Permission, // no access (Linux: EACCES/EPERM; Windows: ERROR_ACCESS_DENIED)
  Busy,       // held by another program (Linux: EBUSY; Windows: ERROR_SHARING_VIOLATION)
  Gone,       // the device went away (ENODEV, ENXIO, ENOENT; ERROR_DEVICE_NOT_CONNECTED, ...)
  Other,
};

// Why a device could not be opened: what was opened (the node "/dev/hidraw3", or the
// interface path where the system has no nodes), the cause, and the system's error number
// (errno, or GetLastError() on Windows) with its name where the system has one.
struct HidOpenFailure {
  HidOpenFailure() = default;
  // From an error number of the C library (errno): cause and name follow from it.
  HidOpenFailure(std::string node, int errnoValue);
  HidOpenFailure(std::string node, HidOpenCause cause, int error, std::string errorName)
      : Node(std::move(node)), Cause(cause), Error(error), ErrorName(std::move(errorName)) {}

  std::string Node;
  HidOpenCause Cause = HidOpenCause::Other;
  int Error = 0;
  std::string ErrorName; // "EACCES", "ERROR_SHARING_VIOLATION"; empty when it has none
  friend bool operator==(const HidOpenFailure&, const HidOpenFailure&) = default;
};

class HidPlatform {
public:
  // arrival = true for an arriving interface, false for a removed one; path as enumerated.
  using NoticeHandler = std::function<void(bool arrival, const std::string& path)>;

  virtual ~HidPlatform() = default;

  // The system HID library, bound all or nothing.
  virtual bool LibraryBound() const = 0;
  virtual bool BindLibrary() = 0;

  // Class identifier of HID device interfaces: the same for every platform.
  static void GetHidGuid(HidGuid& guid) { guid = kHidInterfaceGuid; }

  // Path of the HID interface at a 0-based index; False past the end or when the
  // library is not bound. Every call looks anew: indexes shift when devices come and go.
  // `presentOnly` asks for present interfaces only; hidraw nodes and the virtual bus exist
  // only while their device is present, so both layers list the same either way.
  virtual bool GetInterfacePath(uint32_t index, bool presentOnly, std::string& path) = 0;

  // Opens the device; nullptr when it cannot be opened.
  virtual std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access) = 0;
  // Opens like Open; when the node itself could not be opened, `failure` says which node
  // and why, otherwise it is empty. A platform that knows no causes reports none.
  virtual std::unique_ptr<HidHandle> OpenWithCause(const std::string& path, HidAccess access,
                                                   std::optional<HidOpenFailure>& failure) {
    failure.reset();
    return Open(path, access);
  }

  // The part of an interface path a user knows the device by: the device node before the
  // first '#' ("/dev/hidraw3"); a platform without nodes names the whole path.
  virtual std::string NodeOfPath(const std::string& path) const { return path.substr(0, path.find('#')); }

  // True when the devices are real hardware (the safe answer for a platform that does not
  // say); False for in-process device models.
  virtual bool RealHardware() const { return true; }

  // Arrival and removal notices of HID interfaces, delivered through ui.Post.
  // nullptr when notices cannot be had.
  virtual std::unique_ptr<HidNoticeRegistration> RegisterNotices(UiThread& ui, NoticeHandler handler) = 0;

  // Conveniences over HidEvent (HidEvent.h), which is the same class for every platform.
  static std::unique_ptr<HidEvent> CreateEvent() { return std::make_unique<HidEvent>(); }
  // Waits for the first of the events; returns its index, or -1 when the time-out
  // passed (nullopt: no limit). The event that ends the wait is spent.
  static int WaitForEvents(std::span<HidEvent* const> events, std::optional<std::chrono::milliseconds> timeout) {
    return plu::WaitForEvents(events, std::optional<std::chrono::nanoseconds>(timeout));
  }
  static bool WaitForEvent(HidEvent& event, std::optional<std::chrono::milliseconds> timeout) {
    HidEvent* one[] = {&event};
    return WaitForEvents(one, timeout) == 0;
  }
};

// A platform that says why an open failed supplies OpenWithCause alone; Open is the same
// call without the cause.
class HidPlatformWithOpenCauses : public HidPlatform {
public:
  std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access) final {
    std::optional<HidOpenFailure> failure;
    return OpenWithCause(path, access, failure);
  }
  std::unique_ptr<HidHandle> OpenWithCause(const std::string& path, HidAccess access,
                                           std::optional<HidOpenFailure>& failure) override = 0;
};

// The platform of this system: Linux hidraw nodes through libudev (linux/LinuxHid.h), or the
// Windows HID class through SetupAPI and hid.dll (win/WinHid.h).
std::unique_ptr<HidPlatform> MakeSystemHidPlatform();

} // namespace plu
