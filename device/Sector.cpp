// TSector: one station sector, its description, erase, its list-view row and the chunk
// requests of flash programming.
#include <algorithm>
#include <cstring>

#include "device/Format.h"
#include "device/LittleEndian.h"
#include "device/RHN_ConfigCode.h"

using namespace plu::station;
using plu::device_detail::Dec;
using plu::device_detail::Hex;

TSector::TSector(TDevice* aDevice, uint8_t aIndex) : fDevice(aDevice), fIndex(aIndex) {}

TSector::~TSector() {
  fDevice = nullptr;
  fListItem.reset(); // removes the row from the list view
}

std::unique_ptr<TSector> TSector::Scan(TDevice* aDevice, plu::ListView* aListView, uint8_t aIndex) {
  auto sector = std::make_unique<TSector>(aDevice, aIndex);
  // The row does not exist yet, so the UpdateListItem call inside Update returns at once; that is
  // why it is called again below.
  if (!sector->Update()) return nullptr;
  if (aListView != nullptr) {
    sector->fListItem = aListView->AddItem();
    // The row keeps a raw pointer. It stays good when the unique_ptr is handed to the caller,
    // since the sector itself doesn't move.
    if (sector->fListItem) sector->fListItem->SetData(sector.get());
  }
  sector->UpdateListItem();
  return sector;
}

// False has two meanings: the exchange failed or the reply was not 14 bytes long, and the old
// description stays; or a new description was stored but is not Valid().
bool TSector::Update() {
  if (fDevice == nullptr) return false;
  uint8_t reply[TSectorInfo::WireSize] = {};
  uint16_t length = 0;
  if (!fDevice->Transfer(kHdrDescribeSector, &fIndex, 1, reply, sizeof reply, &length, kTimeoutDescribeSector) ||
      length != TSectorInfo::WireSize)
    return false;
  plu::Decode(reply, fSectorInfo);
  UpdateListItem();
  return Valid();
}

bool TSector::Erase(std::string& Error) {
  if (!Eraseable()) {
    Error = "Der Sektor " + Dec(Number()) + " kann nicht gelöscht werden";
    return false;
  }
  uint8_t reply[1] = {0};
  uint16_t length = 0;
  // The station confirms by echoing the sector index. Update then fetches the description again,
  // so that flags and row show the state after erasing.
  if (fDevice != nullptr &&
      fDevice->Transfer(kHdrEraseSector, &fIndex, 1, reply, sizeof reply, &length, kTimeoutEraseSector) &&
      length == 1 && reply[0] == fIndex)
    return Update();
  Error = "Fehler beim Löschen des Sektors " + Dec(Number());
  return false;
}

void TSector::UpdateListItem() {
  if (!fListItem) return;
  const char* yesNo[2] = {"Nein", "Ja"};
  const std::string texts[6] = {
      "0x" + Hex(Adress(), 8), "0x" + Hex(Size(), 8), yesNo[Erased()],
      yesNo[Eraseable()],      yesNo[Writeable()],    yesNo[Readable()],
  };
  fListItem->SetCaption(IsEEProm() ? std::string("EEProm") : Dec(Number()));
  for (int i = 0; i < 6; ++i) {
    // The first pass adds the six columns; later ones rewrite only the texts that changed.
    if (i < fListItem->SubItemCount()) {
      if (fListItem->SubItem(i) != texts[i]) fListItem->SetSubItem(i, texts[i]);
    } else {
      fListItem->AddSubItem(texts[i]);
    }
  }
}

// Sends at most 54 bytes, so the caller splits longer data: 100 bytes go as 54 and 46. Returns the
// second reply byte, 0 to 255, or -1 if no usable reply came.
int32_t TSector::WriteChunk(const uint8_t* Data, uint32_t Adress, uint32_t Count) {
  if (fDevice == nullptr) return -1;
  Count = std::min(Count, kMaxChunk);
  if (Data == nullptr) Count = 0;
  uint8_t request[kWriteRequestSize] = {};
  request[0] = static_cast<uint8_t>(Count);
  request[1] = 0;
  plu::le::Put32(request + 2, Adress);
  if (Count > 0) std::memcpy(request + kWriteDataOffset, Data, Count);
  uint8_t reply[2] = {};
  uint16_t length = 0;
  // The request has its full 62 bytes whatever Count is; the unused data bytes are 0, at least two
  // of them (6 + 54 = 60).
  if (fDevice->Transfer(kHdrWriteMemory, request, kWriteRequestSize, reply, sizeof reply, &length,
                        kTimeoutWriteMemory) &&
      length >= 2)
    return reply[1];
  return -1;
}

// Returns the number of bytes received, which the caller has to compare with what it asked for;
// more than 54 are never requested.
int32_t TSector::ReadChunk(uint8_t* Buffer, uint16_t BufferSize, uint32_t Adress, uint32_t Count) {
  if (!Readable() || fDevice == nullptr) return -1;
  Count = std::min(Count, kMaxChunk);
  uint8_t request[kReadRequestSize] = {static_cast<uint8_t>(Count), 0};
  plu::le::Put32(request + 2, Adress);
  uint16_t length = 0;
  if (!fDevice->Transfer(kHdrReadMemory, request, kReadRequestSize, Buffer, Buffer != nullptr ? BufferSize : 0, &length,
                         kTimeoutReadMemory))
    return -1;
  return length;
}
