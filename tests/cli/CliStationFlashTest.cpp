// plutool station-flash against the virtual station: the station's memory after a whole
// update, and files refused before anything is erased.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "Transcript.h"

namespace plu::cli_test {
namespace {

using nlohmann::json;

constexpr uint8_t kReset = 0x02, kDescribe = 0xF8, kErase = 0xF9, kRead = 0xFA, kWrite = 0xFB, kStart = 0xFC,
                  kFinish = 0xFD, kIdentify = 0x01;

// One Intel HEX data record.
std::string HexRecord(uint16_t address, const std::vector<uint8_t>& data, uint8_t type = 0) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address), type};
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
  return line + "\n";
}

// Station memory as the file describes it: address -> byte.
using Memory = std::map<uint32_t, uint8_t>;

struct HexFile {
  std::string text;
  Memory bytes;
  void Add(uint16_t address, const std::vector<uint8_t>& data) {
    text += HexRecord(address, data);
    for (std::size_t i = 0; i < data.size(); ++i) bytes[address + static_cast<uint32_t>(i)] = data[i];
  }
  std::string Finish() const { return text + ":00000001FF\n"; }
};

// A file over two sectors: a stretch at the start of sector 1 and one in sector 3.
HexFile StationFirmware() {
  HexFile file;
  for (uint16_t a = 0x1000; a < 0x1300; a += 16) {
    std::vector<uint8_t> data(16);
    for (std::size_t i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>((a + i) * 7 + 3);
    file.Add(a, data);
  }
  file.Add(0x4F00, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
  return file;
}

// What the write requests put where, from the transcript.
Memory WrittenOnWire(const std::vector<Report>& reports) {
  Memory written;
  for (const auto& r : reports) {
    if (!r.out || r.Header() != kWrite) continue;
    const auto p = r.Payload();
    const uint32_t count = p[0];
    const uint32_t address = p[2] | p[3] << 8 | p[4] << 16 | static_cast<uint32_t>(p[5]) << 24;
    for (uint32_t i = 0; i < count; ++i) written[address + i] = p[6 + i];
  }
  return written;
}

std::vector<uint8_t> Distinct(std::vector<uint8_t> headers) {
  headers.erase(std::unique(headers.begin(), headers.end()), headers.end());
  return headers;
}

TEST(StationFlash, WholeUpdateGoesThroughEveryStepInOrder) {
  TempDir dir;
  const HexFile file = StationFirmware();
  WriteText(dir.File("station.hex"), file.Finish());
  const auto r = RunTool({"--virtual", "--transcript", dir.File("t.jsonl"), "--dump-station", dir.File("flash.bin"),
                          "station-flash", dir.File("station.hex")});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  // The station's program flash (0x1000 .. 0x7FFF) holds the file and is erased elsewhere.
  std::vector<unsigned char> image(0x7000, 0xFF);
  for (const auto& [address, value] : file.bytes) image[address - 0x1000] = value;
  const auto flash = ReadFileBytes(dir.File("flash.bin"));
  EXPECT_TRUE(flash == image) << "the station's flash differs from the file";
  EXPECT_EQ(r.OutLines(),
            (std::vector<std::string>{"step: bootloader", "step: sector table", "step: check file", "step: erase",
                                      "step: download", "step: finish", "step: verify", "step: start", "step: identify",
                                      "The station was programmed from " + dir.File("station.hex") + ".",
                                      "Firmware version 135, mode program"}));
  // Progress, one line per ten percent, on stderr.
  EXPECT_NE(r.err.find("download: 100% ("), std::string::npos) << r.err;

  const auto reports = ReadTranscript(dir.File("t.jsonl"));
  // identify; reset into the bootloader; identify and describe the sectors; erase the one
  // that holds data (each erase reads its sector back); write; finish; identify and describe
  // again; read to verify; start; identify.
  const std::vector<uint8_t> expected = {kIdentify, kReset,  kIdentify, kDescribe, kErase, kDescribe, kIdentify,
                                         kWrite,    kFinish, kIdentify, kDescribe, kRead,  kStart,    kIdentify};
  EXPECT_EQ(Distinct(SentHeaders(reports)), expected);
  // Every byte of the file went out; a chunk carries erased bytes (0xFF) between them.
  const Memory written = WrittenOnWire(reports);
  for (const auto& [address, value] : file.bytes) {
    auto at = written.find(address);
    ASSERT_NE(at, written.end()) << "address " << address << " was not written";
    EXPECT_EQ(at->second, value) << "address " << address;
  }
  for (const auto& [address, value] : written) {
    if (!file.bytes.count(address)) { EXPECT_EQ(value, 0xFF) << "address " << address; }
  }
}

TEST(StationFlash, FileThatDoesNotFitIsRefusedBeforeAnyErase) {
  struct Case {
    const char* name;
    std::string file;
    std::string message;
  };
  HexFile beyond = StationFirmware();
  beyond.Add(0x9000, {0x01, 0x02});
  const Case cases[] = {
      {"BeyondTheSectors", beyond.Finish(),
       "plutool: check file: Die Adresse 0x00008000 liegt ausserhalb des Flashbereichs"},
      {"NoData", ":00000001FF\n",
       "plutool: check file: the file holds no data for the station's sectors; nothing was erased or written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteText(dir.File("station.hex"), c.file);
    const auto r =
        RunTool({"--virtual", "--transcript", dir.File("t.jsonl"), "station-flash", dir.File("station.hex")});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.ErrLines(), std::vector<std::string>{c.message});
    const auto headers = SentHeaders(ReadTranscript(dir.File("t.jsonl")));
    EXPECT_EQ(std::count(headers.begin(), headers.end(), kErase), 0);
    EXPECT_EQ(std::count(headers.begin(), headers.end(), kWrite), 0);
    // The station runs its application again.
    ASSERT_GE(headers.size(), 2u);
    EXPECT_EQ(headers[headers.size() - 2], kStart);
    EXPECT_EQ(headers.back(), kIdentify);
  }
}

TEST(StationFlash, MissingFileIsRefusedBeforeTheStationIsTouched) {
  TempDir dir;
  const auto r =
      RunTool({"--virtual", "--transcript", dir.File("t.jsonl"), "--json", "station-flash", dir.File("missing.hex")});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_EQ(r.err, "plutool: Die Datei " + dir.File("missing.hex") + " wurde nicht gefunden!\n");
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["error"], "Die Datei " + dir.File("missing.hex") + " wurde nicht gefunden!");
  EXPECT_TRUE(ReadTranscript(dir.File("t.jsonl")).empty());
}

TEST(StationFlash, VerifyOnlyNamesTheFirstDifferenceAndWritesNothing) {
  TempDir dir;
  WriteText(dir.File("station.hex"), StationFirmware().Finish());
  const auto r = RunTool({"--virtual", "--transcript", dir.File("t.jsonl"), "--json", "station-flash",
                          dir.File("station.hex"), "--verify-only"});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  // The virtual station's application starts with the bytes i ^ 0x5C.
  const std::string message = "Unterschiedliche Daten in Sektor 1 (Adresse=0x00001000, Erwartet=0x03, Gelesen=0x5C)";
  EXPECT_EQ(r.err, "plutool: verify: " + message + "\n");
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["step"], "verify");
  EXPECT_EQ(doc["error"], message);
  const auto headers = SentHeaders(ReadTranscript(dir.File("t.jsonl")));
  EXPECT_EQ(std::count(headers.begin(), headers.end(), kErase), 0);
  EXPECT_EQ(std::count(headers.begin(), headers.end(), kWrite), 0);
}

} // namespace
} // namespace plu::cli_test
