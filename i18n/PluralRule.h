#pragma once
// The plural rule of a catalogue, from its header's "Plural-Forms: nplurals=N; plural=EXPR;":
// which of a message's N forms a count takes. EXPR is gettext's C expression in n (numbers,
// n, ! * / % + - < <= > >= == != && || ?: and parentheses). The header is untrusted: a fault is
// refused with a message, never a crash; division by zero gives 0.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plu::i18n {

class PluralRule {
public:
  // The rule of the Plural-Forms value ("nplurals=2; plural=(n != 1);"); nullopt with `error`.
  static std::optional<PluralRule> Parse(std::string_view value, std::string& error);

  // The rule of languages whose singular is 1 alone (English, German): "n != 1".
  static PluralRule Germanic();

  int Count() const { return fCount; }
  // The form for count n, always below Count().
  int FormFor(uint64_t n) const;

  struct Node {
    char Op = 'n'; // 'n' the count, '#' a number, '?' the choice, '~' not, else the operator's first character
    char Op2 = 0;  // the second character of "<=", "==", "&&", ...
    uint64_t Value = 0;
    int Left = -1, Right = -1, Third = -1;
  };

private:
  int fCount = 2;
  std::vector<Node> fNodes; // the expression, its root last
  uint64_t Evaluate(int node, uint64_t n) const;
  friend class PluralParser;
};

// The Plural-Forms value of a catalogue header ("Plural-Forms: ...\n"); empty when none.
std::string PluralFormsOfHeader(std::string_view header);

} // namespace plu::i18n
