#pragma once
// A handheld logged on to the station's wireless network: flash in sectors of 4096
// bytes (pages of 256), an EEPROM, a MAC address, test mode and a bootloader.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/StationWire.h"

namespace plu::sim {

struct WirelessFaults {
  bool notReachable = false; // the station does not accept requests for it
  bool noAnswer = false;     // the exchange finishes but no answer comes
};

class WirelessHandheld {
public:
  static constexpr uint32_t kSectorSize = wire::wireless::kSectorSize;
  static constexpr uint32_t kPageSize = wire::wireless::kPageSize;
  static constexpr uint16_t kEEPromSize = 1024;
  // Page byte of a verify answer when every page matched.
  static constexpr uint8_t kAllPagesMatch = 0xFF;

  explicit WirelessHandheld(uint16_t networkAddress, uint32_t flashSize = 0x10000);

  uint16_t NetworkAddress() const { return fNetworkAddress; }

  // One request (wireless header and its data). Returns the answer data, or nothing
  // when the request has no answer.
  using Answer = std::optional<std::vector<uint8_t>>;
  Answer HandleRequest(uint8_t header, std::span<const uint8_t> data);

  std::vector<uint8_t> Flash() const;
  void WriteFlash(uint32_t address, std::span<const uint8_t> bytes); // plain copy, for set-up
  std::vector<uint8_t> EEProm() const;
  uint16_t MacAddress() const;
  void SetMacAddress(uint16_t mac);
  bool InTestMode() const;
  uint8_t DisplayMask() const;
  uint8_t LockTime() const;
  int ResetCount() const;
  uint16_t SoftwareVersion() const;
  void SetSoftwareVersion(uint16_t version);

  WirelessFaults Faults() const;
  void SetFaults(const WirelessFaults& faults);

private:
  // One function per request; each runs with the lock held.
  Answer FlashInfo() const;
  Answer EraseSector(std::span<const uint8_t> data);
  Answer VerifySector(std::span<const uint8_t> data) const;
  Answer SectorEmpty(std::span<const uint8_t> data) const;
  Answer PutData(std::span<const uint8_t> data);
  Answer GetData(std::span<const uint8_t> data) const;
  Answer LockUI(std::span<const uint8_t> data);
  Answer Reset(std::span<const uint8_t> data);
  Answer ReadMac(std::span<const uint8_t> data) const;
  Answer WriteMac(std::span<const uint8_t> data);
  Answer TestMode(std::span<const uint8_t> data);
  Answer TestVersion() const;
  Answer BrightnessContrast(std::span<const uint8_t> data);
  Answer ReadEEProm(std::span<const uint8_t> data) const;
  Answer WriteEEProm(std::span<const uint8_t> data);
  Answer TestState() const;
  bool InFlash(uint32_t address, uint32_t count) const;
  uint32_t ResourceOffset() const;

  const uint16_t fNetworkAddress;
  mutable std::mutex fMutex;
  std::vector<uint8_t> fFlash;
  std::vector<uint8_t> fEeprom;
  uint16_t fMac;
  bool fTestMode = false;
  uint8_t fDisplayMask = 0;
  uint8_t fLockTime = 0;
  int fResets = 0;
  uint16_t fSoftwareVersion = 0x0100;
  uint8_t fBrightness = 50, fContrast = 50;
  WirelessFaults fFaults;
};

} // namespace plu::sim
