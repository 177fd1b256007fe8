// Both programs as processes: what --help, --version and wrong command lines print and return,
// Qt's own options reaching Qt, the virtual edition telling it is virtual, and what the
// virtual edition's watchdog leaves behind.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <regex>
#include <string>
#include <vector>

#include "EditionProcess.h"
#include "update/StandInData.h"

namespace plu::edition_test {
namespace {

using namespace std::chrono_literals;

// A platform plugin that does not exist: a program that created its QApplication would abort.
const std::string kNoDisplay = "QT_QPA_PLATFORM=pl-no-such-platform";

std::string Describe(const ProcessResult& r) {
  return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
         (r.timedOut ? " (timed out)" : "") + "\n--- stdout ---\n" + r.out + "--- stderr ---\n" + r.err;
}

std::vector<std::string> Env(const TempDir& dir, const std::string& platform) {
  return {platform, "XDG_CONFIG_HOME=" + dir.File("config"), "HOME=" + dir.Path()};
}

struct Case {
  const char* program;
  std::vector<std::string> args;
  int exitCode;
  std::string out; // exact, or the first line of it when `outStartsWith`
  bool outStartsWith;
  std::string err; // exact
};

TEST(ProgramCommandLine, AnswersWithoutADisplay) {
  // A build on stand-ins says so under its version.
  const std::string notice = plu::StandInNotice();
  const std::string version = "PL_Update 1.05\n" + (notice.empty() ? "" : notice + "\n");
  const std::string usage =
      "Usage: PL_Update [--help] [--version] [--language CODE] [--language-table NAME] [Qt options]\n";
  const Case cases[] = {
      {PLU_REAL_EXE, {"--version"}, 0, version, false, ""},
      {PLU_REAL_EXE, {"--help"}, 0, usage, true, ""},
      {PLU_REAL_EXE, {"-h"}, 0, usage, true, ""},
      // A Qt option before the program's own is passed over, not taken for an unknown one.
      {PLU_REAL_EXE, {"-style", "Fusion", "--version"}, 0, version, false, ""},
      // The window's language and the handheld's languages are checked before any window opens.
      {PLU_REAL_EXE, {"--language=nl", "--language-table", "deu_eng_fra_it", "--version"}, 0, version, false, ""},
      {PLU_REAL_EXE,
       {"--languages", "DEU"},
       2,
       "",
       false,
       "PL_Update: unknown language table 'DEU'\nTry 'PL_Update --help' for more information.\n"},
      {PLU_REAL_EXE,
       {"--language"},
       2,
       "",
       false,
       "PL_Update: the option --language needs a value\nTry 'PL_Update --help' for more information.\n"},
      {PLU_REAL_EXE,
       {"--bogus"},
       2,
       "",
       false,
       "PL_Update: unknown option '--bogus'\nTry 'PL_Update --help' for more information.\n"},
      {PLU_REAL_EXE,
       {"firmware.hex"},
       2,
       "",
       false,
       "PL_Update: unexpected argument 'firmware.hex'\nTry 'PL_Update --help' for more information.\n"},
      {PLU_REAL_EXE,
       {"-platform"},
       2,
       "",
       false,
       "PL_Update: the option -platform needs a value\nTry 'PL_Update --help' for more information.\n"},
      {PLU_EDITION_EXE,
       {"--version"},
       0,
       "PL_Update_Virtual 1.05 (virtual edition: a virtual railHUBneo station and pocketLOK, never real hardware)\n",
       false,
       ""},
      {PLU_EDITION_EXE, {"--help"}, 0, "Usage: PL_Update_Virtual [options]\n", true, ""},
      // Qt takes "-platform name" only: the other form is no Qt option.
      {PLU_REAL_EXE,
       {"-platform=offscreen"},
       2,
       "",
       false,
       "PL_Update: unknown option '-platform=offscreen'\nTry 'PL_Update --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ProcessResult r = RunProcess(c.program, c.args, Env(dir, kNoDisplay), 60s);
    SCOPED_TRACE(std::string(c.program) + " " + c.args.front());
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
    if (c.outStartsWith)
      EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.out) << Describe(r);
    else
      EXPECT_EQ(r.out, c.out) << Describe(r);
    EXPECT_EQ(r.err, c.err) << Describe(r);
  }
}

TEST(ProgramCommandLine, HelpDocumentsTheExitStatus) {
  TempDir dir;
  const ProcessResult r = RunProcess(PLU_REAL_EXE, {"--help"}, Env(dir, kNoDisplay), 60s);
  EXPECT_NE(r.out.find("Exit status: 0 when the window is closed after a successful update or before any\n"
                       "attempt, 1 when the last attempt ended on the failure page, 2 on a wrong command line.\n"),
            std::string::npos)
      << r.out;
}

TEST(ProgramCommandLine, QtOptionsReachQt) {
  // Qt refuses a platform it does not know, with its own words: the option got there.
  for (const char* program : {PLU_REAL_EXE, PLU_EDITION_EXE}) {
    TempDir dir;
    const ProcessResult r =
        RunProcess(program, {"-platform", "pl-no-such-platform"}, Env(dir, "QT_QPA_PLATFORM=offscreen"), 60s);
    SCOPED_TRACE(program);
    EXPECT_NE(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find("Could not find the Qt platform plugin \"pl-no-such-platform\""), std::string::npos)
        << Describe(r);
  }
  // And a whole run with Qt options among the edition's own.
  TempDir dir;
  const ProcessResult r = RunProcess(PLU_EDITION_EXE, {"-style=Fusion", "--autopilot", "--platform", "offscreen"},
                                     Env(dir, kNoDisplay), 300s);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
}

TEST(VirtualEdition, CaptionSaysItIsVirtual) {
  TempDir dir;
  const ProcessResult r = RunProcess(PLU_EDITION_EXE, {"--autopilot", "--screenshots", dir.File("shots")},
                                     Env(dir, "QT_QPA_PLATFORM=offscreen"), 300s);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  // Every picture carries the caption the window had when it was taken.
  for (const char* name : {"01-Einleitung.png", "04-Erfolgreich.png"}) {
    const QImage picture(QString::fromStdString(dir.File(std::string("shots/") + name)));
    ASSERT_FALSE(picture.isNull()) << name;
    EXPECT_EQ(picture.text(QStringLiteral("Title")).toStdString(),
              "pocketLOK Aktualisierungsprogramm V1.05 (virtuelle Zentrale)")
        << name;
  }
}

TEST(VirtualEdition, WatchdogStillWritesTheDiagnostics) {
  TempDir dir;
  // A run that needs minutes over this link: the watchdog ends it after a second.
  const ProcessResult r =
      RunProcess(PLU_EDITION_EXE,
                 {"--autopilot", "--latency-ms", "20", "--watchdog-s", "1", "--dump-handheld", dir.File("flash.bin")},
                 Env(dir, "QT_QPA_PLATFORM=offscreen"), 120s);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  EXPECT_NE(r.err.find("PL_Update_Virtual: the wizard reached no result within 1 s; giving up\n"), std::string::npos)
      << Describe(r);
  const auto lines = r.OutLines();
  ASSERT_GE(lines.size(), 3u) << Describe(r);
  EXPECT_EQ(lines.front(), "page: Einleitung");
  // The page's message (the update page's status line, empty on the first two), then the handheld.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("message: ", 0) == 0; }), 1)
      << Describe(r);
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex("handheld: version 0x010[45], (application|bootloader)")))
      << Describe(r);
  EXPECT_EQ(ReadFileBytes(dir.File("flash.bin")).size(), 32768u);
}

} // namespace
} // namespace plu::edition_test
