// TDevice: programming the station's own flash through its bootloader.
#include <algorithm>
#include <memory>

#include "device/Format.h"
#include "device/RHN_ConfigCode.h"
#include "firmware/IntelHex.h"

using namespace plu::station;
using plu::device_detail::Dec;
using plu::device_detail::Hex;

namespace {

// Ends the progress whatever way the operation leaves.
class ProgressScope {
public:
  ProgressScope(TDevice& device, int32_t max) : device_(device) { device_.StartProgress(max); }
  ~ProgressScope() { device_.StopProgress(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

private:
  TDevice& device_;
};

// The next chunk's start: the first byte from `position` on that is not erased, aligned down
// to a multiple of 4. A station that took fewer than 4 bytes would be sent back to the start
// of the same chunk for ever; the chunk then starts unaligned right behind what was taken.
uint32_t NextChunkStart(const uint8_t* image, uint32_t total, uint32_t position, bool haveLast, uint32_t lastStart) {
  while (position < total && image[position] == kErasedByte) ++position;
  const uint32_t aligned = position & ~uint32_t{3};
  if (haveLast && aligned <= lastStart) return position;
  return aligned;
}

// Bytes from Adress to the end of its sector, never beyond the end of the image.
uint32_t ChunkRoom(const TSector& sector, uint32_t adress, uint32_t position, uint32_t total) {
  const uint64_t sectorEnd = uint64_t{sector.Adress()} + sector.Size();
  const uint64_t toSectorEnd = sectorEnd > adress ? sectorEnd - adress : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(toSectorEnd, total - position));
}

std::string AddressText(uint32_t adress) { return "0x" + Hex(adress, 8); }

} // namespace

std::unique_ptr<uint8_t[]> TDevice::BuildFirmware(const std::string& FileName,
                                                  const TStringContainer* FirmwareContainer, std::string& Error) {
  return BuildFirmwareEx(GetLowestFlashAddress(), 0, GetTotalSectorSize(), FileName, FirmwareContainer, Error);
}

bool TDevice::DownloadEx(const uint8_t* Buffer, std::string& Error) {
  const uint32_t base = GetLowestFlashAddress();
  const uint32_t total = GetTotalSectorSize();
  bool result = true;
  {
    ProgressScope progress(*this, static_cast<int32_t>(total));
    if (Buffer != nullptr) {
      for (const auto& sector : fSectors) sector->SetEraseFlag(!sector->Erased());

      uint32_t position = 0;
      bool haveLast = false;
      uint32_t lastStart = 0;
      bool failed = false;
      while (position < total && !failed) {
        position = NextChunkStart(Buffer, total, position, haveLast, lastStart);
        SetProgress(static_cast<int32_t>(position));
        if (position >= total) break;

        const uint32_t adress = base + position;
        TSector* sector = FindSectorByAddress(adress);
        if (sector == nullptr) {
          Error = "Die Adresse " + AddressText(adress) + " gehört zu keinem Sektor";
          failed = true;
          break;
        }
        if (!sector->Writeable()) {
          Error = "Der Sektor " + Dec(sector->Number()) + " kann nicht beschrieben werden";
          failed = true;
          break;
        }
        if (sector->EraseFlag() && sector->Eraseable()) {
          if (!sector->Erase(Error)) {
            failed = true;
            break;
          }
          sector->SetEraseFlag(false);
        }
        const uint32_t remaining = ChunkRoom(*sector, adress, position, total);
        const int32_t written = sector->WriteChunk(Buffer + position, adress, remaining);
        if (written <= 0) {
          Error = "Fehler beim Schreiben auf Sektor " + Dec(sector->Number()) + " (Adresse=" + AddressText(adress) +
                  ")\r" + Error;
          failed = true;
          break;
        }
        // A station that claims more than it was sent would make the download skip bytes.
        const uint32_t sent = std::min(remaining, kMaxChunk);
        haveLast = true;
        lastStart = position;
        position += std::min(static_cast<uint32_t>(written), std::max<uint32_t>(sent, 1));
      }
      result = failed ? false : FinishProgram(Error);
    }
  }
  Update(false);  // the station is identified again; every sector of before is freed
  return result;
}

bool TDevice::VerifyEx(const uint8_t* Buffer, std::string& Error) {
  const uint32_t base = GetLowestFlashAddress();
  const uint32_t total = GetTotalSectorSize();
  ProgressScope progress(*this, static_cast<int32_t>(total));
  if (Buffer == nullptr) return true;

  // The read buffer for one chunk; it lives for the whole pass, not per chunk.
  auto readBuffer = std::make_unique<uint8_t[]>(kVerifyReadBufferSize);
  uint32_t position = 0;
  bool haveLast = false;
  uint32_t lastStart = 0;
  while (position < total) {
    position = NextChunkStart(Buffer, total, position, haveLast, lastStart);
    SetProgress(static_cast<int32_t>(position));
    if (position >= total) break;

    const uint32_t adress = base + position;
    TSector* sector = FindSectorByAddress(adress);
    if (sector == nullptr) {
      Error = "Ein unbekannter Sektor kann nicht gelesen werden";
      return false;
    }
    if (!sector->Readable()) {
      Error = "Der Sektor " + Dec(sector->Number()) + " kann nicht gelesen werden";
      return false;
    }
    const uint32_t remaining = ChunkRoom(*sector, adress, position, total);
    const int32_t n = sector->ReadChunk(readBuffer.get(), static_cast<uint16_t>(kVerifyReadBufferSize), adress,
                                        remaining);
    if (n <= 0) {
      Error = "Fehler beim Lesen aus Sektor " + Dec(sector->Number()) + " (Adresse=" + AddressText(adress) + ")\r" +
              Error;
      return false;
    }
    // Only as many bytes as were asked for count.
    const uint32_t asked = std::min(remaining, kMaxChunk);
    const uint32_t compared = std::min<uint32_t>(static_cast<uint32_t>(n), asked);
    if (compared == 0) {  // nothing asked for can be counted: the chunk would never move on
      Error = "Fehler beim Lesen aus Sektor " + Dec(sector->Number()) + " (Adresse=" + AddressText(adress) + ")\r" +
              Error;
      return false;
    }
    for (uint32_t i = 0; i < compared; ++i) {
      const uint8_t expected = Buffer[position + i];
      const uint8_t read = readBuffer[i];
      if (expected != kErasedByte && expected != read) {
        Error = "Unterschiedliche Daten in Sektor " + Dec(sector->Number()) + " (Adresse=" +
                AddressText(adress + i) + ", Erwartet=0x" + Hex(expected, 2) + ", Gelesen=0x" + Hex(read, 2) + ")";
        return false;
      }
    }
    haveLast = true;
    lastStart = position;
    position += compared;
  }
  return true;
}

bool TDevice::DownloadFile(const std::string& FileName, std::string& Error) {
  std::unique_ptr<uint8_t[]> image = BuildFirmware(FileName, nullptr, Error);
  return image != nullptr && DownloadEx(image.get(), Error);
}

bool TDevice::DownloadContainer(const TStringContainer* StringContainer, std::string& Error) {
  std::unique_ptr<uint8_t[]> image = BuildFirmware(std::string(), StringContainer, Error);
  return image != nullptr && DownloadEx(image.get(), Error);
}

bool TDevice::VerifyFile(const std::string& FileName, std::string& Error) {
  std::unique_ptr<uint8_t[]> image = BuildFirmware(FileName, nullptr, Error);
  return image != nullptr && VerifyEx(image.get(), Error);
}

bool TDevice::VerifyContainer(const TStringContainer* StringContainer, std::string& Error) {
  std::unique_ptr<uint8_t[]> image = BuildFirmware(std::string(), StringContainer, Error);
  return image != nullptr && VerifyEx(image.get(), Error);
}

bool TDevice::Erase(std::string& Error) {
  bool result = true;
  {
    ProgressScope progress(*this, Count());
    Error.clear();
    for (int32_t i = 0; i < Count() && result; ++i) {
      SetProgress(i + 1);
      TSector* sector = Get(i);
      if (sector->Eraseable() && !sector->Erased() && sector->IsFlash()) result = sector->Erase(Error);
    }
  }
  Update(true);  // identification only: the sectors keep what their erase read back
  return result;
}

bool TDevice::FinishProgram(std::string& Error) {
  uint8_t reply[1] = {0};
  uint16_t length = 0;
  if (Transfer(kHdrFinishProgramming, nullptr, 0, reply, sizeof reply, &length, kTimeoutFinish) && length == 1)
    return reply[0] == 1;
  Error = "Fehler beim Übertragen der Finalisierungssequenz";
  return false;
}

bool TDevice::Start(std::string& Error) {
  uint8_t reply[1] = {0};
  uint16_t length = 0;
  if (Transfer(kHdrStartApplication, nullptr, 0, reply, sizeof reply, &length, kTimeoutStart) && length == 1) {
    if (reply[0] == 1) {
      SetMode(dmUnknown);
      return true;
    }
    Error = "Die Applikation ist nicht gültig!";
    return false;
  }
  Error = "Fehler beim Übertragen der Startsequenz";
  return false;
}

bool TDevice::Reset(bool ClearFirmwareValid, std::string& Error) {
  const uint8_t payload[1] = {ClearFirmwareValid ? kStationResetConfirmation : uint8_t{0}};
  uint8_t reply[1] = {0};
  uint16_t length = 0;
  if (Transfer(kHdrReset, payload, sizeof payload, reply, sizeof reply, &length, kTimeoutReset) && length == 1) {
    if (reply[0] == 1) {
      SetMode(dmUnknown);
      return true;
    }
    Error = "Unbekannter Fehler (Valid!=1)!";
    return false;
  }
  Error = "Fehler beim Übertragen der Resetsequenz";
  return false;
}
