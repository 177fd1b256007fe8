// Writes the stand-in data that the program carries in place of the maker's files:
// the handheld firmware V1.05 as Intel HEX (Firmware.hex), the older firmware V1.02 that the
// stored window design holds (Firmware_V1.02.hex) and the six display-language tables
// (<NAME>.bin). The output depends on nothing but this file: running it again gives the same
// bytes. Every stand-in carries kStandInMarker in its written bytes (the firmware image right
// after its version word, each table as its first text), so that the program and configure
// recognise it whatever its file looks like (update/StandInData.h).
// Given a variant name, it writes data of the same shapes but other bytes: test data
// for runs that must not carry the stand-ins (the stand-ins never go to a real station).
//
//   generate_standins <output folder> [variant]

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Keep equal to plu::kStandInMarker (update/StandInData.h); a test compares them.
constexpr char kStandInMarker[] = "PL_Update stand-in data: never for a real pocketLOK";
constexpr size_t kMarkerSize = sizeof kStandInMarker - 1;
constexpr size_t kFirmwareMarkerAddress = 0x0104;

class SplitMix64 {
public:
  explicit SplitMix64(uint64_t seed) : fState(seed) {}
  uint64_t Next() {
    uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); } // bias irrelevant here
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

private:
  uint64_t fState;
};

std::string gVariant; // empty for the stand-ins

uint64_t SeedOf(const std::string& name) { // FNV-1a
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : gVariant) h = (h ^ c) * 0x100000001B3ull;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

// A flash picture: a vector table in the first 128 bytes (32 jump instructions of 4 bytes),
// the version word at 0x0100 (high byte first), then code-like pseudo-random bytes.
std::vector<uint8_t> MakeFirmware(uint32_t size, uint16_t version, uint64_t seed) {
  SplitMix64 rng(seed);
  std::vector<uint8_t> image(size);
  for (auto& b : image) {
    b = rng.Byte();
    if (b == 0xFF && rng.Below(2)) b = 0xCF; // fewer erased-looking bytes, as in real code
  }
  const uint16_t resetHandler = 0x0090; // word addresses
  const uint16_t defaultHandler = 0x00C8;
  for (int v = 0; v < 32; ++v) {
    uint16_t target =
        v == 0 ? resetHandler : (rng.Below(3) == 0 ? static_cast<uint16_t>(0x00A0 + 4 * v) : defaultHandler);
    image[4 * v + 0] = 0x0C;
    image[4 * v + 1] = 0x94;
    image[4 * v + 2] = static_cast<uint8_t>(target);
    image[4 * v + 3] = static_cast<uint8_t>(target >> 8);
  }
  image[0x0100] = static_cast<uint8_t>(version >> 8);
  image[0x0101] = static_cast<uint8_t>(version);
  if (gVariant.empty()) // test data of a variant must look like the maker's: no marker
    std::copy(kStandInMarker, kStandInMarker + kMarkerSize, image.begin() + kFirmwareMarkerAddress);
  for (uint32_t s = 0; s * 128 < size; ++s) { // no segment may look erased
    bool erased = true;
    for (uint32_t i = s * 128; i < std::min(size, s * 128 + 128); ++i) erased = erased && image[i] == 0xFF;
    if (erased) image[s * 128] = 0x00;
  }
  return image;
}

std::string HexRecord(uint8_t type, uint16_t address, const uint8_t* data, size_t count) {
  static const char* digits = "0123456789ABCDEF";
  std::string line = ":";
  uint8_t sum = 0;
  auto put = [&](uint8_t b) {
    line += digits[b >> 4];
    line += digits[b & 15];
    sum = static_cast<uint8_t>(sum + b);
  };
  put(static_cast<uint8_t>(count));
  put(static_cast<uint8_t>(address >> 8));
  put(static_cast<uint8_t>(address));
  put(type);
  for (size_t i = 0; i < count; ++i) put(data[i]);
  put(static_cast<uint8_t>(-sum));
  return line;
}

// Records of 16 bytes; the sizes of the last records are given (the rest of the image).
std::string MakeHex(const std::vector<uint8_t>& image, const std::vector<size_t>& tailRecords) {
  size_t tail = 0;
  for (size_t n : tailRecords) tail += n;
  std::string text;
  size_t at = 0;
  while (at < image.size() - tail) {
    text += HexRecord(0, static_cast<uint16_t>(at), &image[at], 16) + "\r\n";
    at += 16;
  }
  for (size_t n : tailRecords) {
    text += HexRecord(0, static_cast<uint16_t>(at), &image[at], n) + "\r\n";
    at += n;
  }
  text += HexRecord(1, 0, nullptr, 0) + "\r\n";
  return text;
}

// Short pseudo-words for the language tables.
std::string MakeText(SplitMix64& rng) {
  static const char* syllables[] = {"lo", "ka",  "zu", "ge",  "fahr", "weg", "an",  "aus", "ver", "lin",
                                    "ta", "ste", "ro", "mo",  "ri",   "bel", "sig", "nal", "pro", "gramm",
                                    "ti", "on",  "ad", "res", "se",   "wei", "che", "ne",  "ma",  "do"};
  std::string text;
  const uint32_t words = 1 + rng.Below(3);
  for (uint32_t w = 0; w < words; ++w) {
    if (w) text += ' ';
    const uint32_t parts = 1 + rng.Below(3);
    for (uint32_t p = 0; p < parts; ++p) text += syllables[rng.Below(30)];
    if (w == 0) text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  if (rng.Below(5) == 0) text += ' ' + std::to_string(rng.Below(100));
  return text;
}

// "LPLR", a 16-bit count of texts, that many 16-bit offsets (low byte first), then the texts,
// each ending in a zero byte. No text crosses into a segment listed in `empty`, which stays 0xFF.
std::vector<uint8_t> MakeLanguageTable(const std::string& name, const std::set<int>& empty) {
  constexpr size_t kSize = 4096, kSeg = 128;
  SplitMix64 rng(SeedOf(name));
  std::vector<std::string> pool;
  if (gVariant.empty()) pool.push_back(kStandInMarker);
  for (int i = 0; i < 400; ++i) pool.push_back(MakeText(rng));

  auto layout = [&](size_t n, std::vector<uint16_t>& offsets) -> bool {
    offsets.clear();
    size_t at = 6 + 2 * n;
    if (empty.count(static_cast<int>((at - 1) / kSeg))) return false;
    for (size_t i = 0; i < n; ++i) {
      const size_t len = pool[i].size() + 1;
      while (true) {
        if (at + len > kSize) return false;
        bool clash = false;
        for (size_t s = at / kSeg; s <= (at + len - 1) / kSeg; ++s) clash = clash || empty.count(static_cast<int>(s));
        if (!clash) break;
        at = (at / kSeg + 1) * kSeg;
      }
      offsets.push_back(static_cast<uint16_t>(at));
      at += len;
    }
    return true;
  };
  size_t n = 1;
  std::vector<uint16_t> offsets;
  while (n + 1 < pool.size() && layout(n + 1, offsets)) ++n;
  layout(n, offsets);

  std::vector<uint8_t> table(kSize, 0xFF);
  const char magic[] = "LPLR";
  std::copy(magic, magic + 4, table.begin());
  table[4] = static_cast<uint8_t>(n);
  table[5] = static_cast<uint8_t>(n >> 8);
  for (size_t i = 0; i < n; ++i) {
    table[6 + 2 * i] = static_cast<uint8_t>(offsets[i]);
    table[7 + 2 * i] = static_cast<uint8_t>(offsets[i] >> 8);
    std::copy(pool[i].begin(), pool[i].end(), table.begin() + offsets[i]);
    table[offsets[i] + pool[i].size()] = 0;
  }
  for (size_t s = 0; s < kSize / kSeg; ++s) {
    bool erased = true;
    for (size_t i = s * kSeg; i < (s + 1) * kSeg; ++i) erased = erased && table[i] == 0xFF;
    if (erased != (empty.count(static_cast<int>(s)) != 0)) {
      std::cerr << name << ": segment " << s << (erased ? " is empty" : " has data") << "\n";
      std::exit(1);
    }
  }
  return table;
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(1);
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: generate_standins <output folder> [variant]\n";
    return 2;
  }
  if (argc == 3) gVariant = std::string(argv[2]) + "/";
  const std::string dir = std::string(argv[1]) + "/";

  const std::string current = MakeHex(MakeFirmware(0x67F4, 0x0105, SeedOf("Firmware V1.05")), {4});
  WriteFile(dir + "Firmware.hex", current.data(), current.size());
  const std::string old = MakeHex(MakeFirmware(0x6C00, 0x0102, SeedOf("Firmware V1.02")), {8, 8});
  WriteFile(dir + "Firmware_V1.02.hex", old.data(), old.size());

  const std::array<std::pair<const char*, std::set<int>>, 6> tables = {{
      {"CES_MAG_POL_SLO", {31}},
      {"DAE_SKA_SVE_ENG", {30, 31}},
      {"DEU_ENG_FRA_IT", {}},
      {"ENG_ITA_POL_RUS", {15, 31}},
      {"NED_ENG_DEU_FRA", {7, 31}},
      {"NED_ESP_POR_ENG", {6, 7, 23, 30, 31}},
  }};
  for (const auto& [name, empty] : tables) {
    const auto table = MakeLanguageTable(name, empty);
    WriteFile(dir + name + ".bin", table.data(), table.size());
  }
  return 0;
}
