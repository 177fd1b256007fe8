#include "sim/WirelessHandheld.h"

#include <algorithm>

#include "device/StationProtocol.h"

namespace plu::sim {

namespace {
constexpr uint8_t kTestMode = 0xE0;
constexpr uint8_t kTestVersion = 0xE1;
constexpr uint8_t kTestSymbol = 0xE2;
constexpr uint8_t kTestSymbols = 0xE3;
constexpr uint8_t kTestReadEEProm = 0xE4;
constexpr uint8_t kTestWriteEEProm = 0xE5;
constexpr uint8_t kTestState = 0xE6;
constexpr uint8_t kTestBrightnessContrast = 0xE7;
constexpr uint8_t kGetInfo = 0xF0;
constexpr uint8_t kEraseSector = 0xF1;
constexpr uint8_t kVerifySector = 0xF2;
constexpr uint8_t kSectorEmpty = 0xF3;
constexpr uint8_t kPutData = 0xF4;
constexpr uint8_t kGetData = 0xF5;
constexpr uint8_t kLockUI = 0xF6;
constexpr uint8_t kResetCPU = 0xF7;
constexpr uint8_t kReadMAC = 0xF8;
constexpr uint8_t kWriteMAC = 0xF9;
constexpr uint8_t kEEPromResetConfirmation = plu::station::kWirelessEEPromResetConfirmation;
constexpr std::size_t kEEPromBlock = 48;
constexpr std::size_t kMaxPut = 53;
constexpr std::size_t kMaxGet = 54;
constexpr uint8_t kPutModeVerify = 2;

uint32_t Le32(std::span<const uint8_t> d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
} // namespace

WirelessHandheld::WirelessHandheld(uint16_t networkAddress, uint32_t flashSize)
    : networkAddress_(networkAddress),
      flash_(std::max<uint32_t>(kSectorSize, flashSize / kSectorSize * kSectorSize), 0xFF),
      eeprom_(kEEPromSize, 0xFF),
      mac_(static_cast<uint16_t>(0x4200 | (networkAddress & 0xFF))) {}

bool WirelessHandheld::InFlash(uint32_t address, uint32_t count) const {
  return address < flash_.size() && count <= flash_.size() - address;
}

std::optional<std::vector<uint8_t>> WirelessHandheld::HandleRequest(uint8_t header, std::span<const uint8_t> data) {
  std::lock_guard lock(mutex_);
  if (faults_.noAnswer) return std::nullopt;
  std::vector<uint8_t> out;
  auto echo = [&] { return std::vector<uint8_t>(data.begin(), data.end()); };
  switch (header) {
  case kGetInfo: {
    Put32(out, static_cast<uint32_t>(flash_.size()));
    Put32(out, static_cast<uint32_t>(flash_.size() * 3 / 4));  // the resources take the last quarter
    out.push_back(1);
    return out;
  }
  case kEraseSector: {
    if (data.size() != 4) return std::nullopt;
    const uint32_t address = Le32(data, 0);
    if (!InFlash(address, 1)) {
      Put32(out, ~address);  // refused: never the echo of the address asked for
      return out;
    }
    const uint32_t start = address / kSectorSize * kSectorSize;
    std::fill_n(flash_.begin() + start, kSectorSize, 0xFF);
    return echo();
  }
  case kVerifySector: {
    if (data.size() != 36) return std::nullopt;
    const uint32_t address = Le32(data, 0);
    out = std::vector<uint8_t>(data.begin(), data.begin() + 4);
    uint8_t firstBad = kAllPagesMatch;
    const uint32_t start = address / kSectorSize * kSectorSize;
    if (!InFlash(start, kSectorSize)) {
      firstBad = 0;
    } else {
      for (uint32_t page = 0; page < kSectorSize / kPageSize && firstBad == kAllPagesMatch; ++page) {
        uint8_t x = 0x55, a = 0xAA;
        for (uint32_t i = 0; i < kPageSize; ++i) {
          const uint8_t b = flash_[start + page * kPageSize + i];
          x ^= b;
          a = static_cast<uint8_t>(a + b);
        }
        if (x != data[4 + page] || a != data[20 + page]) firstBad = static_cast<uint8_t>(page);
      }
    }
    out.push_back(firstBad);
    return out;
  }
  case kSectorEmpty: {
    if (data.size() != 4) return std::nullopt;
    const uint32_t address = Le32(data, 0);
    const uint32_t start = address / kSectorSize * kSectorSize;
    bool empty = InFlash(start, kSectorSize) &&
                 std::all_of(flash_.begin() + start, flash_.begin() + start + kSectorSize,
                             [](uint8_t b) { return b == 0xFF; });
    out = echo();
    out.push_back(empty ? 1 : 0);
    return out;
  }
  case kPutData: {
    if (data.size() < 6) return std::nullopt;
    const uint32_t address = Le32(data, 0);
    const std::size_t count = data[4];
    const uint8_t mode = data[5];
    const bool valid = count >= 1 && count <= kMaxPut && data.size() == count + 6 &&
                       InFlash(address, static_cast<uint32_t>(count)) &&
                       address % kPageSize + count <= kPageSize;
    if (valid) {
      // Flash programming can only clear bits; a page must be erased to take new data.
      for (std::size_t i = 0; i < count; ++i) flash_[address + i] &= data[6 + i];
    }
    if (mode != kPutModeVerify) return std::nullopt;
    out = echo();
    if (!valid) out[4] = 0;
    return out;
  }
  case kGetData: {
    if (data.size() != 5) return std::nullopt;
    const uint32_t address = Le32(data, 0);
    std::size_t count = std::min<std::size_t>(data[4], kMaxGet);
    std::size_t available = address < flash_.size() ? flash_.size() - address : 0;
    const std::size_t asked = count;
    count = std::min(count, available);
    out = std::vector<uint8_t>(data.begin(), data.begin() + 4);
    out.push_back(static_cast<uint8_t>(count));
    if (count > 0) out.insert(out.end(), flash_.begin() + address, flash_.begin() + address + count);
    out.resize(asked + 5, 0xFF);  // the answer always has room for what was asked
    return out;
  }
  case kLockUI:
    if (data.size() != 1) return std::nullopt;
    lockTime_ = data[0];
    return echo();
  case kResetCPU:
    if (data.size() != 1) return std::nullopt;
    ++resets_;
    testMode_ = false;
    if (data[0] == kEEPromResetConfirmation) std::fill(eeprom_.begin(), eeprom_.end(), 0xFF);
    return out;  // answered without data
  case kReadMAC:
    if (!data.empty()) return std::nullopt;
    Put16(out, mac_);
    return out;
  case kWriteMAC:
    if (data.size() != 2) return std::nullopt;
    mac_ = static_cast<uint16_t>(data[0] | data[1] << 8);
    return echo();
  case kTestMode:
    if (data.size() != 2) return std::nullopt;
    testMode_ = data[0] != 0;
    displayMask_ = data[1];
    return echo();
  case kTestVersion:
    Put32(out, 0x00010002);                   // ResourceVersion
    Put32(out, 0x00010000);                   // ResourceRequiredVersion
    Put32(out, static_cast<uint32_t>(flash_.size()));
    Put32(out, static_cast<uint32_t>(flash_.size() * 3 / 4));
    Put32(out, 0x00000001);                   // CPUType
    Put16(out, softwareVersion_);
    return out;
  case kTestSymbol:
  case kTestSymbols:
    if (data.size() != 2) return std::nullopt;
    return echo();
  case kTestBrightnessContrast:
    if (data.size() != 2) return std::nullopt;
    brightness_ = data[0];
    contrast_ = data[1];
    return echo();
  case kTestReadEEProm: {
    if (data.size() != 2) return std::nullopt;
    const std::size_t offset = data[0] | data[1] << 8;
    out = echo();
    for (std::size_t i = 0; i < kEEPromBlock; ++i)
      out.push_back(offset + i < eeprom_.size() ? eeprom_[offset + i] : 0xFF);
    return out;
  }
  case kTestWriteEEProm: {
    if (data.size() < 2 || data.size() > 2 + kEEPromBlock) return std::nullopt;
    const std::size_t offset = data[0] | data[1] << 8;
    for (std::size_t i = 2; i < data.size(); ++i)
      if (offset + i - 2 < eeprom_.size()) eeprom_[offset + i - 2] = data[i];
    return echo();
  }
  case kTestState: {
    Put16(out, 512);   // ADC_PositionValue
    Put16(out, 3300);  // ADC_BatteryValue
    Put16(out, 0);     // NumberButtonState
    out.push_back(0);  // FunctionButtonState
    out.push_back(0);  // Position
    out.push_back(200);  // LQI
    out.push_back(180);  // RSSI
    return out;
  }
  default:
    return std::nullopt;
  }
}

std::vector<uint8_t> WirelessHandheld::Flash() const {
  std::lock_guard lock(mutex_);
  return flash_;
}

void WirelessHandheld::WriteFlash(uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < bytes.size() && address + i < flash_.size(); ++i) flash_[address + i] = bytes[i];
}

std::vector<uint8_t> WirelessHandheld::EEProm() const {
  std::lock_guard lock(mutex_);
  return eeprom_;
}

uint16_t WirelessHandheld::MacAddress() const {
  std::lock_guard lock(mutex_);
  return mac_;
}

void WirelessHandheld::SetMacAddress(uint16_t mac) {
  std::lock_guard lock(mutex_);
  mac_ = mac;
}

bool WirelessHandheld::InTestMode() const {
  std::lock_guard lock(mutex_);
  return testMode_;
}

uint8_t WirelessHandheld::DisplayMask() const {
  std::lock_guard lock(mutex_);
  return displayMask_;
}

uint8_t WirelessHandheld::LockTime() const {
  std::lock_guard lock(mutex_);
  return lockTime_;
}

int WirelessHandheld::ResetCount() const {
  std::lock_guard lock(mutex_);
  return resets_;
}

uint16_t WirelessHandheld::SoftwareVersion() const {
  std::lock_guard lock(mutex_);
  return softwareVersion_;
}

void WirelessHandheld::SetSoftwareVersion(uint16_t version) {
  std::lock_guard lock(mutex_);
  softwareVersion_ = version;
}

WirelessFaults WirelessHandheld::Faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void WirelessHandheld::SetFaults(const WirelessFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

} // namespace plu::sim
