#include "usb/USB.h"

#include <chrono>
#include <thread>

#include "usb/HidPath.h"
#include "common/ThreadName.h"

#include <cctype>
#include <cstring>

// ---- TUSBThread ----

TUSBThread::TUSBThread(TUSB* aUSB) : fUSB(aUSB), fThread([this](plu::stop_token st) { Execute(st); }) {}

TUSBThread::~TUSBThread() {
  RequestStop();
  WaitFor();
}

void TUSBThread::RequestStop() {
  fThread.request_stop();
  fUiCalls.Cancel();
}

void TUSBThread::WaitFor() {
  if (fThread.joinable()) fThread.join();
}

void TUSBThread::RunOnUiThread() {
  fUSB->Ui().RunSynchronized([this] { DoDataReceived(); }, fUiCalls);
}

void TUSBThread::Execute(plu::stop_token stop) {
  plu::NameThisThread("plu-dispatch");
  plu::HidPlatform& platform = fUSB->Platform();
  plu::HidEvent* waits[] = {fUSB->fDataReceiveEvent.get(), fUSB->fTerminateEvent.get()};
  while (!stop.stop_requested()) {
    if (!fUSB->HasOnDataReceived()) {
      // Without a handler no queue is touched and the data signal stays pending for the
      // handler to come. The thread looks again every 10 ms instead of being woken when a
      // handler is set: a wake-up at that moment would let the new handler take reports from
      // a read endpoint whose caller is just switching it to direct reads.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (platform.WaitForEvents(waits, std::nullopt) != 0) continue;
    fEndPointIndex = fUSB->EndPointList().HasPackages(dRead);
    while (fEndPointIndex >= 0 && !stop.stop_requested()) {
      if (fUSB->SyncDataReceived())
        RunOnUiThread();
      else
        DoDataReceived();
      fEndPointIndex = fUSB->EndPointList().HasPackages(dRead);
    }
  }
}

void TUSBThread::DoDataReceived() {
  auto ep = fUSB->EndPointList().Get(fEndPointIndex);
  if (!ep) return;
  if (auto handler = fUSB->OnDataReceived()) {
    handler(fUSB, ep.get());
  } else if (fUSB->DropReceivedPackages()) {
    ep->Packages().DestroyAll();
  }
}

// ---- TUSB ----

TUSB::TUSB(plu::HidPlatform& platform, plu::UiThread& ui) : fPlatform(platform), fUi(ui) {}

TUSB::~TUSB() {
  UnregisterNotification();
  CloseForDestruction();
}

TNotifyEvent TUSB::Handler(const TNotifyEvent& e) const {
  std::lock_guard lock(fEventLock);
  return e;
}

void TUSB::SetOnArrival(TNotifyEvent e) {
  std::lock_guard l(fEventLock);
  fOnArrival = std::move(e);
}
void TUSB::SetOnRemoval(TNotifyEvent e) {
  std::lock_guard l(fEventLock);
  fOnRemoval = std::move(e);
}
void TUSB::SetOnConnected(TNotifyEvent e) {
  std::lock_guard l(fEventLock);
  fOnConnected = std::move(e);
}
void TUSB::SetOnDisconnected(TNotifyEvent e) {
  std::lock_guard l(fEventLock);
  fOnDisconnected = std::move(e);
}
void TUSB::SetOnDataReceived(TDataReceivedEvent e) {
  std::lock_guard l(fEventLock);
  fOnDataReceived = std::move(e);
}

TDataReceivedEvent TUSB::OnDataReceived() const {
  std::lock_guard l(fEventLock);
  return fOnDataReceived;
}

bool TUSB::HasOnDataReceived() const {
  std::lock_guard l(fEventLock);
  return static_cast<bool>(fOnDataReceived);
}

void TUSB::SetVendorID(uint16_t Value) {
  if (Value != fVendorID && !Connected()) fVendorID = Value;
}

void TUSB::SetProductID(uint16_t Value) {
  if (Value != fProductID && !Connected()) fProductID = Value;
}

std::string TUSB::VIDPID() const {
  const std::string section = plu::HidIdSection(fVendorID, fProductID);
  return section.substr(1, section.size() - 2); // without the enclosing '#'
}

bool TUSB::MatchesVIDPID(const std::string& DevicePath) const {
  return DevicePath.find(plu::HidIdSection(fVendorID, fProductID)) != std::string::npos;
}

uint32_t TUSB::CompletePackageCount() const {
  uint32_t sum = 0;
  for (int32_t i = 0;; ++i) {
    auto ep = fEndPointList.Get(i);
    if (!ep) return sum;
    sum += ep->CompletePackageCount();
  }
}

uint32_t TUSB::CompleteByteCount() const {
  uint32_t sum = 0;
  for (int32_t i = 0;; ++i) {
    auto ep = fEndPointList.Get(i);
    if (!ep) return sum;
    sum += ep->CompleteByteCount();
  }
}

std::string TUSB::DeviceName() const {
  std::lock_guard lock(fNameLock);
  return fDeviceName;
}

void TUSB::SetDeviceName(const std::string& aDeviceName) {
  std::lock_guard lock(fNameLock);
  fDeviceName = aDeviceName;
  fConnected = !aDeviceName.empty();
}

std::optional<plu::HidOpenFailure> TUSB::LastOpenFailure() const {
  std::lock_guard lock(fNameLock);
  return fLastOpenFailure;
}

void TUSB::SetLastOpenFailure(std::optional<plu::HidOpenFailure> failure) {
  std::lock_guard lock(fNameLock);
  fLastOpenFailure = std::move(failure);
}

bool TUSB::RegisterNotification() {
  if (fNotices) return true;
  try {
    fNotices =
        fPlatform.RegisterNotices(fUi, [this](bool arrival, const std::string& path) { DeviceChange(arrival, path); });
  } catch (const std::exception&) {
    fNotices.reset(); // no descriptor or thread for the watch: the component works without notices
  }
  return fNotices != nullptr;
}

bool TUSB::UnregisterNotification() {
  fNotices.reset();
  return true;
}

void TUSB::DeviceChange(bool Arrival, const std::string& DevicePath) {
  if (Arrival) {
    if (auto h = Handler(fOnArrival)) h(this);
    return;
  }
  if (IsOwnDevice(DevicePath) && Connected()) Close();
  if (auto h = Handler(fOnRemoval)) h(this);
}

bool TUSB::GetDevicePath(int32_t MemberIndex, bool PresentOnly, std::string& DevicePath) {
  if (MemberIndex < 0) return false;
  return fPlatform.GetInterfacePath(static_cast<uint32_t>(MemberIndex), PresentOnly, DevicePath);
}

bool TUSB::GetDeviceList(int32_t& Index, std::string& DeviceName) {
  for (;;) {
    if (!GetDevicePath(Index, true, DeviceName)) return false;
    if (MatchesVIDPID(DeviceName)) return true;
    ++Index;
  }
}

void TUSB::CloseControlPipe() {
  std::shared_ptr<plu::HidHandle> pipe;
  std::lock_guard lock(fPipeLock);
  pipe.swap(fControlPipe);
}

std::shared_ptr<plu::HidHandle> TUSB::ControlPipe() const {
  std::lock_guard lock(fPipeLock);
  return fControlPipe;
}

void TUSB::RaiseConnected() {
  if (auto h = Handler(fOnConnected)) h(this);
}

void TUSB::PrepareDispatch() {
  fTerminateEvent = fPlatform.CreateEvent();
  fDataReceiveEvent = fPlatform.CreateEvent();
  fDataReceiveEventPtr = fDataReceiveEvent.get();
}

void TUSB::StartDispatch() {
  if (fThread) return; // already running for this connection
  if (!fDataReceiveEvent) PrepareDispatch();
  fThread = std::make_unique<TUSBThread>(this);
}

void TUSB::RaiseDisconnected() {
  if (auto h = Handler(fOnDisconnected)) h(this);
}

void TUSB::Close() {
  bool disconnected;
  {
    std::lock_guard lock(fOpenCloseLock);
    disconnected = CloseConnection();
  }
  // The name is already empty: a handler that opens again keeps its new connection.
  if (disconnected) RaiseDisconnected();
}

void TUSB::CloseForDestruction() {
  TUSB::Close();
  std::lock_guard lock(fOpenCloseLock);
  CloseConnection();
}

bool TUSB::CloseConnection() {
  if (fThread) {
    fThread->RequestStop();
    if (fTerminateEvent) fTerminateEvent->Set();
    fThread->WaitFor();
    fThread.reset();
  }
  fDataReceiveEventPtr = nullptr;
  CloseControlPipe();
  fEndPointList.DestroyAll();
  // The events go last: the read threads may signal the data-receive event until they end.
  fDataReceiveEvent.reset();
  fTerminateEvent.reset();
  bool wasOpen = !DeviceName().empty();
  SetDeviceName("");
  return wasOpen;
}

bool TUSB::Write(uint8_t EndPointAdress, const uint8_t* Buffer, uint16_t DataSize, bool WaitFor) {
  if (!Connected()) return false;
  auto ep = fEndPointList.FindByParams(EndPointAdress, dWrite);
  if (!ep) return false;
  TEndPoint::Use use(*ep);
  if (!use) return false;
  // A caller that does not wait returns at once, whatever the device does with its report: it
  // hands the report to the endpoint's thread unless the handle takes reports at once.
  if (ep->TakeWriteTurnOrQueue(Buffer, DataSize, WaitFor || ep->WritesAtOnce())) {
    // Nothing queued and no write in flight: the report goes out on this thread, which spares
    // the hand-off. A lost report counts as done, as on that thread.
    ep->Transmit(Buffer, DataSize);
    ep->ReturnWriteTurn(true);
    return !WaitFor || ep->Alive();
  }
  ep->fWriteStartEvent->Set();
  if (!WaitFor) return true;
  // A queue the endpoint's thread already drained before the first look counts as done.
  bool result = true;
  plu::HidEvent* waits[] = {ep->fWriteFinishEvent.get(), ep->fTerminateEvent.get()};
  bool woken = false;
  while (ep->Packages().Available()) {
    result = fPlatform.WaitForEvents(waits, std::nullopt) == 0;
    woken = woken || result;
    if (!ep->Alive()) return false;
  }
  // Another caller may wait for the same queue: one signal wakes one waiter, so it goes on.
  if (woken) ep->fWriteFinishEvent->Set();
  return result;
}

bool TUSB::Read(uint8_t EndPointAdress, uint8_t* Buffer, uint16_t MaxReadBufferSize, uint16_t& DataSize,
                uint32_t Timeout) {
  if (!Connected()) return false;
  auto ep = fEndPointList.FindByParams(EndPointAdress, dRead);
  if (!ep) return false;
  TEndPoint::Use use(*ep);
  if (!use) return false;
  ep->DirectRead(true);
  struct Off {
    TEndPoint& e;
    ~Off() { e.DirectRead(false); }
  } off{*ep};
  // The event may still hold the signal of a report an earlier Read took without waiting:
  // such a wake-up only makes the wait look again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
  while (!ep->Packages().Available() && ep->Alive()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !fPlatform.WaitForEvent(*ep->fReadEvent, left)) break;
  }
  if (!ep->Alive()) return false;
  auto package = ep->Packages().TakeFirst();
  if (!package) return false;
  DataSize = std::min(package->DataSize(), MaxReadBufferSize);
  if (DataSize) std::memcpy(Buffer, package->Data(), DataSize);
  return true;
}

bool TUSB::WriteAndRead(uint8_t WriteEndPointAdress, const uint8_t* WriteBuffer, uint16_t WriteDataSize,
                        uint8_t ReadEndPointAdress, uint8_t* ReadBuffer, uint16_t MaxReadBufferSize,
                        uint16_t& ReadDataSize, uint32_t ReadTimeout) {
  auto ep = fEndPointList.FindByParams(ReadEndPointAdress, dRead);
  if (!ep) return false;
  ep->DirectRead(true);
  bool result = Write(WriteEndPointAdress, WriteBuffer, WriteDataSize, false) &&
                Read(ReadEndPointAdress, ReadBuffer, MaxReadBufferSize, ReadDataSize, ReadTimeout);
  ep->DirectRead(false);
  return result;
}

void TUSB::Purge(uint8_t EndPointAdress) {
  auto ep = fEndPointList.FindByParams(EndPointAdress, dRead);
  if (!ep) return;
  ep->Packages().DestroyAll();
}
