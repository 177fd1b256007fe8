// The HEX file check of station-flash over fuzzed text. Input: the file's text.
// Properties: a refusal always says why and, where it names a line, names one that exists;
// an accepted file has data, each record inside the 32-bit address space with the lowest and
// highest address around it; writing the accepted records out again as HEX text gives a file
// that is accepted with the same data; the sector check and the image never reach outside.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/StationHexFile.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::string Record(uint16_t offset, uint8_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(-sum));
  std::string line = ":";
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    line += two;
  }
  return line + "\r\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  plu::StationHexFile file;
  std::string error;
  if (!plu::ParseStationHex(text, file, error)) {
    PLU_FUZZ_CHECK(!error.empty());
    return 0;
  }
  PLU_FUZZ_CHECK(!file.data.empty());
  uint64_t bytes = 0;
  std::string again;
  for (const auto& record : file.data) {
    PLU_FUZZ_CHECK(!record.bytes.empty() && record.bytes.size() <= 255);
    PLU_FUZZ_CHECK(uint64_t{record.address} + record.bytes.size() - 1 <= 0xFFFFFFFFu);
    PLU_FUZZ_CHECK(record.address >= file.lowest && record.address + (record.bytes.size() - 1) <= file.highest);
    PLU_FUZZ_CHECK(record.line >= 1 && record.line <= file.lines);
    bytes += record.bytes.size();
    again += Record(0, 4, {static_cast<uint8_t>(record.address >> 24), static_cast<uint8_t>(record.address >> 16)});
    again += Record(static_cast<uint16_t>(record.address), 0, record.bytes);
  }
  PLU_FUZZ_CHECK(bytes == file.dataBytes);
  plu::StationHexFile reread;
  // A record that crosses a 64 KiB boundary is read by the builder's arithmetic (base + offset
  // without wrapping at 64 KiB), which the records written here follow as well.
  PLU_FUZZ_CHECK(plu::ParseStationHex(again + ":00000001FF\r\n", reread, error));
  PLU_FUZZ_CHECK(reread.dataBytes == file.dataBytes && reread.lowest == file.lowest && reread.highest == file.highest);

  const std::vector<plu::SectorSpan> sectors = {{1, 0x1000, 0x1000, true, false}, {2, 0x2000, 0x100, false, false}};
  plu::CheckAgainstSectors(file, sectors, 0x1000, 0x1100, error);
  const auto image = plu::BuildStationImage(file, 0x1000, 0x1100);
  PLU_FUZZ_CHECK(image.size() == 0x1100);
  return 0;
}
