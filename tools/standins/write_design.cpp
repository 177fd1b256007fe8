// Build step: writes the main window's stored design (resource "TMAINFORM") from the data the
// program carries: the older firmware V1.02 as encoded HEX lines, the language table
// "NED_ESP_POR_ENG" and the settings of the HID component.
//
//   write_design <output> <older firmware .hex> <language table>

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/Containers.h"
#include "firmware/MainFormDesign.h"
#include "firmware/Random.h"

namespace {

// Fills `container` with the lines of `fileName`, encoded with fillers drawn from `fillers`
// (not from the program's shared generator), and leaves it Secure.
void EncodeLinesFromFile(TStringContainer& container, const std::string& fileName, uint16_t version,
                         plu::RandomGenerator& fillers) {
  container.SetSecure(false); // read the plain lines; nothing is encoded on the way
  if (!container.Reload(fileName, version)) throw std::runtime_error("missing " + fileName);
  const std::vector<std::string> plain = container.HeldLines();
  container.ClearLines();
  for (const auto& line : plain) container.AddLine(EncodeLine(line, fillers)); // held as given while not Secure
  // Secure again without converting the held lines, as when a stored design is read.
  container.BeginLoading();
  container.SetSecure(true);
  container.CancelLoading();
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: write_design <output> <older firmware .hex> <language table>\n";
    return 2;
  }
  try {
    plu::RandomGenerator fillers(0x504C445231ull); // the same design from the same data
    constexpr uint16_t kStoredVersion = 0x0102;

    TStringContainer firmware;
    firmware.SetDesignPosition(40, 8);
    EncodeLinesFromFile(firmware, argv[2], kStoredVersion, fillers);
    TBinaryContainer resource;
    resource.SetDesignPosition(72, 8);
    if (!resource.Reload(argv[3], kStoredVersion)) throw std::runtime_error(std::string("missing ") + argv[3]);
    // The stored file names are those of the machine the design was made on, not of this build.
    firmware.BeginLoading();
    firmware.SetFileName("Firmware_V1.02.hex");
    firmware.CancelLoading();
    resource.BeginLoading();
    resource.SetFileName("NED_ESP_POR_ENG.bin");
    resource.CancelLoading();

    const plu::HidSettings searchUsb{5840, 1235, false, false};
    const auto design = plu::WriteMainFormDesign(firmware, resource, searchUsb);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(design.data()), static_cast<std::streamsize>(design.size()));
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "write_design: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
