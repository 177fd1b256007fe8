// The WebHID platform layer, worker half: see WebHid.h.
#include "usb/web/WebHid.h"

#include <emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "usb/HidPath.h"
#include "usb/NoticeSink.h"

namespace plu {
namespace {

using namespace std::chrono_literals;

// How long an open may take the browser: the first open of a device asks the system.
constexpr auto kOpenLimit = 10s;
// Input reports kept per reader before the oldest go (hidraw keeps a ring of 64).
constexpr size_t kInputQueueLimit = 512;
constexpr const char* kPathPrefix = "webhid/";

// The input reports of one read handle.
struct InputQueue {
  std::deque<std::vector<uint8_t>> Reports;
  bool Gone = false; // the device was disconnected
  HidEvent Ready;    // set with every report and at the disconnect
};

struct DeviceEntry {
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  uint16_t InputLength = 0; // report ID byte included
  uint16_t OutputLength = 0;
  std::string ProductName;
  bool Present = true;
  int Handles = 0; // open handles: the device is closed when the last one goes
  std::vector<std::shared_ptr<InputQueue>> Readers;
};

// The outcome of one open or send, waited for by the worker that asked.
struct Pending {
  HidEvent Done;
  bool Finished = false;
  int Result = 0; // open: the cause as a number, -1 for none; send: 1 when sent
  std::string ErrorName;
};

struct Registration {
  std::shared_ptr<NoticeSink> Sink;
  UiThread* Ui;
};

// What both halves share; every member under Lock.
struct Registry {
  std::mutex Lock;
  std::map<int, DeviceEntry> Devices;
  std::map<int, std::shared_ptr<Pending>> Requests;
  std::vector<std::weak_ptr<Registration>> Notices;
  int NextRequest = 1;

  static Registry& Get() {
    static Registry registry;
    return registry;
  }
  std::pair<int, std::shared_ptr<Pending>> NewRequest() {
    std::lock_guard l(Lock);
    const int id = NextRequest++;
    auto pending = std::make_shared<Pending>();
    Requests[id] = pending;
    return {id, pending};
  }
  void Finish(int request, int result, const char* errorName) {
    std::shared_ptr<Pending> pending;
    {
      std::lock_guard l(Lock);
      auto it = Requests.find(request);
      if (it == Requests.end()) return;
      pending = it->second;
      Requests.erase(it);
      pending->Finished = true;
      pending->Result = result;
      pending->ErrorName = errorName ? errorName : "";
    }
    pending->Done.Set();
  }
  // The request was given up: a late answer finds nothing.
  void Drop(int request) {
    std::lock_guard l(Lock);
    Requests.erase(request);
  }
};

std::string PathOf(int id, const DeviceEntry& device) {
  return kPathPrefix + std::to_string(id) + HidIdSection(device.VendorId, device.ProductId);
}

// The device number of a path of this layer; -1 for any other path.
int IdOfPath(const std::string& path) {
  if (path.rfind(kPathPrefix, 0) != 0) return -1;
  const size_t end = path.find('#');
  const size_t start = std::char_traits<char>::length(kPathPrefix);
  const std::string digits = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return -1;
  return std::stoi(digits);
}

// Tells every registration of an arrival or a removal (main thread).
void Announce(bool arrival, const std::string& path) {
  std::vector<std::shared_ptr<Registration>> live;
  {
    Registry& r = Registry::Get();
    std::lock_guard l(r.Lock);
    for (auto& weak : r.Notices)
      if (auto reg = weak.lock()) live.push_back(reg);
    std::erase_if(r.Notices, [](const auto& weak) { return weak.expired(); });
  }
  for (auto& reg : live) NoticeSink::Post(reg->Sink, *reg->Ui, arrival, path);
}

// The main thread's calls into the script half. The ones that wait return as soon as the
// script half has taken the call over; none holds the registry's lock.
void AskOpen(int id, int request) {
  // clang-format off
  MAIN_THREAD_ASYNC_EM_ASM({ Module.pluWebHid.open($0, $1); }, id, request);
  // clang-format on
}

void AskClose(int id) {
  // clang-format off
  MAIN_THREAD_ASYNC_EM_ASM({ Module.pluWebHid.close($0); }, id);
  // clang-format on
}

// The script half copies the report before this returns, so `data` may go at once.
void AskSend(int id, int request, const uint8_t* data, uint32_t size) {
  // clang-format off
  MAIN_THREAD_EM_ASM({ Module.pluWebHid.send($0, $1, $2, $3); }, id, request, data, size);
  // clang-format on
}

class WebHandle : public HidHandle {
public:
  WebHandle(int id, HidAccess access, uint16_t inputLength, uint16_t outputLength, std::string productName,
            std::shared_ptr<InputQueue> input)
      : id_(id),
        access_(access),
        inputLength_(inputLength),
        outputLength_(outputLength),
        productName_(std::move(productName)),
        input_(std::move(input)) {}
  ~WebHandle() override;

  bool GetReportLengths(uint16_t& in, uint16_t& out) override {
    in = inputLength_;
    out = outputLength_;
    return true;
  }
  // The browser keeps the input reports; the count is this layer's own queue.
  bool SetNumInputBuffers(uint32_t count) override { return count >= 2 && count <= kInputQueueLimit; }
  // WebHID gives the product's name only.
  bool GetManufacturerString(std::u16string&) override { return false; }
  bool GetProductString(std::u16string& text) override {
    if (productName_.empty()) return false;
    // Product names are ASCII; anything else is shown as '?'.
    text.clear();
    for (unsigned char c : productName_.substr(0, 80)) text += c < 0x80 ? char16_t(c) : u'?';
    return true;
  }
  bool GetSerialNumberString(std::u16string&) override { return false; }
  TransferResult Read(uint8_t* buffer, uint32_t size, uint32_t& transferred, HidEvent& stop) override;
  TransferResult Write(const uint8_t* data, uint32_t size, uint32_t& transferred, HidEvent& stop,
                       std::chrono::milliseconds limit) override;
  HidSystemError LastError() const override { return lastError_; }

private:
  TransferResult WaitForStop(HidEvent& stop) {
    HidEvent* one[] = {&stop};
    plu::WaitForEvents(one, std::nullopt);
    return TransferResult::Stopped;
  }

  int id_;
  HidAccess access_;
  uint16_t inputLength_;
  uint16_t outputLength_;
  std::string productName_;
  std::shared_ptr<InputQueue> input_; // read handles
  bool dead_ = false;                 // the reader's thread only
  HidSystemError lastError_;
};

WebHandle::~WebHandle() {
  bool last = false;
  {
    Registry& r = Registry::Get();
    std::lock_guard l(r.Lock);
    auto it = r.Devices.find(id_);
    if (it != r.Devices.end()) {
      std::erase(it->second.Readers, input_);
      last = --it->second.Handles == 0 && it->second.Present;
    }
  }
  if (last) AskClose(id_);
}

TransferResult WebHandle::Read(uint8_t* buffer, uint32_t size, uint32_t& transferred, HidEvent& stop) {
  if (dead_ || access_ != HidAccess::Read || !input_ || size == 0) return WaitForStop(stop);
  Registry& r = Registry::Get();
  HidEvent* waits[] = {&input_->Ready, &stop};
  for (;;) {
    {
      std::lock_guard l(r.Lock);
      if (!input_->Reports.empty()) {
        const std::vector<uint8_t>& report = input_->Reports.front();
        transferred = static_cast<uint32_t>(std::min<size_t>(report.size(), size));
        std::copy_n(report.begin(), transferred, buffer);
        input_->Reports.pop_front();
        return TransferResult::Ok;
      }
      if (input_->Gone) {
        dead_ = true;
        lastError_ = HidSystemError{"inputreport", 0, "the device was disconnected"};
        return TransferResult::Failed;
      }
    }
    if (plu::WaitForEvents(waits, std::nullopt) == 1) return TransferResult::Stopped;
  }
}

TransferResult WebHandle::Write(const uint8_t* data, uint32_t size, uint32_t& transferred, HidEvent& stop,
                                std::chrono::milliseconds limit) {
  if (access_ != HidAccess::Write || size == 0) return TransferResult::Failed;
  Registry& r = Registry::Get();
  {
    std::lock_guard l(r.Lock);
    auto it = r.Devices.find(id_);
    if (it == r.Devices.end() || !it->second.Present) {
      lastError_ = HidSystemError{"sendReport", 0, "the device was disconnected"};
      return TransferResult::Failed;
    }
  }
  auto [request, pending] = r.NewRequest();
  AskSend(id_, request, data, size);
  HidEvent* waits[] = {&pending->Done, &stop};
  const int woken = plu::WaitForEvents(waits, std::chrono::nanoseconds(limit));
  std::lock_guard l(r.Lock);
  if (pending->Finished) {
    if (pending->Result != 1) {
      lastError_ = HidSystemError{"sendReport", 0, pending->ErrorName};
      return TransferResult::Failed;
    }
    transferred = size;
    return TransferResult::Ok;
  }
  // A send cannot be called back: its answer, when it comes, is dropped.
  r.Requests.erase(request);
  return woken == 1 ? TransferResult::Stopped : TransferResult::TimedOut;
}

class WebNotices : public HidNoticeRegistration {
public:
  explicit WebNotices(std::shared_ptr<Registration> registration) : registration_(std::move(registration)) {}
  ~WebNotices() override { registration_->Sink->Close(); }

private:
  std::shared_ptr<Registration> registration_;
};

class WebPlatform : public HidPlatform {
public:
  // WebHID needs no library; whether the browser has it the page checks before anything else.
  bool LibraryBound() const override { return true; }
  bool BindLibrary() override { return true; }

  bool GetInterfacePath(uint32_t index, bool, std::string& path) override {
    Registry& r = Registry::Get();
    std::lock_guard l(r.Lock);
    uint32_t i = 0;
    for (const auto& [id, device] : r.Devices) {
      if (!device.Present) continue;
      if (i++ == index) {
        path = PathOf(id, device);
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access) override {
    std::optional<HidOpenFailure> failure;
    return OpenWithCause(path, access, failure);
  }
  std::unique_ptr<HidHandle> OpenWithCause(const std::string& path, HidAccess access,
                                           std::optional<HidOpenFailure>& failure) override;

  // Whatever the browser grants is a device on the user's machine.
  bool RealHardware() const override { return true; }

  std::unique_ptr<HidNoticeRegistration> RegisterNotices(UiThread& ui, NoticeHandler handler) override {
    auto registration =
        std::make_shared<Registration>(Registration{std::make_shared<NoticeSink>(std::move(handler)), &ui});
    Registry& r = Registry::Get();
    std::lock_guard l(r.Lock);
    r.Notices.push_back(registration);
    return std::make_unique<WebNotices>(registration);
  }

private:
  bool OpenDevice(int id, const std::string& node, std::optional<HidOpenFailure>& failure);
};

// Opens the device in the browser unless a handle of it is open already; counts the handle.
bool WebPlatform::OpenDevice(int id, const std::string& node, std::optional<HidOpenFailure>& failure) {
  Registry& r = Registry::Get();
  {
    std::lock_guard l(r.Lock);
    auto it = r.Devices.find(id);
    if (it == r.Devices.end() || !it->second.Present) {
      failure = HidOpenFailure{node, HidOpenCause::Gone, 0, "NotFoundError"};
      return false;
    }
    if (it->second.Handles > 0) {
      ++it->second.Handles;
      return true;
    }
  }
  auto [request, pending] = r.NewRequest();
  AskOpen(id, request);
  HidEvent* one[] = {&pending->Done};
  plu::WaitForEvents(one, std::chrono::nanoseconds(kOpenLimit));
  std::lock_guard l(r.Lock);
  if (!pending->Finished) {
    r.Requests.erase(request);
    failure = HidOpenFailure{node, HidOpenCause::Other, 0, "TimeoutError"};
    return false;
  }
  if (pending->Result >= 0) {
    failure = HidOpenFailure{node, static_cast<HidOpenCause>(pending->Result), 0, pending->ErrorName};
    return false;
  }
  auto it = r.Devices.find(id);
  if (it == r.Devices.end() || !it->second.Present) {
    failure = HidOpenFailure{node, HidOpenCause::Gone, 0, "NotFoundError"};
    return false;
  }
  ++it->second.Handles;
  return true;
}

std::unique_ptr<HidHandle> WebPlatform::OpenWithCause(const std::string& path, HidAccess access,
                                                      std::optional<HidOpenFailure>& failure) {
  failure.reset();
  const int id = IdOfPath(path);
  if (id < 0) return nullptr;
  const std::string node = NodeOfPath(path);
  if (!OpenDevice(id, node, failure)) return nullptr;
  Registry& r = Registry::Get();
  std::lock_guard l(r.Lock);
  DeviceEntry& device = r.Devices[id];
  std::shared_ptr<InputQueue> input;
  if (access == HidAccess::Read) {
    input = std::make_shared<InputQueue>();
    device.Readers.push_back(input);
  }
  return std::make_unique<WebHandle>(id, access, device.InputLength, device.OutputLength, device.ProductName,
                                     std::move(input));
}

} // namespace

std::unique_ptr<HidPlatform> MakeWebHidPlatform() { return std::make_unique<WebPlatform>(); }

std::unique_ptr<HidPlatform> MakeSystemHidPlatform() { return MakeWebHidPlatform(); }

} // namespace plu

using plu::Registry;

extern "C" {

EMSCRIPTEN_KEEPALIVE void plu_webhid_attached(int id, int vendorId, int productId, int inputLength, int outputLength,
                                              const char* productName) {
  std::string path;
  {
    Registry& r = Registry::Get();
    std::lock_guard l(r.Lock);
    if (r.Devices.count(id)) return;
    plu::DeviceEntry device;
    device.VendorId = static_cast<uint16_t>(vendorId);
    device.ProductId = static_cast<uint16_t>(productId);
    device.InputLength = static_cast<uint16_t>(std::clamp(inputLength, 0, 0xFFFF));
    device.OutputLength = static_cast<uint16_t>(std::clamp(outputLength, 0, 0xFFFF));
    device.ProductName = productName ? productName : "";
    path = plu::PathOf(id, device);
    r.Devices.emplace(id, std::move(device));
  }
  plu::Announce(true, path);
}

EMSCRIPTEN_KEEPALIVE void plu_webhid_detached(int id) {
  std::string path;
  std::vector<std::shared_ptr<plu::InputQueue>> readers;
  {
    Registry& r = Registry::Get();
    std::lock_guard l(r.Lock);
    auto it = r.Devices.find(id);
    if (it == r.Devices.end() || !it->second.Present) return;
    it->second.Present = false;
    path = plu::PathOf(id, it->second);
    for (auto& reader : it->second.Readers) reader->Gone = true;
    readers = it->second.Readers;
  }
  for (auto& reader : readers) reader->Ready.Set();
  plu::Announce(false, path);
}

EMSCRIPTEN_KEEPALIVE void plu_webhid_opened(int request, int cause, const char* errorName) {
  Registry::Get().Finish(request, cause, errorName);
}

EMSCRIPTEN_KEEPALIVE void plu_webhid_sent(int request, int ok, const char* errorName) {
  Registry::Get().Finish(request, ok, errorName);
}

EMSCRIPTEN_KEEPALIVE void plu_webhid_input(int id, const unsigned char* report, int length) {
  if (!report || length <= 0) return;
  std::vector<std::shared_ptr<plu::InputQueue>> readers;
  {
    Registry& r = Registry::Get();
    std::lock_guard l(r.Lock);
    auto it = r.Devices.find(id);
    if (it == r.Devices.end() || !it->second.Present) return;
    for (auto& reader : it->second.Readers) {
      if (reader->Reports.size() >= plu::kInputQueueLimit) reader->Reports.pop_front();
      reader->Reports.emplace_back(report, report + length);
    }
    readers = it->second.Readers;
  }
  for (auto& reader : readers) reader->Ready.Set();
}

} // extern "C"
