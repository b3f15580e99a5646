// The expression grammar: precedence and grouping as the printed tree shows
// them, the empty expression, symbol references and the syntax errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_harness.h"

namespace qvas_test {
namespace {

// Parses "expr <text>" and gives the printed tree (or "<null>") and the messages.
struct Parsed {
  std::string tree;
  std::string messages;
};

Parsed parseOne(const std::string& text) {
  ParserHarness h;
  h.parse("expr " + text + "\n");
  const auto trees = h.expressions();
  return {trees.empty() ? "<none>" : trees.front(), h.messages()};
}

TEST(ExpressionGrammarTest, PrecedenceAndGrouping) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // The levels differ from C. '&' binds tighter than '+', so "a + b & c" groups as a+(b&c), while
  // '==' shares the level of '+' and "a == b + c" goes left to right as (a==b)+c. A unary plus
  // leaves no node, which is why "+ + 5" prints as 5.
  const Case cases[] = {
      {"1 + 2 * 3", "1+(2*3)"},
      {"1 - 2 - 3", "(1-2)-3"},
      {"(1 + 2) * 3", "(1+2)*3"},
      {"1 << 2 >> 3 % 4", "((1<<2)>>3)%4"},
      {"+ + 5", "5"},
      {"- - 5", "-(-5)"},
      {"- ~ x", "-(~x)"},
      {"!a + 1", "(!a)+1"},
      {"a == b && c", "(a==b)&&c"},
      {"a || b && c", "(a||b)&&c"},
      {"a & b == c", "(a&b)==c"},
      {"a + b & c", "a+(b&c)"},
      {"a == b + c", "(a==b)+c"},
      {"a < b >= c", "(a<b)>=c"},
      {"a <> b", "a!=b"},
      {"6 ! 3 ^ 1 | 2", "((6!3)^1)|2"},
      {"a * -b", "a*(-b)"},
      {"x.y + _z", "x.y+_z"},
      {"0x1F + 'A + 0f2.5", "(0x1f+'A)+0f2.5"},
  };
  for (const Case& c : cases) {
    const Parsed p = parseOne(c.text);
    EXPECT_EQ(p.tree, c.tree) << c.text;
    // An empty message list also proves that the whole text was used, since leftover tokens would
    // be reported as extra.
    EXPECT_EQ(p.messages, "") << c.text;
  }
}

TEST(ExpressionGrammarTest, EmptyExpressionIsZeroAndConsumesNothing) {
  ParserHarness h;
  h.parse("expr\n");
  EXPECT_EQ(h.expressions(), (std::vector<std::string>{"0"}));
  EXPECT_EQ(h.messages(), "");
  const Expression& e = *h.parser->parsed.front();
  auto zero = std::dynamic_pointer_cast<ENNode>(e.eNode());
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->view(), cvDECIMAL);
  EXPECT_EQ(zero->dataBlock(), h.section("*ABS*")->currentDataBlock());
  EXPECT_EQ(e.location()->col, 5u);  // at the end of the line
}

TEST(ExpressionGrammarTest, ParsingStopsAtTheFirstTokenThatCannotContinue) {
  // "++" is no operator: the expression is "x", and the line has extra tokens.
  const Parsed p = parseOne("x ++ 1");
  EXPECT_EQ(p.tree, "x");
  // Column 8 is five for "expr ", one for x, one for the blank, and then the '++'.
  EXPECT_EQ(p.messages, "t.s:1:8: error: extra tokens at end of line from token '++'\n");
}

TEST(ExpressionGrammarTest, SyntaxErrors) {
  struct Case {
    const char* text;
    const char* messages;
  };
  // The end of the line is reported one column past the text: "(1 + 2" fills columns 6 to 11, so
  // the missing parenthesis is at 12. A wrong token in its place gets the other wording, with the
  // token named.
  const Case cases[] = {
      {"(1 + 2", "t.s:1:12: error: missing ')'\n"},
      {"(1 + 2]", "t.s:1:12: error: expected ')', got ']'\n"},
      {"1 +", "t.s:1:9: error: expected expression or number or symbol name, got '<END OF LINE>'\n"},
      {".", "t.s:1:6: error: expected expression or number or symbol name, got '.'\n"},
      {"\"s\" + 1", "t.s:1:6: error: expected expression or number or symbol name, got '\"s\"'\n"},
      {"++ 1", "t.s:1:6: error: expected expression or number or symbol name, got '++'\n"},
      // After the first error only factor reports again.
      {"(1 +", "t.s:1:10: error: expected expression or number or symbol name, got '<END OF LINE>'\n"},
      {"(* 2 + ) ", "t.s:1:7: error: expected expression or number or symbol name, got '*'\n"
                    "t.s:1:13: error: expected expression or number or symbol name, got ')'\n"},
  };
  for (const Case& c : cases) {
    const Parsed p = parseOne(c.text);
    // One error drops the whole tree, even where a part such as 1 + 2 had already been read.
    EXPECT_EQ(p.tree, "<null>") << c.text;
    EXPECT_EQ(p.messages, c.messages) << c.text;
  }
}

TEST(ExpressionGrammarTest, SymbolReferencesNameTheCurrentDefinition) {
  ParserHarness h;
  // The two set lines give x two definitions, with indexes 0 and 1. The reference between them
  // must keep index 0 after the second set has been parsed.
  h.parse(
      "expr later\n"
      "set x, 1\n"
      "expr x\n"
      "set x, 2\n"
      "expr x\n"
      "later:\n");
  EXPECT_EQ(h.messages(), "");
  auto index = [&](size_t i) { return std::dynamic_pointer_cast<ESNode>(h.parser->parsed[i]->eNode())->valueIndex(); };
  EXPECT_EQ(index(0), 0u);  // made by the reference, filled by the label
  EXPECT_EQ(index(1), 0u);
  EXPECT_EQ(index(2), 1u);
  EXPECT_TRUE(h.symbol("later")->isConstant());
}

TEST(ExpressionGrammarTest, OverlongExpressionsAreRejectedNotRecursedInto) {
  // Builds the long inputs by joining n copies of s.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string error = "error: expression too complex\n";

  // The bound is tested from both sides: 1000 operators pass and the 1001st is refused. 1000
  // nested parentheses pass as well.
  EXPECT_EQ(parseOne("1" + repeat("+1", 1000)).messages, "");
  EXPECT_NE(parseOne("1" + repeat("+1", 1001)).messages.find(error), std::string::npos);
  EXPECT_EQ(parseOne(repeat("(", 1000) + "1" + repeat(")", 1000)).messages, "");

  // Three shapes that grow in different ways: nested parentheses, stacked prefix operators and a
  // flat left-to-right chain. At 100000 levels a parser that recursed for each one could run out
  // of stack before it reported anything.
  for (const std::string& text : {repeat("(", 100000) + "1" + repeat(")", 100000), repeat("-", 100000) + "1",
                                  "1" + repeat("*2", 100000)}) {
    const Parsed p = parseOne(text);
    EXPECT_EQ(p.tree, "<null>");
    EXPECT_NE(p.messages.find(error), std::string::npos);
  }
}

}  // namespace
}  // namespace qvas_test
