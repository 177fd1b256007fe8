#pragma once
// The USB device component and its HID form: enumeration by vendor and product ID,
// arrival and removal notices, endpoints with package queues and I/O threads, and
// request/response transfers framed as HID reports.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/StopThread.h"
#include "usb/HidPlatform.h"
#include "common/UiThread.h"

class TUSB;
class TEndPoint;

enum TDirection : uint8_t { dRead = 0, dWrite = 1 };
enum TTransferMode : uint8_t { tmControl = 0, tmIsochronous = 1, tmBulk = 2, tmInterrupt = 3 };

// The standard USB endpoint descriptor, 7 bytes.
struct TEndPointDescriptor {
  uint8_t bLength = 7;
  uint8_t bDescriptorType = 5;
  uint8_t bEndPointAdress = 0;
  uint8_t bmAttributes = 0;
  uint16_t wMaxPacketSize = 0;
  uint8_t bInterval = 0;
  static constexpr size_t Size = 7;
  // Decodes the 7 bytes (wMaxPacketSize little-endian).
  static TEndPointDescriptor Decode(const uint8_t* bytes);
};

using TNotifyEvent = std::function<void(TUSB* Sender)>;
using TDataReceivedEvent = std::function<void(TUSB* Sender, TEndPoint* EndPoint)>;

// One buffered transfer; owns its bytes.
class TPackage {
public:
  // Copies aDataSize bytes of aData; with a null aData the block is zero-filled.
  static std::unique_ptr<TPackage> CreateNew(const uint8_t* aData, uint16_t aDataSize);
  const uint8_t* Data() const { return fData.get(); }
  uint16_t DataSize() const { return fDataSize; }

private:
  TPackage() = default;
  std::unique_ptr<uint8_t[]> fData;
  uint16_t fDataSize = 0;
};

// First-in first-out queue of packages: appended at the tail, taken from the head.
// Every operation is guarded by the list's own lock.
class TPackageList {
public:
  TPackageList() = default;
  ~TPackageList() { DestroyAll(); }
  TPackageList(const TPackageList&) = delete;
  TPackageList& operator=(const TPackageList&) = delete;

  int32_t Count() const;
  TPackage* Get(int32_t Index) const; // null outside 0..Count-1
  bool Available() const;
  TPackage* Last() const; // the head, that is the oldest; null when empty
  void Add(std::unique_ptr<TPackage> Package);
  void Processed();                      // frees the head, if any
  void Processed(TPackage* Package);     // frees the first occurrence of Package
  std::unique_ptr<TPackage> TakeFirst(); // removes the head and hands it over
  void DestroyAll();
  // Told the number of packages after every change, in order (under the list's lock).
  using CountObserver = std::function<void(uint32_t count)>;
  void SetCountObserver(CountObserver observer);

private:
  void Changed() const { // with fLock held
    if (fObserver) fObserver(static_cast<uint32_t>(fItems.size()));
  }
  mutable std::mutex fLock;
  std::deque<std::unique_ptr<TPackage>> fItems;
  CountObserver fObserver;
};

class TEndPointThread;

// Why a transfer of an endpoint was lost: how it ended, and what the system said.
struct TTransferLoss {
  uint32_t Number = 0; // the endpoint's count of lost reports when this one was lost
  bool Write = false;
  plu::TransferResult Result = plu::TransferResult::Failed; // Failed or TimedOut
  plu::HidSystemError System;
  // "write: No such device (error 19)", "write given up after 50 ms".
  std::string Text() const;
};

// One endpoint of the open device, with its queue and its thread. A caller may keep
// an endpoint after the component closed: its operations then do nothing.
class TEndPoint : public std::enable_shared_from_this<TEndPoint> {
public:
  // Direction from bit 7 of the address byte (set: read), address from its low 5 bits.
  static std::shared_ptr<TEndPoint> CreateDirect(TUSB* aUSB, uint8_t aEndPointAdress, TTransferMode aTransferMode,
                                                 uint16_t aMaxPacketSize);
  static std::shared_ptr<TEndPoint> CreateByDescriptor(TUSB* aUSB, const TEndPointDescriptor& EndPointDescriptor);
  ~TEndPoint();
  TEndPoint(const TEndPoint&) = delete;
  TEndPoint& operator=(const TEndPoint&) = delete;

  // Nesting count of callers waiting for replies themselves; never below 0.
  void DirectRead(bool Enable);
  int32_t DirectReadCount() const { return fDirectRead.load(); }

  TPackageList& Packages() { return fPackages; }
  TUSB* USB() const { return fUSB; }
  plu::HidHandle* Pipe() const { return fPipe.get(); }
  uint8_t Adress() const { return fAdress; }
  TTransferMode TransferMode() const { return fTransferMode; }
  TDirection Direction() const { return fDirection; }
  uint16_t PacketSize() const { return fPacketSize; }
  uint32_t CompletePackageCount() const { return fCompletePackageCount.load(); }
  uint32_t LostPackageCount() const { return fLostPackageCount.load(); }
  uint32_t CompleteByteCount() const { return fCompleteByteCount.load(); }
  // False once the endpoint was destroyed by its component.
  bool Alive() const;
  // The cause of the last transfer that failed or was given up; a lost report still counts
  // as done for the caller, the cause stays here. Empty while none was lost so.
  std::optional<TTransferLoss> LastLoss() const;

  // One transfer, on the endpoint's thread.
  bool Write();
  bool Read();

  // Stops the thread, closes the handle and the events and frees the queue. Waits for
  // callers inside a transfer call to leave first (they are woken and return False).
  void Destroy();

private:
  friend class TUSB;
  friend class TEndPointThread;
  TEndPoint() = default;
  void WakeUsers(); // fUseLock held

  // The turn to write through the handle, held by one thread at a time so reports leave in
  // the order they were handed in. The endpoint's thread takes it for each queued package.
  bool TakeWriteTurn();
  // A caller that may write on its own thread (OwnThread), with nothing queued ahead of it and
  // no write in flight, takes the turn and writes there (True); otherwise the package is queued
  // for the endpoint's thread (False).
  bool TakeWriteTurnOrQueue(const uint8_t* Buffer, uint16_t DataSize, bool OwnThread);
  // True when the handle takes a report at once (HidHandle::WritesAtOnce).
  bool WritesAtOnce() const { return fPipe && fPipe->WritesAtOnce(); }
  // Gives the turn back; a caller also wakes the endpoint's thread for packages queued meanwhile.
  void ReturnWriteTurn(bool Caller);
  // One output report through the handle, counted as sent or lost; with the turn held.
  bool Transmit(const uint8_t* Buffer, uint16_t DataSize);

  // Guard held by a caller while it uses the endpoint's queue and events.
  class Use {
  public:
    explicit Use(TEndPoint& ep);
    ~Use();
    explicit operator bool() const { return fOk; }

  private:
    TEndPoint& fEp;
    bool fOk;
  };

  TPackageList fPackages;
  std::unique_ptr<TEndPointThread> fThread;
  uint16_t fBytesToWrite = 0; // the length of the report in flight, as the design records it; nothing reads it
  std::unique_ptr<plu::HidEvent> fTerminateEvent;
  std::unique_ptr<plu::HidEvent> fWriteStartEvent;
  std::unique_ptr<plu::HidEvent> fWriteFinishEvent;
  std::unique_ptr<plu::HidEvent> fReadEvent;
  std::atomic<int32_t> fDirectRead{0};
  TUSB* fUSB = nullptr;
  plu::HidPlatform* fPlatform = nullptr;
  std::unique_ptr<plu::HidHandle> fPipe;
  uint8_t fAdress = 0;
  TTransferMode fTransferMode = tmControl;
  TDirection fDirection = dRead;
  uint16_t fPacketSize = 0;
  std::atomic<uint32_t> fCompletePackageCount{0};
  std::atomic<uint32_t> fLostPackageCount{0};
  std::atomic<uint32_t> fCompleteByteCount{0};
  std::unique_ptr<uint8_t[]> fReadBuffer; // the thread's 32768-byte read buffer

  std::mutex fWriteLock;
  bool fWriting = false; // guarded by fWriteLock

  // Counts a lost transfer and keeps its cause.
  void Lose(plu::TransferResult Result);
  mutable std::mutex fLossLock;
  std::optional<TTransferLoss> fLastLoss; // guarded by fLossLock

  mutable std::mutex fUseLock;
  std::condition_variable fUseDone;
  int fUsers = 0;
  bool fDestroyed = false;
};

// The endpoints of the open device, in creation order. Guarded by its own lock.
class TEndPointList {
public:
  TEndPointList() = default;
  ~TEndPointList() { DestroyAll(); }
  TEndPointList(const TEndPointList&) = delete;
  TEndPointList& operator=(const TEndPointList&) = delete;

  int32_t Count() const;
  std::shared_ptr<TEndPoint> Get(int32_t Index) const; // null outside 0..Count-1
  std::shared_ptr<TEndPoint> FindByParams(uint8_t Adress, TDirection Direction) const;
  int32_t HasPackages(TDirection Direction) const; // first endpoint with packages, or -1
  void Add(std::shared_ptr<TEndPoint> EndPoint);
  void DestroyAll();

private:
  mutable std::mutex fLock;
  std::vector<std::shared_ptr<TEndPoint>> fItems;
};

// The endpoint's I/O thread.
class TEndPointThread {
public:
  explicit TEndPointThread(TEndPoint* aEndPoint);
  ~TEndPointThread(); // requests the stop and waits for the end
  void RequestStop() { fThread.request_stop(); }
  void WaitFor();

private:
  void Execute(plu::stop_token stop);
  TEndPoint* fEndPoint;
  plu::jthread fThread;
};

// The dispatch thread: hands received packages to OnDataReceived.
class TUSBThread {
public:
  explicit TUSBThread(TUSB* aUSB);
  ~TUSBThread();
  void RequestStop();
  void WaitFor();

private:
  void Execute(plu::stop_token stop);
  void DoDataReceived();
  void RunOnUiThread();
  TUSB* fUSB;
  int32_t fEndPointIndex = -1;
  // Calls off a synchronised hand-over not yet begun, so a Close on the user-interface
  // thread does not wait for a call that can only run after it.
  plu::UiCallCanceller fUiCalls;
  plu::jthread fThread;
};

// The abstract USB device component.
class TUSB {
public:
  TUSB(plu::HidPlatform& platform, plu::UiThread& ui);
  virtual ~TUSB();
  TUSB(const TUSB&) = delete;
  TUSB& operator=(const TUSB&) = delete;

  virtual std::string ManufacturerStr() = 0;
  virtual std::string ProductStr() = 0;
  virtual std::string SerialNumberStr() = 0;
  // True when a removal notice is about the open device.
  virtual bool IsOwnDevice(const std::string& BroadcastPath) = 0;
  virtual std::unique_ptr<plu::HidHandle> OpenPipe(uint8_t Adress, TDirection Direction,
                                                   TTransferMode TransferMode) = 0;
  virtual void GetInterfaceGuid(plu::HidGuid& Guid) = 0;
  virtual bool Open(const std::string& aDeviceName) = 0;
  virtual void Close();
  virtual bool Write(uint8_t EndPointAdress, const uint8_t* Buffer, uint16_t DataSize, bool WaitFor);
  virtual bool Read(uint8_t EndPointAdress, uint8_t* Buffer, uint16_t MaxReadBufferSize, uint16_t& DataSize,
                    uint32_t Timeout);

  bool GetDeviceList(int32_t& Index, std::string& DeviceName);
  bool WriteAndRead(uint8_t WriteEndPointAdress, const uint8_t* WriteBuffer, uint16_t WriteDataSize,
                    uint8_t ReadEndPointAdress, uint8_t* ReadBuffer, uint16_t MaxReadBufferSize, uint16_t& ReadDataSize,
                    uint32_t ReadTimeout);
  void Purge(uint8_t EndPointAdress);

  // Handles one arrival or removal notice; runs on the user-interface thread.
  virtual void DeviceChange(bool Arrival, const std::string& DevicePath);

  bool Connected() const { return fConnected.load(); }
  // The open device's path; empty when nothing is open. A copy, safe on any thread: device
  // notices compare it on their own thread while another one opens and closes.
  std::string DeviceName() const;
  bool SyncDataReceived() const { return fSyncDataReceived.load(); }
  void SetSyncDataReceived(bool Value) { fSyncDataReceived = Value; }
  bool DropReceivedPackages() const { return fDropReceivedPackages.load(); }
  void SetDropReceivedPackages(bool Value) { fDropReceivedPackages = Value; }
  uint16_t VendorID() const { return fVendorID; }
  void SetVendorID(uint16_t Value);
  uint16_t ProductID() const { return fProductID; }
  void SetProductID(uint16_t Value);
  std::string VIDPID() const; // "vid_16d0&pid_04d3"
  bool MatchesVIDPID(const std::string& DevicePath) const;
  TEndPointList& EndPointList() { return fEndPointList; }
  uint32_t CompletePackageCount() const;
  uint32_t CompleteByteCount() const;

  void SetOnArrival(TNotifyEvent e);
  void SetOnRemoval(TNotifyEvent e);
  void SetOnConnected(TNotifyEvent e);
  void SetOnDisconnected(TNotifyEvent e);
  void SetOnDataReceived(TDataReceivedEvent e);
  TDataReceivedEvent OnDataReceived() const;
  bool HasOnDataReceived() const;

  plu::HidPlatform& Platform() { return fPlatform; }
  plu::UiThread& Ui() { return fUi; }
  // True when the platform's devices are real hardware, not in-process models.
  bool RealHardware() const { return fPlatform.RealHardware(); }
  // Why the last Open could not open the device node; empty when it opened, failed for
  // another reason, or no Open ran yet. Cleared at the start of every Open.
  std::optional<plu::HidOpenFailure> LastOpenFailure() const;
  bool NoticesRegistered() const { return fNotices != nullptr; }

protected:
  bool RegisterNotification();
  bool UnregisterNotification();
  bool GetDevicePath(int32_t MemberIndex, bool PresentOnly, std::string& DevicePath);
  void CloseControlPipe();
  // The control handle, kept alive for the caller even if Close runs meanwhile.
  std::shared_ptr<plu::HidHandle> ControlPipe() const;
  // Marks the component connected to aDeviceName (or not, with an empty name).
  void SetDeviceName(const std::string& aDeviceName);
  // Handlers are called with no transport lock held, so they may open and close.
  void RaiseConnected();
  void RaiseDisconnected();
  // Stops the dispatch thread and frees the connection's handles, endpoints and events;
  // fOpenCloseLock held. True when a connection was open: OnDisconnected is then due, once
  // the lock is let go.
  bool CloseConnection();
  // Closes for the destructor: OnDisconnected as at Close, then whatever its handler opened
  // again goes without a handler.
  void CloseForDestruction();
  // The dispatch thread's events, made before the connection is announced; then its thread.
  void PrepareDispatch();
  void StartDispatch();
  void SetLastOpenFailure(std::optional<plu::HidOpenFailure> failure);

  std::shared_ptr<plu::HidHandle> fControlPipe; // guarded by fPipeLock
  mutable std::mutex fPipeLock;
  // Guards opening and closing; never held while a handler runs or while waiting for
  // another thread that could take it.
  std::mutex fOpenCloseLock;
  uint64_t fConnection = 0; // number of the latest connection; guarded by fOpenCloseLock

private:
  friend class TUSBThread;
  friend class TEndPoint;
  friend class TEndPointThread;
  TNotifyEvent Handler(const TNotifyEvent& e) const;

  plu::HidPlatform& fPlatform;
  plu::UiThread& fUi;
  // Guards the name and the open failure, which any thread may read while another opens.
  mutable std::mutex fNameLock;
  std::string fDeviceName;
  std::atomic<bool> fConnected{false};
  std::atomic<bool> fSyncDataReceived{true};
  std::atomic<bool> fDropReceivedPackages{false};
  uint16_t fVendorID = 0;
  uint16_t fProductID = 0;
  mutable std::mutex fEventLock;
  TNotifyEvent fOnArrival, fOnRemoval, fOnConnected, fOnDisconnected;
  TDataReceivedEvent fOnDataReceived;
  TEndPointList fEndPointList;
  std::unique_ptr<TUSBThread> fThread;
  std::unique_ptr<plu::HidEvent> fTerminateEvent;
  std::unique_ptr<plu::HidEvent> fDataReceiveEvent;
  std::atomic<plu::HidEvent*> fDataReceiveEventPtr{nullptr}; // what the read threads signal
  std::unique_ptr<plu::HidNoticeRegistration> fNotices;
  std::optional<plu::HidOpenFailure> fLastOpenFailure;
};

// Report capabilities as the HID library reports them; only the two lengths are used.
struct HIDP_CAPS {
  uint16_t Usage = 0;
  uint16_t UsagePage = 0;
  uint16_t InputReportByteLength = 0;
  uint16_t OutputReportByteLength = 0;
  uint16_t FeatureReportByteLength = 0;
  uint16_t Reserved[17] = {};
  uint16_t NumberLinkCollectionNodes = 0;
  uint16_t NumberInputButtonCaps = 0;
  uint16_t NumberInputValueCaps = 0;
  uint16_t NumberInputDataIndices = 0;
  uint16_t NumberOutputButtonCaps = 0;
  uint16_t NumberOutputValueCaps = 0;
  uint16_t NumberOutputDataIndices = 0;
  uint16_t NumberFeatureButtonCaps = 0;
  uint16_t NumberFeatureValueCaps = 0;
  uint16_t NumberFeatureDataIndices = 0;
};

// The USB device component for HID devices: reports of endpoint address 1, report ID 0.
class THidUsb : public TUSB {
public:
  static constexpr uint32_t StagingSize = 32768;
  // Input reports the system keeps for each of the control and the reading handle.
  static constexpr uint32_t kInputBuffers = 512;

  THidUsb(plu::HidPlatform& platform, plu::UiThread& ui);
  ~THidUsb() override;

  std::string ManufacturerStr() override;
  std::string ProductStr() override;
  std::string SerialNumberStr() override;
  bool IsOwnDevice(const std::string& BroadcastPath) override;
  std::unique_ptr<plu::HidHandle> OpenPipe(uint8_t Adress, TDirection Direction, TTransferMode TransferMode) override;
  void GetInterfaceGuid(plu::HidGuid& Guid) override;
  bool Open(const std::string& aDeviceName) override;
  void Close() override;
  bool Write(uint8_t EndPointAdress, const uint8_t* Buffer, uint16_t DataSize, bool WaitFor) override;
  bool Read(uint8_t EndPointAdress, uint8_t* Buffer, uint16_t MaxReadBufferSize, uint16_t& DataSize,
            uint32_t Timeout) override;

  bool OpenWithSerialNumber(const std::string& SerialNumber);
  const HIDP_CAPS& Capabilities() const { return fCapabilities; }

private:
  bool GetCapabilities();
  // The handles, report lengths and endpoints of the device; False when it cannot be used.
  bool OpenDevice(const std::string& aDeviceName);
  std::string GetText(bool (plu::HidHandle::*getter)(std::u16string&));

  HIDP_CAPS fCapabilities;
  std::atomic<uint32_t> fInputLength{0};
  std::atomic<uint32_t> fOutputLength{0};
  bool fReadBuffersRefused = false; // the opening thread's, under the open/close lock
};

namespace plu {
// UTF-16 to UTF-8, stopping at the first NUL and after at most maxUnits code units.
std::string Utf16ToUtf8(const std::u16string& text, size_t maxUnits = 80);
} // namespace plu
