/*
 * Turns the text of an Intel HEX file into records with absolute addresses, checks them against
 * the station's sectors and lays them out as a flash image. Each line passes LineBytes, then
 * CheckRecord, and only then is interpreted; the first fault ends the work with a message. A
 * parsed result is handed over only after the whole text has passed. CheckAgainstSectors belongs
 * before BuildStationImage, which drops bytes outside the image without a word.
 */
#include "firmware/StationHexFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "firmware/IntelHexRecord.h"
#include "i18n/Translate.h"

namespace plu {

using namespace plu::hex;

namespace {

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// A fault of one line. The texts are English templates; plutool shows them translated.
std::string AtLine(int line, const std::string& fault) {
  return plu::FormatText(T_("line %d: %s"), {std::to_string(line), fault});
}

std::string CharText(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // A space falls below 0x21 and is shown as 0x20, since a quoted blank is easy to miss in a
  // message.
  if (byte >= 0x21 && byte < 0x7F) return std::string("'") + c + "'";
  return plu::FormatText(T_("the byte %s"), {Hex(byte, 2)});
}

// The bytes of one record line (without its ':'); false with the reason in error.
bool LineBytes(std::string_view line, int number, std::vector<uint8_t>& bytes, std::string& error) {
  if (line.empty()) {
    error = AtLine(number, T_("an empty line where a record belongs"));
    return false;
  }
  if (line[0] != ':') {
    error = AtLine(number,
                   plu::FormatText(T_("not an Intel HEX record (it begins with %s, not ':')"), {CharText(line[0])}));
    return false;
  }
  const std::string_view digits = line.substr(1);
  // Every character is tested before the length, so a stray letter is named as such instead of
  // being reported as a cut-off record; the pairing below can then rely on valid digits.
  for (char c : digits) {
    if (Digit(c) < 0) {
      error = AtLine(number, plu::FormatText(T_("holds %s, which is not a hexadecimal digit"), {CharText(c)}));
      return false;
    }
  }
  // Ten digits are five bytes: count, two for the address, type and check sum. CheckRecord relies
  // on this minimum when it reads bytes[3] and subtracts 5 from the size.
  if (digits.size() % 2 != 0 || digits.size() < 10) {
    error = AtLine(number, T_("too short or cut off: a record has an even number of digits, at least 10"));
    return false;
  }
  bytes.clear();
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(Digit(digits[i]) << 4 | Digit(digits[i + 1])));
  return true;
}

// How many data bytes each known record type carries; nullopt for an unknown type, -1 for
// any number.
std::optional<int> DataSizeOf(uint8_t type) {
  switch (type) {
  case kData: return -1;
  case kEndOfFile: return 0;
  case kExtendedSegment:
  case kExtendedLinear: return 2;
  case kStartSegment:
  case kStartLinear: return 4;
  default: return std::nullopt;
  }
}

bool CheckRecord(const std::vector<uint8_t>& bytes, int number, std::string& error) {
  const std::size_t count = bytes[0];
  if (bytes.size() != count + 5) {
    error = AtLine(number, plu::FormatText(plu::PluralText("the record announces %d data byte but holds %d",
                                                           "the record announces %d data bytes but holds %d", count),
                                           {std::to_string(count), std::to_string(bytes.size() - 5)}));
    return false;
  }
  // The sum runs over all bytes but the last. For :00000001FF the bytes 00 00 00 01 need 0xFF,
  // which is the last one.
  const uint8_t needed = CheckSum(std::span(bytes).first(bytes.size() - 1));
  if (bytes.back() != needed) {
    error = AtLine(number, plu::FormatText(T_("wrong check sum %s (the record's bytes need %s)"),
                                           {Hex(bytes.back(), 2), Hex(needed, 2)}));
    return false;
  }
  const uint8_t type = bytes[3];
  const auto size = DataSizeOf(type);
  if (!size) {
    error = AtLine(number, plu::FormatText(T_("unknown record type %s"), {Hex(type, 2)}));
    return false;
  }
  // Guards the parser, which reads bytes[4] and bytes[5] of an address record: with a count of 0
  // the vector would end at bytes[4]. Data records have size -1 and skip the test.
  if (*size >= 0 && static_cast<std::size_t>(*size) != count) {
    error = AtLine(number, plu::FormatText(plu::PluralText("a record of type %s carries %d data byte, not %d",
                                                           "a record of type %s carries %d data bytes, not %d",
                                                           static_cast<uint64_t>(*size)),
                                           {Hex(type, 2), std::to_string(*size), std::to_string(count)}));
    return false;
  }
  return true;
}

// Splits at '\n' and drops a '\r' before it; a final line break ends the last line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The views point into text, which must outlive them. "a\r\nb\n" gives a and b with no empty
  // third line, while a blank line in between stays as an empty view and keeps the numbering
  // right.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// With from equal to the number of lines the range is empty and the answer is true, as when the
// end-of-file record is the last line.
bool OnlyBlank(const std::vector<std::string_view>& lines, std::size_t from) {
  return std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                     [](std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; });
}

} // namespace

bool ParseStationHex(std::string_view text, StationHexFile& out, std::string& error) {
  // Filled locally so that out keeps its old value when a later line is refused.
  StationHexFile file;
  const auto lines = SplitLines(text);
  if (lines.empty()) {
    error = T_("the file is empty");
    return false;
  }
  uint32_t base = 0;
  int endOfFile = 0;
  std::vector<uint8_t> bytes;
  // Stops at the first end-of-file record. What follows is not parsed but must be blank, so a
  // second end-of-file record is refused too.
  for (std::size_t i = 0; i < lines.size() && endOfFile == 0; ++i) {
    const int number = static_cast<int>(i) + 1;
    if (!LineBytes(lines[i], number, bytes, error) || !CheckRecord(bytes, number, error)) return false;
    const uint32_t offset = static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
    file.lines = number;
    switch (bytes[3]) {
    case kData: {
      const uint32_t address = base + offset; // the builder's arithmetic: 32 bits
      const uint32_t count = bytes[0];
      // An empty record would make count - 1 wrap around. Skipped here, it also does not count as
      // data for the test at the end.
      if (count == 0) break;
      // Widened to 64 bits so the sum cannot wrap: from 0xFFFFFFF0, 16 bytes end at 0xFFFFFFFF and
      // pass, a 17th is refused.
      if (static_cast<uint64_t>(address) + count - 1 > 0xFFFFFFFFu) {
        error = AtLine(number, T_("the data run past the end of the 32-bit address space"));
        return false;
      }
      const uint32_t last = address + count - 1;
      // The first record sets both bounds, as the initial 0 would otherwise stay the lowest
      // address. This must precede the push_back that makes data non-empty.
      file.lowest = file.data.empty() ? address : std::min(file.lowest, address);
      file.highest = file.data.empty() ? last : std::max(file.highest, last);
      file.dataBytes += count;
      file.data.push_back({number, address, std::vector<uint8_t>(bytes.begin() + 4, bytes.end() - 1)});
      break;
    }
    case kEndOfFile: endOfFile = number; break;
    case kExtendedSegment:
    case kExtendedLinear: base = NextBase(base, bytes[3], bytes[4], bytes[5]); break;
    default: break; // start addresses mean nothing to the station's bootloader
    }
  }
  if (endOfFile == 0) {
    error = plu::FormatText(T_("the file ends after line %d without an end-of-file record (:00000001FF): it may be "
                               "cut off"),
                            {std::to_string(lines.size())});
    return false;
  }
  // endOfFile counts from 1, so used as an index it already means the line after that record.
  if (!OnlyBlank(lines, static_cast<std::size_t>(endOfFile))) {
    error = AtLine(endOfFile + 1,
                   plu::FormatText(T_("text after the end-of-file record of line %d"), {std::to_string(endOfFile)}));
    return false;
  }
  if (file.data.empty()) {
    error = T_("the file holds no data records");
    return false;
  }
  out = std::move(file);
  return true;
}

bool ReadStationHexFile(const std::string& fileName, StationHexFile& out, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::status(fileName, ec);
  if (ec || !fs::exists(status)) {
    error = plu::FormatText(T_("%s: no such file"), {fileName});
    return false;
  }
  if (fs::is_directory(status)) {
    error = plu::FormatText(T_("%s: a directory, not a HEX file"), {fileName});
    return false;
  }
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    error = plu::FormatText(T_("%s: cannot be read"), {fileName});
    return false;
  }
  std::string text;
  char buffer[65536];
  // The last block is usually short: read then fails, yet gcount is above 0 and its bytes are
  // still appended. The next round reads nothing and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Tested after each block, so the text held stays within the limit plus one block however
    // large the file is.
    if (text.size() > kMaxHexFileBytes) {
      error = plu::FormatText(T_("%s: larger than %d MiB, not a station's HEX file"),
                              {fileName, std::to_string(kMaxHexFileBytes >> 20)});
      return false;
    }
  }
  // The loop ends alike at the end of the file and on a read error; bad() tells them apart, and a
  // partial text must not be parsed.
  if (in.bad()) {
    error = plu::FormatText(T_("%s: cannot be read"), {fileName});
    return false;
  }
  if (text.empty()) {
    error = plu::FormatText(T_("%s: the file is empty"), {fileName});
    return false;
  }
  // Intel HEX is plain ASCII text; a NUL or a byte above 0x7F is a binary file.
  const auto binary = std::find_if(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 0 || b >= 0x80;
  });
  if (binary != text.end()) {
    error =
        plu::FormatText(T_("%s: a binary file, not Intel HEX text (byte %s at offset %d)"),
                        {fileName, Hex(static_cast<unsigned char>(*binary), 2), std::to_string(binary - text.begin())});
    return false;
  }
  if (!ParseStationHex(text, out, error)) {
    error = plu::FormatText(T_("%s, %s"), {fileName, error});
    return false;
  }
  return true;
}

bool CheckAgainstSectors(const StationHexFile& file, const std::vector<SectorSpan>& sectors, uint32_t imageBase,
                         uint32_t imageSize, std::string& error) {
  const uint64_t imageEnd = static_cast<uint64_t>(imageBase) + imageSize;
  for (const auto& record : file.data) {
    uint64_t address = record.address;
    // 64 bits, because a record that reaches 0xFFFFFFFF ends at 0x100000000.
    const uint64_t end = address + record.bytes.size();
    while (address < end) {
      // The first sector that holds the address decides. One of size 0 holds none, so a found
      // sector always ends beyond address and the loop moves on.
      const auto sector = std::find_if(sectors.begin(), sectors.end(), [&](const SectorSpan& s) {
        return s.address <= address && address < static_cast<uint64_t>(s.address) + s.size;
      });
      const std::string at = Hex(static_cast<uint32_t>(address), 8);
      if (sector == sectors.end()) {
        error = AtLine(record.line, plu::FormatText(T_("data at %s lies in none of the station's sectors"), {at}));
        return false;
      }
      if (address < imageBase || address >= imageEnd) {
        error =
            AtLine(record.line, plu::FormatText(T_("data at %s lies outside the station's flash image (%s to %s)"),
                                                {at, Hex(imageBase, 8), Hex(static_cast<uint32_t>(imageEnd - 1), 8)}));
        return false;
      }
      if (!sector->writeable) {
        error = AtLine(record.line,
                       sector->eeprom
                           ? plu::FormatText(T_("data at %s lies in the EEPROM, which the station does not let be "
                                                "written"),
                                             {at})
                           : plu::FormatText(T_("data at %s lies in sector %d, which the station does not let be "
                                                "written"),
                                             {at, std::to_string(sector->number)}));
        return false;
      }
      // Goes on by sector, not by byte. With sectors of 0x1000 bytes from 0, 16 bytes at 0x0FF8
      // take two rounds: up to 0x1000 in the first sector, then to 0x1008 in the second.
      address = std::min<uint64_t>(end, static_cast<uint64_t>(sector->address) + sector->size);
    }
  }
  return true;
}

std::vector<uint8_t> BuildStationImage(const StationHexFile& file, uint32_t base, uint32_t size) {
  std::vector<uint8_t> image(size, 0xFF);
  for (const auto& record : file.data) {
    // Where records overlap, the later one in the file wins.
    for (std::size_t i = 0; i < record.bytes.size(); ++i) {
      const uint64_t address = static_cast<uint64_t>(record.address) + i;
      // address >= base comes first, since the unsigned difference would wrap for an address below
      // base.
      if (address >= base && address - base < size) image[static_cast<std::size_t>(address - base)] = record.bytes[i];
    }
  }
  return image;
}

} // namespace plu
