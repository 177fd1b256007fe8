#pragma once
// The main window's non-visual components as stored in its design (resource "TMAINFORM"):
// the HID component SearchUSB and the two data containers.

#include <cstdint>
#include <span>
#include <vector>

#include "firmware/Containers.h"

namespace plu {

// The stored settings of SearchUSB (class THidUsb).
struct HidSettings {
  uint16_t VendorID = 0;
  uint16_t ProductID = 0;
  bool SyncDataReceived = false;
  bool DropReceivedPackages = false;
};

// Reads the embedded design and fills the three components (names included).
// Throws plu::EDesignError on a truncated or malformed design.
void LoadMainFormDesign(TStringContainer& firmware, TBinaryContainer& resource, HidSettings& searchUsb);
// The same from a given stream.
void ReadMainFormDesign(std::span<const uint8_t> stream, TStringContainer& firmware, TBinaryContainer& resource,
                        HidSettings& searchUsb);
// Writes a design holding the three components.
std::vector<uint8_t> WriteMainFormDesign(const TStringContainer& firmware, const TBinaryContainer& resource,
                                         const HidSettings& searchUsb);

} // namespace plu
