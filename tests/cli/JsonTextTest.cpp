// The JSON string writer shared by plutool and the page: a text from a device or a file may hold
// any bytes, and the document must stay valid JSON in UTF-8 all the same.
#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "cli/Json.h"
#include "common/JsonText.h"

namespace {

// Feeds awkward texts to the JSON string writer and compares the whole literal, its outer quotes
// included. Each case runs as a test of its own, in which JsonQuote and plutool's Json::Quote must
// both give the literal from the list. A JSON parser then judges the result.
struct QuoteCase {
  const char* what;
  std::string text;
  std::string literal;
  // GoogleTest finds this by argument-dependent lookup and prints the label instead of the
  // struct's raw contents.
  friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.what; }
};

class JsonQuoteCases : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(JsonQuoteCases, WritesAValidLiteral) {
  const QuoteCase& c = GetParam();
  const std::string literal = plu::JsonQuote(c.text);
  EXPECT_EQ(literal, c.literal);
  EXPECT_EQ(plu::cli::Json::Quote(c.text), c.literal) << "plutool writes the same literal";
  // Catches a wrong expectation in the list, which the two comparisons above would let through.
  EXPECT_TRUE(nlohmann::json::accept(literal)) << "not valid JSON in UTF-8: " << literal;
}

// Each broken byte becomes its own U+FFFD, so the cut E2 82 gives two. Texts holding a NUL need
// the explicit length.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonQuoteCases,
    ::testing::Values(QuoteCase{"quotes, backslash and controls", std::string("a\"b\\c\n\t\x01\x7F", 9),
                                "\"a\\\"b\\\\c\\n\\t\\u0001\\u007f\""},
                      QuoteCase{"valid UTF-8 stays", "Zentrale \xC3\xBC \xE2\x82\xAC \xF0\x9F\x9A\x82",
                                "\"Zentrale \xC3\xBC \xE2\x82\xAC \xF0\x9F\x9A\x82\""},
                      QuoteCase{"a stray byte", "ab\xFF!", "\"ab\xEF\xBF\xBD!\""},
                      QuoteCase{"a sequence cut at the end", "ab\xE2\x82", "\"ab\xEF\xBF\xBD\xEF\xBF\xBD\""},
                      QuoteCase{"an overlong form", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
                      QuoteCase{"a surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                      QuoteCase{"a NUL byte", std::string("a\0b", 3), "\"a\\u0000b\""}),
    [](const auto& info) {
      std::string name;
      // GoogleTest allows only letters, digits and underscores here, and names must stay unique.
      for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

} // namespace
