#include "cli/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/CommandLine.h"
#include "device/RHN_ConfigCode.h"
#include "i18n/Translate.h"

namespace plu::cli {

namespace {

using Choices = std::vector<std::pair<uint32_t, std::string>>;

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

const Choices kBool = {};

#define PLU_FIELD(record, field, type)                                                       \
  [](const StationRecords& r) -> uint32_t { return static_cast<uint32_t>(r.record.field); }, \
      [](StationRecords& r, uint32_t v) { r.record.field = static_cast<type>(v); }

std::vector<Setting> BuildSettings() {
  using K = SettingKind;
  using R = Record;
  std::vector<Setting> s;
  s.push_back({"AutoInformFlags",
               R::AutoInformFlags,
               K::Hex,
               0xFFFFFFFFu,
               true,
               {},
               [](const StationRecords& r) { return r.autoInformFlags; },
               [](StationRecords& r, uint32_t v) { r.autoInformFlags = v; }});
  // The serial number is the station's identity from production: shown, never written.
  s.push_back({"SerialNumber",
               R::SerialNumber,
               K::Hex,
               0xFFFFFFFFu,
               false,
               {},
               [](const StationRecords& r) { return r.serialNumber; },
               [](StationRecords& r, uint32_t v) { r.serialNumber = v; }});

  s.push_back({"Security.MaxWorkingTemperature",
               R::Security,
               K::Number,
               0xFFFF,
               true,
               {},
               PLU_FIELD(security, MaxWorkingTemperature, uint16_t)});
  s.push_back({"Security.CoolingTemperature",
               R::Security,
               K::Number,
               0xFFFF,
               true,
               {},
               PLU_FIELD(security, CoolingTemperature, uint16_t)});
  s.push_back({"Security.HighCurrentLimit",
               R::Security,
               K::Number,
               0xFFFF,
               true,
               {},
               PLU_FIELD(security, HighCurrentLimit, uint16_t)});
  s.push_back(
      {"Security.UseForProduction", R::Security, K::Bool, 1, true, {}, PLU_FIELD(security, UseForProduction, bool)});
  s.push_back({"Security.Code", R::Security, K::Number, 0xFF, true, {}, PLU_FIELD(security, Code, uint8_t)});

  s.push_back({"Settings.DefaultSpeedSteps",
               R::Settings,
               K::Choice,
               0xFF,
               true,
               {{ss14, "14"}, {ss28, "28"}, {ss128, "128"}},
               PLU_FIELD(settings, DefaultSpeedSteps, TSpeedSteps)});
  s.push_back({"Settings.EnableRailCom", R::Settings, K::Bool, 1, true, {}, PLU_FIELD(settings, EnableRailCom, bool)});
  s.push_back({"Settings.EnableBitModifyOnLongAddress",
               R::Settings,
               K::Bool,
               1,
               true,
               {},
               PLU_FIELD(settings, EnableBitModifyOnLongAddress, bool)});
  s.push_back({"Settings.KeyStopMode",
               R::Settings,
               K::Choice,
               0xFF,
               true,
               {{ksmTrackPowerToggle, "track-power-toggle"}, {ksmEmergencyStopToggle, "emergency-stop-toggle"}},
               PLU_FIELD(settings, KeyStopMode, TKeyStopMode)});
  s.push_back({"Settings.ProgrammingType",
               R::Settings,
               K::Choice,
               0xFF,
               true,
               {{ptNothing, "nothing"}, {ptBitOnly, "bit-only"}, {ptByteOnly, "byte-only"}, {ptBoth, "both"}},
               PLU_FIELD(settings, ProgrammingType, TProgrammingType)});
  s.push_back({"Settings.WirelessLostMode",
               R::Settings,
               K::Choice,
               0xFF,
               true,
               {{wlmTrackPowerOff, "track-power-off"}, {wlmEmergencyStop, "emergency-stop"}, {wlmNothing, "nothing"}},
               PLU_FIELD(settings, WirelessLostMode, TWirelessLostMode)});
  s.push_back({"Settings.WirelessLostTime",
               R::Settings,
               K::Number,
               0xFF,
               true,
               {},
               PLU_FIELD(settings, WirelessLostTime, uint8_t)});
  s.push_back(
      {"Settings.ChannelCount", R::Settings, K::Number, 0xFF, true, {}, PLU_FIELD(settings, ChannelCount, uint8_t)});

  s.push_back({"DCCSettings.StartupResetPackageCount",
               R::DCCSettings,
               K::Number,
               0xFF,
               true,
               {},
               PLU_FIELD(dccSettings, StartupResetPackageCount, uint8_t)});
  s.push_back({"DCCSettings.ContinueResetPackageCount",
               R::DCCSettings,
               K::Number,
               0xFF,
               true,
               {},
               PLU_FIELD(dccSettings, ContinueResetPackageCount, uint8_t)});
  s.push_back({"DCCSettings.ProgramPackageCount",
               R::DCCSettings,
               K::Number,
               0xFF,
               true,
               {},
               PLU_FIELD(dccSettings, ProgramPackageCount, uint8_t)});
  s.push_back({"DCCSettings.BitVerifyToOne",
               R::DCCSettings,
               K::Bool,
               1,
               true,
               {},
               PLU_FIELD(dccSettings, BitVerifyToOne, bool)});
  s.push_back({"DCCSettings.ExternalSCDIncrement",
               R::DCCSettings,
               K::Number,
               0xFF,
               true,
               {},
               PLU_FIELD(dccSettings, ExternalSCDIncrement, uint8_t)});
  s.push_back({"DCCSettings.InternalSCDIncrement",
               R::DCCSettings,
               K::Number,
               0xFF,
               true,
               {},
               PLU_FIELD(dccSettings, InternalSCDIncrement, uint8_t)});
  s.push_back({"DCCSettings.ExternalSCDLimit",
               R::DCCSettings,
               K::Number,
               0xFFFF,
               true,
               {},
               PLU_FIELD(dccSettings, ExternalSCDLimit, uint16_t)});
  s.push_back({"DCCSettings.InternalSCDLimit",
               R::DCCSettings,
               K::Number,
               0xFFFF,
               true,
               {},
               PLU_FIELD(dccSettings, InternalSCDLimit, uint16_t)});
  s.push_back({"DCCSettings.ProgrammingSCDLimit",
               R::DCCSettings,
               K::Number,
               0xFFFF,
               true,
               {},
               PLU_FIELD(dccSettings, ProgrammingSCDLimit, uint16_t)});
  return s;
}

#undef PLU_FIELD

} // namespace

const std::vector<Setting>& Settings() {
  static const std::vector<Setting> settings = BuildSettings();
  return settings;
}

const Setting* FindSetting(std::string_view name) {
  const std::string wanted = Lower(name);
  for (const auto& s : Settings()) {
    const std::string full = Lower(s.name);
    const auto dot = full.find('.');
    if (full == wanted || (dot != std::string::npos && full.substr(dot + 1) == wanted)) return &s;
  }
  return nullptr;
}

bool ParseSettingValue(const Setting& setting, const std::string& text, uint32_t& value, std::string& error) {
  const std::string given = Lower(text);
  auto refuse = [&] {
    error = plu::FormatText(T_("%s takes %s, not '%s'"), {setting.name, SettingRange(setting), text});
    return false;
  };
  switch (setting.kind) {
  case SettingKind::Bool:
    if (given == "true" || given == "yes" || given == "on" || given == "1")
      value = 1;
    else if (given == "false" || given == "no" || given == "off" || given == "0")
      value = 0;
    else
      return refuse();
    return true;
  case SettingKind::Choice:
    for (const auto& [v, name] : setting.choices) {
      if (given == name) {
        value = v;
        return true;
      }
    }
    return refuse();
  case SettingKind::Number:
  case SettingKind::Hex: {
    uint64_t number = 0;
    if (!ParseNumber(given, setting.max, number)) return refuse();
    value = static_cast<uint32_t>(number);
    return true;
  }
  }
  return refuse();
}

namespace {

// The auto-inform bits whose meaning is known: bit 3 has the station pass the handheld's
// messages on (the update sets it). The others are shown by their number.
const std::pair<int, const char*> kAutoInformBitNames[] = {{3, "handheld-relay"}};

std::string AutoInformBits(uint32_t flags) {
  std::string text;
  for (int bit = 0; bit < 32; ++bit) {
    if ((flags >> bit & 1u) == 0) continue;
    text += (text.empty() ? "" : ", ") + std::string("bit ") + std::to_string(bit);
    for (const auto& [known, name] : kAutoInformBitNames)
      if (known == bit) text += std::string(" ") + name;
  }
  return text.empty() ? "none" : text;
}

} // namespace

std::string FormatSettingValue(const Setting& setting, uint32_t value) {
  if (setting.record == Record::AutoInformFlags) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return std::string(text) + " (" + AutoInformBits(value) + ")";
  }
  switch (setting.kind) {
  case SettingKind::Bool: return value != 0 ? "true" : "false";
  case SettingKind::Choice:
    for (const auto& [v, name] : setting.choices)
      if (v == value) return name;
    return "unknown (" + std::to_string(value) + ")";
  case SettingKind::Hex: {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
  }
  case SettingKind::Number: break;
  }
  return std::to_string(value);
}

Json SettingJson(const Setting& setting, uint32_t value) {
  switch (setting.kind) {
  case SettingKind::Bool: return Json(value != 0);
  case SettingKind::Choice:
    for (const auto& [v, name] : setting.choices)
      if (v == value) return Json(name);
    return Json(value);
  case SettingKind::Hex:
  case SettingKind::Number: break;
  }
  return Json(value);
}

std::string SettingRange(const Setting& setting) {
  switch (setting.kind) {
  case SettingKind::Bool: return "true or false";
  case SettingKind::Choice: {
    std::string text;
    for (std::size_t i = 0; i < setting.choices.size(); ++i) {
      if (i > 0) text += i + 1 == setting.choices.size() ? " or " : ", ";
      text += setting.choices[i].second;
    }
    return text;
  }
  case SettingKind::Hex: {
    char text[40];
    std::snprintf(text, sizeof text, "0 to 0x%X", setting.max);
    return text;
  }
  case SettingKind::Number: break;
  }
  return "0 to " + std::to_string(setting.max);
}

const char* RecordName(Record record) {
  switch (record) {
  case Record::AutoInformFlags: return T_("auto-inform flags");
  case Record::SerialNumber: return T_("serial number");
  case Record::Security: return T_("security record");
  case Record::Settings: return T_("settings record");
  case Record::DCCSettings: return T_("DCC settings record");
  }
  return "";
}

bool ReadRecord(TDevice& device, Record record, StationRecords& r) {
  switch (record) {
  case Record::AutoInformFlags: return device.RHN_GetAutoInformFlags(r.autoInformFlags);
  case Record::SerialNumber: return device.RHN_ReadSerialNumber(r.serialNumber);
  case Record::Security: return device.RHN_ReadSecurity(r.security);
  case Record::Settings: return device.RHN_ReadSettings(r.settings);
  case Record::DCCSettings: return device.RHN_ReadDCCSettings(r.dccSettings);
  }
  return false;
}

bool WriteRecord(TDevice& device, Record record, const StationRecords& r) {
  switch (record) {
  case Record::AutoInformFlags: return device.RHN_SetAutoInformFlags(r.autoInformFlags);
  case Record::SerialNumber: return false; // never written
  case Record::Security: return device.RHN_WriteSecurity(r.security);
  case Record::Settings: return device.RHN_WriteSettings(r.settings);
  case Record::DCCSettings: return device.RHN_WriteDCCSettings(r.dccSettings);
  }
  return false;
}

} // namespace plu::cli
