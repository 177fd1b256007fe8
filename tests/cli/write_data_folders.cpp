// Build step of the tests: writes folders of update data for plutool builds that embed them,
// made from the stand-ins of resources/: the stand-ins in other clothes, data of the maker's
// shape (the stand-ins without their marker), and a firmware with a record beyond the area an
// update writes. Each folder holds Firmware.hex and the six <NAME>.bin tables.
//
//   write_data_folders <resources folder> <output folder>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/DataDisguises.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace plu::test;

const char* const kTables[] = {"CES_MAG_POL_SLO", "DAE_SKA_SVE_ENG", "DEU_ENG_FRA_IT",
                               "ENG_ITA_POL_RUS", "NED_ENG_DEU_FRA", "NED_ESP_POR_ENG"};
constexpr const char* kWrittenTable = "NED_ESP_POR_ENG";

struct Folder {
  Bytes firmware;
  std::map<std::string, Bytes> tables;
};

Bytes WithLf(const Bytes& text) {
  Bytes out;
  for (uint8_t b : text)
    if (b != '\r') out.push_back(b);
  return out;
}

void Write(const std::string& dir, const Folder& folder) {
  std::filesystem::create_directories(dir);
  WriteBytes(dir + "/Firmware.hex", folder.firmware);
  for (const auto& [name, bytes] : folder.tables) WriteBytes(dir + "/" + name + ".bin", bytes);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: write_data_folders <resources folder> <output folder>\n";
    return 2;
  }
  try {
    const std::string in = argv[1], out = argv[2];
    Folder standIns{ReadBytes(in + "/Firmware.hex"), {}};
    for (const char* t : kTables) standIns.tables[t] = ReadBytes(in + "/" + t + ".bin");
    const Bytes image = ImageOfHex(standIns.firmware);
    const size_t used = UsedBytes(image);

    Folder maker{HexOfImage(WithoutMarker(image), used, 16, "\r\n"), {}};
    for (const auto& [name, bytes] : standIns.tables) maker.tables[name] = WithoutMarker(bytes);

    Folder lf = standIns;
    lf.firmware = WithLf(standIns.firmware);
    Folder records = standIns;
    records.firmware = HexOfImage(image, used, 32, "\r\n");
    Folder otherTable = standIns;
    otherTable.tables["CES_MAG_POL_SLO"] = OneByteChanged(standIns.tables["CES_MAG_POL_SLO"], 4);
    Folder writtenTable = maker;
    writtenTable.tables[kWrittenTable] = OneByteChanged(standIns.tables[kWrittenTable], 4);
    Folder standInFirmware = maker;
    standInFirmware.firmware = HexOfImage(image, used, 20, "\n", true);
    // Two bytes at 0x7C00, just past the area an update writes, before the end record.
    Folder outside = maker;
    const std::string record = ":027C000012343C\r\n";
    outside.firmware.insert(outside.firmware.end() - std::string(":00000001FF\r\n").size(), record.begin(),
                            record.end());

    Write(out + "/lf", lf);
    Write(out + "/records", records);
    Write(out + "/othertable", otherTable);
    Write(out + "/writtentable", writtenTable);
    Write(out + "/standinfirmware", standInFirmware);
    Write(out + "/maker", maker);
    Write(out + "/outside", outside);
  } catch (const std::exception& e) {
    std::cerr << "write_data_folders: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
