/*
 * Holds one table that describes each of the station's settings, and answers from it every
 * question on names, ranges, parsing and display. An entry holds no value itself: its get and set
 * work on a StationRecords that the caller supplies. ReadRecord and WriteRecord move whole records
 * between such a structure and the device, so a change runs as read, set, write. The table is
 * built at first use and is const from then on, so pointers to its entries stay valid and identify
 * a setting.
 */
#include "cli/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "cli/CommandLine.h"
#include "device/RHN_ConfigCode.h"
#include "i18n/Translate.h"

namespace plu::cli {

namespace {

using Choices = std::vector<std::pair<uint32_t, std::string>>;

std::string Lower(std::string_view text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F may be.
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The readable names of the records' enumerations.
Choices ChoicesOf(TSpeedSteps) { return {{ss14, "14"}, {ss28, "28"}, {ss128, "128"}}; }
// The overload is picked by the field's type, so an enumeration field without one does not
// compile. Names are in lower case because ParseSettingValue compares them with lowered input.
Choices ChoicesOf(TKeyStopMode) {
  return {{ksmTrackPowerToggle, "track-power-toggle"}, {ksmEmergencyStopToggle, "emergency-stop-toggle"}};
}
Choices ChoicesOf(TProgrammingType) {
  return {{ptNothing, "nothing"}, {ptBitOnly, "bit-only"}, {ptByteOnly, "byte-only"}, {ptBoth, "both"}};
}
Choices ChoicesOf(TWirelessLostMode) {
  return {{wlmTrackPowerOff, "track-power-off"}, {wlmEmergencyStop, "emergency-stop"}, {wlmNothing, "nothing"}};
}

// One setting per field of a record's description (byte arrays such as Reserved are not
// settings): its kind and range follow the field's type.
template <class T>
void AddRecordSettings(std::vector<Setting>& out, Record record, const char* prefix, T StationRecords::*recordMember) {
  // The generic lambda is instantiated for each field, so the kind is settled at compile time from
  // V; a field of another type, such as an array, adds nothing.
  auto add = [&](const auto& field) {
    using V = std::remove_cvref_t<decltype(std::declval<T&>().*field.member)>;
    if constexpr (std::is_same_v<V, bool> || std::is_enum_v<V> || std::is_integral_v<V>) {
      Setting s{std::string(prefix) + "." + std::string(field.name),
                record,
                SettingKind::Number,
                0,
                true,
                {},
                nullptr,
                nullptr};
      if constexpr (std::is_same_v<V, bool>) {
        s.kind = SettingKind::Bool;
        s.max = 1;
      } else if constexpr (std::is_enum_v<V>) {
        s.kind = SettingKind::Choice;
        // Parsing a choice goes by the list of names and does not consult this maximum.
        s.max = 0xFF;
        s.choices = ChoicesOf(V{});
      } else {
        // The largest value of the unsigned type of the same width: 255 for a one-byte field,
        // 65535 for a two-byte one.
        s.max = std::numeric_limits<std::make_unsigned_t<V>>::max();
      }
      const auto member = field.member;
      // The closures keep member pointers, not the address of a record, so one Setting serves any
      // StationRecords, such as the states before and after a write.
      s.get = [=](const StationRecords& r) { return static_cast<uint32_t>((r.*recordMember).*member); };
      // The cast back to V may narrow; callers pass values that ParseSettingValue has accepted for
      // this setting.
      s.set = [=](StationRecords& r, uint32_t v) { (r.*recordMember).*member = static_cast<V>(v); };
      out.push_back(std::move(s));
    }
  };
  // The fold over the comma operator runs from left to right, so the settings keep the order of
  // kFields.
  std::apply([&](const auto&... field) { (add(field), ...); }, RecordFields<T>::kFields);
}

// The order of these entries is the order in which RunSettings lists them, and the order in which
// FindSetting searches.
std::vector<Setting> BuildSettings() {
  std::vector<Setting> s;
  s.push_back({"AutoInformFlags",
               Record::AutoInformFlags,
               SettingKind::Hex,
               0xFFFFFFFFu,
               true,
               {},
               [](const StationRecords& r) { return r.autoInformFlags; },
               [](StationRecords& r, uint32_t v) { r.autoInformFlags = v; }});
  // The serial number is the station's identity from production: shown, never written.
  s.push_back({"SerialNumber",
               Record::SerialNumber,
               SettingKind::Hex,
               0xFFFFFFFFu,
               false,
               {},
               [](const StationRecords& r) { return r.serialNumber; },
               [](StationRecords& r, uint32_t v) { r.serialNumber = v; }});
  AddRecordSettings(s, Record::Security, "Security", &StationRecords::security);
  AddRecordSettings(s, Record::Settings, "Settings", &StationRecords::settings);
  AddRecordSettings(s, Record::DCCSettings, "DCCSettings", &StationRecords::dccSettings);
  return s;
}

} // namespace

const std::vector<Setting>& Settings() {
  // A local static is initialised once, even with several threads calling, and the vector is not
  // changed later. Change keeps pointers into it.
  static const std::vector<Setting> settings = BuildSettings();
  return settings;
}

// Returns the first match in table order, so a short name present in two records means the earlier
// one. "AutoInformFlags" has no dot and is matched by its full name only.
const Setting* FindSetting(std::string_view name) {
  const std::string wanted = Lower(name);
  for (const auto& s : Settings()) {
    const std::string full = Lower(s.name);
    const auto dot = full.find('.');
    if (full == wanted || (dot != std::string::npos && full.substr(dot + 1) == wanted)) return &s;
  }
  return nullptr;
}

// Sets value only on success and error only on refusal, so the caller's value is untouched when
// the text is turned down.
bool ParseSettingValue(const Setting& setting, const std::string& text, uint32_t& value, std::string& error) {
  const std::string given = Lower(text);
  // The message quotes the text as the user typed it, not the lowered copy.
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
    // The range check is left to ParseNumber, which gets the setting's maximum; as that is a
    // 32-bit value, a number within it survives the cast below.
    if (!ParseNumber(given, setting.max, number)) return refuse();
    value = static_cast<uint32_t>(number);
    return true;
  }
  }
  // Every case above returns, so only a kind outside the enumeration gets here.
  return refuse();
}

namespace {

// The auto-inform bits whose meaning is known: bit 3 has the station pass the handheld's
// messages on (the update sets it). The others are shown by their number.
const std::pair<int, const char*> kAutoInformBitNames[] = {{3, "handheld-relay"}};

// Lists the set bits from the lowest up: 0x00000009 gives "bit 0, bit 3 handheld-relay", and 0
// gives "none".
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
  // Tested by record before the switch, because the serial number is of kind Hex too but has no
  // bits to explain. The value 8 becomes "0x00000008 (bit 3 handheld-relay)".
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
    // The station may hold a byte that matches no named choice; it is shown rather than hidden,
    // but ParseSettingValue does not accept this form as input.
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

// Hex settings go out as plain numbers, so 0x00000008 is 8 here, unlike in FormatSettingValue.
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
      // The last name is joined with "or": three choices read "14, 28 or 128". The text serves
      // both the refusal message and the VALUES column.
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

// Yields the English name; a caller that prints it by itself on the terminal passes it through
// LocalizeTool.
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

// Fills only the member that belongs to the record and leaves the others alone, so several calls
// can gather their results in one StationRecords.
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

// Sends the record whole, so r must first have been filled by ReadRecord; otherwise the fields
// nobody meant to change would be overwritten with whatever r holds.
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
