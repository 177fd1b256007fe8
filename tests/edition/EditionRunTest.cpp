// Whole-program runs of the virtual edition: the wizard driven by its autopilot against
// the virtual station and handheld, checked by what a user and the handheld see: the
// pages and texts printed, the exit code, the handheld's flash and the reports on the wire.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "EditionProcess.h"
#include "tests/support/HandheldFlash.h"
#include "tests/support/UpdateTexts.h"
#include "tests/support/Transcript.h"

namespace plu::edition_test {
namespace {

using namespace std::chrono_literals;

// The expected flash (tests/support/HandheldFlash.h).
using plu::test::ComposeImage;
using plu::test::FlashAfter;
using plu::test::FlashAtStart;
using plu::test::kSegment;
using plu::test::kUpdateSegments;
using plu::test::SegmentEmpty;

// These strings are built at start-up in the order they are defined. They must stay above kRuns,
// whose entries copy them while the table itself is being built.
const std::string kInit = std::string("status: ") + test::kStatusInit;
const std::string kPrepare = std::string("status: ") + test::kStatusPrepare;
const std::string kPlan = std::string("status: ") + test::kStatusPlan;
const std::string kWriteAll = std::string("status: ") + test::kStatusWriteAll;
const std::string kWriteTable = std::string("status: ") + test::kStatusWriteTable;
const std::string kSuccessMessage =
    "message: Gratulation! Sie haben die Aktualisierung der pocketLOK erfolgreich abgeschlossen. "
    "Um den Assistenten zu beenden, betätigen Sie bitte den Schalter \"Schließen\".   ";
// The prefix "message: " is nine characters long. Table entries cut it off with substr(9), because
// FailedAtConnection puts it in front again.
const std::string kStationFirmwareMessage = std::string("message: ") + test::kStationFirmwareOutdated;

// ---- running the edition ----

std::vector<std::string> EditionEnv(const TempDir& dir) {
  // Own settings folder: the window's stored position must not leak between runs.
  return {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.File("config"), "HOME=" + dir.Path()};
}

// Puts --autopilot in front of the scenario's own switches. The 300 s limit is for a hung program:
// on reaching it RunProcess kills the child and sets timedOut, which the scenario tests check
// before they look at the output.
ProcessResult RunEdition(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "--autopilot");
  return RunProcess(PLU_EDITION_EXE, args, EditionEnv(dir), 300s);
}

std::string Describe(const ProcessResult& r) {
  return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
         (r.timedOut ? " (timed out)" : "") + "\n--- stdout ---\n" + r.out + "--- stderr ---\n" + r.err;
}

// ---- the expected flash ----

// First differing address, for a readable failure.
std::string FirstDifference(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
  // Must come before the loop, which indexes both vectors by the size of the first. It also makes
  // a missing dump readable, since that arrives as an empty vector: "size 0 instead of ...".
  if (actual.size() != expected.size())
    return "size " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (actual[i] != expected[i]) {
      char text[96];
      // The segment is the address divided by the segment size of 128 bytes: a difference at
      // 0x3205 (12805) is reported as segment 100.
      std::snprintf(text, sizeof text, "first difference at 0x%04zX (segment %zu): 0x%02X instead of 0x%02X", i,
                    i / kSegment, actual[i], expected[i]);
      return text;
    }
  return "equal";
}

// ---- the printed run ----

std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const std::vector<std::string> kToUpdatePage = {"page: Einleitung", "page: Verbinden", "page: Aktualisierung"};
const std::vector<std::string> kToConnection = {"page: Einleitung", "page: Verbinden"};

// The full output of a run that reaches the success page. The write status is what tells the kinds
// of run apart: kWriteAll when firmware goes out, kWriteTable when the table goes alone.
std::vector<std::string> Succeeded(const std::string& writeStatus, const std::string& handheld) {
  return Lines({kToUpdatePage, {kInit, kPrepare, kPlan, writeStatus, "page: Erfolgreich", kSuccessMessage, handheld}});
}
// For runs that end before the update page, so no status line is expected at all.
std::vector<std::string> FailedAtConnection(const std::string& message, const std::string& handheld) {
  return Lines({kToConnection, {"page: Fehler", "message: " + message, handheld}});
}
// For runs stopped by the version check: the update page opens and shows its first status, but
// kPrepare must not appear, because nothing is being prepared for writing.
std::vector<std::string> FailedBeforeWriting(const std::string& message, const std::string& handheld) {
  return Lines({kToUpdatePage, {kInit, "page: Fehler", "message: " + message, handheld}});
}

// ---- the table of runs ----

enum class Written { Nothing, FirmwareAndTable, FirmwareOnly, TableOnly, ResetVectorErased };

// One scenario: the switches, everything the program must print, and what must have happened to
// the flash. The last two fields describe the handheld before the run and have to agree with the
// switches in args, as they are not derived from them.
struct RunCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> lines;
  // Chooses the expected flash in the test body; it is independent of exitCode, since a failed run
  // can still have written everything.
  Written written;
  bool startsInBootloader = false;
  // Has to repeat the value given with --handheld-version; the default matches the handheld that
  // runs without that switch expect.
  uint16_t startVersion = 0x0104;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages.
// Without it the parameter would be shown as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

const std::string kUpToDate105 =
    "Die installierte Software ist bereits auf dem aktuellsten Stand (V1.05). Eine Aktualisierung ist daher "
    "nicht notwendig!";
const std::string kNewer106 =
    "Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer (V1.06) ist als die "
    "verfügbare (V1.05) Software!";

// The lines are compared exactly, so a missing, extra or reordered status fails a case. Station
// firmware 134 and 135 mark the two sides of the accepted limit: 134 ends at the connection page,
// 135 runs to success. ExitBootFails returns 1 although its flash is complete, because only
// leaving the bootloader fails. Cases without a handheld or station still expect a dump that
// equals the flash at the start.
const RunCase kRuns[] = {
    {"Older_FirmwareAndTable",
     {"--handheld-version", "0x0104"},
     0,
     Succeeded(kWriteAll, "handheld: version 0x0105, application"),
     Written::FirmwareAndTable},
    {"Older_FirmwareOnly",
     {"--handheld-version", "0x0104", "--firmware-only"},
     0,
     Succeeded(kWriteAll, "handheld: version 0x0105, application"),
     Written::FirmwareOnly},
    {"Same_TableOnly",
     {"--handheld-version", "0x0105"},
     0,
     Succeeded(kWriteTable, "handheld: version 0x0105, application"),
     Written::TableOnly,
     false,
     0x0105},
    {"Same_SameVersion_FirmwareAndTable",
     {"--handheld-version", "0x0105", "--same-version"},
     0,
     Succeeded(kWriteAll, "handheld: version 0x0105, application"),
     Written::FirmwareAndTable,
     false,
     0x0105},
    {"Same_SameVersionFirmwareOnly",
     {"--handheld-version", "0x0105", "--same-version", "--firmware-only"},
     0,
     Succeeded(kWriteAll, "handheld: version 0x0105, application"),
     Written::FirmwareOnly,
     false,
     0x0105},
    {"Same_FirmwareOnly_UpToDate",
     {"--handheld-version", "0x0105", "--firmware-only"},
     1,
     FailedBeforeWriting(kUpToDate105, "handheld: version 0x0105, application"),
     Written::Nothing,
     false,
     0x0105},
    {"Newer_Refused",
     {"--handheld-version", "0x0106", "--same-version"},
     1,
     FailedBeforeWriting(kNewer106, "handheld: version 0x0106, application"),
     Written::Nothing,
     false,
     0x0106},
    {"Bootloader_FirmwareAndTable",
     {"--handheld", "bootloader"},
     0,
     Succeeded(kWriteAll, "handheld: version 0x0105, application"),
     Written::FirmwareAndTable,
     true},
    {"Bootloader_FirmwareOnly",
     {"--handheld", "bootloader", "--firmware-only"},
     0,
     Succeeded(kWriteAll, "handheld: version 0x0105, application"),
     Written::FirmwareOnly,
     true},
    {"NoHandheld",
     {"--handheld", "none"},
     1,
     FailedAtConnection("Es wurde keine pocketLOK gefunden!", "handheld: none"),
     Written::Nothing},
    {"NoStation",
     {"--stations", "0"},
     1,
     FailedAtConnection("Es wurde keine railHUBneo gefunden", "handheld: none"),
     Written::Nothing},
    {"TwoStations",
     {"--stations", "2"},
     1,
     FailedAtConnection("Es darf nur EINE railHUBneo angeschlossen sein!", "handheld: version 0x0104, application"),
     Written::Nothing},
    {"StationFirmware134",
     {"--station-firmware", "134"},
     1,
     FailedAtConnection(kStationFirmwareMessage.substr(9), "handheld: version 0x0104, application"),
     Written::Nothing},
    {"StationFirmware135",
     {"--station-firmware", "135", "--firmware-only"},
     0,
     Succeeded(kWriteAll, "handheld: version 0x0105, application"),
     Written::FirmwareOnly},
    {"StationInBootloader",
     {"--station-mode", "bootloader", "--station-firmware", "200"},
     1,
     FailedAtConnection(kStationFirmwareMessage.substr(9), "handheld: version 0x0104, application"),
     Written::Nothing},
    // Unrelated station reports arriving between requests and answers change nothing.
    {"SpontaneousStationReports",
     {"--spontaneous-ms", "3"},
     0,
     Succeeded(kWriteAll, "handheld: version 0x0105, application"),
     Written::FirmwareAndTable},
    // A data message the station does not acknowledge fails the first write, the erased
    // reset-vector table, which is not repeated.
    {"DataMessageNotAcknowledged",
     {"--refuse-piece", "4"},
     1,
     Lines({kToUpdatePage,
            {kInit, kPrepare, "page: Fehler", "message: Fehler beim Initialisieren der Reset-Vektor Tabelle!",
             "handheld: version 0x0104, application"}}),
     Written::Nothing},
    {"SegmentRefusedOnce_Retried",
     {"--refuse-segment", "100"},
     0,
     Succeeded(kWriteAll, "handheld: version 0x0105, application"),
     Written::FirmwareAndTable},
    {"ResetVectorRefused",
     {"--refuse-segment", "0:always"},
     1,
     Lines({kToUpdatePage,
            {kInit, kPrepare, "page: Fehler", "message: Fehler beim Initialisieren der Reset-Vektor Tabelle!",
             "handheld: version 0x0104, application"}}),
     Written::Nothing},
    // Segment 0 went out erased before the table's first segment was refused: the handheld
    // has nothing to start and stays in its bootloader.
    {"ResourceTableRefused",
     {"--refuse-segment", "216:always"},
     1,
     Lines({kToUpdatePage,
            {kInit, kPrepare, "page: Fehler", "message: Fehler beim Initialisieren der Ressourcen Tabelle!",
             "handheld: version 0x0104, bootloader"}}),
     Written::ResetVectorErased},
    {"ExitBootFails",
     {"--exit-boot-fails"},
     1,
     Lines({kToUpdatePage,
            {kInit, kPrepare, kPlan, kWriteAll, "page: Fehler",
             "message: Fehler beim Beenden des Programmierroutine. Bitte stecken Sie pocketLOK ab und wieder an!",
             "handheld: version 0x0105, bootloader"}}),
     Written::FirmwareAndTable},
};

class EditionRun : public ::testing::TestWithParam<RunCase> {};

// Runs one scenario and then rebuilds the flash it should leave: the start state from
// FlashAtStart, with the composed image applied by FlashAfter. Output and flash are checked
// separately, so a run that prints the right pages but writes wrong bytes still fails.
TEST_P(EditionRun, EndsOnTheRightPageWithTheRightFlash) {
  const RunCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--dump-handheld", dir.File("flash.bin")});
  const ProcessResult r = RunEdition(dir, args);
  // Comes before the signal check because a timed-out child was killed by RunProcess and would
  // otherwise be reported as a crash.
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ASSERT_EQ(r.signal, 0) << Describe(r);
  EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
  EXPECT_EQ(r.OutLines(), c.lines) << Describe(r);

  const auto before = FlashAtStart(c.startsInBootloader, c.startVersion);
  std::vector<uint8_t> expected;
  switch (c.written) {
  case Written::Nothing: expected = before; break;
  // The two flags stand for firmware and table, in that order.
  case Written::FirmwareAndTable: expected = FlashAfter(before, ComposeImage(true, true)); break;
  case Written::FirmwareOnly: expected = FlashAfter(before, ComposeImage(true, false)); break;
  case Written::TableOnly: expected = FlashAfter(before, ComposeImage(false, true)); break;
  // Segment 0 was written as erased, all 0xFF, and the run failed before its contents could
  // follow; the rest of the flash keeps its start state.
  case Written::ResetVectorErased:
    expected = before;
    std::fill_n(expected.begin(), kSegment, 0xFF);
    break;
  }
  const auto flash = ReadFileBytes(dir.File("flash.bin"));
  // Compared as a plain bool, with FirstDifference naming the address; GoogleTest's own printing
  // of two large vectors would show just their first elements.
  EXPECT_TRUE(flash == expected) << FirstDifference(flash, expected);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EditionRun, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the transcript ----

using plu::test::ReadTranscript;
using plu::test::Report;

// A station request relaying an X-Bus message, as a whole 65-byte report in hex.
std::string RelayReport(std::initializer_list<uint8_t> message) {
  // Byte 0 stays 0 and byte 1 counts the message plus two. The message D1 0B DA, three bytes long,
  // becomes 00 05 41 d1 0b da followed by zeros up to 65 bytes, which is 130 hex digits. The
  // caller supplies the message's closing XOR byte, here D1 ^ 0B = DA.
  std::vector<uint8_t> report(65, 0);
  report[1] = static_cast<uint8_t>(message.size() + 2);
  report[2] = 0x41;
  std::copy(message.begin(), message.end(), report.begin() + 3);
  std::string hex;
  char two[3];
  for (uint8_t b : report) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// Segment numbers of the handheld's write commands (D3 D3 s c x) in the order sent.
std::vector<int> WrittenSegmentsOnWire(const std::vector<Report>& reports) {
  // The prefix is the zero byte, the length 07 for a five-byte message, 41 and D3 D3. These five
  // bytes take ten hex digits, so the segment number is the two digits at offset 10:
  // "000741d3d364..." gives 100. Repeated writes are kept, because callers count them.
  std::vector<int> segments;
  for (const auto& r : reports)
    if (r.out && r.hex.compare(0, 10, "000741d3d3") == 0)
      segments.push_back(std::stoi(r.hex.substr(10, 2), nullptr, 16));
  return segments;
}

TEST(EditionTranscript, RecordsEveryReportWholeAndInOrder) {
  TempDir dir;
  // Over a link with latency, as real hardware has: a reply cannot overtake its request.
  const ProcessResult r = RunEdition(dir, {"--latency-ms", "1", "--transcript", dir.File("t.jsonl")});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  const auto reports = ReadTranscript(dir.File("t.jsonl"));
  // Lower bound of 5640 reports, which also guarantees that front() below has an element to
  // return.
  ASSERT_GT(reports.size(), 2 * 12 * 235u);

  double lastMs = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const auto& rep = reports[i];
    // 130 hex digits are the full 65 bytes, so a report cut short in the transcript is caught
    // here.
    ASSERT_EQ(rep.hex.size(), 130u) << "report " << i;
    ASSERT_EQ(rep.hex.substr(0, 2), "00") << "report " << i;
    // Equal times are allowed, as several reports may fall on the same time stamp; going backwards
    // is not.
    ASSERT_GE(rep.ms, lastMs) << "report " << i;
    lastMs = rep.ms;
  }
  EXPECT_TRUE(reports.front().out);
  // The run's start and end as the handheld sees them: test mode, the version query, and
  // leaving the bootloader as the last request.
  auto sent = [&](const std::string& hex) {
    // The whole report is compared, padding included, so stray bytes behind the message would
    // count as not sent.
    return std::any_of(reports.begin(), reports.end(), [&](const Report& x) { return x.out && x.hex == hex; });
  };
  EXPECT_TRUE(sent(RelayReport({0xD2, 0x01, 0x00, 0xD3})));
  EXPECT_TRUE(sent(RelayReport({0xD1, 0x0B, 0xDA})));
  // Searches from the end and passes over incoming reports, because the station's answers may
  // follow the last request.
  const auto lastOut = std::find_if(reports.rbegin(), reports.rend(), [](const Report& x) { return x.out; });
  EXPECT_EQ(lastOut->hex, RelayReport({0xD1, 0xD4, 0x05}));

  // Segments 0 and 216 go out erased first and with their contents last; every other
  // non-empty segment exactly once in between.
  const auto segments = WrittenSegmentsOnWire(reports);
  // 235 different segments are written, 0 and 216 among them, and those two go out a second time:
  // 237 writes in all.
  ASSERT_EQ(segments.size(), 2u + 235u);
  EXPECT_EQ(segments[0], 0);
  EXPECT_EQ(segments[1], 216);
  EXPECT_EQ(segments[segments.size() - 2], 216);
  EXPECT_EQ(segments.back(), 0);
  const auto image = ComposeImage(true, true);
  std::set<int> expectedMiddle;
  for (int s = 1; s < kUpdateSegments; ++s)
    if (s != 216 && !SegmentEmpty(image, s)) expectedMiddle.insert(s);
  // The order in between is random, so the writes are compared as a set, leaving out the two at
  // each end.
  const std::set<int> middle(segments.begin() + 2, segments.end() - 2);
  EXPECT_EQ(middle, expectedMiddle);
  // A set hides duplicates, so the count is checked as well: 237 writes less the four at the ends
  // must leave 233 different segments.
  EXPECT_EQ(middle.size(), segments.size() - 4) << "a segment was sent twice";

  // The final write of segment 0 carries its check sum: the XOR of its 128 bytes.
  uint8_t sum = 0;
  for (std::size_t i = 0; i < kSegment; ++i) sum ^= image[i];
  // The last byte is the XOR of the four before it. The two D3 bytes cancel out and the segment
  // number is 0, so it comes out equal to sum. Only the write with the contents can match this,
  // not the earlier erased one, unless both have the same check sum.
  EXPECT_TRUE(sent(RelayReport({0xD3, 0xD3, 0x00, sum, static_cast<uint8_t>(0xD3 ^ 0xD3 ^ 0x00 ^ sum)})));
}

// A segment refused twice names the count of segments handled before it, which depends on
// the random write order: the transcript tells where it stood.
TEST(EditionTranscript, SegmentFailingTwiceNamesItsPlaceInTheWriteOrder) {
  TempDir dir;
  const ProcessResult r = RunEdition(dir, {"--refuse-segment", "100:always", "--transcript", dir.File("t.jsonl")});
  ASSERT_EQ(r.exitCode, 1) << Describe(r);
  const auto segments = WrittenSegmentsOnWire(ReadTranscript(dir.File("t.jsonl")));
  // The two preparing writes, the loop up to segment 100, its retry; nothing after it.
  ASSERT_GE(segments.size(), 4u);
  // The last two writes must both be segment 100, the first attempt and its one retry. The
  // calculation below relies on this.
  ASSERT_EQ(segments.back(), 100);
  ASSERT_EQ(segments[segments.size() - 2], 100);
  // Takes off the two preparing writes and the two attempts at segment 100. With writes 0, 216, 7,
  // 42, 9, 100, 100 the size is 7, so three segments were handled before and the message must name
  // segment 3, not 100.
  const std::size_t handledBefore = segments.size() - 2 - 2;
  const auto lines = r.OutLines();
  ASSERT_GE(lines.size(), 2u);
  // The message is the second line from the end, as the handheld's state is printed last.
  EXPECT_EQ(lines[lines.size() - 2],
            "message: Fehler beim Schreiben von Segment " + std::to_string(handledBefore) + "!");
}

// ---- a station pulled out ----

struct UnplugCase {
  const char* name;
  // Passed on as --unplug-after; it sets the phase of the run in which the station disappears.
  int afterReports;
  // Has to match the complete output line, with the "message: " prefix.
  std::regex message;
};

TEST(EditionUnplug, EndsOnTheFailurePageWithoutCrashOrHang) {
  // The station text is turned into a pattern by putting a backslash before each . ! ( ) and ?,
  // where $& stands for the character found. Other special characters would keep their regex
  // meaning if the text ever contained them. The writing case accepts any number, since it depends
  // on how far the run got.
  const UnplugCase cases[] = {
      // During the connection attempt: the station no longer identifies itself.
      {"connection", 1,
       std::regex("^" + std::regex_replace(kStationFirmwareMessage, std::regex(R"([.!()?])"), R"(\$&)") + "$")},
      // In the middle of the segment writes.
      {"writing", 300, std::regex(R"(^message: Fehler beim Schreiben von Segment [0-9]+!$)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ProcessResult r = RunEdition(dir, {"--unplug-after", std::to_string(c.afterReports)});
    ASSERT_FALSE(r.timedOut) << Describe(r);
    ASSERT_EQ(r.signal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const auto lines = r.OutLines();
    // Guards the subtraction below: with fewer than three lines the unsigned index would wrap
    // around.
    ASSERT_GE(lines.size(), 3u) << Describe(r);
    // A finished run closes with page, message and handheld, in that order, whatever status lines
    // came before.
    EXPECT_EQ(lines[lines.size() - 3], "page: Fehler") << Describe(r);
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], c.message)) << Describe(r);
  }
}

// ---- screenshots ----

struct PngSize {
  uint32_t width = 0, height = 0;
};

// Reads the size straight from the file's header without decoding the picture. Returns false and
// leaves size untouched when the file is missing, too short or not a PNG.
bool ReadPngSize(const std::string& fileName, PngSize& size) {
  const auto bytes = ReadFileBytes(fileName);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The length is checked first because everything below reads fixed offsets, the last of them
  // byte 23. The chunk type sits at 12 to 15, the width at 16 to 19 and the height at 20 to 23.
  if (bytes.size() < 24 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return false;
  if (std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR") return false;
  auto be32 = [&](std::size_t at) {
    // Most significant byte first: 00 00 01 88 gives 392. The casts are needed because a byte
    // would otherwise be promoted to a signed int, which a value of 0x80 or more shifted by 24
    // does not fit.
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  size = {be32(16), be32(20)};
  return true;
}

// Lists the folder itself, not its subfolders. The set makes the result independent of the order
// in which the file system returns entries. A missing folder throws, which fails the test.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(EditionScreenshots, OnePictureOfTheWindowPerPage) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::set<std::string> files;
  };
  // The fourth picture shows how the run ended, success or failure. The sets are compared whole,
  // so an additional picture fails the test just as a missing one does.
  const Case cases[] = {
      {{}, 0, {"01-Einleitung.png", "02-Verbinden.png", "03-Aktualisierung.png", "04-Erfolgreich.png"}},
      {{"--handheld-version", "0x0106"},
       1,
       {"01-Einleitung.png", "02-Verbinden.png", "03-Aktualisierung.png", "04-Fehler.png"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto args = c.args;
    args.insert(args.end(), {"--screenshots", dir.File("shots")});
    const ProcessResult r = RunEdition(dir, args);
    ASSERT_EQ(r.exitCode, c.exitCode) << Describe(r);
    EXPECT_EQ(FilesIn(dir.File("shots")), c.files);
    for (const auto& name : c.files) {
      PngSize size;
      ASSERT_TRUE(ReadPngSize(dir.File("shots/" + name), size)) << name;
      // The wizard's fixed client area.
      EXPECT_EQ(size.width, 392u) << name;
      EXPECT_EQ(size.height, 268u) << name;
    }
  }
}

// ---- the command line ----

TEST(EditionCommandLine, UsageErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    // Texts that must occur somewhere in the two streams, not their full contents.
    std::string inStdout, inStderr;
  };
  const Case cases[] = {
      {{"--help"}, 0, "--autopilot", ""},
      {{"--help"}, 0, "--unplug-after", ""}, // the scenario's switches are listed too
      {{"--bogus"}, 2, "", "unknown argument: --bogus"},
      {{"--bogus"}, 2, "", "--dump-handheld FILE"}, // followed by the help
      {{"--transcript"}, 2, "", "--transcript needs a value"},
      {{"--autopilot=yes"}, 2, "", "--autopilot takes no value"},
      {{"--stations", "9"}, 2, "", "--stations expects"},
      // A run that needs minutes over this link: the watchdog ends it.
      {{"--autopilot", "--latency-ms", "20", "--watchdog-s", "1"},
       2,
       "page: Einleitung",
       "the wizard reached no result within 1 s"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Calls RunProcess directly, because RunEdition would put --autopilot in front and change the
    // command line being tested. The 60 s limit leaves ample room for the one-second watchdog to
    // end its run by itself.
    const ProcessResult r = RunProcess(PLU_EDITION_EXE, c.args, EditionEnv(dir), 60s);
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
    EXPECT_NE(r.out.find(c.inStdout), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find(c.inStderr), std::string::npos) << Describe(r);
  }
}

} // namespace
} // namespace plu::edition_test
