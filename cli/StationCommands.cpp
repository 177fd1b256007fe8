// list and info: what is attached and everything a station tells about itself.
#include <cstdio>
#include <sstream>

#include "cli/Commands.h"
#include "cli/Session.h"
#include "cli/Settings.h"
#include "device/RHN_ConfigCode.h"
#include "update/StationConnection.h"

namespace plu::cli {

namespace {

std::size_t DisplayWidth(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// The wireless module's name: its text bytes up to the first zero.
std::string ModuleName(const TWirelessModuleVersion& module) {
  std::string name;
  for (uint8_t b : module.Name) {
    if (b == 0) break;
    name += static_cast<char>(b);
  }
  return name;
}

} // namespace

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string FormatTable(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
  std::string out;
  for (const auto& row : rows) {
    std::string line = indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line.append(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  return out;
}

// ---- list ------------------------------------------------------------------------------------

int RunList(Context& context) {
  StationSession session(context);
  TracingHidUsb& usb = session.Usb();
  Json stations = Json::Array();
  std::vector<std::vector<std::string>> rows = {{"NODE", "PRODUCT", "SERIAL", "FIRMWARE", "MODE", "VALID"}};
  std::vector<FoundStation> unopened;
  int32_t index = 0;
  std::string path;
  int opened = 0;
  while (usb.GetDeviceList(index, path)) {
    ++index;
    FoundStation found;
    found.path = path;
    found.node = context.platform.NodeOfPath(path);
    if (!usb.Open(path)) {
      found.openFailure = usb.LastOpenFailure();
      unopened.push_back(found);
      continue;
    }
    ++opened;
    found.manufacturer = usb.ManufacturerStr();
    found.product = usb.ProductStr();
    found.serial = usb.SerialNumberStr();
    TDevice device(&usb, nullptr);
    device.Update(true);
    usb.Close();

    Json station = Json::Object();
    station.Set("node", found.node)
        .Set("path", found.path)
        .Set("manufacturer", found.manufacturer)
        .Set("product", found.product)
        .Set("serial", found.serial)
        .Set("firmwareVersion", device.FirmwareVersion())
        .Set("bootloaderVersion", device.BootloaderVersion())
        .Set("mode", ModeText(device.Mode()))
        .Set("firmwareValid", device.FirmwareValid());
    stations.Push(std::move(station));
    rows.push_back({found.node, found.product, found.serial, std::to_string(device.FirmwareVersion()),
                    ModeText(device.Mode()), YesNo(device.FirmwareValid())});
  }

  Json doc = Json::Object();
  doc.Set("stations", std::move(stations));
  // Stations that exist but could not be opened are named with the cause and the fix.
  std::string advice;
  bool permission = false;
  for (const auto& f : unopened) {
    if (!f.openFailure) continue;
    advice += (advice.empty() ? "" : "\n") + plu::OpenFailureAdvice(*f.openFailure);
    permission |= IsPermissionError(*f.openFailure);
  }
  if (opened == 0) {
    const std::string message = "Es wurde keine railHUBneo gefunden" + (advice.empty() ? "" : "\n" + advice);
    return context.Emit(permission ? kExitPermission : kExitStation, std::move(doc), "", message);
  }
  if (!advice.empty()) context.Note(advice);
  return context.Succeed(std::move(doc), FormatTable(rows));
}

// ---- info ------------------------------------------------------------------------------------

int RunInfo(Context& context) {
  StationSession session(context);
  if (const int code = session.Open(); code != kExitOk) return code;
  TDevice& device = session.Device();

  Json doc = Json::Object();
  std::ostringstream text;
  std::vector<std::string> unreadable;

  const auto& chosen = session.Chosen();
  doc.Set("station", session.StationJson());
  text << "Station " << chosen.node << " (" << chosen.product << ", serial " << chosen.serial << ")\n";

  Json ident = Json::Object();
  ident.Set("manufacturer", device.Manufacturer())
      .Set("description", device.Description())
      .Set("mode", ModeText(device.Mode()))
      .Set("firmwareValid", device.FirmwareValid())
      .Set("firmwareVersion", device.FirmwareVersion())
      .Set("bootloaderVersion", device.BootloaderVersion());
  doc.Set("identification", std::move(ident));
  text << "Identification:\n"
       << FormatTable({{"Manufacturer", device.Manufacturer()},
                       {"Description", device.Description()},
                       {"Mode", ModeText(device.Mode())},
                       {"Firmware valid", YesNo(device.FirmwareValid())},
                       {"Firmware version", std::to_string(device.FirmwareVersion())},
                       {"Bootloader version", std::to_string(device.BootloaderVersion())}},
                      "  ");
  if (device.Mode() == dmUnknown)
    return context.Emit(kExitFailed, std::move(doc), text.str(), "the station does not identify itself");

  if (device.Mode() == dmBootLoader) {
    Json sectors = Json::Array();
    std::vector<std::vector<std::string>> rows = {
        {"SECTOR", "ADDRESS", "SIZE", "ERASED", "ERASEABLE", "WRITEABLE", "READABLE"}};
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
      rows.push_back({s->IsEEProm() ? "EEProm" : std::to_string(s->Number()), Hex(s->Adress(), 8), Hex(s->Size(), 8),
                      YesNo(s->Erased()), YesNo(s->Eraseable()), YesNo(s->Writeable()), YesNo(s->Readable())});
    }
    doc.Set("sectors", std::move(sectors));
    text << "Sector table:\n" << FormatTable(rows, "  ");
    text << "The station runs its bootloader: its settings and states can be read only while it runs its "
            "application.\n";
    return context.Succeed(std::move(doc), text.str());
  }
  text << "Sector table: read only while the station runs its bootloader\n";

  // Settings records and flags.
  StationRecords records;
  bool readOk[kRecordCount] = {};
  for (int r = 0; r < kRecordCount; ++r) {
    readOk[r] = ReadRecord(device, static_cast<Record>(r), records);
    if (!readOk[r]) unreadable.push_back(RecordName(static_cast<Record>(r)));
  }
  Json settings = Json::Object();
  std::vector<std::vector<std::string>> settingRows;
  for (const auto& s : Settings()) {
    const bool ok = readOk[static_cast<int>(s.record)];
    settings.Set(s.name, ok ? SettingJson(s, s.get(records)) : Json());
    settingRows.push_back({s.name, ok ? FormatSettingValue(s, s.get(records)) : "(no answer)"});
  }
  doc.Set("settings", std::move(settings));
  text << "Settings:\n" << FormatTable(settingRows, "  ");

  TSystemStateData state;
  if (device.RHN_GetSystemState(state)) {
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
    doc.Set("systemState", std::move(j));
    text << "System state:\n"
         << FormatTable({{"Current", std::to_string(state.Current)},
                         {"FilteredCurrent", std::to_string(state.FilteredCurrent)},
                         {"Temperature", std::to_string(state.Temperature)},
                         {"CentralState", Hex(state.CentralState, 2)},
                         {"CentralStateEx", Hex(state.CentralStateEx, 2)},
                         {"LastXBusAddress", std::to_string(state.LastXBusAddress)},
                         {"LastRSSI", std::to_string(state.LastRSSI)},
                         {"LastLQI", std::to_string(state.LastLQI)},
                         {"ActiveChannel", std::to_string(state.ActiveChannel)},
                         {"LastNetworkAddress", Hex(state.LastNetworkAddress, 4)}},
                        "  ");
  } else {
    doc.Set("systemState", Json());
    unreadable.push_back("system state");
    text << "System state: (no answer)\n";
  }

  TRailComData railCom;
  if (device.RHN_GetRailCom(railCom)) {
    Json j = Json::Object();
    j.Set("State", railCom.State)
        .Set("Address", railCom.Address)
        .Set("Temperature", railCom.Temperature)
        .Set("Speed", railCom.Speed);
    doc.Set("railCom", std::move(j));
    text << "RailCom:\n"
         << FormatTable({{"State", Hex(railCom.State, 2)},
                         {"Address", std::to_string(railCom.Address)},
                         {"Temperature", std::to_string(railCom.Temperature)},
                         {"Speed", std::to_string(railCom.Speed)}},
                        "  ");
  } else {
    doc.Set("railCom", Json());
    unreadable.push_back("RailCom data");
    text << "RailCom: (no answer)\n";
  }

  TWirelessModuleVersion module;
  if (device.RHN_GetWirelessModuleVersion(module)) {
    Json j = Json::Object();
    j.Set("version", module.Version).Set("name", ModuleName(module));
    doc.Set("wirelessModule", std::move(j));
    text << "Wireless module:\n"
         << FormatTable({{"Version", Hex(module.Version, 4)}, {"Name", ModuleName(module)}}, "  ");
  } else {
    // The record is longer than one report can carry, so a station never delivers it whole;
    // its absence is no failure of the station.
    doc.Set("wirelessModule", Json());
    text << "Wireless module: (not readable: its record does not fit one report)\n";
  }

  TNetworkChildren children;
  if (device.RHN_GetNetworkChildren(children)) {
    Json list = Json::Array();
    std::string line;
    const int count = std::min<int>(children.Count, 16);
    for (int i = 0; i < count; ++i) {
      list.Push(children.NetworkAddress[static_cast<std::size_t>(i)]);
      line += (i ? ", " : "") + Hex(children.NetworkAddress[static_cast<std::size_t>(i)], 4);
    }
    doc.Set("wirelessHandhelds", std::move(list));
    text << "Wireless handhelds: " << (count == 0 ? "none" : line) << '\n';
  } else {
    doc.Set("wirelessHandhelds", Json());
    unreadable.push_back("wireless handhelds");
    text << "Wireless handhelds: (no answer)\n";
  }

  if (!unreadable.empty()) {
    std::string message = "the station did not answer for:";
    for (const auto& u : unreadable) message += " " + u + (&u == &unreadable.back() ? "" : ",");
    return context.Emit(kExitFailed, std::move(doc), text.str(), message);
  }
  return context.Succeed(std::move(doc), text.str());
}

} // namespace plu::cli
