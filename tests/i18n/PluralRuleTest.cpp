// The plural rule of a catalogue's header: which form a count takes, for the rules gettext's
// catalogues use, and a clear refusal of a malformed one.
#include <gtest/gtest.h>

#include "i18n/PluralRule.h"

namespace {

using plu::i18n::PluralRule;

TEST(PluralRuleTest, EachCountTakesItsLanguagesForm) {
  struct Case {
    const char* forms;
    std::vector<std::pair<uint64_t, int>> counts; // count, form
  };
  const Case cases[] = {
      {"nplurals=2; plural=(n != 1);", {{0, 1}, {1, 0}, {2, 1}, {21, 1}}},
      {"nplurals=2; plural=(n > 1);", {{0, 0}, {1, 0}, {2, 1}, {100, 1}}},
      {"nplurals=1; plural=0;", {{0, 0}, {1, 0}, {7, 0}}},
      // Polish: 1, 2-4 (but 12-14), the rest.
      {"nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
       {{1, 0}, {2, 1}, {4, 1}, {5, 2}, {12, 2}, {22, 1}, {25, 2}, {0, 2}}},
      // Slovenian, with blanks and the count's hundreds.
      {" nplurals = 4 ; plural = (n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3) ; ",
       {{1, 0}, {101, 0}, {2, 1}, {4, 2}, {5, 3}, {11, 3}}},
      // A form beyond nplurals is taken as the last; division by zero gives 0.
      {"nplurals=2; plural=n;", {{0, 0}, {1, 1}, {5, 1}}},
      {"nplurals=3; plural=n/0 + !n * 2 - 0;", {{0, 2}, {3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forms);
    std::string error;
    const auto rule = PluralRule::Parse(c.forms, error);
    ASSERT_TRUE(rule) << error;
    for (const auto& [n, form] : c.counts) EXPECT_EQ(rule->FormFor(n), form) << n;
  }
  EXPECT_EQ(PluralRule::Germanic().FormFor(1), 0);
  EXPECT_EQ(PluralRule::Germanic().FormFor(0), 1);
}

TEST(PluralRuleTest, RefusesAMalformedRule) {
  struct Case {
    std::string forms;
    const char* error;
  };
  const Case cases[] = {
      {"nplurals=INTEGER; plural=EXPRESSION;", "nplurals must be a number from 1 to 6"},
      {"plural=(n != 1);", "Plural-Forms needs nplurals=N; plural=EXPRESSION;"},
      {"nplurals=2;", "Plural-Forms needs nplurals=N; plural=EXPRESSION;"},
      {"nplurals=2; plural=(n != 1;", "plural=(n != 1: ')' expected"},
      {"nplurals=2; plural=n ? 1;", "plural=n ? 1: ':' expected"},
      {"nplurals=2; plural=n x 1;", "plural=n x 1: unexpected 'x'"},
      {"nplurals=2; plural=n ==;", "plural=n ==: the expression ends too early"},
      {"nplurals=2; plural=99999999999;", "plural=99999999999: the number is too large"},
      {"nplurals=2; plural=" + std::string(60, '(') + "n" + std::string(60, ')') + ";",
       "the expression is nested too deeply"},
      {"nplurals=2; plural=" + std::string(300, '!') + "n;", "the expression is nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forms.substr(0, 60));
    std::string error;
    EXPECT_FALSE(PluralRule::Parse(c.forms, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // A long flat expression is refused by its size, not read without end.
  std::string sum = "n";
  for (int i = 0; i < 300; ++i) sum += "+1";
  std::string error;
  EXPECT_FALSE(PluralRule::Parse("nplurals=2; plural=" + sum + ";", error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

TEST(PluralRuleTest, FindsTheValueInAHeader) {
  EXPECT_EQ(plu::i18n::PluralFormsOfHeader("Language: fr\nPlural-Forms: nplurals=2; plural=(n > 1);\nX: y\n"),
            "nplurals=2; plural=(n > 1);");
  EXPECT_EQ(plu::i18n::PluralFormsOfHeader("Language: fr\nX-Plural-Forms: nplurals=1; plural=0;\n"), "");
  EXPECT_EQ(plu::i18n::PluralFormsOfHeader(""), "");
}

} // namespace
