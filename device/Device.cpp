// TDevice: construction, the sector list, the three request primitives and progress.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "device/RHN_ConfigCode.h"
#include "common/TickCount.h"
#include "usb/USB.h"

using namespace plu::station;

namespace {

// Keeps direct reading switched on for the lifetime of the guard. Holds the endpoint, so a
// component closed in the middle of an exchange cannot pull it away.
class DirectReadGuard {
public:
  explicit DirectReadGuard(std::shared_ptr<TEndPoint> ep) : ep_(std::move(ep)) { ep_->DirectRead(true); }
  ~DirectReadGuard() { ep_->DirectRead(false); }
  DirectReadGuard(const DirectReadGuard&) = delete;
  DirectReadGuard& operator=(const DirectReadGuard&) = delete;

private:
  std::shared_ptr<TEndPoint> ep_;
};

std::shared_ptr<TEndPoint> ReadEndPoint(TUSB* usb) {
  if (usb == nullptr) return nullptr;
  return usb->EndPointList().FindByParams(kEndPoint, dRead);
}

} // namespace

TDevice::TDevice(TUSB* aUSB, plu::ListView* aListView, plu::Clock* aClock)
    : fUSB(aUSB), fListView(aListView), fClock(aClock) {
  if (fUSB != nullptr) fDeviceName = fUSB->DeviceName();
  SetMode(dmUnknown);
}

TDevice::~TDevice() { DestroyAll(); }

TSector* TDevice::Get(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return fSectors[static_cast<size_t>(Index)].get();
}

void TDevice::Add(std::unique_ptr<TSector> Sector) {
  if (Sector) fSectors.push_back(std::move(Sector));
}

void TDevice::DestroyAll() {
  // First to last, each removed from the list before it is freed (its row goes with it).
  while (!fSectors.empty()) {
    std::unique_ptr<TSector> first = std::move(fSectors.front());
    fSectors.erase(fSectors.begin());
    first.reset();
  }
}

bool TDevice::TransferEx(uint8_t WriteHeader, uint8_t ReceiveHeader, const uint8_t* WriteBuffer, uint16_t WriteDataSize,
                         uint8_t* ReadBuffer, uint16_t MaxReadBufferSize, uint16_t* ReadDataSize,
                         uint32_t ReceiveTimeOut) {
  using plu::ExchangeFault;
  fLastFault = ExchangeFault::None;
  std::shared_ptr<TEndPoint> endPoint = ReadEndPoint(fUSB);
  if (!endPoint) {
    fLastFault = ExchangeFault::Gone;
    return false;
  }
  DirectReadGuard directRead(endPoint);

  uint8_t request[kReportSize] = {};
  uint16_t payload = 0;
  if (WriteBuffer != nullptr && WriteDataSize > 0) {
    payload = std::min(WriteDataSize, kMaxPayload);
    std::memcpy(request + 2, WriteBuffer, payload);
  }
  request[0] = static_cast<uint8_t>(payload + 2);
  request[1] = WriteHeader;

  if (WriteHeader != 0 && !fUSB->Write(kEndPoint, request, request[0], false)) {
    fLastFault = fUSB->Connected() ? ExchangeFault::NotSent : ExchangeFault::Gone;
    return false;
  }
  if (ReadBuffer == nullptr || ReadDataSize == nullptr) return true;

  // Elapsed time in unsigned 32-bit arithmetic: a tick counter that wraps around during the
  // wait neither ends it early nor stretches it.
  const uint32_t start = Now();
  while (static_cast<uint32_t>(Now() - start) < ReceiveTimeOut) {
    uint8_t reply[kReportSize] = {}; // zeroed: bytes a short report lacks read as 0
    uint16_t received = 0;
    const uint32_t before = Now();
    if (!fUSB->Read(kEndPoint, reply, kReportSize, received, ReceiveTimeOut)) {
      if (!fUSB->Connected()) { // removed or closed: no reply can come
        fLastFault = ExchangeFault::Gone;
        return false;
      }
      // A read that failed without waiting is not repeated at once: never spin.
      if (Now() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (reply[0] < 2 || reply[1] != ReceiveHeader) continue;
    // A length byte beyond the report cannot be honoured: the payload is what the report
    // carries, and only that is counted, so an exact-length check never passes on bytes the
    // station did not send.
    const uint16_t payloadSize = std::min<uint16_t>(static_cast<uint16_t>(reply[0] - 2), kMaxPayload);
    std::memcpy(ReadBuffer, reply + 2, std::min(payloadSize, MaxReadBufferSize));
    *ReadDataSize = payloadSize;
    return true;
  }
  fLastFault = fUSB->Connected() ? ExchangeFault::NoAnswer : ExchangeFault::Gone;
  return false;
}

bool TDevice::Transfer(uint8_t Header, const uint8_t* WriteBuffer, uint16_t WriteDataSize, uint8_t* ReadBuffer,
                       uint16_t MaxReadBufferSize, uint16_t* ReadDataSize, uint32_t ReceiveTimeOut) {
  return TransferEx(Header, Header, WriteBuffer, WriteDataSize, ReadBuffer, MaxReadBufferSize, ReadDataSize,
                    ReceiveTimeOut);
}

bool TDevice::TransferWireless(uint16_t NetworkAddress, uint8_t Header, const uint8_t* WriteBuffer,
                               uint16_t WriteDataSize, uint8_t* ReadBuffer, uint16_t MaxReadBufferSize,
                               uint16_t* ReadDataSize, uint32_t ReceiveTimeOut) {
  std::shared_ptr<TEndPoint> endPoint = ReadEndPoint(fUSB);
  if (!endPoint) return false;
  DirectReadGuard directRead(endPoint); // stays on across all three stages

  const uint8_t addrLo = static_cast<uint8_t>(NetworkAddress);
  const uint8_t addrHi = static_cast<uint8_t>(NetworkAddress >> 8);

  uint8_t request[kWirelessBufferSize] = {};
  request[0] = addrLo;
  request[1] = addrHi;
  request[2] = Header;
  uint16_t dataSize = 0;
  if (WriteBuffer != nullptr && WriteDataSize > 0) {
    dataSize = std::min(WriteDataSize, kMaxWirelessRequestData);
    std::memcpy(request + 3, WriteBuffer, dataSize);
  }

  // Stage 1: the station accepts the request.
  uint8_t reply[kWirelessBufferSize] = {};
  uint16_t length = 0;
  if (!TransferEx(kHdrWirelessRequest, kHdrWirelessAccepted, request, static_cast<uint16_t>(dataSize + 3), reply,
                  kWirelessBufferSize, &length, ReceiveTimeOut))
    return false;
  if (length != 4 || reply[0] != addrLo || reply[1] != addrHi || reply[2] != Header ||
      reply[3] != kWirelessStatusAccepted)
    return false;

  // Stage 2: the exchange with the handheld has finished.
  uint8_t finished[1] = {0};
  length = 0;
  if (!TransferEx(0, kHdrWirelessFinished, nullptr, 0, finished, sizeof finished, &length, ReceiveTimeOut))
    return false;
  if (finished[0] != kWirelessFinishedOk) return false;

  if (ReadBuffer == nullptr) return true;

  // Stage 3: the handheld's answer.
  std::memset(reply, 0, sizeof reply);
  length = 0;
  if (!TransferEx(0, kHdrWirelessAnswer, nullptr, 0, reply, kWirelessBufferSize, &length, ReceiveTimeOut)) return false;
  if (length < 3 || reply[0] != addrLo || reply[1] != addrHi || reply[2] != Header) return false;
  const uint16_t dataLength = static_cast<uint16_t>(length - 3);
  const uint16_t copied = std::min(dataLength, MaxReadBufferSize);
  std::memcpy(ReadBuffer, reply + 3, copied);
  if (ReadDataSize != nullptr) *ReadDataSize = copied;
  return true;
}

uint32_t TDevice::Now() const { return fClock != nullptr ? fClock->NowMs() : plu::TickCount(); }

void TDevice::RegisterEvents(TSetProgressEvent aOnSetProgress) { fOnSetProgress = std::move(aOnSetProgress); }

void TDevice::StartProgress(int32_t Max) {
  fStartTime = Now();
  fMaxProgress = Max;
}

void TDevice::SetProgress(int32_t Position) {
  if (fOnSetProgress) fOnSetProgress(this, fMaxProgress, Position);
}

void TDevice::StopProgress() {
  if (fStartTime != 0) fStartTime = 0;
}

void TDevice::OnArrival(TUSB* /*Sender*/) {
  if (fUSB != nullptr) fUSB->Open(fDeviceName);
}

void TDevice::OnConnected(TUSB* /*Sender*/) { Update(false); }
