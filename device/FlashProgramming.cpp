// TDevice: programming the station's own flash through its bootloader.
#include <algorithm>
#include <memory>

#include "device/Format.h"
#include "device/RHN_ConfigCode.h"
#include "firmware/IntelHex.h"

using namespace plu::station;
using plu::device_detail::Dec;
using plu::device_detail::Hex;
using plu::device_detail::HexAtLeast;

namespace {

// No station's flash is larger: a sector table that adds up to more is refused before anything
// is allocated or sent (a declared size becomes the size of the host's image).
constexpr uint32_t kMaxStationFlash = 16 * 1024 * 1024;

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

// One chunk of a pass over the image: the sector that holds its first byte (null: none), its
// station address and image position, and the bytes from there to the end of the sector or of
// the image (0 without a sector).
struct Chunk {
  TSector* sector;
  uint32_t adress;
  uint32_t position;
  uint32_t room;
};

// The walk that download and verification share. Erased runs are skipped; each chunk starts at
// the next byte that is not erased, aligned down to a multiple of 4, and never at or before the
// previous chunk's start. `step` handles one chunk and returns how many image bytes it covered
// (1 .. room), or 0 after leaving its message in Error. False when a step failed.
template <typename Step>
bool WalkChunks(TDevice& device, const uint8_t* image, uint32_t base, uint32_t total, Step&& step) {
  uint32_t position = 0;
  bool haveLast = false;
  uint32_t lastStart = 0;
  while (position < total) {
    position = NextChunkStart(image, total, position, haveLast, lastStart);
    device.SetProgress(static_cast<int32_t>(position));
    if (position >= total) break;
    Chunk chunk{device.FindSectorByAddress(base + position), base + position, position, 0};
    if (chunk.sector != nullptr) chunk.room = ChunkRoom(*chunk.sector, chunk.adress, position, total);
    const uint32_t covered = step(chunk);
    if (covered == 0 || chunk.room == 0) return false; // a chunk without room never moves on
    haveLast = true;
    lastStart = position;
    position += std::min(covered, chunk.room);
  }
  return true;
}

std::string WriteFailure(const Chunk& chunk, const std::string& before) {
  return "Fehler beim Schreiben auf Sektor " + Dec(chunk.sector->Number()) + " (Adresse=" + AddressText(chunk.adress) +
         ")\r" + before;
}

std::string ReadFailure(const Chunk& chunk, const std::string& before) {
  return "Fehler beim Lesen aus Sektor " + Dec(chunk.sector->Number()) + " (Adresse=" + AddressText(chunk.adress) +
         ")\r" + before;
}

} // namespace

bool TDevice::SectorTableFits(std::string& Error) const {
  uint64_t total = 0; // 64 bits: the sizes a station declares may add up beyond 4 GiB
  for (const auto& sector : fSectors) total += sector->Size();
  if (total <= kMaxStationFlash) return true;
  Error = "Die Sektortabelle der Station ist ungültig (Gesamtgröße=0x" + HexAtLeast(total, 8) + ", höchstens 0x" +
          Hex(kMaxStationFlash, 8) + ")";
  return false;
}

std::unique_ptr<uint8_t[]> TDevice::BuildFirmware(const std::string& FileName,
                                                  const TStringContainer* FirmwareContainer, std::string& Error) {
  if (!SectorTableFits(Error)) return nullptr; // before the image is allocated
  return BuildFirmwareEx(GetLowestFlashAddress(), 0, GetTotalSectorSize(), FileName, FirmwareContainer, Error);
}

bool TDevice::DownloadEx(const uint8_t* Buffer, std::string& Error) {
  if (Buffer != nullptr && !SectorTableFits(Error)) return false; // nothing sent
  const uint32_t base = GetLowestFlashAddress();
  const uint32_t total = GetTotalSectorSize();
  bool result = true;
  {
    ProgressScope progress(*this, static_cast<int32_t>(total));
    if (Buffer != nullptr) {
      for (const auto& sector : fSectors) sector->SetEraseFlag(!sector->Erased());
      const bool written = WalkChunks(*this, Buffer, base, total, [&](const Chunk& chunk) -> uint32_t {
        TSector* sector = chunk.sector;
        if (sector == nullptr) {
          Error = "Die Adresse " + AddressText(chunk.adress) + " gehört zu keinem Sektor";
          return 0;
        }
        if (!sector->Writeable()) {
          Error = "Der Sektor " + Dec(sector->Number()) + " kann nicht beschrieben werden";
          return 0;
        }
        if (chunk.room == 0) {
          Error = WriteFailure(chunk, Error);
          return 0;
        }
        if (sector->EraseFlag() && sector->Eraseable()) {
          const std::string before = Error;
          if (!sector->Erase(Error)) {
            // An erase the station confirmed but whose new description did not come leaves no
            // text of its own; the download never fails without one.
            if (Error == before) Error = "Fehler beim Löschen des Sektors " + Dec(sector->Number());
            return 0;
          }
          sector->SetEraseFlag(false);
        }
        const uint32_t sent = std::min(chunk.room, kMaxChunk);
        const int32_t taken = sector->WriteChunk(Buffer + chunk.position, chunk.adress, sent);
        if (taken <= 0) {
          Error = WriteFailure(chunk, Error);
          return 0;
        }
        // A station that claims more than it was sent would make the download skip bytes.
        return std::min(static_cast<uint32_t>(taken), sent);
      });
      result = written && FinishProgram(Error);
    }
  }
  Update(false); // the station is identified again; every sector of before is freed
  return result;
}

bool TDevice::VerifyEx(const uint8_t* Buffer, std::string& Error) {
  if (Buffer != nullptr && !SectorTableFits(Error)) return false; // nothing allocated or sent
  const uint32_t base = GetLowestFlashAddress();
  const uint32_t total = GetTotalSectorSize();
  ProgressScope progress(*this, static_cast<int32_t>(total));
  if (Buffer == nullptr) return true;

  // The read buffer for one chunk; it lives for the whole pass, not per chunk.
  auto readBuffer = std::make_unique<uint8_t[]>(kVerifyReadBufferSize);
  return WalkChunks(*this, Buffer, base, total, [&](const Chunk& chunk) -> uint32_t {
    TSector* sector = chunk.sector;
    if (sector == nullptr) {
      Error = "Ein unbekannter Sektor kann nicht gelesen werden";
      return 0;
    }
    if (!sector->Readable()) {
      Error = "Der Sektor " + Dec(sector->Number()) + " kann nicht gelesen werden";
      return 0;
    }
    const uint32_t asked = std::min(chunk.room, kMaxChunk);
    const int32_t n = asked > 0 ? sector->ReadChunk(readBuffer.get(), static_cast<uint16_t>(kVerifyReadBufferSize),
                                                    chunk.adress, asked)
                                : -1;
    // Only as many bytes as were asked for count; a chunk that counts none never moves on.
    const uint32_t compared = n > 0 ? std::min(static_cast<uint32_t>(n), asked) : 0;
    if (compared == 0) {
      Error = ReadFailure(chunk, Error);
      return 0;
    }
    for (uint32_t i = 0; i < compared; ++i) {
      const uint8_t expected = Buffer[chunk.position + i];
      const uint8_t read = readBuffer[i];
      if (expected != kErasedByte && expected != read) {
        Error = "Unterschiedliche Daten in Sektor " + Dec(sector->Number()) +
                " (Adresse=" + AddressText(chunk.adress + i) + ", Erwartet=0x" + Hex(expected, 2) + ", Gelesen=0x" +
                Hex(read, 2) + ")";
        return 0;
      }
    }
    return compared;
  });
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
  Update(true); // identification only: the sectors keep what their erase read back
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
