/*
 * Parses a Plural-Forms expression by recursive descent into a flat list of nodes and evaluates
 * that list for a count. PluralRule::Parse picks the two fields and lets PluralParser append to
 * the rule's own nodes; children are added before their parent, so the root comes last and FormFor
 * starts there. A failed step returns -1, which passes up through the callers while fError keeps
 * the first message.
 */
#include "i18n/PluralRule.h"

#include <cctype>

namespace plu::i18n {

// Reads a plural expression into nodes; every node refers only to nodes before it.
class PluralParser {
public:
  PluralParser(std::string_view text, std::vector<PluralRule::Node>& nodes) : fText(text), fNodes(nodes) {}

  // The root node, or -1 with fError set.
  int Whole() {
    const int root = Choice();
    Blanks();
    if (root >= 0 && fPos != fText.size()) return Fail("unexpected '" + std::string(1, fText[fPos]) + "'");
    return root;
  }
  const std::string& Error() const { return fError; }

private:
  // Nesting and size a real rule never comes near; beyond them the text is refused.
  static constexpr int kMaxDepth = 50;
  // This limit also bounds the recursion of Evaluate: a chain such as n+n+n grows one level per
  // operator without raising fDepth.
  static constexpr std::size_t kMaxNodes = 200;

  std::string_view fText;
  std::vector<PluralRule::Node>& fNodes;
  std::size_t fPos = 0;
  int fDepth = 0;
  std::string fError;

  int Fail(const std::string& what) {
    if (fError.empty()) fError = what;
    return -1;
  }
  void Blanks() {
    while (fPos < fText.size() && std::isspace(static_cast<unsigned char>(fText[fPos]))) ++fPos;
  }
  // Takes the operator if it comes next (and "<" only when not "<=", "!" only when not "!=").
  bool Take(std::string_view op) {
    Blanks();
    // At the end of the text substr gives an empty view, so no operator matches.
    if (fText.substr(fPos, op.size()) != op) return false;
    if (op.size() == 1 && fPos + 1 < fText.size() && fText[fPos + 1] == '=' && (op == "<" || op == ">" || op == "!"))
      return false;
    if (op.size() == 1 && fPos + 1 < fText.size() && fText[fPos + 1] == op[0] && (op == "&" || op == "|")) return false;
    fPos += op.size();
    return true;
  }
  int Add(PluralRule::Node node) {
    if (fNodes.size() >= kMaxNodes) return Fail("the expression is too long");
    fNodes.push_back(node);
    return static_cast<int>(fNodes.size() - 1);
  }
  int Binary(std::string_view op, int left, int right) {
    if (left < 0 || right < 0) return -1;
    return Add({op[0], op.size() > 1 ? op[1] : char(0), 0, left, right, -1});
  }

  struct Deeper {
    int& depth;
    explicit Deeper(int& d) : depth(d) { ++depth; }
    ~Deeper() { --depth; }
  };

  // Each branch is itself a Choice, so a ? b : c ? d : e groups to the right. n==1 ? 0 : 1 gives
  // the nodes n, 1, ==, 0, 1, ? at 0 to 5, the last pointing to 2, 3 and 4.
  int Choice() {
    Deeper deeper(fDepth);
    if (fDepth > kMaxDepth) return Fail("the expression is nested too deeply");
    const int condition = Level(0);
    if (condition < 0 || !Take("?")) return condition;
    const int yes = Choice();
    if (yes < 0) return -1;
    if (!Take(":")) return Fail("':' expected");
    const int no = Choice();
    if (no < 0) return -1;
    return Add({'?', 0, 0, condition, yes, no});
  }

  // The binary operators by precedence, loosest first.
  int Level(std::size_t level) {
    static const std::vector<std::vector<std::string_view>> kLevels = {
        {"||"}, {"&&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"+", "-"}, {"*", "/", "%"}};
    if (level == kLevels.size()) return Unary();
    int left = Level(level + 1);
    // The loop groups to the left: n-1-1 becomes (n-1)-1, which is 3 for n = 5, not 5. A failed
    // right side makes left -1 and ends it.
    while (left >= 0) {
      std::string_view found;
      for (std::string_view op : kLevels[level])
        if (Take(op)) {
          found = op;
          break;
        }
      if (found.empty()) break;
      left = Binary(found, left, Level(level + 1));
    }
    return left;
  }

  int Unary() {
    if (Take("!")) {
      // A run of ! adds its nodes only on the way back, so the depth count, not the node limit,
      // keeps the recursion short.
      Deeper deeper(fDepth);
      if (fDepth > kMaxDepth) return Fail("the expression is nested too deeply");
      const int operand = Unary();
      // '~' rather than '!', because '!' as Op stands for !=.
      return operand < 0 ? -1 : Add({'~', 0, 0, operand, -1, -1});
    }
    return Primary();
  }

  int Primary() {
    Blanks();
    if (fPos >= fText.size()) return Fail("the expression ends too early");
    const char c = fText[fPos];
    if (c == 'n') {
      ++fPos;
      return Add({'n', 0, 0, -1, -1, -1});
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      uint64_t value = 0;
      while (fPos < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fPos]))) {
        // Tested before each further digit, so value stays near 10^10 at most and cannot overflow
        // 64 bits.
        if (value > 1000000000) return Fail("the number is too large");
        value = value * 10 + static_cast<uint64_t>(fText[fPos++] - '0');
      }
      return Add({'#', 0, value, -1, -1, -1});
    }
    if (c == '(') {
      ++fPos;
      const int inner = Choice();
      if (inner < 0) return -1;
      if (!Take(")")) return Fail("')' expected");
      // Parentheses need no node of their own; the grouping is already in the tree.
      return inner;
    }
    return Fail("unexpected '" + std::string(1, c) + "'");
  }
};

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The value of "name=value" among the ';'-separated fields, or nullopt.
std::optional<std::string_view> Field(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const std::size_t end = text.find(';');
    const std::string_view field = Trim(text.substr(0, end));
    // Only the first = splits, so the != in plural=(n != 1) stays part of the value. The whole
    // name is compared, so plural does not match nplurals.
    const std::size_t eq = field.find('=');
    if (eq != std::string_view::npos && Trim(field.substr(0, eq)) == name) return Trim(field.substr(eq + 1));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

} // namespace

std::optional<PluralRule> PluralRule::Parse(std::string_view value, std::string& error) {
  const auto count = Field(value, "nplurals");
  const auto expression = Field(value, "plural");
  if (!count || !expression) {
    error = "Plural-Forms needs nplurals=N; plural=EXPRESSION;";
    return std::nullopt;
  }
  PluralRule rule;
  if (count->size() != 1 || (*count)[0] < '1' || (*count)[0] > '6') {
    error = "nplurals must be a number from 1 to 6";
    return std::nullopt;
  }
  rule.fCount = (*count)[0] - '0';
  PluralParser parser(*expression, rule.fNodes);
  if (parser.Whole() < 0) {
    error = "plural=" + std::string(expression->substr(0, 60)) + ": " + parser.Error();
    return std::nullopt;
  }
  return rule;
}

PluralRule PluralRule::Germanic() {
  std::string error;
  // Dereferenced without a test, which holds only while this fixed text parses.
  return *Parse("nplurals=2; plural=(n != 1);", error);
}

uint64_t PluralRule::Evaluate(int index, uint64_t n) const {
  const Node& node = fNodes[static_cast<std::size_t>(index)];
  // n and # have no children, so they must return before Left is used as an index below.
  switch (node.Op) {
  case 'n': return n;
  case '#': return node.Value;
  case '?': return Evaluate(node.Left, n) ? Evaluate(node.Right, n) : Evaluate(node.Third, n);
  case '~': return Evaluate(node.Left, n) == 0;
  default: break;
  }
  const uint64_t a = Evaluate(node.Left, n);
  // && and || look at their right side only when they must, as in C.
  if (node.Op == '&') return a != 0 && Evaluate(node.Right, n) != 0;
  if (node.Op == '|') return a != 0 || Evaluate(node.Right, n) != 0;
  const uint64_t b = Evaluate(node.Right, n);
  switch (node.Op) {
  case '=': return a == b;
  case '!': return a != b;
  case '<': return node.Op2 == '=' ? a <= b : a < b;
  case '>': return node.Op2 == '=' ? a >= b : a > b;
  case '+': return a + b;
  // Unsigned, so a result below zero wraps: n - 2 for n = 1 is 2^64 - 1, which FormFor turns into
  // the last form if it is the whole rule's result.
  case '-': return a - b;
  case '*': return a * b;
  case '/': return b == 0 ? 0 : a / b;
  case '%': return b == 0 ? 0 : a % b;
  default: return 0;
  }
}

int PluralRule::FormFor(uint64_t n) const {
  if (fNodes.empty()) return 0;
  const uint64_t form = Evaluate(static_cast<int>(fNodes.size() - 1), n);
  // A form past the end becomes the last one: with two forms, 2 gives 1. The result thus stays
  // below Count().
  return form < static_cast<uint64_t>(fCount) ? static_cast<int>(form) : fCount - 1;
}

std::string PluralFormsOfHeader(std::string_view header) {
  constexpr std::string_view kKey = "Plural-Forms:";
  std::size_t at = 0;
  while ((at = header.find(kKey, at)) != std::string_view::npos) {
    // Counts only at the start of a line, not inside another field's text.
    if (at == 0 || header[at - 1] == '\n') {
      const std::string_view rest = header.substr(at + kKey.size());
      return std::string(Trim(rest.substr(0, rest.find('\n'))));
    }
    // Without this step find would return the same place forever.
    at += kKey.size();
  }
  return std::string();
}

} // namespace plu::i18n
