// plutool update run whole against the virtual station and handheld: what the user reads,
// the exit status, the handheld's flash afterwards, and the same run as the wizard's.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "Transcript.h"
#include "tests/support/HandheldFlash.h"
#include "tests/support/UpdateTexts.h"

namespace plu::cli_test {
namespace {

using nlohmann::json;

// The expected flash (tests/support/HandheldFlash.h).
using plu::test::ComposeImage;
using plu::test::FlashAfter;
using plu::test::FlashAtStart;
using plu::test::SegmentCount;

// The status lines in the order a run prints them: kInit, kPrepare, kPlan, then kWriteAll when
// firmware is written or kWriteTable when only the language table is. A run refused because the
// handheld is newer gets no further than kInit.
const std::string kInit = test::kStatusInit;
const std::string kPrepare = test::kStatusPrepare;
const std::string kPlan = test::kStatusPlan;
const std::string kWriteAll = test::kStatusWriteAll;
const std::string kWriteTable = test::kStatusWriteTable;
const std::string kStationFirmware = test::kStationFirmwareOutdated;
const std::string kUpToDate105 =
    "Die installierte Software ist bereits auf dem aktuellsten Stand (V1.05). Eine Aktualisierung ist daher "
    "nicht notwendig!";
const std::string kNewer106 =
    "Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer (V1.06) ist als die "
    "verfügbare (V1.05) Software!";

// ---- the table of runs -----------------------------------------------------------------------

enum class Written { Nothing, FirmwareAndTable, FirmwareOnly, TableOnly };

// One row of the table: the options given to the tool and what must come of them.
// startsInBootloader and startVersion don't reach the tool; they only tell the test which flash to
// expect at the start, so they must agree with args. A row with 0x0105 in args but the default
// startVersion would be compared with the flash of a 0x0104 handheld.
struct UpdateCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  Written written;
  std::string handheldLine; // "Handheld:   ..." before writing; empty when the run never got there
  std::string message;      // the failure's sentence on stderr; empty on success
  bool startsInBootloader = false;
  uint16_t startVersion = 0x0104;
  std::string detail = {}; // the line beneath the sentence: why the station exchange failed
};

// googletest finds this by argument-dependent lookup and shows the row's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

// The available software is V1.05, so the start version decides the case. From 0x0104 firmware and
// table are written; from 0x0105 only the table, unless --same-version asks for the firmware too;
// 0x0106 is refused even with --same-version. Exit status 5 stands apart from 1 because nothing
// failed: with --firmware-only at 0x0105 there was simply nothing to write. Status 3 is the
// missing station. ExitBootFails is the row where the run fails although the whole image is
// already in flash.
const UpdateCase kCases[] = {
    {"Older_FirmwareAndTable", {"--handheld-version", "0x0104"}, 0, Written::FirmwareAndTable, "V1.04", ""},
    {"Older_FirmwareOnly", {"--handheld-version", "0x0104", "--firmware-only"}, 0, Written::FirmwareOnly, "V1.04", ""},
    {"Same_TableOnly", {"--handheld-version", "0x0105"}, 0, Written::TableOnly, "V1.05", "", false, 0x0105},
    {"Same_SameVersion",
     {"--handheld-version", "0x0105", "--same-version"},
     0,
     Written::FirmwareAndTable,
     "V1.05",
     "",
     false,
     0x0105},
    {"Bootloader_FirmwareAndTable",
     {"--handheld", "bootloader"},
     0,
     Written::FirmwareAndTable,
     "in its bootloader, version unknown",
     "",
     true},
    {"Same_FirmwareOnly_UpToDate",
     {"--handheld-version", "0x0105", "--firmware-only"},
     5,
     Written::Nothing,
     "",
     kUpToDate105,
     false,
     0x0105},
    {"Newer_Refused",
     {"--handheld-version", "0x0106", "--same-version"},
     1,
     Written::Nothing,
     "",
     kNewer106,
     false,
     0x0106},
    {"NoHandheld", {"--handheld", "none"}, 1, Written::Nothing, "", "Es wurde keine pocketLOK gefunden!"},
    {"NoStation", {"--stations", "0"}, 3, Written::Nothing, "", "Es wurde keine railHUBneo gefunden"},
    {"StationFirmware134", {"--station-firmware", "134"}, 1, Written::Nothing, "", kStationFirmware},
    {"StationInBootloader",
     {"--station-mode", "bootloader", "--station-firmware", "200"},
     1,
     Written::Nothing,
     "",
     kStationFirmware},
    {"ResetVectorRefused",
     {"--refuse-segment", "0:always"},
     1,
     Written::Nothing,
     "V1.04",
     "Fehler beim Initialisieren der Reset-Vektor Tabelle!",
     false,
     0x0104,
     "detail: the pocketLOK refused the request"},
    {"ExitBootFails",
     {"--exit-boot-fails"},
     1,
     Written::FirmwareAndTable,
     "V1.04",
     "Fehler beim Beenden des Programmierroutine. Bitte stecken Sie pocketLOK ab und wieder an!",
     false,
     0x0104,
     "detail: no answer came within the time-out"},
};

class UpdateRun : public ::testing::TestWithParam<UpdateCase> {};

// Runs one row and checks three things independently: the exit status, the dumped flash and the
// text. The flash is checked for failures as well, so a refused run that had written something
// would show up here.
TEST_P(UpdateRun, SaysWhatItDoesAndLeavesTheRightFlash) {
  const UpdateCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = {"--virtual", "--dump-handheld", dir.File("flash.bin")};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("update");
  const ProcessResult r = RunTool(args);
  ASSERT_FALSE(r.timedOut) << r.Describe();
  EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();

  // The expected flash is computed, not stored: the flash at the start, with the image for this
  // row laid over it. An empty image stands for a run that wrote nothing, and then the dump must
  // equal the start.
  const auto before = FlashAtStart(c.startsInBootloader, c.startVersion);
  std::vector<uint8_t> image;
  switch (c.written) {
  case Written::Nothing: break;
  case Written::FirmwareAndTable: image = ComposeImage(true, true); break;
  case Written::FirmwareOnly: image = ComposeImage(true, false); break;
  case Written::TableOnly: image = ComposeImage(false, true); break;
  }
  const auto expected = image.empty() ? before : FlashAfter(before, image);
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two whole
  // flash images.
  EXPECT_TRUE(ReadFileBytes(dir.File("flash.bin")) == expected) << "the handheld's flash is not as expected";

  // An empty message marks a row that must succeed; the handheldLine is then needed as well,
  // because the full output is compared.
  if (c.message.empty()) {
    const bool firmware = c.written != Written::TableOnly;
    // The same words appear in the preview and in the closing line. Example: TableOnly makes
    // firmware false and gives "language table NED_ESP_POR_ENG", while FirmwareOnly gives just
    // "firmware".
    const std::string what = firmware && c.written != Written::FirmwareOnly
                                 ? "firmware and language table NED_ESP_POR_ENG"
                             : firmware ? "firmware"
                                        : "language table NED_ESP_POR_ENG";
    const std::string segments = std::to_string(SegmentCount(image));
    // The whole of stdout is compared as a list, so an extra, missing or reordered line fails the
    // test too. The segment count comes from the composed image and must be the same before and
    // after writing.
    EXPECT_EQ(r.OutLines(), (std::vector<std::string>{kInit, "Handheld:   " + c.handheldLine, "Available:  V1.05",
                                                      "To write:   " + what + ", " + segments + " segments", kPrepare,
                                                      kPlan, firmware ? kWriteAll : kWriteTable,
                                                      "The pocketLOK was updated: " + what + " written (" + segments +
                                                          " segments); it now runs V1.05."}));
    // Not a terminal: one progress line per ten percent.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 10) << r.err;
    // The ten lines counted above must end with the full count, so a run that reported ten steps
    // but stopped short of the last segment fails here.
    EXPECT_NE(r.err.find("update: 100% (" + segments + "/" + segments + " segments)\n"), std::string::npos) << r.err;
  } else {
    const auto errLines = r.ErrLines();
    ASSERT_FALSE(errLines.empty()) << r.Describe();
    // The German sentence heads the failure; a failed exchange says why beneath it.
    const auto headline = std::find(errLines.begin(), errLines.end(), "plutool: " + c.message);
    // Must be an ASSERT: the next check dereferences headline, which is not allowed for the end
    // iterator.
    ASSERT_NE(headline, errLines.end()) << r.Describe();
    // Nothing may follow the last expected line. Without a detail that line is the sentence
    // itself; with one, as for ResetVectorRefused, the detail closes the output.
    EXPECT_EQ(errLines.back(), c.detail.empty() ? *headline : "plutool: " + c.detail) << r.Describe();
    // Rows that fail after the preview began still show the handheld's line, second on stdout
    // after the first status. Rows that never got there leave handheldLine empty and skip this.
    if (!c.handheldLine.empty()) { EXPECT_EQ(r.OutLines().at(1), "Handheld:   " + c.handheldLine); }
  }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, UpdateRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A handheld already at V1.05 gets the table alone, which makes the two write flags differ and the
// last status kWriteTable. The JSON must tell the same story as the plain text in the table of
// runs.
TEST(UpdateJson, ParsedDocumentTellsThePreviewStatusesAndCount) {
  const auto r = RunTool({"--virtual", "--handheld-version", "0x0105", "--json", "update"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc.at("ok"), true);
  EXPECT_EQ(doc.at("statuses"), json({kInit, kPrepare, kPlan, kWriteTable}));
  // The preview is compared as a whole object, so a key added to or dropped from it needs a change
  // here. Versions are plain numbers with a text beside them: 0x0105 is 261 in the document and
  // "V1.05" in the text.
  EXPECT_EQ(doc.at("preview"), json({{"handheldInBootloader", false},
                                     {"handheldVersion", 0x0105},
                                     {"handheldVersionText", "V1.05"},
                                     {"availableVersion", 0x0105},
                                     {"availableVersionText", "V1.05"},
                                     {"writesFirmware", false},
                                     {"writesTable", true},
                                     {"languageTable", "NED_ESP_POR_ENG"},
                                     {"segments", SegmentCount(ComposeImage(false, true))}}));
  EXPECT_EQ(doc.at("segmentsWritten"), SegmentCount(ComposeImage(false, true)));

  // A refusal still puts a complete document on stdout, with ok false and the statuses reached so
  // far, while the exit status stays 1.
  const auto refused = RunTool({"--virtual", "--handheld-version", "0x0106", "--json", "update"});
  EXPECT_EQ(refused.exitCode, 1) << refused.Describe();
  const json failed = json::parse(refused.out);
  EXPECT_EQ(failed.at("ok"), false);
  EXPECT_EQ(failed.at("error"), kNewer106);
  EXPECT_EQ(failed.at("statuses"), json({kInit}));
}

// ---- choosing the language table ---------------------------------------------------------------

TEST(UpdateLanguages, TheChosenTableIsWrittenAndNamed) {
  struct Case {
    const char* option; // --languages: the option's earlier name, still taken
    const char* typed;
    const char* table;
    uint16_t version;
    bool firmware;
  };
  // The second row covers three things at once: the earlier option name, a name typed in lower
  // case that comes back in capitals, and a table written without firmware, since 0x0105 is
  // already the available version.
  const Case cases[] = {{"--language-table", "DEU_ENG_FRA_IT", "DEU_ENG_FRA_IT", 0x0104, true},
                        {"--languages", "ces_mag_pol_slo", "CES_MAG_POL_SLO", 0x0105, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir dir;
    char version[8];
    // Gives the form the option takes, such as "0x0104": six characters and the closing zero,
    // which fit the eight bytes.
    std::snprintf(version, sizeof version, "0x%04X", c.version);
    const auto r = RunTool({"--virtual", "--handheld-version", version, "--dump-handheld", dir.File("flash.bin"),
                            "update", c.option, c.typed});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    // The flash is expected to hold the table that was named, so a tool that printed the chosen
    // name but wrote the default table would fail.
    const auto image = ComposeImage(c.firmware, true, c.table);
    EXPECT_TRUE(ReadFileBytes(dir.File("flash.bin")) == FlashAfter(FlashAtStart(false, c.version), image));
    const std::string what = std::string(c.firmware ? "firmware and language table " : "language table ") + c.table;
    EXPECT_NE(r.out.find("To write:   " + what + ", " + std::to_string(SegmentCount(image)) + " segments\n"),
              std::string::npos)
        << r.out;
  }
}

// A wrong name is a usage error with status 2, unlike the 1 of an update that fails. The message
// points to info, and so the test also pins what info lists.
TEST(UpdateLanguages, AnUnknownTableIsAUsageErrorAndInfoListsTheSix) {
  const auto wrong = RunTool({"--virtual", "update", "--language-table", "DEU_ENG"});
  EXPECT_EQ(wrong.exitCode, 2) << wrong.Describe();
  EXPECT_EQ(wrong.ErrLines().at(0),
            "plutool: unknown language table 'DEU_ENG' (plutool info lists those this program carries)");

  const auto info = RunTool({"--virtual", "info"});
  ASSERT_EQ(info.exitCode, 0) << info.Describe();
  EXPECT_NE(info.out.find("Language tables for the pocketLOK (plutool update --language-table NAME):\n"
                          "  CES_MAG_POL_SLO  Czech, Hungarian, Polish, Slovak\n"
                          "  DAE_SKA_SVE_ENG  Danish, Swedish, English\n"
                          "  DEU_ENG_FRA_IT   German, English, French, Italian\n"
                          "  ENG_ITA_POL_RUS  English, Italian, Polish, Russian\n"
                          "  NED_ENG_DEU_FRA  Dutch, English, German, French\n"
                          "  NED_ESP_POR_ENG  Dutch, Spanish, Portuguese, English (default)\n"),
            std::string::npos)
      << info.out;
  const json doc = json::parse(RunTool({"--virtual", "--json", "info"}).out);
  // An ASSERT, since the next check reads index 5. The tables are in order of name, which puts the
  // default one, NED_ESP_POR_ENG, last.
  ASSERT_EQ(doc.at("languageTables").size(), 6u);
  EXPECT_EQ(doc.at("languageTables").at(5), json({{"name", "NED_ESP_POR_ENG"},
                                                  {"languages", {"Dutch", "Spanish", "Portuguese", "English"}},
                                                  {"default", true}}));
}

TEST(UpdateLanguages, TheStationsAndTheHandheldsSentencesInTheUsersLanguage) {
  // Dutch on the console; the JSON document keeps the program's German sentence.
  const auto r = RunTool({"--virtual", "--handheld-version", "0x0106", "--language", "nl", "update"});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_EQ(r.OutLines().at(0), "Programmeren wordt voorbereid (even geduld...)");
  // The last line is taken rather than the first, so that other lines on stderr may come before
  // the sentence.
  EXPECT_EQ(r.ErrLines().back(),
            "plutool: Het bijwerken kon niet worden gestart, omdat de software in de pocketLOK (V1.06) nieuwer is dan "
            "de beschikbare software (V1.05)!");
  // The same refusal with --json: the language option changes nothing in the error text, so a
  // script can compare it whatever the user's language.
  const auto j = RunTool({"--virtual", "--handheld-version", "0x0106", "--language", "nl", "--json", "update"});
  EXPECT_EQ(json::parse(j.out).at("error"), kNewer106);
  // A language without a catalogue gets English.
  const auto none = RunTool({"--virtual", "--stations", "0", "--language", "ja", "update"});
  EXPECT_EQ(none.ErrLines().at(0), "plutool: No railHUBneo was found") << none.Describe();
}

// ---- choosing the station --------------------------------------------------------------------

TEST(UpdateStationChoice, TwoStationsNeedSerialAndSerialUpdatesThatStationOnly) {
  TempDir dir;
  // Without a serial number the tool must not choose between two stations: status 3, four lines on
  // stderr and nothing on stdout.
  const auto two = RunTool({"--virtual", "--stations", "2", "update"});
  EXPECT_EQ(two.exitCode, 3) << two.Describe();
  ASSERT_EQ(two.ErrLines().size(), 4u) << two.err;
  EXPECT_EQ(two.ErrLines()[0], "plutool: Es darf nur EINE railHUBneo angeschlossen sein!");
  EXPECT_EQ(two.out, "");

  const json listed = json::parse(RunTool({"--virtual", "--stations", "2", "--json", "list"}).out);
  // The serial is read from the tool's own listing, so the test needs no fixed number and also
  // shows that a listed serial is accepted by --serial.
  const std::string second = listed.at("stations").at(1).at("serial");
  // The dump shows the first station's handheld: the second one's update leaves it alone.
  const auto chosen = RunTool({"--virtual", "--stations", "2", "--serial", second, "--dump-handheld",
                               dir.File("first.bin"), "--json", "update"});
  // The count proves that the second station's handheld got the whole update; the untouched dump
  // alone would also fit a run that wrote nothing.
  ASSERT_EQ(chosen.exitCode, 0) << chosen.Describe();
  EXPECT_EQ(json::parse(chosen.out).at("segmentsWritten"), SegmentCount(ComposeImage(true, true)));
  EXPECT_TRUE(ReadFileBytes(dir.File("first.bin")) == FlashAtStart(false, 0x0104));
}

// ---- at a terminal ---------------------------------------------------------------------------

const char kPrompt[] = "Write to the pocketLOK now? [y/N] ";

// Answers the prompt with no and looks at both ends: the flash must be unchanged, and the
// transcript must show how the handheld was left.
TEST(UpdateAtTerminal, NoAtThePromptSendsTheHandheldBackAndWritesNothing) {
  PLU_NEEDS_TERMINAL();
  TempDir dir;
  const auto r = RunToolOnTerminal(
      {"--virtual", "--transcript", dir.File("t.jsonl"), "--dump-handheld", dir.File("flash.bin"), "update"}, kPrompt,
      "n\n");
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  // On a terminal the driver turns each newline into carriage return and newline, hence \r\n here
  // where the piped runs have \n.
  EXPECT_NE(r.out.find("To write:   firmware and language table NED_ESP_POR_ENG, 235 segments\r\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("plutool: the update was cancelled; nothing was written to the pocketLOK"), std::string::npos)
      << r.out;
  EXPECT_TRUE(ReadFileBytes(dir.File("flash.bin")) == FlashAtStart(false, 0x0104));
  // The handheld left its test mode and was never reset.
  const auto reports = ReadTranscript(dir.File("t.jsonl"));
  // Collects the payloads of the sent reports with header 0x41, which are the messages relayed to
  // the handheld; traffic with the station itself is left out.
  std::vector<std::vector<uint8_t>> relayed;
  for (const auto& rep : reports)
    if (rep.out && rep.Header() == 0x41) relayed.push_back(rep.Payload());
  ASSERT_FALSE(relayed.empty());
  // The last byte of these messages is the XOR of those before it: D2 ^ 00 ^ 00 = D2, and D1 ^ 09
  // = D8 in the message that must not occur.
  EXPECT_EQ(relayed.back(), (std::vector<uint8_t>{0xD2, 0x00, 0x00, 0xD2}));
  for (const auto& m : relayed) EXPECT_NE(m, (std::vector<uint8_t>{0xD1, 0x09, 0xD8}));
}

// Ctrl-C at the prompt cancels it at once; before, the next line typed went into the prompt.
TEST(UpdateAtTerminal, CtrlCAtThePromptCancelsAndWritesNothing) {
  PLU_NEEDS_TERMINAL();
  TempDir dir;
  // The answer is the single byte \x03 with no newline. The terminal turns it into SIGINT, so the
  // tool never reads it as text.
  const auto r = RunToolOnTerminal({"--virtual", "--dump-handheld", dir.File("flash.bin"), "update"}, kPrompt, "\x03");
  EXPECT_EQ(r.exitCode, 130) << r.Describe();
  // Prompt and warning are searched as one string: the question must stand directly beneath the
  // warning, with no line between.
  EXPECT_NE(
      r.out.find("Do not unplug the station or the pocketLOK until plutool has finished.\r\n" + std::string(kPrompt)),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("plutool: SIGINT: the update was cancelled; nothing was written to the pocketLOK"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ReadFileBytes(dir.File("flash.bin")) == FlashAtStart(false, 0x0104));
}

// The counterpart of the two tests above: after a yes the same question leads to a full write,
// shown as a bar that is redrawn in place and not as log lines.
TEST(UpdateAtTerminal, YesAtThePromptWritesWithABar) {
  PLU_NEEDS_TERMINAL();
  TempDir dir;
  const auto r = RunToolOnTerminal({"--virtual", "--dump-handheld", dir.File("flash.bin"), "update"}, kPrompt, "y\n");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.out.find(kPrompt), std::string::npos) << r.out;
  // Each redraw starts with a carriage return. Only the first and the last state are checked, as
  // those between depend on timing.
  EXPECT_NE(r.out.find("\rupdate [------------------------------]   0%  0/235 segments"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\rupdate [##############################] 100%  235/235 segments"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("update: 10%"), std::string::npos) << "log lines on a terminal";
  EXPECT_TRUE(ReadFileBytes(dir.File("flash.bin")) ==
              FlashAfter(FlashAtStart(false, 0x0104), ComposeImage(true, true)));
}

TEST(UpdateAtTerminal, YesOptionDoesNotAsk) {
  PLU_NEEDS_TERMINAL();
  // The empty prompt makes the helper type its empty input at once, so the tool gets no answer. If
  // it asked all the same, it would wait until the time limit and the exit status would be wrong.
  const auto r = RunToolOnTerminal({"--virtual", "update", "--yes"}, "", "");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.out.find("[y/N]"), std::string::npos) << r.out;
}

// Ctrl-C while segments are written stops between two segments and leaves the bootloader.
TEST(UpdateAtTerminal, InterruptStopsBetweenSegmentsAndLeavesTheBootloader) {
  PLU_NEEDS_TERMINAL();
  TempDir dir;
  // Over a slow link the writing lasts many seconds; the interrupt comes at its first step.
  const auto r =
      RunToolOnTerminal({"--virtual", "--latency-ms", "2", "--transcript", dir.File("t.jsonl"), "update", "--yes"},
                        "0/235 segments", "\x03");
  // 130 is the shell's number for an end by SIGINT, 128 + 2.
  EXPECT_EQ(r.exitCode, 130) << r.Describe();
  EXPECT_NE(r.out.find("plutool: SIGINT: the update was stopped; the pocketLOK stays in its bootloader until an "
                       "update runs to its end: run plutool update again"),
            std::string::npos)
      << r.out;
  std::vector<std::vector<uint8_t>> relayed;
  // Counts the relayed five-byte messages that begin with D3, the form of a close-block message.
  // This shows from the traffic itself how far the writing came.
  int blocks = 0;
  for (const auto& rep : ReadTranscript(dir.File("t.jsonl"))) {
    if (!rep.out || rep.Header() != 0x41) continue;
    relayed.push_back(rep.Payload());
    if (rep.Payload().size() == 5 && rep.Payload()[0] == 0xD3) ++blocks;
  }
  ASSERT_FALSE(relayed.empty());
  // The last word to the handheld must be this message, so no further block was begun after the
  // stop. Its last byte is again the XOR: D1 ^ D4 = 05.
  EXPECT_EQ(relayed.back(), (std::vector<uint8_t>{0xD1, 0xD4, 0x05}));
  // Only an upper bound of 237 is possible, because the moment at which the interrupt takes effect
  // varies from run to run.
  EXPECT_LT(blocks, 2 + 235);
}

#ifndef _WIN32 // signals are POSIX; a Windows console sends control events instead
// SIGTERM or SIGHUP (a service stopped, a terminal closed) stop the writing between two
// segments; the handheld stays in its bootloader, and the next run completes it.
TEST(UpdateSignals, StopBetweenSegmentsAndARerunCompletesTheHandheld) {
  // Each signal gets its own directory and its own pair of runs, first the stopped one and then
  // the one that completes the handheld.
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    // With pipes there is no bar, so the progress line for ten percent on stderr serves as the
    // trigger. The latency leaves enough of the writing to do for the signal to arrive in the
    // middle of it.
    const auto r = RunToolSignalled(
        {"--virtual", "--latency-ms", "2", "--json", "--dump-handheld", dir.File("stopped.bin"), "update"},
        "update: 10%", signal);
    // The tool ends by itself with one status for a stop, 130, also for SIGTERM and SIGHUP, where
    // the shell's rule would give 143 and 129. The name of the signal is told in the error text.
    EXPECT_EQ(r.exitCode, 130) << r.Describe();
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc.at("exitCode"), 130);
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    EXPECT_EQ(doc.at("error"), name +
                                   ": the update was stopped; the pocketLOK stays in its bootloader until an update "
                                   "runs to its end: run plutool update again");
    const auto done = FlashAfter(FlashAtStart(false, 0x0104), ComposeImage(true, true));
    // Only unlike the finished flash can be asked for: how many segments were written depends on
    // timing.
    EXPECT_FALSE(ReadFileBytes(dir.File("stopped.bin")) == done);

    // The handheld as the stopped run left it: in its bootloader.
    const auto again =
        RunTool({"--virtual", "--handheld", "bootloader", "--dump-handheld", dir.File("again.bin"), "update"});
    // The second run is a new process with its own virtual handheld, started in the bootloader and
    // not loaded from stopped.bin. The expected flash therefore builds on FlashAtStart(true, ...).
    ASSERT_EQ(again.exitCode, 0) << again.Describe();
    EXPECT_TRUE(ReadFileBytes(dir.File("again.bin")) ==
                FlashAfter(FlashAtStart(true, 0x0104), ComposeImage(true, true)));
  }
}
#endif

// ---- the same run as the wizard's ------------------------------------------------------------

#ifdef PLU_EDITION_EXE

// The reports sent, each segment write (open block, ten data messages, close) folded into
// one entry "segment s", and the reports of each segment write.
struct Shape {
  // Segment entries stand among the other reports at the place where their block was closed; the
  // other reports appear as their hex text.
  std::vector<std::string> sequence;
  std::map<std::string, std::vector<std::vector<uint8_t>>> blocks; // "segment s #n" -> its reports
};

// Turns a transcript into a form in which two runs can be compared although their segments go out
// in different orders. Reports received are dropped. Messages of a block are gathered until its
// close message names the segment; only then can the block get its name, and every other sent
// report goes into the sequence as it comes.
Shape ShapeOf(const std::vector<Report>& reports) {
  Shape shape;
  // Numbers repeated writes of one segment, starting from 0: the first write of segment 7 is
  // "segment 7 #0" and a second one "segment 7 #1", so that neither overwrites the other in the
  // map.
  std::map<int, int> occurrences;
  std::vector<std::vector<uint8_t>> block;
  for (const auto& r : reports) {
    if (!r.out) continue;
    const auto p = r.Payload();
    const bool relay = r.Header() == 0x41;
    // Clears what an unfinished block left behind, then falls through, so the open message itself
    // becomes the first report of the new block.
    if (relay && p.size() == 3 && p[0] == 0xD1 && p[1] == 0xD1) block.clear(); // open block
    // Takes relayed messages whose second byte is D1 or D2 and whose first lies in D0 to DF. A
    // close message has D3 second, so it passes on to the next test.
    if (relay && !p.empty() && p.size() >= 2 && (p[1] == 0xD1 || p[1] == 0xD2) && (p[0] & 0xF0) == 0xD0) {
      block.push_back(r.bytes);
      continue;
    }
    if (relay && p.size() == 5 && p[0] == 0xD3 && p[1] == 0xD3) { // close block: segment, check sum
      block.push_back(r.bytes);
      // Byte 2 carries the segment number: D3 D3 07 and two more bytes close segment 7.
      const int segment = p[2];
      const std::string name = "segment " + std::to_string(segment) + " #" + std::to_string(occurrences[segment]++);
      shape.blocks[name] = block;
      block.clear();
      shape.sequence.push_back(name);
      continue;
    }
    char text[8];
    std::string line;
    // Starts at index 1, so the first byte of the report is left out: 00 02 01 becomes "0201".
    for (std::size_t i = 1; i < r.bytes.size(); ++i) {
      std::snprintf(text, sizeof text, "%02x", r.bytes[i]);
      line += text;
    }
    shape.sequence.push_back(line);
  }
  return shape;
}

// Runs the tool and the wizard with the same options and compares the flash they leave and the
// reports they send. Neither run is measured against fixed data here, only against the other.
TEST(UpdateLikeTheWizard, SameReportsAndSameFlashAsTheVirtualEdition) {
  // Each scenario needs at least two entries, since the trace message reads the first two.
  const std::vector<std::vector<std::string>> scenarios = {
      {"--handheld-version", "0x0104"},
      {"--handheld-version", "0x0105", "--firmware-only", "--same-version"},
      {"--handheld", "bootloader"},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.front() + " " + scenario[1]);
    TempDir dir;
    std::vector<std::string> tool = {"--virtual", "--transcript", dir.File("tool.jsonl"), "--dump-handheld",
                                     dir.File("tool.bin")};
    tool.insert(tool.end(), scenario.begin(), scenario.end());
    tool.push_back("update");
    const auto t = RunTool(tool);
    ASSERT_EQ(t.exitCode, 0) << t.Describe();

    // The wizard takes the same scenario options, but no "update" command: --autopilot makes it go
    // through its pages without a user.
    std::vector<std::string> wizard = {"--autopilot", "--transcript", dir.File("wizard.jsonl"), "--dump-handheld",
                                       dir.File("wizard.bin")};
    wizard.insert(wizard.end(), scenario.begin(), scenario.end());
    // The offscreen platform lets Qt run without a display. Pointing the configuration and home
    // directories into the temporary one keeps the user's own settings out of the comparison.
    const auto w =
        RunProgram(PLU_EDITION_EXE, wizard,
                   {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.File("config"), "HOME=" + dir.File("")});
    ASSERT_EQ(w.exitCode, 0) << w.Describe();

    EXPECT_TRUE(ReadFileBytes(dir.File("tool.bin")) == ReadFileBytes(dir.File("wizard.bin")));
    Shape a = ShapeOf(ReadTranscript(dir.File("tool.jsonl")));
    Shape b = ShapeOf(ReadTranscript(dir.File("wizard.jsonl")));
    // The tool then reads the handheld's version back; the wizard's traffic ends before.
    ASSERT_GT(a.sequence.size(), b.sequence.size());
    a.sequence.resize(b.sequence.size());
    // The segments other than 0 and 216 go in a random order: the same segments, the same
    // reports for each, and everything else in the same order.
    auto fixedOrder = [](std::vector<std::string> s) {
      // Hides which segment went where but keeps its place: "segment 7 #0" becomes "segment *",
      // while "segment 0 #0" and "segment 216 #0" stay, so these two must come at the same point
      // in both runs.
      for (auto& x : s)
        if (x.rfind("segment ", 0) == 0 && x.rfind("segment 0 ", 0) != 0 && x.rfind("segment 216 ", 0) != 0)
          x = "segment *";
      return s;
    };
    EXPECT_EQ(fixedOrder(a.sequence), fixedOrder(b.sequence));
    auto sorted = [](std::vector<std::string> s) {
      std::sort(s.begin(), s.end());
      return s;
    };
    // Makes up for what the line before hides: with the names kept and the order dropped, a
    // segment left out or sent twice in one run shows here.
    EXPECT_EQ(sorted(a.sequence), sorted(b.sequence));
    // The names match by now, so this compares the bytes: each segment's open, data and close
    // reports must be the same and in the same order within the block.
    EXPECT_TRUE(a.blocks == b.blocks) << "a segment went out with other reports";
  }
}

#endif

} // namespace
} // namespace plu::cli_test
