// The data containers over fuzzed bytes. Input: one control byte, then the bytes.
// Properties: text resources split into lines without line breaks and without losing a
// character; encoding a line doubles it with fillers in their range and decodes back to it;
// switching Secure back and forth keeps every line; GetData never copies beyond the block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/Containers.h"
#include "firmware/DesignStream.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::span<const uint8_t> bytes(data + 1, size - 1);

  const std::vector<std::string> lines = plu::TextLines(bytes);
  size_t characters = 0;
  for (const auto& line : lines) {
    PLU_FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    characters += line.size();
  }
  const bool utf8Mark = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
  const bool utf16Mark =
      bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
  if (!utf8Mark && !utf16Mark) { // 8-bit text: every byte but the line breaks is in a line
    const size_t breaks = static_cast<size_t>(
        std::count_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b == '\r' || b == '\n'; }));
    PLU_FUZZ_CHECK(characters == bytes.size() - breaks && lines.size() <= bytes.size());
  }

  TStringContainer container;
  container.SetSecure((control & 1) != 0);
  for (const auto& line : lines) {
    const std::string encoded = EncodeLine(line);
    PLU_FUZZ_CHECK(encoded.size() == 2 * line.size());
    for (size_t i = 0; i < encoded.size(); i += 2)
      PLU_FUZZ_CHECK(static_cast<uint8_t>(encoded[i]) >= 0x21 && static_cast<uint8_t>(encoded[i]) <= 0x7E);
    PLU_FUZZ_CHECK(DecodeLine(encoded) == line);
    container.AddLine(line);
  }
  container.SetSecure(!container.Secure());
  container.SetSecure(!container.Secure());
  PLU_FUZZ_CHECK(container.LineCount() == static_cast<int32_t>(lines.size()));
  for (int32_t i = 0; i < container.LineCount(); ++i)
    PLU_FUZZ_CHECK(container.GetLine(i) == lines[static_cast<size_t>(i)]);

  // A block read from a stored "Data" property, then copied out with any size.
  plu::DesignWriter writer;
  writer.WriteUInt32(static_cast<uint32_t>(bytes.size()));
  writer.WriteBytes(bytes.data(), bytes.size());
  TBinaryContainer block;
  plu::DesignReader reader(writer.Data());
  PLU_FUZZ_CHECK(block.ReadDesignProperty("Data", reader));
  PLU_FUZZ_CHECK(block.DataSize() == bytes.size());
  const uint32_t asked = control >> 1;
  std::vector<uint8_t> out(asked + 8, 0xEE);
  block.GetData(out.data(), asked);
  const size_t copied = std::min<size_t>(asked, bytes.size());
  PLU_FUZZ_CHECK(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(copied), out.begin()));
  for (size_t i = copied; i < out.size(); ++i) PLU_FUZZ_CHECK(out[i] == 0xEE);
  return 0;
}
