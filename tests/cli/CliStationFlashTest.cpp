// plutool station-flash against the virtual station: the station's memory after a whole
// update, and files refused before anything is erased.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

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

TEST(StationFlash, DataOutsideTheWriteableSectorsIsRefusedBeforeAnyErase) {
  struct Case {
    const char* name;
    uint16_t address;
    std::size_t count;
    std::string where; // the first byte outside, as the message names it
  };
  // The virtual station's sectors end with its EEPROM at 0x8000 .. 0x83FF.
  const Case cases[] = {
      {"BeyondTheSectors", 0x9000, 2, "0x00009000"},
      {"RunsPastTheLastSector", 0x83F8, 16, "0x00008400"},
      {"BelowTheFirstSector", 0x0FF0, 16, "0x00000FF0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    HexFile file = StationFirmware();
    file.Add(c.address, std::vector<uint8_t>(c.count, 0x42));
    WriteText(dir.File("station.hex"), file.Finish());
    const int line = static_cast<int>(std::count(file.text.begin(), file.text.end(), '\n'));
    const auto r = RunTool({"--virtual", "--transcript", dir.File("t.jsonl"), "--dump-station", dir.File("flash.bin"),
                            "station-flash", dir.File("station.hex")});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.ErrLines(), std::vector<std::string>{"plutool: check file: " + dir.File("station.hex") + ", line " +
                                                     std::to_string(line) + ": data at " + c.where +
                                                     " lies in none of the station's sectors; nothing was erased or "
                                                     "written"});
    const auto headers = SentHeaders(ReadTranscript(dir.File("t.jsonl")));
    EXPECT_EQ(std::count(headers.begin(), headers.end(), kErase), 0);
    EXPECT_EQ(std::count(headers.begin(), headers.end(), kWrite), 0);
    // The station runs its application again, untouched.
    ASSERT_GE(headers.size(), 2u);
    EXPECT_EQ(headers[headers.size() - 2], kStart);
    EXPECT_EQ(headers.back(), kIdentify);
    const auto flash = ReadFileBytes(dir.File("flash.bin"));
    ASSERT_EQ(flash.size(), 0x7000u);
    EXPECT_EQ(flash[0], 0x5C);
  }
}

// A damaged file is refused with its line before the station hears anything at all; check
// says the same without a station.
TEST(StationFlash, DamagedFilesAreRefusedWithTheirLineAndNothingIsSent) {
  struct Case {
    const char* name;
    std::string text;    // the file's content
    std::string message; // after "<file>, " (or "<file>: " for what is wrong with the file as such)
  };
  const std::string data = HexRecord(0x1000, {1, 2, 3, 4});
  const std::string eof = ":00000001FF\n";
  std::string badSum = data;
  badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
  const Case cases[] = {
      {"NotARecord", data + "hello\n" + eof, ", line 2: not an Intel HEX record (it begins with 'h', not ':')"},
      {"WrongCheckSum", data + badSum + eof, ", line 2: wrong check sum"},
      {"UnknownType", data + HexRecord(0x0000, {1}, 0x06) + eof, ", line 2: unknown record type 0x06"},
      {"CountDoesNotMatch", ":04100000010203E3\n" + data + eof,
       ", line 1: the record announces 4 data bytes but holds 3"},
      {"NotHexadecimal", data + ":04100000010G0304E1\n" + eof, ", line 2: holds 'G', which is not a hexadecimal digit"},
      {"CutOff", data + ":0410", ", line 2: too short or cut off"},
      {"EmptyLine", data + "\n" + eof, ", line 2: an empty line where a record belongs"},
      {"NoEndOfFile", data + data, ", the file ends after line 2 without an end-of-file record (:00000001FF)"},
      {"TwoEndOfFile", data + eof + eof, ", line 3: text after the end-of-file record of line 2"},
      {"DataAfterEndOfFile", data + eof + data, ", line 3: text after the end-of-file record of line 2"},
      {"EndOfFileWithData", data + HexRecord(0, {0}, 0x01),
       ", line 2: a record of type 0x01 carries 0 data bytes, not 1"},
      {"OnlyEndOfFile", eof, ", the file holds no data records"},
      {"PastFourGigabytes", HexRecord(0, {0xFF, 0xFF}, 0x04) + HexRecord(0xFFF8, std::vector<uint8_t>(16, 0)) + eof,
       ", line 2: the data run past the end of the 32-bit address space"},
      {"Empty", "", ": the file is empty"},
      {"Binary",
       std::string("\x7F"
                   "ELF\x02\x01\x01\0\0",
                   9),
       ": a binary file, not Intel HEX text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.File("station.hex");
    WriteText(file, c.text);
    const auto r = RunTool({"--virtual", "--transcript", dir.File("t.jsonl"), "--json", "station-flash", file});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.err.rfind("plutool: " + file + c.message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; nothing was sent to the station\n"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadTranscript(dir.File("t.jsonl")).empty()) << "the station was spoken to";
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc.at("exitCode"), 1);
    EXPECT_EQ(doc.at("error").get<std::string>().rfind(file + c.message, 0), 0u);

    const auto checked = RunTool({"--json", "check", file});
    EXPECT_EQ(checked.exitCode, 1) << checked.Describe();
    const json report = json::parse(checked.out);
    EXPECT_EQ(report.at("ok"), false);
    EXPECT_EQ(report.at("error").get<std::string>().rfind(file + c.message, 0), 0u) << checked.out;
  }
}

TEST(StationFlash, DirectoryAndMissingFileAreNamedAsSuch) {
  TempDir dir;
  const struct {
    std::string file, message;
  } cases[] = {{dir.Path(), dir.Path() + ": a directory, not a HEX file"},
               {dir.File("missing.hex"), dir.File("missing.hex") + ": no such file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto flash = RunTool({"--virtual", "--transcript", dir.File("t.jsonl"), "station-flash", c.file});
    EXPECT_EQ(flash.exitCode, 1) << flash.Describe();
    EXPECT_EQ(flash.err, "plutool: " + c.message + "; nothing was sent to the station\n");
    EXPECT_TRUE(ReadTranscript(dir.File("t.jsonl")).empty());
    const auto checked = RunTool({"check", c.file});
    EXPECT_EQ(checked.exitCode, 1) << checked.Describe();
    EXPECT_EQ(checked.err, "plutool: " + c.message + "\n");
  }
}

TEST(CheckCommand, GoodFileShowsWhatItCovers) {
  TempDir dir;
  WriteText(dir.File("station.hex"), StationFirmware().Finish());
  const auto r = RunTool({"--json", "check", dir.File("station.hex")});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc.at("schema"), 1);
  EXPECT_EQ(doc.at("dataBytes"), 0x300 + 8);
  EXPECT_EQ(doc.at("lowestAddress"), 0x1000);
  EXPECT_EQ(doc.at("highestAddress"), 0x4F07);
  EXPECT_EQ(doc.at("lines"), 0x30 + 2);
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
  EXPECT_EQ(doc.at("step"), "verify");
  EXPECT_EQ(doc.at("error"), message);
  const auto headers = SentHeaders(ReadTranscript(dir.File("t.jsonl")));
  EXPECT_EQ(std::count(headers.begin(), headers.end(), kErase), 0);
  EXPECT_EQ(std::count(headers.begin(), headers.end(), kWrite), 0);
}

// ---- asking, signals, recovery ----------------------------------------------------------------

// The station's program flash as the file leaves it, the rest erased.
std::vector<unsigned char> ProgrammedFlash(const HexFile& file) {
  std::vector<unsigned char> image(0x7000, 0xFF);
  for (const auto& [address, value] : file.bytes) image[address - 0x1000] = value;
  return image;
}

TEST(StationFlashAtTerminal, PromptSaysWhatGoesWhereAndCtrlCCancelsIt) {
  PLU_NEEDS_TERMINAL();
  TempDir dir;
  WriteText(dir.File("station.hex"), StationFirmware().Finish());
  const char prompt[] = "Erase and write now? [y/N] ";
  const auto r = RunToolOnTerminal(
      {"--virtual", "--transcript", dir.File("t.jsonl"), "station-flash", dir.File("station.hex")}, prompt, "\x03");
  EXPECT_EQ(r.exitCode, 130) << r.Describe();
  EXPECT_NE(
      r.out.find("writes 776 bytes from " + dir.File("station.hex") + " (0x00001000 to 0x00004F07) into the station"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Do not unplug the station, the handheld or the computer until plutool has finished."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("plutool: confirm: cancelled; nothing was changed"), std::string::npos) << r.out;
  // Only the identification went out: no reset into the bootloader.
  EXPECT_EQ(Distinct(SentHeaders(ReadTranscript(dir.File("t.jsonl")))), std::vector<uint8_t>{kIdentify});
}

#ifndef _WIN32 // signals are POSIX; a Windows console sends control events instead
// A signal before the erase changes nothing; after the erase the run stops with the station
// in its bootloader; once the download has begun it is finished first. The station holds its
// answer to the step's first request until the signal has landed, so the signal comes within
// that step however long the machine takes to deliver it.
TEST(StationFlashSignals, StopAtASafePointAndSayTheStationsState) {
  struct Case {
    const char* name;
    int signal;
    std::string trigger;
    const char* heldHeader; // the first request of the step
    int exitCode;
    std::vector<std::string> errLines; // the end of stderr
    bool erased, written;
  };
  const Case cases[] = {
      {"TermBeforeErase",
       SIGTERM,
       "step: bootloader",
       "0xF8",
       130,
       {"plutool: interrupted: SIGTERM before anything was erased: nothing was changed; the station runs its "
        "application"},
       false,
       false},
      {"IntAfterErase",
       SIGINT,
       "step: erase",
       "0xF9",
       130,
       {"plutool: interrupted: SIGINT after the erase",
        "plutool: the station stays in its bootloader without a complete application; run plutool station-flash "
        "FILE again to program it"},
       true,
       false},
      {"HupDuringDownload",
       SIGHUP,
       "step: download",
       "0xFB",
       0,
       {"plutool: SIGHUP came while the station was written; the programming was finished first"},
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const HexFile file = StationFirmware();
    WriteText(dir.File("station.hex"), file.Finish());
    const auto r =
        RunToolSignalled({"--virtual", "--hold-answer", c.heldHeader, "--transcript", dir.File("t.jsonl"),
                          "--dump-station", dir.File("flash.bin"), "station-flash", "--yes", dir.File("station.hex")},
                         c.trigger, c.signal);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
    auto errLines = r.ErrLines();
    std::vector<std::string> tail(errLines.end() - std::min(errLines.size(), c.errLines.size()), errLines.end());
    std::vector<std::string> expected = c.errLines;
    for (auto& line : expected)
      if (auto at = line.find("FILE"); at != std::string::npos) line.replace(at, 4, dir.File("station.hex"));
    EXPECT_EQ(tail, expected) << r.err;
    const auto headers = SentHeaders(ReadTranscript(dir.File("t.jsonl")));
    EXPECT_EQ(std::count(headers.begin(), headers.end(), kErase) > 0, c.erased);
    EXPECT_EQ(std::count(headers.begin(), headers.end(), kWrite) > 0, c.written);
    const auto flash = ReadFileBytes(dir.File("flash.bin"));
    ASSERT_EQ(flash.size(), 0x7000u);
    if (c.written) {
      EXPECT_TRUE(flash == ProgrammedFlash(file));
    } else if (c.erased) {
      EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](unsigned char b) { return b == 0xFF; }));
    } else {
      EXPECT_EQ(flash[0], 0x5C) << "the station's application changed";
    }
  }
}
#endif

// What the interrupted run leaves, a station in its bootloader without a valid application,
// is what a second run programs.
TEST(StationFlashSignals, RerunProgramsAStationLeftInItsBootloader) {
  TempDir dir;
  const HexFile file = StationFirmware();
  WriteText(dir.File("station.hex"), file.Finish());
  const auto r = RunTool({"--virtual", "--station-mode", "bootloader", "--station-firmware-invalid", "--dump-station",
                          dir.File("flash.bin"), "station-flash", dir.File("station.hex")});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.OutLines().back(), "Firmware version 135, mode program");
  EXPECT_TRUE(ReadFileBytes(dir.File("flash.bin")) == ProgrammedFlash(file));
}

TEST(StationFlash, SectorTableThatDoesNotArriveWholeIsItsOwnFailure) {
  TempDir dir;
  WriteText(dir.File("station.hex"), StationFirmware().Finish());
  // In its bootloader the station describes sector 1, then leaves the bus.
  const auto r = RunTool({"--virtual", "--station-mode", "bootloader", "--unplug-after", "3", "--json", "station-flash",
                          dir.File("station.hex")});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc.at("exitCode"), 1);
  EXPECT_EQ(doc.at("error").get<std::string>().rfind("the station's sector table did not arrive whole", 0), 0u)
      << doc.dump();
}

TEST(StationFlash, ReadSavesTheFlashAsHexThatProgramsItBack) {
  TempDir dir;
  const auto r =
      RunTool({"--virtual", "--transcript", dir.File("t.jsonl"), "station-flash", "--read", dir.File("backup.hex")});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const auto headers = SentHeaders(ReadTranscript(dir.File("t.jsonl")));
  EXPECT_EQ(std::count(headers.begin(), headers.end(), kErase), 0);
  EXPECT_EQ(std::count(headers.begin(), headers.end(), kWrite), 0);
  EXPECT_EQ(headers.back(), kIdentify);
  EXPECT_EQ(RunTool({"check", dir.File("backup.hex")}).exitCode, 0);
  // Written into a station whose application was erased, the backup gives the flash of before.
  const auto back = RunTool({"--virtual", "--station-mode", "bootloader", "--station-firmware-invalid",
                             "--dump-station", dir.File("flash.bin"), "station-flash", dir.File("backup.hex")});
  ASSERT_EQ(back.exitCode, 0) << back.Describe();
  const auto flash = ReadFileBytes(dir.File("flash.bin"));
  ASSERT_EQ(flash.size(), 0x7000u);
  for (std::size_t i = 0; i < 0x200; ++i) ASSERT_EQ(flash[i], static_cast<unsigned char>(i ^ 0x5C)) << i;
  EXPECT_TRUE(std::all_of(flash.begin() + 0x200, flash.end(), [](unsigned char b) { return b == 0xFF; }));
}

} // namespace
} // namespace plu::cli_test
