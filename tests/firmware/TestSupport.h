/*
 * Files are read and written byte for byte in binary mode, so CR LF ends and raw bytes reach a
 * test as they stand on disk. TempDir gives a test its own folder, whose / operator makes the
 * paths for these calls and which goes when the object does. HexRecord builds lines without an
 * end, so the caller adds the line break it wants to test.
 */
#pragma once
// Small helpers shared by the firmware tests.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace plutest {

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, just like a file without content.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Lines of a text with CR LF ends (the CR LF itself not included).
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Only the pair ends a line; a lone CR or LF stays inside it. "a\r\n\r\nb" gives "a", "" and
  // "b", while a final CR LF adds no empty line.
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A scratch folder removed at the end of the test.
class TempDir {
public:
  TempDir() {
    std::random_device rd;
    fPath = std::filesystem::temp_directory_path() / ("plu_fw_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(fPath);
  }
  ~TempDir() {
    // The error code overload keeps a file system error from being thrown out of the destructor,
    // which would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return fPath / name; }
  const std::filesystem::path& Path() const { return fPath; }

private:
  std::filesystem::path fPath;
};

// One Intel HEX record with a valid check sum.
inline std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data, bool lower = false) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string line = ":";
  uint8_t sum = 0;
  auto put = [&](uint8_t b) {
    line += digits[b >> 4];
    line += digits[b & 15];
    sum = static_cast<uint8_t>(sum + b);
  };
  put(static_cast<uint8_t>(data.size()));
  put(static_cast<uint8_t>(address >> 8));
  put(static_cast<uint8_t>(address));
  put(type);
  for (uint8_t b : data) put(b);
  // The two's complement makes all bytes of the record add up to 0 modulo 256. For 55 66 at 0x4000
  // the sum is 02+40+55+66 = 0xFD, so the record ends in 03. The count is one byte, so data may
  // hold at most 255 bytes.
  put(static_cast<uint8_t>(-sum));
  return line;
}

} // namespace plutest
