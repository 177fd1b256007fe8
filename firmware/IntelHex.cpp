/*
 * Fills a block with 0xFF and copies the data records of the hex lines into it. LineSource hides
 * whether a line comes from the file or the container, TakeField cuts a line into numbers, and
 * BuildFirmwareEx carries the address base from record to record. Check sums are not read.
 * Exceptions from the parsing stop at BuildFirmwareEx, whose caller sees a null result and a
 * message.
 */
#include "firmware/IntelHex.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "firmware/Containers.h"
#include "firmware/IntelHexRecord.h"

namespace {

// Carries no text because it ends in the same general message whatever the cause, a failed open or
// read included.
struct MalformedLine {};

bool FileExists(const std::string& aFileName) {
  std::error_code ec;
  const auto status = std::filesystem::status(aFileName, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string Replace(std::string text, const char* placeholder, const std::string& value) {
  const auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, std::strlen(placeholder), value);
  return text;
}

std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// A reference as upper-case hex digits: 8 when it fits in 32 bits, else 16.
std::string PointerText(const void* p) {
  const auto v = reinterpret_cast<uintptr_t>(p);
  if (static_cast<uint64_t>(v) <= 0xFFFFFFFFu) return Hex8(static_cast<uint32_t>(v));
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// The next `width` characters (or what is left of the line) as a hexadecimal number.
uint32_t TakeField(const std::string& line, size_t& pos, size_t width) {
  // A short last field is taken as it is: a lone "1" where two digits are due gives 1, not 0x10.
  // An empty one is an error.
  const size_t count = std::min(width, line.size() - pos);
  if (count == 0) throw MalformedLine{};
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int d = plu::hex::Digit(line[pos + i]);
    if (d < 0) throw MalformedLine{};
    value = value << 4 | static_cast<uint32_t>(d);
  }
  pos += count;
  return value;
}

class LineSource {
public:
  LineSource(const std::string& fileName, const TStringContainer* container) : fContainer(container) {
    if (!fileName.empty()) {
      fFile.open(fileName, std::ios::binary);
      if (!fFile.is_open()) throw MalformedLine{};
      fFromFile = true;
    }
  }
  bool Next(std::string& line) {
    if (fFromFile) {
      if (!std::getline(fFile, line)) {
        // Reaching the end sets eof and fail but not bad, so bad means a real read error.
        if (fFile.bad()) throw MalformedLine{};
        return false;
      }
      // Binary mode can leave the CR of a CR LF line end in the text.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (fIndex >= fContainer->LineCount()) return false;
    line = fContainer->GetLine(fIndex++);
    return true;
  }

private:
  const TStringContainer* fContainer;
  std::ifstream fFile;
  bool fFromFile = false;
  int32_t fIndex = 0;
};

} // namespace

std::unique_ptr<uint8_t[]> BuildFirmwareEx(uint32_t StartAddress, uint32_t Offset, uint32_t Size,
                                           const std::string& FileName, const TStringContainer* FirmwareContainer,
                                           std::string& Error) {
  Error.clear();
  if (!FileName.empty() && !FileExists(FileName)) {
    Error = Replace(plu::kMsgHexFileNotFound, "%s", FileName);
    return nullptr;
  }
  if (FileName.empty() && FirmwareContainer == nullptr) {
    Error = Replace(Replace(plu::kMsgHexBadParameters, "%s", FileName), "%p", PointerText(FirmwareContainer));
    return nullptr;
  }

  try {
    auto block = std::make_unique<uint8_t[]>(Size);
    std::memset(block.get(), 0xFF, Size);
    LineSource source(FileName, FirmwareContainer);
    uint32_t base = 0;
    // 255 is the largest count two hex digits can give, so i stays inside the array.
    std::array<uint8_t, 255> data{};
    std::string line;
    while (source.Next(line)) {
      if (line.empty() || line[0] != ':') continue;
      size_t pos = 1;
      const uint32_t count = TakeField(line, pos, 2);
      const uint32_t offset16 = TakeField(line, pos, 4);
      const uint32_t type = TakeField(line, pos, 2);
      // Clears the previous record's bytes, so that a base record with fewer than two data bytes
      // takes zeros for the rest.
      data.fill(0);
      for (uint32_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(TakeField(line, pos, 2));
      const uint32_t address = base + offset16; // 32-bit, wraps

      switch (type) {
      case plu::hex::kData: {
        // 64-bit sums keep an end beyond 0xFFFFFFFF from wrapping to a small number. With start
        // and offset 0 and a size of 0x7C00, 16 bytes at 0x7BF0 end at exactly 0x7C00 and pass; at
        // 0x7BF1 they are refused.
        const uint64_t end = static_cast<uint64_t>(address) + count;
        const uint64_t place = static_cast<uint64_t>(address - StartAddress) + Offset;
        if (address < StartAddress || end > static_cast<uint64_t>(StartAddress) + Size || place + count > Size) {
          Error = Replace(plu::kMsgHexOutOfRange, "%s", Hex8(address - StartAddress));
          return nullptr;
        }
        std::memcpy(block.get() + place, data.data(), count);
        break;
      }
      default: // the extended address records set the base; end of file and unknown types change nothing
        // Type 02 with data 10 00 and type 04 with data 00 01 both give the base 0x10000.
        base = plu::hex::NextBase(base, static_cast<uint8_t>(type), data[0], data[1]);
        break;
      }
    }
    return block;
  } catch (const MalformedLine&) {
  } catch (const std::exception&) { // no memory, a line list error
  }
  // Both handlers fall through to here; the block was already freed while unwinding.
  Error = plu::kMsgHexAccessViolation;
  return nullptr;
}
