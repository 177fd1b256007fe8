// The Intel HEX image builder over fuzzed lines. Input: StartAddress (4 bytes), Size (4 bytes,
// taken modulo 0x8001), Offset (4 bytes), then the text, split into lines at LF.
// Properties: the image equals the one a plain reading of the record rules gives (or the
// build fails with the same message), and a container holding the lines encoded builds
// exactly what a container holding them plain builds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/Containers.h"
#include "firmware/IntelHex.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

struct Expected {
  std::optional<std::vector<uint8_t>> image;
  std::string error;
};

// The record rules read plainly: fields of 2, 4 and 2 hex digits (or what is left of the
// line), data records placed at Base + AAAA, types 02 and 04 set Base, the rest ignored.
Expected Reference(const std::vector<std::string>& lines, uint32_t start, uint32_t offset, uint32_t size) {
  std::vector<uint8_t> image(size, 0xFF);
  uint32_t base = 0;
  for (const auto& line : lines) {
    if (line.empty() || line[0] != ':') continue;
    size_t pos = 1;
    bool malformed = false;
    auto field = [&](size_t width) -> uint32_t {
      const size_t n = std::min(width, line.size() - pos);
      if (n == 0) malformed = true;
      uint32_t v = 0;
      for (size_t i = 0; i < n && !malformed; ++i) {
        const char c = line[pos + i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) malformed = true;
        v = v * 16 + static_cast<uint32_t>(d);
      }
      pos += n;
      return v;
    };
    const uint32_t count = field(2);
    const uint32_t aaaa = malformed ? 0 : field(4);
    const uint32_t type = malformed ? 0 : field(2);
    std::vector<uint8_t> data(256, 0);
    for (uint32_t i = 0; i < count && !malformed; ++i) data[i] = static_cast<uint8_t>(field(2));
    if (malformed) return {std::nullopt, "Allgemeine Zugriffsverletzung"};
    const uint32_t address = base + aaaa;
    if (type == 0) {
      const uint64_t place = uint64_t{address - start} + offset;
      if (address < start || uint64_t{address} + count > uint64_t{start} + size || place + count > size) {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", address - start);
        return {std::nullopt, std::string("Die Adresse 0x") + text + " liegt ausserhalb des Flashbereichs"};
      }
      for (uint32_t i = 0; i < count; ++i) image[place + i] = data[i];
    } else if (type == 2) {
      base = (uint32_t{data[0]} * 256 + data[1]) * 16;
    } else if (type == 4) {
      base = (uint32_t{data[0]} * 256 + data[1]) * 65536;
    }
  }
  return {image, ""};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  const uint32_t start = Le32(data);
  const uint32_t blockSize = Le32(data + 4) % 0x8001;
  const uint32_t offset = Le32(data + 8);
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 12; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  lines.push_back(line);

  TStringContainer plain, encoded;
  plain.SetSecure(false);
  for (const auto& l : lines) {
    plain.AddLine(l);
    encoded.AddLine(l);
  }
  std::string error, encodedError = "vorher";
  const auto image = BuildFirmwareEx(start, offset, blockSize, "", &plain, error);
  const auto encodedImage = BuildFirmwareEx(start, offset, blockSize, "", &encoded, encodedError);
  const Expected expected = Reference(lines, start, offset, blockSize);

  PLU_FUZZ_CHECK(error == expected.error && encodedError == expected.error);
  PLU_FUZZ_CHECK((image != nullptr) == expected.image.has_value());
  PLU_FUZZ_CHECK((encodedImage != nullptr) == expected.image.has_value());
  if (image) {
    PLU_FUZZ_CHECK(blockSize == 0 || std::memcmp(image.get(), expected.image->data(), blockSize) == 0);
    PLU_FUZZ_CHECK(blockSize == 0 || std::memcmp(encodedImage.get(), expected.image->data(), blockSize) == 0);
  }
  return 0;
}
