#include <chrono>
#include <cstring>

#include "common/ThreadName.h"
#include "usb/USB.h"

namespace {
constexpr uint32_t kReadBufferSize = 32768;
constexpr auto kWriteGiveUp = std::chrono::milliseconds(50);
constexpr auto kWriteIdleLook = std::chrono::milliseconds(10);
// After a failed read the next one is asked for after this pause, so a handle that fails
// again at once does not keep the thread busy.
constexpr auto kReadRetryPause = std::chrono::milliseconds(10);
} // namespace

// ---- TEndPoint ----

std::shared_ptr<TEndPoint> TEndPoint::CreateDirect(TUSB* aUSB, uint8_t aEndPointAdress, TTransferMode aTransferMode,
                                                   uint16_t aMaxPacketSize) {
  std::shared_ptr<TEndPoint> ep(new TEndPoint());
  ep->fUSB = aUSB;
  ep->fDirection = (aEndPointAdress & 0x80) ? dRead : dWrite;
  ep->fAdress = aEndPointAdress & 0x1F;
  ep->fTransferMode = aTransferMode;
  ep->fPacketSize = aMaxPacketSize;
  ep->fBytesToWrite = aMaxPacketSize;
  if (!aUSB) return ep; // a detached endpoint: no handle, no events, no thread
  ep->fPlatform = &aUSB->Platform();
  ep->fPipe = aUSB->OpenPipe(ep->fAdress, ep->fDirection, ep->fTransferMode);
  if (plu::HidHandle* pipe = ep->fPipe.get())
    ep->fPackages.SetCountObserver([pipe](uint32_t count) { pipe->HostQueueChanged(count); });
  ep->fTerminateEvent = ep->fPlatform->CreateEvent();
  if (ep->fDirection == dWrite) {
    ep->fWriteStartEvent = ep->fPlatform->CreateEvent();
    ep->fWriteFinishEvent = ep->fPlatform->CreateEvent();
  } else {
    ep->fReadEvent = ep->fPlatform->CreateEvent();
    ep->fReadBuffer = std::make_unique<uint8_t[]>(kReadBufferSize);
  }
  ep->fThread = std::make_unique<TEndPointThread>(ep.get());
  return ep;
}

std::shared_ptr<TEndPoint> TEndPoint::CreateByDescriptor(TUSB* aUSB, const TEndPointDescriptor& d) {
  return CreateDirect(aUSB, d.bEndPointAdress, static_cast<TTransferMode>(d.bmAttributes & 3), d.wMaxPacketSize);
}

TEndPoint::~TEndPoint() { Destroy(); }

bool TEndPoint::Alive() const {
  std::lock_guard lock(fUseLock);
  return !fDestroyed;
}

TEndPoint::Use::Use(TEndPoint& ep) : fEp(ep) {
  std::lock_guard lock(ep.fUseLock);
  fOk = !ep.fDestroyed && ep.fPlatform != nullptr;
  if (fOk) ++ep.fUsers;
}

TEndPoint::Use::~Use() {
  if (!fOk) return;
  std::lock_guard lock(fEp.fUseLock);
  if (--fEp.fUsers == 0)
    fEp.fUseDone.notify_all();
  else if (fEp.fDestroyed)
    fEp.WakeUsers(); // this caller may have taken the wake-up another one still waits for
}

void TEndPoint::WakeUsers() {
  for (auto* e : {fWriteFinishEvent.get(), fTerminateEvent.get(), fReadEvent.get()})
    if (e) e->Set();
}

void TEndPoint::DirectRead(bool Enable) {
  if (Enable) {
    fDirectRead.fetch_add(1);
    return;
  }
  int32_t v = fDirectRead.load();
  while (v > 0 && !fDirectRead.compare_exchange_weak(v, v - 1)) {}
}

void TEndPoint::Destroy() {
  {
    std::lock_guard lock(fUseLock);
    if (fDestroyed) return;
    fDestroyed = true;
  }
  if (fThread) {
    fThread->RequestStop();
    if (fTerminateEvent) fTerminateEvent->Set();
    fThread->WaitFor();
    fThread.reset();
  } else if (fTerminateEvent) {
    fTerminateEvent->Set();
  }
  // Callers inside Write or Read on other threads are woken and leave before the
  // events they wait on go away.
  {
    std::unique_lock lock(fUseLock);
    if (fUsers > 0) WakeUsers();
    fUseDone.wait(lock, [this] { return fUsers == 0; });
  }
  fPackages.SetCountObserver(nullptr); // no call reaches the handle once it is gone
  fPipe.reset();
  fTerminateEvent.reset();
  fWriteStartEvent.reset();
  fWriteFinishEvent.reset();
  fReadEvent.reset();
  fPackages.DestroyAll();
}

bool TEndPoint::Read() {
  uint32_t transferred = 0;
  plu::TransferResult r;
  if (fPipe) {
    r = fPipe->Read(fReadBuffer.get(), std::min<uint32_t>(fPacketSize, kReadBufferSize), transferred, *fTerminateEvent);
  } else {
    // A read on a handle that failed to open never completes.
    fPlatform->WaitForEvent(*fTerminateEvent, std::nullopt);
    r = plu::TransferResult::Stopped;
  }
  if (r != plu::TransferResult::Ok) {
    Lose(r);
    return false;
  }
  fCompletePackageCount.fetch_add(1);
  fCompleteByteCount.fetch_add(transferred);
  fPackages.Add(TPackage::CreateNew(fReadBuffer.get(), static_cast<uint16_t>(transferred)));
  return true;
}

void TEndPoint::Lose(plu::TransferResult Result) {
  const uint32_t number = fLostPackageCount.fetch_add(1) + 1;
  // A stop is the component closing, not a fault.
  if (Result == plu::TransferResult::Stopped) return;
  TTransferLoss loss{number, fDirection == dWrite, Result, {}};
  if (Result == plu::TransferResult::Failed && fPipe) loss.System = fPipe->LastError();
  std::lock_guard lock(fLossLock);
  fLastLoss = std::move(loss);
}

std::optional<TTransferLoss> TEndPoint::LastLoss() const {
  std::lock_guard lock(fLossLock);
  return fLastLoss;
}

std::string TTransferLoss::Text() const {
  const std::string call = Write ? "write" : "read";
  if (Result == plu::TransferResult::TimedOut)
    return call + " given up after " + std::to_string(kWriteGiveUp.count()) + " ms";
  if (System.Call.empty()) return call + " failed; the system gave no cause";
  std::string text = System.Call + ": " + System.Text;
  if (System.Error != 0) text += " (error " + std::to_string(System.Error) + ")";
  return text;
}

bool TEndPoint::TakeWriteTurn() {
  std::lock_guard lock(fWriteLock);
  if (fWriting) return false;
  fWriting = true;
  return true;
}

bool TEndPoint::TakeWriteTurnOrQueue(const uint8_t* Buffer, uint16_t DataSize, bool OwnThread) {
  std::lock_guard lock(fWriteLock);
  // A null buffer stands for zeros, which only a package holds.
  if (OwnThread && Buffer && !fWriting && !fPackages.Available() && Alive()) {
    fWriting = true;
    return true;
  }
  fPackages.Add(TPackage::CreateNew(Buffer, DataSize));
  return false;
}

void TEndPoint::ReturnWriteTurn(bool Caller) {
  bool queued = false;
  {
    std::lock_guard lock(fWriteLock);
    fWriting = false;
    queued = Caller && fPackages.Available();
  }
  if (queued) fWriteStartEvent->Set();
}

bool TEndPoint::Transmit(const uint8_t* Buffer, uint16_t DataSize) {
  fBytesToWrite = DataSize;
  uint32_t transferred = 0;
  plu::TransferResult r = plu::TransferResult::Failed;
  try {
    if (fPipe) r = fPipe->Write(Buffer, DataSize, transferred, *fTerminateEvent, kWriteGiveUp);
  } catch (const std::exception&) {
    // No memory or descriptor for this transfer: it is lost, the endpoint lives on.
    r = plu::TransferResult::Failed;
  }
  bool ok = r == plu::TransferResult::Ok;
  if (ok) {
    fCompletePackageCount.fetch_add(1);
    fCompleteByteCount.fetch_add(transferred);
  } else {
    Lose(r);
  }
  return ok;
}

bool TEndPoint::Write() {
  // Only the holder of the write turn removes packages from the write queue, so the head stays put.
  TPackage* package = fPackages.Last();
  if (!package) return false;
  bool ok = Transmit(package->Data(), package->DataSize());
  fPackages.Processed(package);
  fWriteFinishEvent->Set();
  return ok;
}

// ---- TEndPointThread ----

TEndPointThread::TEndPointThread(TEndPoint* aEndPoint)
    : fEndPoint(aEndPoint), fThread([this](plu::stop_token st) { Execute(st); }) {}

TEndPointThread::~TEndPointThread() {
  fThread.request_stop();
  WaitFor();
}

void TEndPointThread::WaitFor() {
  if (fThread.joinable()) fThread.join();
}

void TEndPointThread::Execute(plu::stop_token stop) {
  TEndPoint& ep = *fEndPoint;
  if (ep.fDirection == dRead) {
    plu::NameThisThread("plu-ep-read");
    plu::RaiseThisThreadPriority();
    // A read is pending from the start: the stop always ends one, which then counts as lost.
    do {
      bool ok = false;
      try {
        ok = ep.Read();
      } catch (const std::exception&) {
        ep.fLostPackageCount.fetch_add(1); // no memory for the report: lost
      }
      if (!ok) {
        // A stop ends the loop; a failed read is counted and the next one asked for.
        if (!stop.stop_requested()) ep.fPlatform->WaitForEvent(*ep.fTerminateEvent, kReadRetryPause);
        continue;
      }
      if (ep.fDirectRead.load() > 0) {
        ep.fReadEvent->Set();
      } else if (plu::HidEvent* e = ep.fUSB->fDataReceiveEventPtr.load()) {
        e->Set();
      }
    } while (!stop.stop_requested());
    return;
  }
  plu::NameThisThread("plu-ep-write");
  plu::HidEvent* waits[] = {ep.fWriteStartEvent.get(), ep.fTerminateEvent.get()};
  while (!stop.stop_requested()) {
    // The look also ends the thread when a caller's own write took the terminate signal.
    ep.fPlatform->WaitForEvents(waits, kWriteIdleLook);
    while (!stop.stop_requested() && ep.fPackages.Available()) {
      // A caller writing on its own thread hands the turn back with the write-start event.
      if (!ep.TakeWriteTurn()) break;
      ep.Write();
      ep.ReturnWriteTurn(false);
    }
  }
}

// ---- TEndPointList ----

int32_t TEndPointList::Count() const {
  std::lock_guard lock(fLock);
  return static_cast<int32_t>(fItems.size());
}

std::shared_ptr<TEndPoint> TEndPointList::Get(int32_t Index) const {
  std::lock_guard lock(fLock);
  if (Index < 0 || Index >= static_cast<int32_t>(fItems.size())) return nullptr;
  return fItems[static_cast<size_t>(Index)];
}

std::shared_ptr<TEndPoint> TEndPointList::FindByParams(uint8_t Adress, TDirection Direction) const {
  std::lock_guard lock(fLock);
  for (const auto& ep : fItems)
    if (ep->Adress() == Adress && ep->Direction() == Direction) return ep;
  return nullptr;
}

int32_t TEndPointList::HasPackages(TDirection Direction) const {
  std::lock_guard lock(fLock);
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i]->Direction() == Direction && fItems[i]->Packages().Available()) return static_cast<int32_t>(i);
  return -1;
}

void TEndPointList::Add(std::shared_ptr<TEndPoint> EndPoint) {
  std::lock_guard lock(fLock);
  fItems.push_back(std::move(EndPoint));
}

void TEndPointList::DestroyAll() {
  std::vector<std::shared_ptr<TEndPoint>> items;
  {
    std::lock_guard lock(fLock);
    items.swap(fItems);
  }
  for (auto& ep : items) ep->Destroy(); // head first
}
