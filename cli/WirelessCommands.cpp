// wireless: the handhelds on the station's wireless network.
#include <algorithm>
#include <sstream>

#include "cli/Commands.h"
#include "cli/Session.h"
#include "device/RHN_ConfigCode.h"
#include "i18n/Translate.h"

namespace plu::cli {

namespace {

// The document arrives with the station's entry already set and is completed here. The failure
// paths drop it and report through Fail.
int RunWirelessList(Context& context, TDevice& device, Json doc) {
  // Checked before the request, so that a station in its bootloader gets a message with the real
  // reason and not just a missing answer.
  if (device.Mode() != dmProgram)
    return context.Fail(kExitFailed, T_("the station runs its bootloader: its wireless network is not running"));
  TNetworkChildren children;
  if (!device.RHN_GetNetworkChildren(children))
    return context.Fail(kExitFailed, T_("the station did not tell the handhelds on its wireless network"));
  Json list = Json::Array();
  std::string text;
  // The count is the station's own figure, so it is capped before it serves as an index: a
  // reported 20 lists 16 addresses, indices 0 to 15.
  const int count = std::min<int>(children.Count, 16);
  for (int i = 0; i < count; ++i) {
    const uint16_t a = children.NetworkAddress[static_cast<std::size_t>(i)];
    // JSON keeps the address as a number; the text shows it in hexadecimal.
    list.Push(a);
    text += Hex(a, 4) + '\n';
  }
  // An empty network is a success: JSON gets an empty array, the text this sentence.
  if (count == 0) text = plu::LocalizeTool("no handhelds on the station's wireless network") + "\n";
  doc.Set("handhelds", std::move(list));
  return context.Succeed(std::move(doc), text);
}

int RunWirelessIdentify(Context& context, TDevice& device, uint16_t address, Json doc) {
  uint16_t mac = 0;
  // The answer itself is the proof that the handheld can be reached; without one, the message
  // names the address that was asked.
  if (!device.PLP_ReadMACAddr(address, mac))
    return context.Fail(kExitFailed, plu::FormatText(T_("the wireless handheld %s did not answer"), {Hex(address, 4)}));
  doc.Set("address", address).Set("macAddress", mac);
  return context.Succeed(std::move(doc), FormatTable({{plu::LocalizeTool("Network address"), Hex(address, 4)},
                                                      {plu::LocalizeTool("MAC address"), Hex(mac, 4)}}));
}

// Both outputs are built from the one answer. JSON has the software version as a number and as
// text, the table only as text.
int RunWirelessVersion(Context& context, TDevice& device, uint16_t address, Json doc) {
  TTestVersion version;
  if (!device.PLP_TestVersion(address, version))
    return context.Fail(kExitFailed, plu::FormatText(T_("the wireless handheld %s did not answer"), {Hex(address, 4)}));
  Json v = Json::Object();
  v.Set("softwareVersion", version.SoftwareVersion)
      .Set("softwareVersionText", VersionText(version.SoftwareVersion))
      .Set("resourceVersion", version.ResourceVersion)
      .Set("resourceRequiredVersion", version.ResourceRequiredVersion)
      .Set("spiFlashTotalSize", version.SPIFlashTotalSize)
      .Set("spiFlashResourceOffset", version.SPIFlashResourceOffset)
      .Set("cpuType", version.CPUType);
  doc.Set("address", address).Set("version", std::move(v));
  const std::string text =
      FormatTable({{plu::LocalizeTool("Network address"), Hex(address, 4)},
                   {plu::LocalizeTool("Software version"), VersionText(version.SoftwareVersion)},
                   {plu::LocalizeTool("Resource version"), std::to_string(version.ResourceVersion)},
                   {plu::LocalizeTool("Resource version required"), std::to_string(version.ResourceRequiredVersion)},
                   {plu::LocalizeTool("SPI flash size"), Hex(version.SPIFlashTotalSize, 8)},
                   {plu::LocalizeTool("SPI flash resource offset"), Hex(version.SPIFlashResourceOffset, 8)},
                   {plu::LocalizeTool("CPU type"), Hex(version.CPUType, 8)}});
  return context.Succeed(std::move(doc), text);
}

} // namespace

// Every operand is checked before the session is opened, so a usage error never touches a station.
int RunWireless(Context& context) {
  const auto& operands = context.cl.operands;
  const std::string what = operands.empty() ? "" : operands[0];
  uint16_t address = 0;
  if (what == "list") {
    if (operands.size() != 1) return context.Fail(kExitUsage, T_("wireless list takes no further arguments"));
  } else if (what == "identify" || what == "version") {
    uint64_t number = 0;
    // The size is tested first, so operands[1] exists when it is read. The limit of 0xFFFF makes
    // the cast below lossless: 65535 passes, 65536 is refused.
    if (operands.size() != 2 || !ParseNumber(operands[1], 0xFFFF, number))
      return context.Fail(
          kExitUsage, plu::FormatText(T_("wireless %s needs the handheld's network address (0 to 0xFFFF)"), {what}));
    address = static_cast<uint16_t>(number);
  } else {
    return context.Fail(kExitUsage, T_("wireless needs list, identify ADDRESS or version ADDRESS"));
  }

  StationSession session(context);
  // The device is asked for only after a successful open; any other code becomes the exit status
  // unchanged.
  if (const int code = session.Open(); code != kExitOk) return code;
  Json doc = Json::Object();
  doc.Set("station", session.StationJson());
  if (what == "list") return RunWirelessList(context, session.Device(), std::move(doc));
  if (what == "identify") return RunWirelessIdentify(context, session.Device(), address, std::move(doc));
  // Only "version" is left, since the checks above returned for every other word.
  return RunWirelessVersion(context, session.Device(), address, std::move(doc));
}

} // namespace plu::cli
