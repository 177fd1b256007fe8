#include "update/StandInData.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "firmware/Containers.h"
#include "firmware/HandheldImage.h"
#include "firmware/IntelHex.h"
#include "firmware/Resources.h"
#include "update/Sha256.h"
#include "usb/USB.h"

namespace plu {

// Each covers the whole built image of kFirmwareAreaSize bytes, so a change to that size or to
// what BuildFirmwareEx produces calls for new digests. They are compared as text and must stay
// lower-case, as Sha256::Hex writes them.
const std::array<const char*, 2> kStandInFirmwareDigests = {
    "b5e48f581033401bbdd5591480007c8396bec7ce916f0b39753f0b791911aabc", // Firmware.hex
    "3cc4d5ee0b960ee079a3e80c5e71861d1650e4172e4359d97a89d00f6811375f", // Firmware_V1.02.hex
};
const std::array<const char*, 6> kStandInTableDigests = {
    "c8013a732202d17f16d06fd3568c2b046c8054d1a4391ba4fba0e574e20517a8", // CES_MAG_POL_SLO
    "47810c11b5c4e9d59aa0ebe78e4399e8ee72db01a93115a5c77ddfc2f518a778", // DAE_SKA_SVE_ENG
    "2810b4d5d7a2870a8c0fa05b01cbf18cdc40f79fe45f59e51395825573b9b33b", // DEU_ENG_FRA_IT
    "f59aeea212c53dfd0f9331becb368b1e01c18cb53a6170a2eca74ea38e2690f7", // ENG_ITA_POL_RUS
    "6e114b5619afef76f5a4ca702f5c321afd0e14e96c54a1d7fac6361b4bee48e2", // NED_ENG_DEU_FRA
    "d56485725505c970bde7ec56b7605c1f0324fe4c65b73a5186f4b674da8a465f", // NED_ESP_POR_ENG
};

namespace {

bool HoldsMarker(std::span<const uint8_t> bytes) {
  return std::search(bytes.begin(), bytes.end(), kStandInMarker.begin(), kStandInMarker.end()) != bytes.end();
}

template <size_t N> bool DigestIsOneOf(std::span<const uint8_t> bytes, const std::array<const char*, N>& digests) {
  const std::string digest = ContentDigest(bytes);
  return std::find(digests.begin(), digests.end(), digest) != digests.end();
}

std::vector<uint8_t> TableBytes(const TBinaryContainer& table) {
  std::vector<uint8_t> bytes(table.DataSize());
  table.GetData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// The verdict for the embedded data with one language table, for each setting of "firmware only".
struct EmbeddedVerdict {
  bool WithTable = false;
  bool FirmwareOnly = false;
};

// Worked out once per table; an unknown table counts as a stand-in (a run would not write it).
const EmbeddedVerdict& Embedded(std::string_view Table) {
  // Held while a verdict is worked out as well, so two threads asking for the same table do not
  // both build the firmware.
  static std::mutex lock;
  // The transparent std::less<> lets find take the string_view without making a string first.
  static std::map<std::string, EmbeddedVerdict, std::less<>> verdicts;
  std::lock_guard guard(lock);
  if (auto it = verdicts.find(Table); it != verdicts.end()) return it->second;
  EmbeddedVerdict verdict{true, true};
  if (HasResource(Table)) {
    TStringContainer firmware;
    TBinaryContainer table;
    firmware.ReloadRes(kFirmwareResource, kAvailableFirmwareVersion);
    table.ReloadRes(std::string(Table), kAvailableFirmwareVersion);
    verdict = EmbeddedVerdict{WritesStandIn(firmware, table, false), WritesStandIn(firmware, table, true)};
  }
  // A map's elements do not move on later insertions, so the returned reference stays good after
  // the lock is released; entries are not changed or erased once stored.
  return verdicts.emplace(std::string(Table), verdict).first->second;
}

} // namespace

std::string ContentDigest(std::span<const uint8_t> Bytes) {
  Sha256 sha;
  sha.Add(Bytes);
  return Sha256::Hex(sha.Finish());
}

bool IsStandInFirmwareImage(std::span<const uint8_t> Image) {
  return HoldsMarker(Image) || DigestIsOneOf(Image, kStandInFirmwareDigests);
}

bool IsStandInLanguageTable(std::span<const uint8_t> Table) {
  return HoldsMarker(Table) || DigestIsOneOf(Table, kStandInTableDigests);
}

std::vector<uint8_t> BuildFirmwareImage(const TStringContainer& Firmware) {
  std::string error;
  const std::unique_ptr<uint8_t[]> block = BuildFirmwareEx(0, 0, kFirmwareAreaSize, std::string(), &Firmware, error);
  if (!block) return {};
  return std::vector<uint8_t>(block.get(), block.get() + kFirmwareAreaSize);
}

bool WritesStandIn(const TStringContainer& Firmware, const TBinaryContainer& Table, bool FirmwareOnly) {
  // A firmware that cannot be built is never written; the run fails on it.
  const std::vector<uint8_t> image = BuildFirmwareImage(Firmware);
  if (!image.empty() && IsStandInFirmwareImage(image)) return true;
  return !FirmwareOnly && IsStandInLanguageTable(TableBytes(Table));
}

const std::vector<std::string>& EmbeddedStandIns() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found;
    if (HasResource(kFirmwareResource)) {
      TStringContainer firmware;
      firmware.ReloadRes(kFirmwareResource, kAvailableFirmwareVersion);
      const std::vector<uint8_t> image = BuildFirmwareImage(firmware);
      if (!image.empty() && IsStandInFirmwareImage(image)) found.emplace_back(kFirmwareResource);
    }
    for (const char* name : kLanguageTableNames)
      if (HasResource(name) && IsStandInLanguageTable(FindResource(name))) found.emplace_back(name);
    return found;
  }();
  return names;
}

bool CarriesStandInData() { return !EmbeddedStandIns().empty(); }

std::string StandInRefusalText() {
  return "Dieses Programm enthält keine Firmware des Herstellers! Erstellen Sie das Programm mit den Dateien des "
         "Herstellers neu!";
}

std::string StandInBuildHint() {
  return "Legen Sie Firmware.hex und die sechs Sprachtabellen (<NAME>.bin) des Herstellers in einen Ordner und "
         "konfigurieren Sie den Build mit: cmake -DPLU_VENDOR_DATA_DIR=<Ordner>";
}

std::string StandInNotice() {
  if (!CarriesStandInData()) return std::string();
  return "Nur Testdaten: kann keine echte pocketLOK aktualisieren!";
}

// The text itself identifies the refusal, so it must arrive exactly as StandInRefusalText returns
// it; with anything added, such as a hint line, the result would be true.
bool RestartCanHelp(const std::string& FailureText) { return FailureText != StandInRefusalText(); }

std::string StandInFailAdvice() {
  return "Die Aktualisierung wurde nicht begonnen, um die pocketLOK zu schützen. Ein erneuter Start hilft nicht, "
         "solange das Programm keine Firmware des Herstellers enthält.";
}

std::string StandInFailInfo() { return "Um den Assistenten zu beenden, drücken Sie bitte den Schalter \"Abbrechen\"."; }

std::optional<std::string> StandInRefusal(const TUSB& usb, bool FirmwareOnly, std::string_view Table) {
  // Comes first, so that without real hardware nothing is built or digested and no refusal arises.
  if (!usb.RealHardware()) return std::nullopt;
  const EmbeddedVerdict& verdict = Embedded(Table);
  if (FirmwareOnly ? verdict.FirmwareOnly : verdict.WithTable) return StandInRefusalText();
  return std::nullopt;
}

} // namespace plu
