// Whole-program runs of the virtual edition against a handheld that refuses its reset and a
// station that leaves an auto-inform flags read unanswered: the pages and texts printed, the
// exit code, the handheld's flash, and what went over the wire after the refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "EditionProcess.h"
#include "sim/VirtualHandheld.h"

namespace plu::edition_test {
namespace {

using namespace std::chrono_literals;

const std::string kInit = "status: Initialisierung des Programmiervorgangs (Bitte warten...)";
const std::string kHandheldUnchanged = "handheld: version 0x0104, application";

std::vector<std::string> EditionEnv(const TempDir& dir) {
  return {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.File("config"), "HOME=" + dir.Path()};
}

std::string Describe(const ProcessResult& r) {
  return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
         (r.timedOut ? " (timed out)" : "") + "\n--- stdout ---\n" + r.out + "--- stderr ---\n" + r.err;
}

// The requests the program sent, in order, each as its header and payload in hex (the reset
// relayed to the handheld reads "41d109d8"): report ID, length byte and padding left out.
std::vector<std::string> RequestsOnWire(const std::string& transcript) {
  static const std::regex kLine(R"re(^\{"ms":[0-9.]+,"dir":"out","hex":"00([0-9a-f]{2})([0-9a-f]*)"\}$)re");
  std::vector<std::string> requests;
  for (const auto& line : ReadLines(transcript)) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) continue;
    const std::size_t length = std::stoul(m[1].str(), nullptr, 16); // header + payload + 1
    requests.push_back(m[2].str().substr(0, 2 * (length >= 1 ? length - 1 : 0)));
  }
  return requests;
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;
  // The last request the program sends, as header and payload in hex, and the requests that
  // must not follow it.
  std::string lastOfItsKind;
  std::vector<std::string> neverAfter;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kCases[] = {
    // A reset the handheld ignores leaves it in its firmware, where boot mode is unknown.
    {"ResetRefused",
     {"--refuse-reset"},
     {"page: Einleitung", "page: Verbinden", "page: Aktualisierung", kInit, "page: Fehler",
      "message: Der BootModus konnte nicht initialisiert werden!", kHandheldUnchanged},
     "41d109d8",    // the reset
     {"41d1d100"}}, // no block is opened
    // The update run's own flags read goes unanswered: no handheld command follows.
    {"RunsFlagsReadRefused",
     {"--refuse-flags-read", "2"},
     {"page: Einleitung", "page: Verbinden", "page: Aktualisierung", kInit, "page: Fehler",
      "message: Die AutoInformFlags konnten nicht gesetzt werden!", kHandheldUnchanged},
     "51",
     {"41", "50"}},
    // The wizard's flags read goes unanswered: nothing is written, no handheld is asked.
    {"WizardsFlagsReadRefused",
     {"--refuse-flags-read", "1"},
     {"page: Einleitung", "page: Verbinden", "page: Fehler",
      "message: Die AutoInformFlags konnten nicht ausgelesen werden!", kHandheldUnchanged},
     "51",
     {"41", "50"}},
};

class EditionRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EditionRefusal, EndsOnTheFailurePageWithTheHandheldUntouched) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = {"--autopilot", "--dump-handheld", dir.File("flash.bin"), "--transcript",
                                   dir.File("t.jsonl")};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult r = RunProcess(PLU_EDITION_EXE, args, EditionEnv(dir), 300s);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ASSERT_EQ(r.signal, 0) << Describe(r);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_EQ(r.OutLines(), c.lines) << Describe(r);

  const auto flash = ReadFileBytes(dir.File("flash.bin"));
  const auto before = plu::sim::VirtualHandheld(plu::sim::VirtualHandheld::State::Application, 0x0104).Flash();
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), before.begin(), before.end())) << "the flash was changed";

  const auto requests = RequestsOnWire(dir.File("t.jsonl"));
  auto startsWith = [](const std::string& request, const std::string& prefix) {
    return request.compare(0, prefix.size(), prefix) == 0;
  };
  const auto last = std::find_if(requests.rbegin(), requests.rend(),
                                 [&](const std::string& x) { return startsWith(x, c.lastOfItsKind); });
  ASSERT_NE(last, requests.rend()) << c.lastOfItsKind << " was never sent";
  for (auto later = requests.rbegin(); later != last; ++later)
    for (const auto& forbidden : c.neverAfter)
      EXPECT_FALSE(startsWith(*later, forbidden)) << *later << " sent after " << c.lastOfItsKind;
}

INSTANTIATE_TEST_SUITE_P(Refusals, EditionRefusal, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace plu::edition_test
