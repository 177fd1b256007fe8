// PL_Update's command line as both systems read it: what it answers, with which exit status and on
// which stream, and the help's Qt line only where Qt takes options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/ProgramCommandLine.h"
#include "update/StandInData.h"

namespace {

// One command line with the answer and the parsed values expected from it. A wrong line expects
// both values empty.
struct Case {
  std::vector<std::string> args;
  std::string earlier; // an error found before (a toolkit option without its value)
  bool run;
  int status;
  std::string text; // exact
  bool error;
  std::string language;
  std::string table;
};

// Builds the whole error text, so the cases compare it exactly, down to the last line break:
// "unknown option '--bogus'" comes out between the program's name and the hint at --help.
std::string UsageError(const std::string& what) {
  return "PL_Update: " + what + "\nTry 'PL_Update --help' for more information.\n";
}

TEST(ProgramCommandLine, AnswersEachCommandLine) {
  const std::string notice = plu::StandInNotice();
  // The notice can be empty; its line break is added only with it, so no blank line is expected
  // then.
  const std::string version = "PL_Update 1.05\n" + (notice.empty() ? "" : notice + "\n");
  // A value may follow "=" or stand as the next argument, and a table's name comes out in
  // capitals. "--bogus" before "--help" shows that the help doesn't hide an error, and the last
  // case that an earlier error wins over it too. With "--version" the language is still parsed
  // although the program doesn't run.
  const Case cases[] = {
      {{}, "", true, 0, "", false, "", ""},
      {{"--language=nl", "--languages", "deu_eng_fra_it"}, "", true, 0, "", false, "nl", "DEU_ENG_FRA_IT"},
      {{"--language-table=ned_eng_deu_fra", "--language", "fr"}, "", true, 0, "", false, "fr", "NED_ENG_DEU_FRA"},
      {{"--language", "it", "--version"}, "", false, 0, version, false, "it", ""},
      {{"--language-table", "DEU"}, "", false, 2, UsageError("unknown language table 'DEU'"), true, "", ""},
      {{"--language"}, "", false, 2, UsageError("the option --language needs a value"), true, "", ""},
      {{"--bogus", "--help"}, "", false, 2, UsageError("unknown option '--bogus'"), true, "", ""},
      {{"firmware.hex"}, "", false, 2, UsageError("unexpected argument 'firmware.hex'"), true, "", ""},
      {{"--help"},
       "the option -platform needs a value",
       false,
       2,
       UsageError("the option -platform needs a value"),
       true,
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
    // Fresh for each case, or a language from the case before could pass as this one's.
    plu::ProgramArguments parsed;
    const plu::CommandLineAnswer answer = plu::ParseProgramArguments(c.args, c.earlier, false, parsed);
    EXPECT_EQ(answer.Run, c.run);
    EXPECT_EQ(answer.ExitStatus, c.status);
    EXPECT_EQ(answer.Text, c.text);
    EXPECT_EQ(answer.Error, c.error);
    EXPECT_EQ(parsed.Language, c.language);
    EXPECT_EQ(parsed.LanguageTable, c.table);
  }
}

TEST(ProgramCommandLine, TheHelpNamesQtOnlyWhereQtTakesOptions) {
  for (bool qt : {false, true}) {
    SCOPED_TRACE(qt);
    plu::ProgramArguments parsed;
    const plu::CommandLineAnswer answer = plu::ParseProgramArguments({"-h"}, "", qt, parsed);
    EXPECT_FALSE(answer.Run);
    EXPECT_EQ(answer.ExitStatus, 0);
    EXPECT_FALSE(answer.Error);
    // The first line with its line break. Without any break, npos + 1 wraps to 0 and the empty
    // string fails the comparison.
    const std::string usage = answer.Text.substr(0, answer.Text.find('\n') + 1);
    EXPECT_EQ(usage, std::string("Usage: PL_Update [--help] [--version] [--language CODE] [--language-table NAME]") +
                         (qt ? " [Qt options]" : "") + "\n");
    // Checks both ways: the text must be there with Qt and absent without it.
    EXPECT_EQ(answer.Text.find("Qt's standard options") != std::string::npos, qt);
    // The leading line break makes sure the paragraph starts on a line of its own, with or without
    // Qt.
    EXPECT_NE(
        answer.Text.find("\nExit status: 0 when the window is closed after a successful update or before any\n"
                         "attempt, 1 when the last attempt ended on the failure page, 2 on a wrong command line.\n"),
        std::string::npos);
  }
}

} // namespace
