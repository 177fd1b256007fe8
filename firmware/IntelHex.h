#pragma once
// Turns Intel HEX text lines into a flat image of Size bytes, pre-filled with 0xFF, whose byte k
// stands for flash address StartAddress + k. The lines come from the file FileName when it is
// not empty, otherwise from FirmwareContainer. On failure the result is null and Error holds a
// German message; on success Error is empty and the caller owns the block.
//
// Data records may carry up to 255 bytes. A record whose bytes would land outside the block
// (also through a non-zero Offset) is refused with the address message.

#include <cstdint>
#include <memory>
#include <string>

class TStringContainer;

std::unique_ptr<uint8_t[]> BuildFirmwareEx(uint32_t StartAddress, uint32_t Offset, uint32_t Size,
                                           const std::string& FileName, const TStringContainer* FirmwareContainer,
                                           std::string& Error);

namespace plu {
inline constexpr const char* kMsgHexFileNotFound = "Die Datei %s wurde nicht gefunden!";
inline constexpr const char* kMsgHexBadParameters =
    "Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=%s, SC=0x%p)!";
inline constexpr const char* kMsgHexOutOfRange = "Die Adresse 0x%s liegt ausserhalb des Flashbereichs";
inline constexpr const char* kMsgHexAccessViolation = "Allgemeine Zugriffsverletzung";
} // namespace plu
