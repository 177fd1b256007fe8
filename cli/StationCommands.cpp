// list and info: what is attached and everything a station tells about itself.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cli/Commands.h"
#include "cli/Session.h"
#include "cli/Settings.h"
#include "device/RHN_ConfigCode.h"
#include "i18n/Translate.h"
#include "update/StandInData.h"

namespace plu::cli {

namespace {

// Counts code points, not bytes: UTF-8 continuation bytes (binary 10xxxxxx) are skipped. "ü" is
// 0xC3 0xBC; 0xC3 counts, 0xBC masks to 0x80 and does not, so the width is 1. Translated headings
// would shift the columns if size() were used instead.
std::size_t DisplayWidth(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string YesNo(bool value) { return value ? plu::LocalizeTool("yes") : plu::LocalizeTool("no"); }

// The wireless module's record, read by hand when it does not arrive whole.
constexpr uint8_t kWirelessModuleHeader = 0x20;
// In milliseconds, for the raw transfer in AddWirelessModule.
constexpr uint32_t kStationReadTimeoutMs = 500;

// The wireless module's name: its text bytes up to the first zero.
std::string ModuleName(const TWirelessModuleVersion& module) {
  // The loop ends at the array's end as well as at a zero, so a name that fills the whole array
  // needs no terminator.
  std::string name;
  for (uint8_t b : module.Name) {
    if (b == 0) break;
    name += static_cast<char>(b);
  }
  return name;
}

} // namespace

// digits is a minimum: the value is padded with zeros up to it, and a longer value keeps all its
// digits. Hex(0x1A, 4) gives "0x001A". The callers here pass 2, 4 or 8; with 8 the text takes 11
// bytes including the final zero, which fits the buffer.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Works in two passes, because a column's width is known only after every row has been measured.
// Rows may differ in length; each line ends with a newline.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) {
      // i climbs from 0 one at a time, so it is never more than one past the end and a single
      // push_back is enough.
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
  std::string out;
  for (const auto& row : rows) {
    std::string line = indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column's width plus two spaces. With a width of 6, the cell "A1" gets 6 - 2 +
      // 2 = 6 spaces. widths[i] is the maximum over all rows, so the unsigned subtraction cannot
      // wrap. A row's last cell gets no padding; spaces left by an empty one are trimmed below.
      if (i + 1 < row.size()) line.append(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  return out;
}

// ---- list ------------------------------------------------------------------------------------

int RunList(Context& context) {
  // The survey callback fills the JSON array and the table side by side, one entry in each per
  // station. What the survey returns is then used to explain stations that are missing from the
  // list.
  StationSession session(context);
  Json stations = Json::Array();
  // TRANSLATORS: the column headings of plutool list.
  std::vector<std::vector<std::string>> rows = {{plu::LocalizeTool("NODE"), plu::LocalizeTool("PRODUCT"),
                                                 plu::LocalizeTool("SERIAL"), plu::LocalizeTool("FIRMWARE"),
                                                 plu::LocalizeTool("MODE"), plu::LocalizeTool("VALID")}};
  const auto found = session.Survey([&](FoundStation& f, TracingHidUsb& usb) {
    // The device object lives for this one call, so everything needed later is copied into the
    // JSON and the row. Update(true) has to run before the version, mode and validity are asked
    // for.
    TDevice device(&usb, nullptr);
    device.Update(true);
    Json station = Json::Object();
    station.Set("node", f.node)
        .Set("path", f.path)
        .Set("manufacturer", f.manufacturer)
        .Set("product", f.product)
        .Set("serial", f.serial)
        .Set("firmwareVersion", device.FirmwareVersion())
        .Set("bootloaderVersion", device.BootloaderVersion())
        .Set("mode", ModeText(device.Mode()))
        .Set("firmwareValid", device.FirmwareValid());
    stations.Push(std::move(station));
    rows.push_back({f.node, f.product, f.serial, std::to_string(device.FirmwareVersion()), ModeText(device.Mode()),
                    YesNo(device.FirmwareValid())});
  });

  Json doc = Json::Object();
  // Moves the array out, so this must come after the survey, whose callback pushes into it.
  doc.Set("stations", std::move(stations)).Set("standInData", plu::CarriesStandInData());
  // Stations that exist but could not be opened are named with the cause and the fix.
  const NoStation none = NoStationFound(found);
  // Row 0 is the heading, so a size of 1 means that the callback listed no station. The document
  // still goes out, with an empty "stations" array, together with the code and message from
  // NoStationFound.
  if (rows.size() == 1) return context.Emit(none.code, std::move(doc), "", none.message);
  // With at least one station listed, the message's first line no longer applies and is dropped.
  // Of "A\nB" only "B" is shown as a note, and a message of one line gives no note.
  if (const auto advice = none.message.find('\n'); advice != std::string::npos)
    context.Note(none.message.substr(advice + 1));
  // The virtual stations' handhelds take the stand-ins; a real one never does.
  if (plu::CarriesStandInData() && context.realHardware)
    context.Note(T_("this plutool carries stand-in data: it updates virtual handhelds only, never a real pocketLOK"));
  return context.Succeed(std::move(doc), FormatTable(rows));
}

// ---- info ------------------------------------------------------------------------------------

namespace {

// What info gathers: the document, the text, and what the station did not answer for.
struct InfoReport {
  // The Add functions fill doc, text and unreadable together. Text is only appended to, so the
  // order of their calls in RunInfo is the order of the sections on screen.
  Json doc = Json::Object();
  std::ostringstream text;
  std::vector<std::string> unreadable; // English, as the JSON's error names them

  // A section read or not: its JSON and its text, or null and "(no answer)". The heading
  // ("System state:") is shown translated, missing is English.
  void Section(const std::string& key, const std::string& heading, bool ok, Json json,
               const std::vector<std::vector<std::string>>& rows, const std::string& missing) {
    // The key is set in both cases, so a reader of the JSON finds null for a section without an
    // answer instead of a missing key. Callers may build json and rows before knowing whether the
    // read worked; both are dropped when ok is false.
    doc.Set(key, ok ? std::move(json) : Json());
    if (ok) {
      text << heading << '\n' << FormatTable(rows, "  ");
      return;
    }
    // A non-empty list makes RunInfo end with kExitFailed, even though the sections that were read
    // are still shown.
    unreadable.push_back(missing);
    text << heading << ' ' << plu::LocalizeTool("(no answer)") << '\n';
  }
};

// Has no failure path: it adds nothing to unreadable, and RunInfo calls it in both modes, before
// it looks at which one the station is in.
void AddIdentification(InfoReport& report, StationSession& session) {
  TDevice& device = session.Device();
  const auto& chosen = session.Chosen();
  report.doc.Set("station", session.StationJson());
  report.text << plu::FormatText(plu::LocalizeTool("Station %s (%s, serial %s)"),
                                 {chosen.node, chosen.product, chosen.serial})
              << '\n';
  Json ident = Json::Object();
  ident.Set("manufacturer", device.Manufacturer())
      .Set("description", device.Description())
      .Set("mode", ModeText(device.Mode()))
      .Set("firmwareValid", device.FirmwareValid())
      .Set("firmwareVersion", device.FirmwareVersion())
      .Set("bootloaderVersion", device.BootloaderVersion());
  report.doc.Set("identification", std::move(ident));
  report.text << plu::LocalizeTool("Identification:") << '\n'
              << FormatTable({{plu::LocalizeTool("Manufacturer"), device.Manufacturer()},
                              {plu::LocalizeTool("Description"), device.Description()},
                              {plu::LocalizeTool("Mode"), ModeText(device.Mode())},
                              {plu::LocalizeTool("Firmware valid"), YesNo(device.FirmwareValid())},
                              {plu::LocalizeTool("Firmware version"), std::to_string(device.FirmwareVersion())},
                              {plu::LocalizeTool("Bootloader version"), std::to_string(device.BootloaderVersion())}},
                             "  ");
}

// RunInfo calls this only for a station in its bootloader; in the other case it prints a line
// saying so in place of the table.
void AddSectors(InfoReport& report, const TDevice& device) {
  Json sectors = Json::Array();
  // TRANSLATORS: the column headings of the sector table.
  std::vector<std::vector<std::string>> rows = {{plu::LocalizeTool("SECTOR"), plu::LocalizeTool("ADDRESS"),
                                                 plu::LocalizeTool("SIZE"), plu::LocalizeTool("ERASED"),
                                                 plu::LocalizeTool("ERASEABLE"), plu::LocalizeTool("WRITEABLE"),
                                                 plu::LocalizeTool("READABLE")}};
  for (int32_t i = 0; i < device.Count(); ++i) {
    const TSector* s = device.Get(i);
    Json sector = Json::Object();
    sector.Set("index", s->Index())
        .Set("number", s->Number())
        .Set("eeprom", s->IsEEProm())
        .Set("address", s->Adress())
        .Set("size", s->Size())
        .Set("erased", s->Erased())
        .Set("eraseable", s->Eraseable())
        .Set("writeable", s->Writeable())
        .Set("readable", s->Readable());
    sectors.Push(std::move(sector));
    // The table shows "EEProm" in place of the number for such a sector. The JSON keeps both the
    // number and the "eeprom" flag, so nothing is lost there.
    rows.push_back({s->IsEEProm() ? "EEProm" : std::to_string(s->Number()), Hex(s->Adress(), 8), Hex(s->Size(), 8),
                    YesNo(s->Erased()), YesNo(s->Eraseable()), YesNo(s->Writeable()), YesNo(s->Readable())});
  }
  report.doc.Set("sectors", std::move(sectors));
  report.text << plu::LocalizeTool("Sector table:") << '\n' << FormatTable(rows, "  ");
}

// Reads each record once and then takes the settings out of the records. Several settings can come
// from one record, and a failed read affects just the settings of that record.
void AddSettings(InfoReport& report, TDevice& device) {
  StationRecords records;
  // Indexed by the integer value of Record, so those values have to run from 0 to kRecordCount -
  // 1.
  bool readOk[kRecordCount] = {};
  for (int r = 0; r < kRecordCount; ++r) {
    // A failed record does not end the loop; the remaining ones are still read. It is named once
    // in unreadable, however many settings depend on it.
    readOk[r] = ReadRecord(device, static_cast<Record>(r), records);
    if (!readOk[r]) report.unreadable.push_back(RecordName(static_cast<Record>(r)));
  }
  Json settings = Json::Object();
  std::vector<std::vector<std::string>> rows;
  for (const auto& s : Settings()) {
    const bool ok = readOk[static_cast<int>(s.record)];
    // s.get is called only when the setting's record was read; otherwise the setting keeps its key
    // with a null value.
    settings.Set(s.name, ok ? SettingJson(s, s.get(records)) : Json());
    rows.push_back({s.name, ok ? FormatSettingValue(s, s.get(records)) : plu::LocalizeTool("(no answer)")});
  }
  report.doc.Set("settings", std::move(settings));
  report.text << plu::LocalizeTool("Settings:") << '\n' << FormatTable(rows, "  ");
}

// The JSON and the rows are built whether or not the read worked, and Section drops them if it did
// not. The labels stay untranslated because they are the same names as the JSON keys. States and
// the network address are shown in hex in the table but passed as plain numbers to the JSON.
void AddSystemState(InfoReport& report, TDevice& device) {
  TSystemStateData state;
  const bool ok = device.RHN_GetSystemState(state);
  Json j = Json::Object();
  j.Set("Current", state.Current)
      .Set("FilteredCurrent", state.FilteredCurrent)
      .Set("Temperature", state.Temperature)
      .Set("CentralState", state.CentralState)
      .Set("CentralStateEx", state.CentralStateEx)
      .Set("LastXBusAddress", state.LastXBusAddress)
      .Set("LastRSSI", state.LastRSSI)
      .Set("LastLQI", state.LastLQI)
      .Set("ActiveChannel", state.ActiveChannel)
      .Set("LastNetworkAddress", state.LastNetworkAddress);
  report.Section("systemState", plu::LocalizeTool("System state:"), ok, std::move(j),
                 {{"Current", std::to_string(state.Current)},
                  {"FilteredCurrent", std::to_string(state.FilteredCurrent)},
                  {"Temperature", std::to_string(state.Temperature)},
                  {"CentralState", Hex(state.CentralState, 2)},
                  {"CentralStateEx", Hex(state.CentralStateEx, 2)},
                  {"LastXBusAddress", std::to_string(state.LastXBusAddress)},
                  {"LastRSSI", std::to_string(state.LastRSSI)},
                  {"LastLQI", std::to_string(state.LastLQI)},
                  {"ActiveChannel", std::to_string(state.ActiveChannel)},
                  {"LastNetworkAddress", Hex(state.LastNetworkAddress, 4)}},
                 T_("system state"));
}

// Follows the same pattern as AddSystemState: one read, then Section decides between the values
// and "(no answer)".
void AddRailCom(InfoReport& report, TDevice& device) {
  TRailComData railCom;
  const bool ok = device.RHN_GetRailCom(railCom);
  Json j = Json::Object();
  j.Set("State", railCom.State)
      .Set("Address", railCom.Address)
      .Set("Temperature", railCom.Temperature)
      .Set("Speed", railCom.Speed);
  report.Section("railCom", plu::LocalizeTool("RailCom:"), ok, std::move(j),
                 {{"State", Hex(railCom.State, 2)},
                  {"Address", std::to_string(railCom.Address)},
                  {"Temperature", std::to_string(railCom.Temperature)},
                  {"Speed", std::to_string(railCom.Speed)}},
                 T_("RailCom data"));
}

// The record is longer than one report can carry: the version (its first two bytes) arrives
// whole, the name only as far as the report reaches.
void AddWirelessModule(InfoReport& report, TDevice& device) {
  // Tries the typed call first. If that fails, the same information is requested with a raw
  // transfer, and whatever part of the record arrived is used.
  TWirelessModuleVersion module;
  std::string name;
  bool nameCut = false;
  bool ok = device.RHN_GetWirelessModuleVersion(module);
  if (ok) {
    name = ModuleName(module);
  } else {
    uint8_t reply[64] = {};
    uint16_t received = 0;
    // The raw transfer is tried only while the application runs, and it counts as an answer once
    // the two version bytes are there. The order of the conditions matters: received is meaningful
    // only after the transfer has succeeded.
    ok = device.Mode() == dmProgram &&
         device.TransferEx(kWirelessModuleHeader, kWirelessModuleHeader, nullptr, 0, reply, sizeof reply, &received,
                           kStationReadTimeoutMs) &&
         received >= 2;
    // The low byte comes first: 0x34 0x12 gives 0x1234.
    module.Version = static_cast<uint16_t>(reply[0] | reply[1] << 8);
    // Testing i against received before reading reply[i] keeps the loop within the bytes that
    // arrived.
    for (uint16_t i = 2; ok && i < received && reply[i] != 0; ++i) name += static_cast<char>(reply[i]);
    // A name without a closing zero among the received bytes is taken as cut. Six bytes, two of
    // version and then "ABCD", give the name "ABCD" shown as cut off; exactly two bytes give an
    // empty name, also marked as cut. Testing ok first guarantees received >= 2, without which the
    // search range would be reversed.
    nameCut = ok && std::find(reply + 2, reply + received, 0) == reply + received;
  }
  Json j = Json::Object();
  j.Set("version", module.Version).Set("name", name).Set("nameCut", nameCut);
  report.Section(
      "wirelessModule", plu::LocalizeTool("Wireless module:"), ok, std::move(j),
      {{plu::LocalizeTool("Version"), Hex(module.Version, 4)},
       {plu::LocalizeTool("Name"), nameCut ? plu::FormatText(plu::LocalizeTool("%s (cut off)"), {name}) : name}},
      T_("wireless module"));
}

void AddWirelessHandhelds(InfoReport& report, TDevice& device) {
  TNetworkChildren children;
  // Section is not used here because the result is one line of text and not a table, so the null,
  // the unreadable entry and "(no answer)" are set by hand in the same way.
  if (!device.RHN_GetNetworkChildren(children)) {
    report.doc.Set("wirelessHandhelds", Json());
    report.unreadable.push_back(T_("wireless handhelds"));
    report.text << plu::LocalizeTool("Wireless handhelds:") << ' ' << plu::LocalizeTool("(no answer)") << '\n';
    return;
  }
  Json list = Json::Array();
  std::string line;
  // Limits the loop whatever count the station reports: a Count of 20 lists the first 16
  // addresses.
  const int count = std::min<int>(children.Count, 16);
  for (int i = 0; i < count; ++i) {
    list.Push(children.NetworkAddress[static_cast<std::size_t>(i)]);
    line += (i ? ", " : "") + Hex(children.NetworkAddress[static_cast<std::size_t>(i)], 4);
  }
  report.doc.Set("wirelessHandhelds", std::move(list));
  report.text << plu::LocalizeTool("Wireless handhelds:") << ' ' << (count == 0 ? plu::LocalizeTool("none") : line)
              << '\n';
}

} // namespace

// Gathers the whole report before anything is emitted, so one section without an answer does not
// hide the others. The mode decides which sections are asked for.
int RunInfo(Context& context) {
  StationSession session(context);
  if (const int code = session.Open(); code != kExitOk) return code;
  TDevice& device = session.Device();
  InfoReport report;
  AddIdentification(report, session);
  ShowLanguageTables(report.doc, report.text);
  // In the bootloader the settings and states are not requested at all, so their absence is not a
  // failure and the command succeeds.
  if (device.Mode() == dmBootLoader) {
    AddSectors(report, device);
    report.text << plu::LocalizeTool(
                       "The station runs its bootloader: its settings and states can be read only "
                       "while it runs its application.")
                << '\n';
    return context.Succeed(std::move(report.doc), report.text.str());
  }
  report.text << plu::LocalizeTool("Sector table: read only while the station runs its bootloader") << '\n';
  AddSettings(report, device);
  AddSystemState(report, device);
  AddRailCom(report, device);
  AddWirelessModule(report, device);
  AddWirelessHandhelds(report, device);
  if (!report.unreadable.empty()) {
    // The same sentence is built twice: message stays English for the JSON, shown is translated
    // part by part. That is why unreadable holds the English names.
    std::string message = T_("the station did not answer for:");
    std::string shown = plu::LocalizeTool(message);
    for (const auto& u : report.unreadable) {
      // The last element is recognised by its address, which works because u is a reference into
      // the vector. Two entries give "the station did not answer for: system state, RailCom data".
      const char* comma = &u == &report.unreadable.back() ? "" : ",";
      message += " " + u + comma;
      shown += " " + plu::LocalizeTool(u) + comma;
    }
    return context.Emit(kExitFailed, std::move(report.doc), report.text.str(), message, shown);
  }
  return context.Succeed(std::move(report.doc), report.text.str());
}

} // namespace plu::cli
