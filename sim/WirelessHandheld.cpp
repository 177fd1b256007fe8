/*
 * Answers the requests of a simulated handheld from flash and EEPROM arrays held in memory.
 * HandleRequest takes the lock, picks one private function by header and returns its answer bytes,
 * or nothing when the request goes unanswered. The functions that take data check its length
 * before they touch any state. They run under the lock already held, and std::mutex cannot be
 * locked twice by one thread, so they must not call the public accessors, which lock for
 * themselves.
 */
#include "sim/WirelessHandheld.h"

#include <algorithm>

#include "sim/LittleEndian.h"
#include "sim/StationWire.h"

namespace plu::sim {

namespace wl = wire::wireless;

namespace {

// Copies the request, because the answer outlives the span it came in.
std::vector<uint8_t> Echo(std::span<const uint8_t> data) { return {data.begin(), data.end()}; }

// XOR and add sums of one page, each from its own seed.
std::pair<uint8_t, uint8_t> PageSums(std::span<const uint8_t> page) {
  // XOR misses a pair of equal changes that the sum catches: two added bytes of 01 leave x as it
  // was but raise a by 2. The sum wraps at 256.
  uint8_t x = wl::kPageXorSeed;
  uint8_t a = wl::kPageAddSeed;
  for (uint8_t b : page) {
    x ^= b;
    a = static_cast<uint8_t>(a + b);
  }
  return {x, a};
}

} // namespace

// The flash size is rounded down to whole sectors, with one sector as the minimum: 5000 gives
// 4096, and so does 0. EraseSector relies on this when it fills a whole sector. The first MAC
// takes only the low byte of the network address, so addresses 0x0105 and 0x0205 both start with
// 0x4205.
WirelessHandheld::WirelessHandheld(uint16_t networkAddress, uint32_t flashSize)
    : fNetworkAddress(networkAddress),
      fFlash(std::max<uint32_t>(kSectorSize, flashSize / kSectorSize * kSectorSize), 0xFF),
      fEeprom(kEEPromSize, 0xFF),
      fMac(static_cast<uint16_t>(0x4200 | (networkAddress & 0xFF))) {}

bool WirelessHandheld::InFlash(uint32_t address, uint32_t count) const {
  // Compares by subtraction, since address + count could wrap around in 32 bits. The first test
  // must come first, or the subtraction itself would wrap.
  return address < fFlash.size() && count <= fFlash.size() - address;
}

WirelessHandheld::Answer WirelessHandheld::HandleRequest(uint8_t header, std::span<const uint8_t> data) {
  std::lock_guard lock(fMutex);
  // Leaves before the dispatch, so with this fault a request changes nothing either: an erase or a
  // write is not carried out.
  if (fFaults.noAnswer) return std::nullopt;
  switch (header) {
  case wl::kGetInfo: return FlashInfo();
  case wl::kEraseSector: return EraseSector(data);
  case wl::kVerifySector: return VerifySector(data);
  case wl::kSectorEmpty: return SectorEmpty(data);
  case wl::kPutData: return PutData(data);
  case wl::kGetData: return GetData(data);
  case wl::kLockUI: return LockUI(data);
  case wl::kResetCPU: return Reset(data);
  case wl::kReadMAC: return ReadMac(data);
  case wl::kWriteMAC: return WriteMac(data);
  case wl::kTestMode: return TestMode(data);
  case wl::kTestVersion: return TestVersion();
  case wl::kTestSymbol:
  case wl::kTestSymbols: return data.size() == 2 ? Answer(Echo(data)) : std::nullopt;
  case wl::kTestBrightnessContrast: return BrightnessContrast(data);
  case wl::kTestReadEEProm: return ReadEEProm(data);
  case wl::kTestWriteEEProm: return WriteEEProm(data);
  case wl::kTestState: return TestState();
  default: return std::nullopt; // unknown requests go unanswered
  }
}

// ---- Bootloader ------------------------------------------------------------------------

WirelessHandheld::Answer WirelessHandheld::FlashInfo() const {
  std::vector<uint8_t> out;
  le::Put32(out, static_cast<uint32_t>(fFlash.size()));
  le::Put32(out, ResourceOffset());
  out.push_back(1);
  return out;
}

WirelessHandheld::Answer WirelessHandheld::EraseSector(std::span<const uint8_t> data) {
  if (data.size() != 4) return std::nullopt;
  const uint32_t address = le::Get32(data, 0);
  if (!InFlash(address, 1)) {
    std::vector<uint8_t> out;
    // The complement differs from the address in every bit, so it can never be taken for a
    // confirmation.
    le::Put32(out, ~address); // refused: never the echo of the address asked for
    return out;
  }
  // Any address within a sector erases all of it: 0x1234 clears 0x1000 to 0x1FFF. The answer still
  // carries the address as it was asked for.
  const uint32_t start = address / kSectorSize * kSectorSize;
  std::fill_n(fFlash.begin() + start, kSectorSize, 0xFF);
  return Echo(data);
}

WirelessHandheld::Answer WirelessHandheld::VerifySector(std::span<const uint8_t> data) const {
  if (data.size() != wl::kVerifyRequestSize) return std::nullopt;
  const uint32_t start = le::Get32(data, 0) / kSectorSize * kSectorSize;
  // Serves as both the result and the loop condition, so the search ends at the first page that
  // differs. A sector outside the flash reports page 0, just as a mismatch in the first page does.
  uint8_t firstBad = kAllPagesMatch;
  if (!InFlash(start, kSectorSize)) {
    firstBad = 0;
  } else {
    for (uint32_t page = 0; page < wl::kPagesPerSector && firstBad == kAllPagesMatch; ++page) {
      const auto [x, a] = PageSums(std::span(fFlash).subspan(start + page * kPageSize, kPageSize));
      // The request holds the address, then the XOR sums of all pages, then their add sums. With
      // 16 pages, page 3 has its sums at bytes 7 and 23.
      if (x != data[4 + page] || a != data[4 + wl::kPagesPerSector + page]) firstBad = static_cast<uint8_t>(page);
    }
  }
  std::vector<uint8_t> out(data.begin(), data.begin() + 4);
  out.push_back(firstBad);
  return out;
}

WirelessHandheld::Answer WirelessHandheld::SectorEmpty(std::span<const uint8_t> data) const {
  if (data.size() != 4) return std::nullopt;
  const uint32_t start = le::Get32(data, 0) / kSectorSize * kSectorSize;
  // A sector outside the flash counts as not empty. The range test must stay in front, as it keeps
  // the iterators within the array.
  const bool empty =
      InFlash(start, kSectorSize) &&
      std::all_of(fFlash.begin() + start, fFlash.begin() + start + kSectorSize, [](uint8_t b) { return b == 0xFF; });
  std::vector<uint8_t> out = Echo(data);
  out.push_back(empty ? 1 : 0);
  return out;
}

WirelessHandheld::Answer WirelessHandheld::PutData(std::span<const uint8_t> data) {
  if (data.size() < wl::kPutHeaderSize) return std::nullopt;
  const uint32_t address = le::Get32(data, 0);
  const std::size_t count = data[4];
  const uint8_t mode = data[5];
  // A put is taken whole or not at all. It must match its count byte exactly and stay within one
  // page: at offset 240 of a page 16 bytes fit and 17 are refused.
  const bool valid = count >= 1 && count <= wl::kMaxPut && data.size() == count + wl::kPutHeaderSize &&
                     InFlash(address, static_cast<uint32_t>(count)) && address % kPageSize + count <= kPageSize;
  if (valid) {
    // Flash programming can only clear bits; a page must be erased to take new data.
    for (std::size_t i = 0; i < count; ++i) fFlash[address + i] &= data[wl::kPutHeaderSize + i];
  }
  // The mode decides only whether an answer is sent; the bytes are written in either case.
  if (mode != wl::kPutModeVerify) return std::nullopt;
  std::vector<uint8_t> out = Echo(data);
  // A count of zero marks the refusal. The echo repeats the bytes of the request, not the flash
  // content after the AND.
  if (!valid) out[4] = 0;
  return out;
}

WirelessHandheld::Answer WirelessHandheld::GetData(std::span<const uint8_t> data) const {
  if (data.size() != wl::kGetRequestSize) return std::nullopt;
  const uint32_t address = le::Get32(data, 0);
  const std::size_t asked = std::min<std::size_t>(data[4], wl::kMaxGet);
  const std::size_t available = address < fFlash.size() ? fFlash.size() - address : 0;
  // The count in the answer tells real bytes from filler. With 65536 bytes of flash, asking for 4
  // at 65534 gives a count of 2, two flash bytes and two of FF.
  const std::size_t count = std::min(asked, available);
  std::vector<uint8_t> out(data.begin(), data.begin() + 4);
  out.push_back(static_cast<uint8_t>(count));
  if (count > 0) out.insert(out.end(), fFlash.begin() + address, fFlash.begin() + address + count);
  out.resize(asked + wl::kGetRequestSize, 0xFF); // the answer always has room for what was asked
  return out;
}

WirelessHandheld::Answer WirelessHandheld::LockUI(std::span<const uint8_t> data) {
  if (data.size() != 1) return std::nullopt;
  // Kept until the next lock request; Reset does not clear it.
  fLockTime = data[0];
  return Echo(data);
}

WirelessHandheld::Answer WirelessHandheld::Reset(std::span<const uint8_t> data) {
  if (data.size() != 1) return std::nullopt;
  // Every reset of the right length counts and ends test mode, whatever its byte. Only the
  // confirmation value also wipes the EEPROM; the flash is kept.
  ++fResets;
  fTestMode = false;
  if (data[0] == wl::kEEPromResetConfirmation) std::fill(fEeprom.begin(), fEeprom.end(), 0xFF);
  // An empty vector is an answer without data, unlike nullopt, which means no answer at all.
  return std::vector<uint8_t>{}; // answered without data
}

// ---- Application ---------------------------------------------------------------------------

WirelessHandheld::Answer WirelessHandheld::ReadMac(std::span<const uint8_t> data) const {
  if (!data.empty()) return std::nullopt;
  std::vector<uint8_t> out;
  le::Put16(out, fMac);
  return out;
}

WirelessHandheld::Answer WirelessHandheld::WriteMac(std::span<const uint8_t> data) {
  if (data.size() != 2) return std::nullopt;
  fMac = le::Get16(data, 0);
  return Echo(data);
}

WirelessHandheld::Answer WirelessHandheld::TestMode(std::span<const uint8_t> data) {
  if (data.size() != 2) return std::nullopt;
  // Any value but zero enters test mode. The display mask is stored on leaving too, and the other
  // test requests are answered whether or not the mode is on.
  fTestMode = data[0] != 0;
  fDisplayMask = data[1];
  return Echo(data);
}

WirelessHandheld::Answer WirelessHandheld::TestVersion() const {
  std::vector<uint8_t> out;
  le::Put32(out, 0x00010002); // resource version
  le::Put32(out, 0x00010000); // resource version required
  // Size and resource offset must agree with what FlashInfo reports, so both take them from the
  // same source.
  le::Put32(out, static_cast<uint32_t>(fFlash.size()));
  le::Put32(out, ResourceOffset());
  le::Put32(out, 0x00000001); // CPU type
  le::Put16(out, fSoftwareVersion);
  return out;
}

WirelessHandheld::Answer WirelessHandheld::BrightnessContrast(std::span<const uint8_t> data) {
  if (data.size() != 2) return std::nullopt;
  fBrightness = data[0];
  fContrast = data[1];
  return Echo(data);
}

WirelessHandheld::Answer WirelessHandheld::ReadEEProm(std::span<const uint8_t> data) const {
  if (data.size() != 2) return std::nullopt;
  // Widened to size_t so that offset + i cannot wrap at 16 bits. The answer has the same length at
  // any offset, with FF for bytes past the end.
  const std::size_t offset = le::Get16(data, 0);
  std::vector<uint8_t> out = Echo(data);
  for (std::size_t i = 0; i < wl::kEEPromBlock; ++i)
    out.push_back(offset + i < fEeprom.size() ? fEeprom[offset + i] : 0xFF);
  return out;
}

WirelessHandheld::Answer WirelessHandheld::WriteEEProm(std::span<const uint8_t> data) {
  if (data.size() < 2 || data.size() > 2 + wl::kEEPromBlock) return std::nullopt;
  const std::size_t offset = le::Get16(data, 0);
  // Bytes past the end are dropped, though the echo still holds them: two bytes at offset 1023
  // store only the first. Unlike flash, the EEPROM needs no erase before a write.
  for (std::size_t i = 2; i < data.size(); ++i)
    if (offset + i - 2 < fEeprom.size()) fEeprom[offset + i - 2] = data[i];
  return Echo(data);
}

WirelessHandheld::Answer WirelessHandheld::TestState() const {
  // Fixed readings, ten bytes in all; no request or setter changes them.
  std::vector<uint8_t> out;
  le::Put16(out, 512);  // position ADC
  le::Put16(out, 3300); // battery ADC
  le::Put16(out, 0);    // number buttons
  out.push_back(0);     // function buttons
  out.push_back(0);     // position
  out.push_back(200);   // LQI
  out.push_back(180);   // RSSI
  return out;
}

uint32_t WirelessHandheld::ResourceOffset() const {
  // For 65536 bytes of flash this gives 49152.
  return static_cast<uint32_t>(fFlash.size() * 3 / 4); // the resources take the last quarter
}

std::vector<uint8_t> WirelessHandheld::Flash() const {
  std::lock_guard lock(fMutex);
  return fFlash;
}

void WirelessHandheld::WriteFlash(uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(fMutex);
  // Sets bits as well as clearing them, unlike PutData, and ignores page borders. What runs past
  // the end is cut off.
  for (std::size_t i = 0; i < bytes.size() && address + i < fFlash.size(); ++i) fFlash[address + i] = bytes[i];
}

std::vector<uint8_t> WirelessHandheld::EEProm() const {
  std::lock_guard lock(fMutex);
  return fEeprom;
}

uint16_t WirelessHandheld::MacAddress() const {
  std::lock_guard lock(fMutex);
  return fMac;
}

void WirelessHandheld::SetMacAddress(uint16_t mac) {
  std::lock_guard lock(fMutex);
  fMac = mac;
}

bool WirelessHandheld::InTestMode() const {
  std::lock_guard lock(fMutex);
  return fTestMode;
}

uint8_t WirelessHandheld::DisplayMask() const {
  std::lock_guard lock(fMutex);
  return fDisplayMask;
}

uint8_t WirelessHandheld::LockTime() const {
  std::lock_guard lock(fMutex);
  return fLockTime;
}

int WirelessHandheld::ResetCount() const {
  std::lock_guard lock(fMutex);
  return fResets;
}

uint16_t WirelessHandheld::SoftwareVersion() const {
  std::lock_guard lock(fMutex);
  return fSoftwareVersion;
}

void WirelessHandheld::SetSoftwareVersion(uint16_t version) {
  std::lock_guard lock(fMutex);
  fSoftwareVersion = version;
}

WirelessFaults WirelessHandheld::Faults() const {
  std::lock_guard lock(fMutex);
  return fFaults;
}

void WirelessHandheld::SetFaults(const WirelessFaults& faults) {
  std::lock_guard lock(fMutex);
  // Replaces both switches together, from the next request on. HandleRequest looks at noAnswer
  // only; notReachable is merely stored here for the caller.
  fFaults = faults;
}

} // namespace plu::sim
