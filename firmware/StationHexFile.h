#pragma once
// The Intel HEX file that plutool's station-flash writes into the station, read and checked whole
// before anything goes to the station: every line a record with the right check sum, only
// the known record types, exactly one end-of-file record with nothing after it, and, once
// the station's sector table is known, every data byte inside a writeable sector. Each
// refusal names the file's line. The image the station gets is built from the records that
// were checked, never from a second reading of the file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plu {

// One data record, its address made absolute by the extended address records before it.
struct HexData {
  int line = 0; // 1-based
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

struct StationHexFile {
  std::vector<HexData> data; // in the order of the file
  int lines = 0;             // lines of records, the end-of-file record included
  uint64_t dataBytes = 0;    // data bytes over all records (overlaps counted twice)
  uint32_t lowest = 0;       // lowest and highest data address; meaningful with data
  uint32_t highest = 0;
};

// The part of a sector the check needs.
struct SectorSpan {
  uint32_t number = 0;
  uint32_t address = 0;
  uint32_t size = 0;
  bool writeable = false;
  bool eeprom = false;
};

// Largest file taken: far more than any station flash in HEX text.
inline constexpr uint64_t kMaxHexFileBytes = 16u * 1024 * 1024;

// The text of a HEX file (any line endings). False with the line's number in `error`.
bool ParseStationHex(std::string_view text, StationHexFile& out, std::string& error);

// Reads and parses a file: a missing file, a directory, an empty, oversized or binary file
// are refused as such. `error` begins with the file's name.
bool ReadStationHexFile(const std::string& fileName, StationHexFile& out, std::string& error);

// Every data byte inside a writeable sector and inside the image the download sends
// (imageSize bytes from imageBase); else the first record that is not, with its line and the
// absolute address of its first byte outside.
bool CheckAgainstSectors(const StationHexFile& file, const std::vector<SectorSpan>& sectors, uint32_t imageBase,
                         uint32_t imageSize, std::string& error);

// The station flash image (byte k = address base + k, 0xFF where the file has no data).
// Data outside the image is left out: CheckAgainstSectors refuses it beforehand.
std::vector<uint8_t> BuildStationImage(const StationHexFile& file, uint32_t base, uint32_t size);

} // namespace plu
