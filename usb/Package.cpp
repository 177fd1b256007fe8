/*
 * Holds transfers as owned byte copies in a locked queue, and decodes raw endpoint descriptors.
 * Packages enter at the tail and normally leave from the head, and each change reports the new
 * count to the observer before the lock is released. That lock is not recursive, so an observer
 * must not call back into the same list.
 */
#include <cstring>

#include "usb/USB.h"

std::unique_ptr<TPackage> TPackage::CreateNew(const uint8_t* aData, uint16_t aDataSize) {
  std::unique_ptr<TPackage> p(new TPackage());
  p->fData = std::make_unique<uint8_t[]>(aDataSize ? aDataSize : 1); // zero-filled
  p->fDataSize = aDataSize;
  if (aData && aDataSize) std::memcpy(p->fData.get(), aData, aDataSize);
  return p;
}

int32_t TPackageList::Count() const {
  std::lock_guard lock(fLock);
  return static_cast<int32_t>(fItems.size());
}

// The list keeps ownership: the pointer dangles once another thread takes or frees that package.
TPackage* TPackageList::Get(int32_t Index) const {
  std::lock_guard lock(fLock);
  if (Index < 0 || Index >= static_cast<int32_t>(fItems.size())) return nullptr;
  return fItems[static_cast<size_t>(Index)].get();
}

bool TPackageList::Available() const {
  std::lock_guard lock(fLock);
  return !fItems.empty();
}

TPackage* TPackageList::Last() const {
  std::lock_guard lock(fLock);
  return fItems.empty() ? nullptr : fItems.front().get();
}

void TPackageList::Add(std::unique_ptr<TPackage> Package) {
  std::lock_guard lock(fLock);
  fItems.push_back(std::move(Package));
  Changed();
}

void TPackageList::Processed() { TakeFirst(); }

void TPackageList::Processed(TPackage* Package) {
  if (!Package) return;
  // Declared before the lock, so the package is freed only after the lock is released.
  std::unique_ptr<TPackage> freed;
  std::lock_guard lock(fLock);
  for (auto it = fItems.begin(); it != fItems.end(); ++it) {
    if (it->get() == Package) {
      freed = std::move(*it);
      fItems.erase(it);
      Changed();
      return;
    }
  }
}

std::unique_ptr<TPackage> TPackageList::TakeFirst() {
  std::lock_guard lock(fLock);
  if (fItems.empty()) return nullptr;
  auto p = std::move(fItems.front());
  fItems.pop_front();
  Changed();
  return p;
}

void TPackageList::DestroyAll() {
  std::deque<std::unique_ptr<TPackage>> items;
  {
    std::lock_guard lock(fLock);
    // Swapping empties the queue in one step, so the packages are freed without blocking other
    // threads.
    items.swap(fItems);
    if (!items.empty()) Changed();
  }
  while (!items.empty()) items.pop_front(); // head first
}

void TPackageList::SetCountObserver(CountObserver observer) {
  std::lock_guard lock(fLock);
  fObserver = std::move(observer);
}

TEndPointDescriptor TEndPointDescriptor::Decode(const uint8_t* bytes) {
  TEndPointDescriptor d;
  d.bLength = bytes[0];
  d.bDescriptorType = bytes[1];
  d.bEndPointAdress = bytes[2];
  d.bmAttributes = bytes[3];
  // Low byte first: 0x00, 0x02 gives 512.
  d.wMaxPacketSize = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
  d.bInterval = bytes[6];
  return d;
}
