// TDevice: station identification, the sector table and the sector lookups.
#include "device/Format.h"
#include "device/LittleEndian.h"
#include "device/RHN_ConfigCode.h"
#include "usb/USB.h"

using namespace plu::station;

namespace {

// The UTF-16 text from `pos` up to its 0 code unit or the end of the payload; `pos` moves
// behind the terminator.
std::string TakeText(const uint8_t* payload, size_t size, size_t& pos) {
  size_t units = 0;
  size_t p = pos;
  while (p + 1 < size && (payload[p] | payload[p + 1]) != 0) {
    p += 2;
    ++units;
  }
  std::string text = plu::device_detail::Utf16LeToUtf8(payload + pos, units);
  pos = p + 2; // past the terminator (or beyond the end, where nothing more is taken)
  return text;
}

} // namespace

bool TDevice::GetDeviceInfo(TDeviceMode& Mode, bool& FirmwareValid, uint32_t& BootloaderVersion,
                            uint32_t& FirmwareVersion, std::string& Manufacturer, std::string& Description) {
  BootloaderVersion = 0;
  FirmwareVersion = 0;
  Manufacturer.clear();
  Description.clear();

  uint8_t reply[kIdentifyReplyRoom] = {};
  uint16_t received = 0;
  if (!Transfer(kHdrIdentify, nullptr, 0, reply, kIdentifyReplyRoom, &received, kTimeoutIdentify)) return false;
  // Never beyond what the station really sent (TransferEx counts only that).
  const size_t size = received;

  const uint8_t modeByte = size > 0 ? reply[0] : 0;
  Mode = modeByte <= dmProgram ? static_cast<TDeviceMode>(modeByte) : dmUnknown;
  FirmwareValid = size > 1 && reply[1] != 0;
  if (size >= 6) BootloaderVersion = plu::le::Get32(reply + 2);
  if (size >= 10) FirmwareVersion = plu::le::Get32(reply + 6);
  size_t pos = 10;
  if (pos < size) Manufacturer = TakeText(reply, size, pos);
  if (pos < size) Description = TakeText(reply, size, pos);
  return true;
}

void TDevice::Update(bool OnlyBaseInformation) {
  if (!OnlyBaseInformation) {
    if (fListView != nullptr) fListView->BeginUpdate();
    DestroyAll();
    if (fListView != nullptr) fListView->Clear();
  }

  const bool ask = fUSB != nullptr && fUSB->Connected() && fUSB->EndPointList().Count() == 2;
  TDeviceMode mode = dmUnknown;
  if (!ask || !GetDeviceInfo(mode, fFirmwareValid, fBootloaderVersion, fFirmwareVersion, fManufacturer, fDescription)) {
    fFirmwareValid = false;
    SetMode(dmUnknown);
  } else {
    SetMode(mode);
    if (fMode != dmBootLoader) {
      DestroyAll();
      if (fListView != nullptr) fListView->Clear();
    } else if (!OnlyBaseInformation) {
      for (uint32_t index = 1; index <= kLastFlashSectorIndex; ++index) {
        std::unique_ptr<TSector> sector = TSector::Scan(this, fListView, static_cast<uint8_t>(index));
        if (!sector) break;
        Add(std::move(sector));
      }
      Add(TSector::Scan(this, fListView, kEEPromSectorIndex));
    }
  }

  if (!OnlyBaseInformation && fListView != nullptr) fListView->EndUpdate();
}

TSector* TDevice::FindSectorByAddress(uint32_t Adress) const {
  for (const auto& sector : fSectors) {
    if (sector->Size() == 0) continue; // holds no address (its last address would wrap)
    const uint32_t first = sector->Adress();
    const uint32_t last = first + sector->Size() - 1; // unsigned 32-bit, as the station counts
    if (first <= Adress && Adress <= last) return sector.get();
  }
  return nullptr;
}

uint32_t TDevice::GetTotalSectorSize() const {
  uint32_t total = 0;
  for (const auto& sector : fSectors) total += sector->Size();
  return total;
}

uint32_t TDevice::GetLowestFlashAddress() const {
  uint32_t result = 0;
  for (size_t i = 0; i < fSectors.size(); ++i) {
    const TSector& sector = *fSectors[i];
    if (!sector.IsFlash()) continue;
    if (i == 0 || sector.Adress() < result) result = sector.Adress();
  }
  return result;
}
