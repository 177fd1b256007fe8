#include "update/StandInData.h"

#include "firmware/Resources.h"
#include "update/Sha256.h"
#include "usb/USB.h"

namespace plu {

const char* const kStandInDataDigest = "69e9d877c3a88a2fb2e5d1ed95332b6e6895fd15ee9b0fe33bdb48a5e854f470";

std::string DataDigest(std::span<const NamedData> Items) {
  Sha256 sha;
  for (const NamedData& item : Items) {
    sha.Add({reinterpret_cast<const uint8_t*>(item.Name.data()), item.Name.size()});
    const uint32_t size = static_cast<uint32_t>(item.Bytes.size());
    const uint8_t header[5] = {0, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    sha.Add(header);
    sha.Add(item.Bytes);
  }
  return Sha256::Hex(sha.Finish());
}

const char* UpdateDataName(int Index) {
  if (Index == 0) return kFirmwareResource;
  if (Index >= 1 && Index < kUpdateDataCount) return kLanguageTableNames[Index - 1];
  return "";
}

const std::string& EmbeddedDataDigest() {
  static const std::string digest = [] {
    std::vector<NamedData> items;
    for (int i = 0; i < kUpdateDataCount; ++i) {
      const char* name = UpdateDataName(i);
      items.push_back({name, HasResource(name) ? FindResource(name) : std::span<const uint8_t>()});
    }
    return DataDigest(items);
  }();
  return digest;
}

bool CarriesStandInData() { return EmbeddedDataDigest() == kStandInDataDigest; }

std::string StandInRefusalText() {
  return "Dieses Programm enthält keine Firmware des Herstellers! Erstellen Sie das Programm mit den Dateien des "
         "Herstellers neu!";
}

std::string StandInBuildHint() {
  return "Legen Sie Firmware.hex und die sechs Sprachtabellen (<NAME>.bin) des Herstellers in einen Ordner und "
         "konfigurieren Sie den Build mit: cmake -DPLU_VENDOR_DATA_DIR=<Ordner>";
}

std::optional<std::string> StandInRefusal(const TUSB& usb) {
  if (usb.RealHardware() && CarriesStandInData()) return StandInRefusalText();
  return std::nullopt;
}

} // namespace plu
