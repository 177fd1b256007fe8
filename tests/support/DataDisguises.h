#pragma once
// The stand-in data in other clothes, and data of the maker's shape that is no stand-in: what
// the tests of the stand-in rule feed to the program. Header only, standard library only, so
// that the build-time writer of data folders (tests/cli/write_data_folders.cpp) shares it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plu::test {

inline constexpr size_t kFirmwareArea = 0x7C00;
// Keep equal to plu::kStandInMarker (update/StandInData.h).
inline constexpr std::string_view kMarker = "PL_Update stand-in data: never for a real pocketLOK";

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The flash picture of well-formed Intel HEX text (data records of the first 64 KiB only; no
// checks): what the program writes of it.
inline std::vector<uint8_t> ImageOfHex(const std::vector<uint8_t>& text) {
  std::vector<uint8_t> image(kFirmwareArea, 0xFF);
  auto byte = [](const std::string& line, size_t at) {
    return static_cast<uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16));
  };
  std::string line;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') {
      line += static_cast<char>(text[i]);
      continue;
    }
    if (line.size() >= 11 && line[0] == ':' && byte(line, 7) == 0) {
      const size_t count = byte(line, 1), address = byte(line, 3) * 256u + byte(line, 5);
      for (size_t k = 0; k < count && address + k < image.size(); ++k) image[address + k] = byte(line, 9 + 2 * k);
    }
    line.clear();
  }
  return image;
}

// Intel HEX text for bytes 0 .. `used`-1 of an image: data records of `recordSize` bytes (the
// last one shorter), each line ended by `eol`, upper- or lower-case digits, then the end record.
inline std::vector<uint8_t> HexOfImage(const std::vector<uint8_t>& image, size_t used, size_t recordSize,
                                       std::string_view eol, bool lowerCase = false) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  auto record = [&](uint8_t type, size_t address, const uint8_t* data, size_t count) {
    uint8_t sum = 0;
    text += ':';
    auto put = [&](uint8_t b) {
      text += digits[b >> 4];
      text += digits[b & 15];
      sum = static_cast<uint8_t>(sum + b);
    };
    put(static_cast<uint8_t>(count));
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address));
    put(type);
    for (size_t k = 0; k < count; ++k) put(data[k]);
    put(static_cast<uint8_t>(-sum));
    text += eol;
  };
  for (size_t at = 0; at < used; at += recordSize) record(0, at, image.data() + at, std::min(recordSize, used - at));
  record(1, 0, nullptr, 0);
  return {text.begin(), text.end()};
}

// How many leading bytes of an image hold data (the rest is 0xFF).
inline size_t UsedBytes(const std::vector<uint8_t>& image) {
  size_t used = image.size();
  while (used > 0 && image[used - 1] == 0xFF) --used;
  return used;
}

// The same bytes with the marker overwritten by other text of its length: data of the maker's
// shape that is no stand-in.
inline std::vector<uint8_t> WithoutMarker(std::vector<uint8_t> bytes) {
  std::string other = "pocketLOK data of the maker's shape, no stand-in";
  other.resize(kMarker.size(), '.');
  for (auto at = std::search(bytes.begin(), bytes.end(), kMarker.begin(), kMarker.end()); at != bytes.end();
       at = std::search(at, bytes.end(), kMarker.begin(), kMarker.end()))
    at = std::copy(other.begin(), other.end(), at);
  return bytes;
}

// One byte changed away from the marker: the digest no longer matches, the marker still does.
inline std::vector<uint8_t> OneByteChanged(std::vector<uint8_t> bytes, size_t at) {
  bytes.at(at) ^= 0x01;
  return bytes;
}

} // namespace plu::test
