// Script expression grammar: precedence, prefix operators, conditionals,
// built-in functions, their messages, the nesting bound and operator chains
// of any length.
#include <gtest/gtest.h>

#include <string>

#include "script_harness.h"

namespace {

using qvld_test::expressionTree;
using qvld_test::parseScript;

// Parses linker script expressions from text and compares the printed tree, or the diagnostics
// when parsing fails, with an expected string. The table tests go through expressionTree, which
// takes a bare expression; the others give parseScript a whole script and look at its error count,
// stderr text, tree dump or nodes. Because the tree prints operator operands in parentheses, the
// output shows how the parser grouped them. The last three tests draw the line between nesting,
// which is bounded, and left-leaning operator chains, which are not.
struct Case {
  const char* expression;
  const char* result;  // printed tree, or the diagnostics
};

TEST(ScriptExpressionGrammar, Precedence) {
  // An operand that is itself an operator prints in parentheses, so "(1+(2*3))-4" means '-' is the
  // root with '+' on its left. Prefix plus leaves no trace: "+ + 5" prints as 5. A conditional
  // brings its own pair and gets a second one as an operand, hence "((c ? a : b))+1".
  const Case cases[] = {
      {"1 + 2 * 3 - 4", "(1+(2*3))-4"},
      {"10 - 4 - 3", "(10-4)-3"},
      {"a << 2 + 1", "a<<(2+1)"},
      {"a & b == c", "a&(b==c)"},
      {"a || b && c", "a||(b&&c)"},
      {"a | b ^ c & d", "a|(b^(c&d))"},
      {"a < b != c >= d", "(a<b)!=(c>=d)"},
      {"a <= b >> 1 % c", "a<=(b>>(1%c))"},
      {"(1 + 2) * 3", "(1+2)*3"},
      {"x ? 1 : 2", "(x ? 1 : 2)"},
      {"a ? b : c ? d : e", "(a ? b : (c ? d : e))"},
      {"1 + a ? b : c", "(1+a ? b : c)"},  // the condition is not parenthesised
      {"(c ? a : b) + 1", "((c ? a : b))+1"},
      {"-+-5", "-(-5)"},
      {"+ + 5", "5"},
      {"!~x", "!(~x)"},
      {"- - x", "-(-x)"},
      {"0x10 + 020 + 0b1", "(0x10+020)+0b0000000000000000000000000000000000000000000000000000000000000001"},
      {"\"my sym\" + .", "\"my sym\"+."},
  };
  for (const Case& c : cases) EXPECT_EQ(expressionTree(c.expression), c.result) << c.expression;
}

TEST(ScriptExpressionGrammar, Functions) {
  // Arguments print without added parentheses, as in "MAX(a, b+1)", while a call used as an
  // operand of '+' is wrapped. Quotes around a section name survive into the output.
  const Case cases[] = {
      {"ALIGN(8)", "ALIGN(., 8)"},
      {"ALIGN(., 8)", "ALIGN(., 8)"},
      {"ALIGN(a + 1, 8)", "ALIGN(a+1, 8)"},
      {"ADDR(.text)", "ADDR(.text)"},
      {"ADDR(\".text\")", "ADDR(\".text\")"},
      {"SIZEOF(.data) + LOADADDR(.data)", "(SIZEOF(.data))+(LOADADDR(.data))"},
      {"ALIGNOF(.bss)", "ALIGNOF(.bss)"},
      {"DEFINED(s) ? s : 0x1000", "(DEFINED(s) ? s : 0x1000)"},
      {"ORIGIN(ram) + LENGTH(ram)", "(ORIGIN(ram))+(LENGTH(ram))"},
      {"MAX(a, b + 1)", "MAX(a, b+1)"},
      {"MIN(1, 2)", "MIN(1, 2)"},
      {"ABSOLUTE(.)", "ABSOLUTE(.)"},
      {"NEXT(0x100)", "NEXT(0x100)"},
      {"SEGMENT_START(text, 0x400)", "SEGMENT_START(text, 0x400)"},
      {"ASSERT(. < 0x1000, \"too big\")", "ASSERT(.<0x1000, \"too big\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(expressionTree(c.expression), c.result) << c.expression;
}

// Checks the nodes behind the printed "ALIGN(., 8)": the left argument is a '.' that the script
// never wrote, the right one is the literal.
TEST(ScriptExpressionGrammar, AlignOfOneArgumentReadsTheLocationCounter) {
  auto run = parseScript("x = ALIGN(8);");
  ASSERT_EQ(run.errors, 0);
  // The reference cast throws std::bad_cast if the first statement is no assignment, so no null
  // check is needed here, unlike after the pointer casts below.
  auto& assignment = dynamic_cast<qvld::AssignmentStmt&>(*run.settings->mProgStmt.front());
  auto call = std::dynamic_pointer_cast<qvld::EFNode>(assignment.value()->expressionNode());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->operation(), qvld::Token::TAG_FUNC_ALIGN);
  auto dot = std::dynamic_pointer_cast<qvld::ESNode>(call->left());
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->symbol()->lexeme(), ".");
  EXPECT_FALSE(dot->stringView());
  EXPECT_EQ(dot->valueIndex(), SIZE_MAX);
  // The added '.' borrows the position of the 8: "x = " fills columns 1 to 4 and "ALIGN(" columns
  // 5 to 10.
  EXPECT_EQ(dot->location()->asString(), "internal_ld_script:1:11: ");
  auto eight = std::dynamic_pointer_cast<qvld::ENNode>(call->right());
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->value(), 8);
  EXPECT_EQ(eight->section()->lexeme(), "*ABS*");
}

TEST(ScriptExpressionGrammar, Errors) {
  // Rows hold only the column and message. Columns count from 1 and include the four characters of
  // "x = ": in "MAX(1 2)" the 2 is character 7, so it is reported at 11.
  const std::string at = "internal_ld_script:1:";
  // The expected tokens depend on the function: after its first argument ALIGN may go on or end,
  // so both ',' and ')' are named, whereas MAX needs a second argument and names only ','.
  const Case cases[] = {
      {"ALIGN(8 9)", "13: syntax error: expected ',' or ')', got '9'\n"},
      {"ALIGN(8,)", "13: syntax error: unexpected token ')'\n"},
      {"ADDR(.)", "10: syntax error: expected section name, got '.'\n"},
      {"DEFINED(1)", "13: syntax error: expected symbol name, got '1'\n"},
      {"LENGTH(SECTIONS)", "12: syntax error: expected memory region name, got 'SECTIONS'\n"},
      {"MAX(1 2)", "11: syntax error: expected ',', got '2'\n"},
      {"MIN(1, 2;", "13: syntax error: expected ')', got ';'\n"},
      {"ASSERT(x, 5)", "15: syntax error: expected message string, got '5'\n"},
      {"SEGMENT_START(1, 2)", "19: syntax error: expected segment name, got '1'\n"},
      {"SEGMENT_START(t 2)", "21: syntax error: expected ',', got '2'\n"},
      {"(1 + 2;", "11: syntax error: expected ')', got ';'\n"},
      {"1 + * 2", "9: syntax error: unexpected token '*'\n"},
      {"a ? b ;", "11: syntax error: expected ':', got ';'\n"},
      {"SIZEOF x", "12: syntax error: expected '(', got 'x'\n"},
      {"ABSOLUTE 1", "14: syntax error: expected '(', got '1'\n"},
  };
  for (const Case& c : cases) {
    std::string expected = at + c.result;
    EXPECT_EQ(expressionTree(c.expression), expected) << c.expression;
  }
}

TEST(ScriptExpressionGrammar, OnlyFirstErrorExceptTwoKinds) {
  // After the first error only a missing '(' of a function and a token that
  // starts no operand are reported.
  auto run = parseScript("x = (1 + ) + SIZEOF x;");
  // Parsing goes on after the bad ')' at column 10, or the missing '(' at column 21 could not be
  // found.
  EXPECT_EQ(run.errors, 2);
  EXPECT_EQ(run.stderrText,
            "internal_ld_script:1:10: syntax error: unexpected token ')'\n"
            "internal_ld_script:1:21: syntax error: expected '(', got 'x'\n");
  // The outer '(' is never closed either, but that second error is of a kind kept silent once one
  // has been reported.
  auto quiet = parseScript("x = (MAX(1 2) + 3;");
  EXPECT_EQ(quiet.errors, 1);
  EXPECT_EQ(quiet.stderrText, "internal_ld_script:1:12: syntax error: expected ',', got '2'\n");
  // The failed assignment stays in the tree, with no expression under it.
  EXPECT_EQ(quiet.tree, "  x = <NULL>\n");
}

TEST(ScriptExpressionGrammar, ErrorPositionInAFile) {
  std::string dir = qv_test::makeTempDir("qvld_expr_");
  {
    // The inner scope closes the stream, so the text is flushed to disk before the parser opens
    // the file.
    std::ofstream out(dir + "s.ld");
    out << "SECTIONS\n{\n  .text : { }\n  x = MIN(1, (2 + 3;\n}\n";
  }
  auto run = parseScript("", dir + "s.ld");
  EXPECT_EQ(run.errors, 1);
  // Line and column count within the file: the ';' is character 20 of the fourth line, indentation
  // included. Two ')' are missing, yet one error is reported.
  EXPECT_EQ(qv_test::withoutPrefix(run.stderrText, dir), "s.ld:4:20: syntax error: expected ')', got ';'\n");
}

// Deep nesting is refused with one counted error at the offending token, and
// nothing recurses without bound: parsing, printing and freeing.
TEST(ScriptExpressionGrammar, NestingDepthIsBounded) {
  const int n = 100000;
  const std::string deepParens = std::string(n, '(') + "1" + std::string(n, ')');
  const std::string prefixes = std::string(n, '-') + "1";
  const std::string nestedCalls = [&] {
    std::string s;
    for (int i = 0; i < n / 10; ++i) s += "MAX(1,";
    return s + "1" + std::string(n / 10, ')');
  }();
  // Conditionals nest on the right: "a?b:a?b:c" reads as a ? b : (a ? b : c), so each repetition
  // adds a level.
  const std::string conditionals = [&] {
    std::string s;
    for (int i = 0; i < n / 10; ++i) s += "a?b:";
    return s + "c";
  }();
  const std::string* texts[] = {&deepParens, &prefixes, &nestedCalls, &conditionals};
  for (const std::string* text : texts) {
    auto run = parseScript("x = " + *text + ";");
    // Exactly one error, although thousands of unmatched tokens may follow the point of refusal.
    // Only the first 20 characters are shown on failure, as the texts run to 200001.
    EXPECT_EQ(run.errors, 1) << text->substr(0, 20);
    EXPECT_NE(run.stderrText.find("syntax error: expression nested too deeply at"), std::string::npos)
        << run.stderrText.substr(0, 200);
    EXPECT_EQ(run.tree, "  x = <NULL>\n");
  }
}

// A chain of binary operators is no nesting, however long: it is read,
// printed (innermost link first, as a shorter chain prints) and freed
// without recursing along it, at every precedence level and across them.
TEST(ScriptExpressionGrammar, OperatorChainsOfAnyLengthAreRead) {
  const int n = 50000;
  const char* const links[] = {"*2", "-1", "<<1", ">=1", "!=1", "&1", "^1", "|1", "&&1", "||1", "+2*3"};
  for (const char* link : links) {
    std::string chain = "1";
    for (int i = 0; i < n; ++i) chain += link;
    auto run = parseScript("x = " + chain + ";");
    ASSERT_EQ(run.errors, 0) << link << run.stderrText.substr(0, 200);
    // Each link's operand stays as written; the links nest on the left.
    const std::string operand = std::string(link) == "+2*3" ? "+(2*3)" : link;
    // The outermost link has no parentheses, hence n - 1 opening ones. With n = 3 and "*2" the
    // line is "  x = ((1*2)*2)*2", and this prefix ends after the first "*2".
    const std::string expected = "  x = " + std::string(n - 1, '(') + "1" + operand;
    // Must stop the test on a mismatch: with a shorter tree the subtraction in the tail check
    // below could wrap around.
    ASSERT_EQ(run.tree.compare(0, expected.size(), expected), 0) << link << run.tree.substr(0, 200);
    std::string tail;
    for (int i = 0; i < 3; ++i) tail += ")" + operand;
    EXPECT_EQ(run.tree.substr(run.tree.size() - tail.size() - 1), tail + "\n") << link;
    // Start, end and total length together stand in for comparing the whole text. For n = 3 and
    // "*2": 11 for the prefix, 2 * 3 for the other links, 1 for the newline, 18 in all.
    EXPECT_EQ(run.tree.size(), expected.size() + (n - 1) * (operand.size() + 1) + 1) << link;
  }
}

TEST(ScriptExpressionGrammar, DepthJustWithinTheBoundIsRead) {
  // Derived from the parser's constant, so the test follows when the bound changes. The margin of
  // 10 means the exact level at which refusal starts is not pinned down.
  const int depth = qvld::Parser::kMaxExpressionDepth - 10;
  std::string sum = "1";
  for (int i = 0; i < depth; ++i) sum += "+1";
  EXPECT_EQ(parseScript("x = " + sum + ";").errors, 0);
  const std::string parens = std::string(depth, '(') + "1" + std::string(depth, ')');
  EXPECT_EQ(parseScript("x = " + parens + ";").errors, 0);
}

}  // namespace
