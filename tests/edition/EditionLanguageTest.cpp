// Whole-program runs of the virtual edition in Dutch and in English, to the success page and to
// a failure page, and the handheld's language table chosen on the command line and kept for
// the next start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditionProcess.h"
#include "tests/support/HandheldFlash.h"

namespace plu::edition_test {
namespace {

using namespace std::chrono_literals;
using plu::test::ComposeImage;
using plu::test::FlashAfter;
using plu::test::FlashAtStart;

// The folder decides what a run remembers: calls that share a TempDir share their settings, and a
// call with a new one starts without any. LC_ALL and LC_MESSAGES are overridden as well, because
// inherited values would take precedence over LANG, which carries the locale under test.
ProcessResult RunIn(const TempDir& dir, const std::string& locale, std::vector<std::string> args) {
  args.insert(args.begin(), "--autopilot");
  return RunProcess(PLU_EDITION_EXE, args,
                    {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.File("config"), "HOME=" + dir.Path(),
                     "LC_ALL=", "LC_MESSAGES=", "LANG=" + locale},
                    300s);
}

struct LanguageRun {
  const char* name;
  const char* locale;
  std::vector<std::string> args;
  int exitCode;
  // Expected stdout, compared line by line. Left empty, it makes the test check the closing lines
  // instead, for a run whose message holds a number not known in advance.
  std::vector<std::string> lines;
};

// The handheld's version steers the first three runs: 0x0104 is older than the V1.05 on offer, so
// firmware and resources are written; 0x0106 is newer and is refused with exit code 1; 0x0105 gets
// the resources alone. nl_NL and nl_BE must both lead to the Dutch texts.
const LanguageRun kRuns[] = {
    {"Dutch_Success",
     "nl_NL.UTF-8",
     {"--handheld-version", "0x0104"},
     0,
     {"page: Inleiding", "page: Verbinden", "page: Bijwerken", "status: Programmeren wordt voorbereid (even geduld...)",
      "status: Gegevens voorbereiden...", "status: Schrijfbuffer berekenen",
      "status: Firmware en resources bijwerken...", "page: Geslaagd",
      "message: Gefeliciteerd! U hebt het bijwerken van de pocketLOK met succes voltooid. Klik op de knop \"Sluiten\" "
      "om de assistent te beëindigen.   ",
      "handheld: version 0x0105, application"}},
    {"Dutch_HandheldNewer",
     "nl_BE.UTF-8",
     {"--handheld-version", "0x0106"},
     1,
     {"page: Inleiding", "page: Verbinden", "page: Bijwerken", "status: Programmeren wordt voorbereid (even geduld...)",
      "page: Fout",
      "message: Het bijwerken kon niet worden gestart, omdat de software in de pocketLOK (V1.06) nieuwer is dan de "
      "beschikbare software (V1.05)!",
      "handheld: version 0x0106, application"}},
    {"English_Success",
     "en_US.UTF-8",
     {"--handheld-version", "0x0105"},
     0,
     {"page: Introduction", "page: Connect", "page: Update", "status: Initialising the programming (please wait...)",
      "status: Preparing the data...", "status: Computing the write buffer", "status: Updating the resources...",
      "page: Success",
      "message: Congratulations! You have successfully completed the update of the pocketLOK. To end the wizard, "
      "please press the button \"Close\".   ",
      "handheld: version 0x0105, application"}},
    // A language without a catalogue gets English; the segment's number keeps its place.
    {"Japanese_SegmentFails", "ja_JP.UTF-8", {"--refuse-segment", "100:always"}, 1, {}},
    {"English_NoStation",
     "en_GB.UTF-8",
     {"--stations", "0"},
     1,
     {"page: Introduction", "page: Connect", "page: Failure", "message: No railHUBneo was found", "handheld: none"}},
};

class EditionLanguage : public ::testing::TestWithParam<LanguageRun> {};

TEST_P(EditionLanguage, ShowsTheTranslatedTexts) {
  const LanguageRun& c = GetParam();
  TempDir dir;
  const ProcessResult r = RunIn(dir, c.locale, c.args);
  ASSERT_FALSE(r.timedOut) << r.out << r.err;
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  if (!c.lines.empty()) {
    EXPECT_EQ(r.OutLines(), c.lines) << r.err;
  } else {
    const auto lines = r.OutLines();
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[lines.size() - 3], "page: Failure");
    // With position 0, rfind can match at the start of the line only, which makes this a prefix
    // test. The segment number behind the prefix stays unchecked.
    EXPECT_TRUE(lines[lines.size() - 2].rfind("message: Error while writing segment ", 0) == 0)
        << lines[lines.size() - 2];
  }
}

// The names become part of the test names, so GoogleTest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, EditionLanguage, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditionLanguageSet, TheChosenTableIsWrittenAndOfferedAgainAtTheNextStart) {
  // Shared by the first and second start, so that what the first one stores in its settings is
  // there for the second.
  TempDir dir;
  // First start: the table chosen on the command line; the handheld runs V1.05, so the table alone goes.
  const ProcessResult first = RunIn(
      dir, "C",
      {"--handheld-version", "0x0105", "--language-table", "DEU_ENG_FRA_IT", "--dump-handheld", dir.File("first.bin")});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  // ComposeImage takes the firmware flag first and the table flag second: false, true is the table
  // alone, laid over the flash of a V1.05 handheld.
  EXPECT_TRUE(ReadFileBytes(dir.File("first.bin")) ==
              FlashAfter(FlashAtStart(false, 0x0105), ComposeImage(false, true, "DEU_ENG_FRA_IT")));
  // Second start in the same settings: no choice given, the last one is written again.
  const ProcessResult second =
      RunIn(dir, "C", {"--handheld-version", "0x0104", "--dump-handheld", dir.File("second.bin")});
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  // The older 0x0104 brings the firmware along, hence true, true. The expectation starts from
  // FlashAtStart again: the first run's flash does not carry over, only the chosen table's name
  // does.
  EXPECT_TRUE(ReadFileBytes(dir.File("second.bin")) ==
              FlashAfter(FlashAtStart(false, 0x0104), ComposeImage(true, true, "DEU_ENG_FRA_IT")));
  // A fresh settings folder: the default table.
  TempDir fresh;
  // A second TempDir means another XDG_CONFIG_HOME, so the table chosen above must have no effect
  // here.
  const ProcessResult third =
      RunIn(fresh, "C", {"--handheld-version", "0x0105", "--dump-handheld", fresh.File("f.bin")});
  ASSERT_EQ(third.exitCode, 0) << third.out << third.err;
  EXPECT_TRUE(ReadFileBytes(fresh.File("f.bin")) ==
              FlashAfter(FlashAtStart(false, 0x0105), ComposeImage(false, true, "NED_ESP_POR_ENG")));
}

} // namespace
} // namespace plu::edition_test
