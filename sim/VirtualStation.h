#pragma once
// The railHUBneo command station as a virtual HID device: identification, its
// bootloader with sectors over a station memory, its application with the station
// commands and EEPROM records, the X-Bus relay to a wired handheld and the wireless
// relay to wireless handhelds. Every fault a real station can show has a switch.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/StationWire.h"
#include "usb/virtual/VirtualHid.h"

namespace plu::sim {

class VirtualHandheld;
class WirelessHandheld;

enum class StationMode : uint8_t { Unknown = 0, Bootloader = wire::kModeBootloader, Program = wire::kModeProgram };

struct StationFaults {
  bool silent = false;            // answers no request at all
  bool noAck = false;             // no acknowledgement of X-Bus relay requests
  bool wrongAck = false;          // acknowledges X-Bus relay requests with 00 01 and does not
                                  // pass them on (as it does with a garbled message)
  int lateAckMs = 0;              // the acknowledgement leaves this much later
  int refusePiece = 0;            // n-th data message after an init data (1-based) is not
                                  // acknowledged and not relayed; 0 = off
  bool refusePieceAlways = false; // false: only the first time
  int spontaneousMs = 0;          // an unrelated report every so many ms; 0 = off
  int unplugAfter = 0;            // unplugs itself on the n-th output report; 0 = off
  int refuseFlagsRead = 0;        // leaves its n-th auto-inform flags read (1-based) unanswered;
                                  // 0 = off
  int eraseMs = 0;                // a sector erase takes this long, as real flash does
  int holdAnswerTo = -1;          // the first answer to the request with this header waits until
                                  // the hold is released (SetHoldRelease), at most kHoldLimit;
                                  // -1 = off
};

class VirtualStation : public plu::vhid::Device {
public:
  struct Sector {
    uint8_t index; // 255 = the EEPROM
    uint32_t number;
    uint32_t address;
    uint32_t size;
    bool flash;
  };

  // vendor 0x16D0, product 0x04D3, 65-byte reports, the station's texts
  static plu::vhid::DeviceInfo DefaultInfo();

  explicit VirtualStation(StationMode mode = StationMode::Program, uint32_t firmwareVersion = 135);
  ~VirtualStation() override;

  void OnOutputReport(std::span<const uint8_t> report) override;

  // Where input reports go: by default the bus. A test may catch them instead
  // (report ID byte first, 65 bytes, with the extra delay asked for).
  using ReportSink = std::function<void(std::vector<uint8_t> report, std::chrono::milliseconds delay)>;
  void SetReportSink(ReportSink sink);

  // ---- Identification ----
  StationMode Mode() const;
  void SetMode(StationMode mode);
  bool FirmwareValid() const;
  void SetFirmwareValid(bool valid);
  uint32_t FirmwareVersion() const;
  uint32_t BootloaderVersion() const;
  void SetBootloaderVersion(uint32_t version);
  void SetTexts(std::u16string manufacturer, std::u16string description);

  // ---- Station memory (bootloader) ----
  std::vector<Sector> Sectors() const;
  std::vector<uint8_t> ReadMemory(uint32_t address, uint32_t count) const; // 0xFF outside sectors
  // The program flash: from the lowest flash sector's first byte to the highest one's last,
  // gaps between sectors reading 0xFF; the EEPROM is not part of it. With the station's
  // sector table that is 0x1000 .. 0x7FFF, 28672 bytes.
  struct FlashRange {
    uint32_t address = 0;
    uint32_t size = 0;
  };
  FlashRange ProgramFlashRange() const;
  std::vector<uint8_t> ProgramFlash() const;
  // Test hooks: overwrite station bytes directly, as a fault of the memory would.
  bool CorruptMemory(uint32_t address, uint8_t value);
  void LoadMemory(uint32_t address, std::span<const uint8_t> bytes);
  int FinishCount() const;

  // ---- Application state ----
  uint32_t AutoInformFlags() const;
  void SetAutoInformFlags(uint32_t flags);
  uint32_t SerialNumber() const;
  void SetSerialNumber(uint32_t serial);
  std::array<uint8_t, wire::kSettingsSize> Settings() const;
  void SetSettings(const std::array<uint8_t, wire::kSettingsSize>& bytes);
  std::array<uint8_t, wire::kSecuritySize> Security() const;
  void SetSecurity(const std::array<uint8_t, wire::kSecuritySize>& bytes);
  std::array<uint8_t, wire::kDCCSettingsSize> DCCSettings() const;
  void SetDCCSettings(const std::array<uint8_t, wire::kDCCSettingsSize>& bytes);
  std::array<uint8_t, wire::kSystemStateSize> SystemState() const;
  void SetSystemState(const std::array<uint8_t, wire::kSystemStateSize>& bytes);
  std::array<uint8_t, wire::kRailComSize> RailCom() const;
  void SetRailCom(const std::array<uint8_t, wire::kRailComSize>& bytes);
  uint16_t WirelessModuleVersion() const;
  void SetWirelessModule(uint16_t version, std::string name);
  std::vector<uint8_t> RMBusRequests() const;     // group addresses asked for, in order
  std::vector<uint8_t> ProgrammedModules() const; // module addresses programmed, in order

  // ---- Handhelds ----
  void SetHandheld(std::shared_ptr<VirtualHandheld> handheld); // null = none attached
  std::shared_ptr<VirtualHandheld> Handheld() const;
  void AddWirelessHandheld(std::shared_ptr<WirelessHandheld> handheld);

  // ---- Faults ----
  // Ends a hold of StationFaults::holdAnswerTo once it answers True (asked every millisecond
  // on the delivery thread, which waits meanwhile); none: the hold lasts kHoldLimit.
  using HoldRelease = std::function<bool()>;
  void SetHoldRelease(HoldRelease release);
  static constexpr std::chrono::seconds kHoldLimit{60};
  StationFaults Faults() const;
  void SetFaults(const StationFaults& faults);
  int OutputReportsReceived() const;

private:
  struct MemorySector {
    Sector layout;
    std::vector<uint8_t> bytes;
  };

  void Send(uint8_t header, std::span<const uint8_t> payload, std::chrono::milliseconds delay = {});
  void Hold(const HoldRelease& release);
  void HandleLocked(uint8_t header, std::span<const uint8_t> payload);
  void ResetRequest(std::span<const uint8_t> payload);
  void StartRequest();
  void HandleBootloader(uint8_t header, std::span<const uint8_t> payload);
  void EraseSectorRequest(uint8_t index);
  void ReadMemoryRequest(std::span<const uint8_t> payload);
  void WriteMemoryRequest(std::span<const uint8_t> payload);
  void FinishRequest();
  void HandleApplication(uint8_t header, std::span<const uint8_t> payload);
  void HandleXBus(std::span<const uint8_t> message);
  void HandleWireless(std::span<const uint8_t> payload);
  void SendIdentification();
  std::vector<uint8_t> WirelessModuleRecord() const;
  std::vector<uint8_t> NetworkChildrenRecord() const;
  std::array<uint8_t, wire::kSectorInfoSize> DescribeSector(uint8_t index) const;
  MemorySector* FindSector(uint32_t address, uint32_t count);
  const MemorySector* FindSector(uint32_t address, uint32_t count) const;
  bool FlashHoldsData() const;
  FlashRange ProgramFlashRangeLocked() const;
  void RestartSpontaneous(int periodMs);
  void StopSpontaneous(); // with fTimerControl held
  void SpontaneousLoop(int periodMs);

  mutable std::mutex fMutex;
  ReportSink fSink;
  StationMode fMode;
  bool fFirmwareValid = true;
  uint32_t fBootloaderVersion = 5;
  uint32_t fFirmwareVersion;
  std::u16string fManufacturer;
  std::u16string fDescription;
  std::vector<MemorySector> fMemory;
  int fFinishCount = 0;

  uint32_t fAutoInformFlags = 0;
  uint32_t fSerialNumber = 0x00012345;
  std::array<uint8_t, wire::kSettingsSize> fSettings{};
  std::array<uint8_t, wire::kSecuritySize> fSecurity{};
  std::array<uint8_t, wire::kDCCSettingsSize> fDccSettings{};
  std::array<uint8_t, wire::kSystemStateSize> fSystemState{};
  std::array<uint8_t, wire::kRailComSize> fRailCom{};
  uint16_t fWirelessModuleVersion = 0x0102;
  std::string fWirelessModuleName;
  std::vector<uint8_t> fRmBusRequests;
  std::vector<uint8_t> fProgrammedModules;

  std::shared_ptr<VirtualHandheld> fHandheld;
  std::map<uint16_t, std::shared_ptr<WirelessHandheld>> fWireless;

  StationFaults fFaults;
  int fOutputReports = 0;
  int fPiecesSinceInit = 0;
  bool fPieceRefusedOnce = false;
  int fFlagsReads = 0; // since the flags fault was last set
  bool fUnplugged = false;
  bool fHeld = false; // the hold of holdAnswerTo has been served
  HoldRelease fHoldRelease;

  std::mutex fSendMutex;    // keeps reports of the relay and the timer in order
  std::mutex fTimerControl; // serialises starting and stopping the timer thread
  // A plain flag, not a stop token: a wait on a stop token ends in a stop callback, whose
  // hand-over between two threads can miss its wake-up in the MinGW runtime.
  std::thread fSpontaneous;
  std::condition_variable fSpontaneousWake;
  std::mutex fSpontaneousMutex;
  bool fSpontaneousStop = false;
};

} // namespace plu::sim
