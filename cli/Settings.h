#pragma once
// The station's settings as names and values: the auto-inform flags, the serial number and
// the fields of the security, settings and DCC settings records, each with its range, its
// readable values and its place in the records.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/Json.h"
#include "device/Records.h"

class TDevice;

namespace plu::cli {

enum class Record : uint8_t { AutoInformFlags, SerialNumber, Security, Settings, DCCSettings };
inline constexpr int kRecordCount = 5;

// Everything the settings are read from and written to.
struct StationRecords {
  uint32_t autoInformFlags = 0;
  uint32_t serialNumber = 0;
  TEEPromSecurity security;
  TEEPromSettings settings;
  TEEPromDCCSettings dccSettings;
};

enum class SettingKind : uint8_t { Bool, Number, Hex, Choice };

struct Setting {
  std::string name; // "Settings.EnableRailCom"
  Record record;
  SettingKind kind;
  uint32_t max; // largest value (numbers)
  bool writable;
  std::vector<std::pair<uint32_t, std::string>> choices; // value and name (choices)
  std::function<uint32_t(const StationRecords&)> get;
  std::function<void(StationRecords&, uint32_t)> set;
};

const std::vector<Setting>& Settings();

// By full name or by the name without its record, case ignored; null when unknown.
const Setting* FindSetting(std::string_view name);

// The value given for a setting; false with a message naming the allowed values.
bool ParseSettingValue(const Setting& setting, const std::string& text, uint32_t& value, std::string& error);

// Readable value ("true", "28", "emergency-stop", "0x00000008", "unknown (7)").
std::string FormatSettingValue(const Setting& setting, uint32_t value);
// The value as JSON: true/false, a number, or the choice's name (an unnamed byte as a number).
Json SettingJson(const Setting& setting, uint32_t value);
// The values a setting may take ("true, false", "0 to 255", "14, 28, 128").
std::string SettingRange(const Setting& setting);

const char* RecordName(Record record);

// Reads one record from the station; false when it did not answer as it should.
bool ReadRecord(TDevice& device, Record record, StationRecords& records);
// Writes one record to the station; false when it could not be sent.
bool WriteRecord(TDevice& device, Record record, const StationRecords& records);

} // namespace plu::cli
