// The expression calculator: integer and real arithmetic, the operand-kind
// rules for relocatable numbers and symbol references, symbol resolution,
// the helpers that read results, the two passes over a whole unit, and the
// creation of sections with their symbols.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "parser_harness.h"
#include "qvas_arch_command.h"
#include "qvas_arch_command_argument.h"
#include "qvas_data.h"
#include "qvas_expression_calculator.h"
#include "qv_test_support.h"

namespace qvas_test {
namespace {

// A real result is stored in the integer value field as the bit pattern of a double, so
// 0x3FF8000000000000 means 1.5. memcpy reinterprets the bits without converting the number and
// without breaking the aliasing rules.
double bitsToDouble(int64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The result of a calculated expression: a decimal integer, "real <v>",
// "<section>:<block-relative value>", or the symbol reference as printed.
std::string describe(const ENode& root) {
  std::ostringstream out;
  if (const auto* n = dynamic_cast<const ENNode*>(&root)) {
    // The real check comes first because a real number belongs to *ABS* as well. In the other
    // order its bit pattern would be printed as a huge integer.
    if (n->isRealNumber())
      out << "real " << bitsToDouble(n->value());
    else if (n->getSection()->isAbs())
      out << n->value();
    else
      out << n->getSection()->strName() << ":" << n->value();
  } else {
    // What is left is a tree that didn't reduce to a number, such as the reference "undef+3".
    root.print(out);
  }
  return out.str();
}

std::string describe(const Expression& e) { return describe(*e.eNode()); }

// Parses `source`, then calculates every "expr" line where it stood.
class Calculated {
public:
  // The whole source is parsed before anything is calculated, so an expression can use labels that
  // follow it. With `form` set, the sections are laid out in between, which gives every block its
  // offset and makes differences across blocks computable.
  explicit Calculated(const std::string& source, bool form = false) {
    h.parse(source);
    parseMessages = h.messages();
    if (form) h.unit.sectab->form();
    // One calculator serves all lines in order, so what an earlier line has resolved is there for
    // later ones. LabelAtTheNestingLimit depends on this.
    ExpressionCalculator calculator(h.section("*ABS*"), h.unit.symtab.get(), h.unit.messageList);
    for (size_t i = 0; i < h.parser->parsed.size(); ++i) {
      // A line without an expression leaves a null entry. It is recorded as "<failed>" too, so
      // results keep one entry per "expr" line and the indexes match.
      Expression* e = h.parser->parsed[i].get();
      const bool ok = e != nullptr && calculator.calculate(e, h.parser->parsedIn[i], true);
      results.push_back(ok ? describe(*e) : "<failed>");
    }
  }

  // Messages of the calculation only.
  std::string messages() const { return h.messages().substr(parseMessages.size()); }

  // Kept as a member because it owns the unit and the parsed expressions, which tests still
  // inspect after the calculation.
  ParserHarness h;
  // The message text as it stood after parsing. messages() cuts this length off the front, which
  // works because later messages are appended behind it.
  std::string parseMessages;
  std::vector<std::string> results;
};

struct Case {
  const char* text;
  const char* result;
};

// Runs each case in a unit of its own, so no case sees what another one calculated. The prelude
// must end with a newline and hold no "expr" line, since exactly one result is expected. A correct
// result that comes with a message fails as well.
void expectResults(const std::string& prelude, const std::vector<Case>& cases, bool form = false) {
  for (const Case& c : cases) {
    Calculated calc(prelude + "expr " + c.text + "\n", form);
    ASSERT_EQ(calc.parseMessages, "") << c.text;
    ASSERT_EQ(calc.results.size(), 1u);
    EXPECT_EQ(calc.results[0], c.result) << c.text;
    EXPECT_EQ(calc.messages(), "") << c.text;
  }
}

struct ErrorCase {
  const char* text;
  const char* message;
};

// The search includes "error: " in front and the newline behind, so the message has to match in
// full. Its position is not compared, and further messages are allowed.
void expectErrors(const std::string& prelude, const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    Calculated calc(prelude + "expr " + c.text + "\n");
    ASSERT_EQ(calc.parseMessages, "") << c.text;
    EXPECT_EQ(calc.results.back(), "<failed>") << c.text;
    const std::string messages = calc.messages();
    EXPECT_NE(messages.find(std::string("error: ") + c.message + "\n"), std::string::npos)
        << c.text << "\n" << messages;
  }
}

TEST(CalculatorTest, IntegerArithmetic) {
  // Comparisons, && and || give -1 for true, so "(1 < 2) + 1" is 0. Division truncates toward zero
  // and the remainder takes the sign of the left operand. Shift counts are taken modulo 64: 65
  // shifts by 1 and 70 by 6, and >> copies the sign bit. The infix ! inverts the exclusive or: 6 ^
  // 3 is 5, and ~5 is -6.
  expectResults("", {
                        {"7 / 2", "3"},
                        {"-7 / 2", "-3"},
                        {"-7 % 2", "-1"},
                        {"7 % -2", "1"},
                        {"1 < 2", "-1"},
                        {"(1 < 2) + 1", "0"},
                        {"2 <= 2", "-1"},
                        {"-1 > 1", "0"},
                        {"-1 >= -1", "-1"},
                        {"3 == 3", "-1"},
                        {"3 != 3", "0"},
                        {"!5", "1"},
                        {"!0", "0"},
                        {"~0", "-1"},
                        {"6 ! 3", "-6"},
                        {"5 & 3", "1"},
                        {"5 | 3", "7"},
                        {"5 ^ 3", "6"},
                        {"1 << 64", "1"},
                        {"1 << 65", "2"},
                        {"-8 >> 1", "-4"},
                        {"-1 >> 70", "-1"},
                        {"0x8000000000000000 >> 63", "-1"},
                        {"5 && 0", "0"},
                        {"5 || 0", "-1"},
                        {"0 || 0", "0"},
                    });
}

TEST(CalculatorTest, IntegerOverflowWraps) {
  // Results wrap as 64-bit two's complement. Signed overflow is undefined in C++, and the most
  // negative number divided by -1 traps on some processors, so these cases can't be left to plain
  // int64_t operators. A shift by -1 counts as 63, which leaves just the sign bit.
  expectResults("", {
                        {"0x7fffffffffffffff + 1", "-9223372036854775808"},
                        {"0x7fffffffffffffff * 2", "-2"},
                        {"-0x8000000000000000", "-9223372036854775808"},
                        {"-0x7fffffffffffffff - 2", "9223372036854775807"},
                        {"1 << -1", "-9223372036854775808"},
                        // The most negative number by -1: the quotient wraps, the remainder is 0.
                        {"0x8000000000000000 / -1", "-9223372036854775808"},
                        {"0x8000000000000000 % -1", "0"},
                    });
}

TEST(CalculatorTest, RealArithmetic) {
  // One real operand makes the arithmetic real, so "1 / 0f2.0" is 0.5 and not 0. Comparisons and
  // logical operators still give integers. A divisor of -0f0.0 goes through and gives -inf, while
  // 0f0.0 is an error in the next test.
  expectResults("", {
                        {"1 / 0f2.0", "real 0.5"},
                        {"-0f1.5", "real -1.5"},
                        {"0f1.5 * 2", "real 3"},
                        {"0f1.5 - 2", "real -0.5"},
                        {"0f5.0 / -0f0.0", "real -inf"},
                        {"0f1.0 == 1", "0"},
                        {"0f1.0 < 2", "-1"},
                        {"0f1.0 >= 0f1.0", "-1"},
                        {"0f0.5 && 1", "-1"},
                        {"0f0.0 || 0", "0"},
                        {"!-0f0.0", "1"},
                    });
}

TEST(CalculatorTest, AbsoluteOperandErrors) {
  // The remainder, the bit operators and the shift accept integers only. A real operand on either
  // side is enough for the error, as "0f1.5 & 1" and "1 | 0f1.5" show.
  expectErrors("", {
                       {"5 % 0", "division by zero in expression"},
                       {"5 / 0", "division by zero in expression"},
                       {"0f5.0 / 0f0.0", "division by zero in expression"},
                       {"0f1.5 % 1", "invalid operand types for binary operator%"},
                       {"0f1.5 & 1", "invalid operand types for binary operator&"},
                       {"1 | 0f1.5", "invalid operand types for binary operator|"},
                       {"0f1.5 ! 1", "invalid operand types for binary operator!"},
                       {"0f1.5 << 1", "invalid operand types for binary operator<<"},
                       {"~0f1.5", "invalid operand type for infix operator~"},
                   });
}

TEST(CalculatorTest, ErrorIsPlacedAtTheExpression) {
  Calculated calc("\n  expr 1 + 5 / 0\n");
  EXPECT_EQ(calc.messages(), "t.s:2:8: error: division by zero in expression\n");
}

// Two labels in one block of .data, one in a second block, one in .text.
const char* const kLabels =
    "section .data\n"
    "a: emit 4\n"
    "b: emit 2\n"
    "block 8\n"
    "c: emit 2\n"
    "section .text\n"
    "t: emit 1\n"
    "section .data\n";

// The parser folds symbol-free values itself, without the calculator and
// without touching the tree: wherever the calculator makes an absolute
// number of such a tree, the folder must give the same bits and view, and
// wherever the calculator fails, the folder must decline. Trees with names
// are left to the calculator, even where they fold to a number.
TEST(CalculatorTest, ParseTimeFoldingAgreesWithTheCalculator) {
  // `named` marks trees that contain a symbol. The folder must decline these even if the
  // calculator gets a number, as it does for "b - a", which is 4.
  struct FoldCase {
    const char* text;
    bool named;
  };
  const FoldCase cases[] = {
      {"7 / 2", false}, {"-7 % 2", false}, {"7 % -2", false}, {"1 < 2", false}, {"(1 < 2) + 1", false},
      {"2 <= 2", false}, {"-1 >= -1", false}, {"3 != 3", false}, {"!5", false}, {"!0", false}, {"~0", false},
      {"6 ! 3", false}, {"5 & 3", false}, {"5 | 3", false}, {"5 ^ 3", false}, {"1 << 65", false},
      {"-1 >> 70", false}, {"0x8000000000000000 >> 63", false}, {"5 && 0", false}, {"0 || 0", false},
      {"0x7fffffffffffffff + 1", false}, {"0x8000000000000000 / -1", false}, {"0x8000000000000000 % -1", false},
      {"1 << -1", false}, {"(556 * 4 + 1) << 2", false}, {"692560 / 3 - 7", false}, {"017 | 0b101", false},
      {"- - -3", false}, {"(((7)))", false}, {"('a)", false}, {"(0x1f)", false},
      {"1 / 0f2.0", false}, {"-0f1.5", false}, {"0f1.5 * 2", false}, {"0f5.0 / -0f0.0", false},
      {"0f1.0 == 1", false}, {"0f1.0 < 2", false}, {"0f0.5 && 1", false}, {"!-0f0.0", false},
      {"-(0f2.0)", false}, {"(0f2.5)", false},
      // The calculator fails: the folder must decline.
      {"5 % 0", false}, {"5 / 0", false}, {"1 + 2 / 0", false}, {"0f5.0 / 0f0.0", false}, {"0f1.5 % 1", false},
      {"0f1.5 & 1", false}, {"0f1.5 << 1", false}, {"~0f1.5", false}, {"-(1 / 0)", false},
      {"a", true}, {"a + 4", true}, {"b - a", true}, {"undefined_name + 1", true}, {"-a", true},
  };
  for (const FoldCase& c : cases) {
    ParserHarness h;
    h.parse(std::string(kLabels) + "expr " + c.text + "\n");
    ASSERT_EQ(h.messages(), "") << c.text;
    Expression* e = h.parser->parsed.back().get();
    ASSERT_NE(e, nullptr) << c.text;
    // The printed tree is kept to show that the folder only reads: its answer goes out through the
    // two pointers alone.
    const std::string treeBefore = e->eNode()->asString();
    int64_t folded = 0;
    // Just a start value: if the folder forgot to set the view, the comparison below would fail
    // wherever the calculator arrives at another view.
    ConstantView view = cvBINARY;
    // The folder has to run before the calculator, which replaces the tree by its result.
    // Afterwards there would be only a finished number left to fold.
    const bool foldedOk = FoldAbsoluteTree(*e, &folded, &view);
    EXPECT_EQ(e->eNode()->asString(), treeBefore) << c.text << ": the folder changed the tree";

    ExpressionCalculator calculator(h.section("*ABS*"), h.unit.symtab.get(), h.unit.messageList);
    const bool calculated = calculator.calculate(e, h.section("*ABS*"), false);
    // The root is read again here because calculating has put a new node in its place.
    const auto* number = nodeAs<ENNode>(e->eNode().get());
    const bool absolute = calculated && number != nullptr && number->getSection()->isAbs();
    // One comparison for both directions. For "5 / 0" the calculator fails, so the folder must
    // return false; for "7 / 2" both must succeed; for "b - a" the result is absolute, but the
    // name still demands false.
    EXPECT_EQ(foldedOk, absolute && !c.named) << c.text;
    if (foldedOk && absolute) {
      EXPECT_EQ(folded, number->value()) << c.text;
      EXPECT_EQ(view, number->view()) << c.text;
    }
  }
}

TEST(CalculatorTest, RelocatableNumbers) {
  // A label is a number tied to its data block. Adding or subtracting an absolute number keeps the
  // block, while subtracting two labels of one block cancels it and leaves an absolute distance.
  // Since "a" emits 4 bytes, b lies at 4 and "b - a" is 4.
  expectResults(kLabels, {
                             {"a", ".data:0"},
                             {"a + 4", ".data:4"},
                             {"4 + a", ".data:4"},
                             {"b - 1", ".data:3"},
                             {"b - a", "4"},
                             {"a - b", "-4"},
                         });
}

TEST(CalculatorTest, DifferenceAcrossBlocksNeedsFormedSections) {
  Calculated before(std::string(kLabels) + "expr c - a\n");
  EXPECT_EQ(before.results[0], "<failed>");
  EXPECT_EQ(before.messages(), "t.s:9:6: error: bad or irreducible expression\n");

  // Forming places c's block at 8 (6 bytes, aligned to 8).
  expectResults(kLabels, {{"c - a", "8"}, {"a - c", "-8"}}, true);
}

TEST(CalculatorTest, RelocatableOperandErrors) {
  // The message names the sections of the operands from left to right, and plain numbers count as
  // *ABS*, real ones included. Labels are printed as section and hexadecimal offset. The sum of
  // two labels is refused even within one section, because only a difference cancels the unknown
  // start address.
  expectErrors(kLabels,
               {
                   {"a * 2", "invalid operands (.data and *ABS* sections) for infix operation '<.data: 0x0>*2'"},
                   {"2 - a", "invalid operands (*ABS* and .data sections) for infix operation '2-<.data: 0x0>'"},
                   {"a + 0f1.0", "invalid operands (.data and *ABS* sections) for infix operation '<.data: 0x0>+0f1'"},
                   {"a + b", "invalid operands (.data and .data sections) for infix operation '<.data: 0x0>+<.data: 0x4>'"},
                   {"a - t", "invalid operands (.data and .text sections) for infix operation '<.data: 0x0>-<.text: 0x0>'"},
                   // A difference to a label of the section the expression stands in.
                   {"t - a", "bad or irreducible expression"},
                   {"-a", "invalid operands (.data sections) for prefix operation '-<.data: 0x0>'"},
               });
}

TEST(CalculatorTest, DifferenceRelativeToTheCurrentSectionIsIrreducible) {
  // The counterpart of "t - a" above: now .text is the current section and again the subtracted
  // label stands in it. With .data current, the same "a - t" gave the message about operand
  // sections instead.
  Calculated calc(std::string(kLabels) + "section .text\nexpr a - t\n");
  EXPECT_EQ(calc.results[0], "<failed>");
  EXPECT_EQ(calc.messages(), "t.s:10:6: error: bad or irreducible expression\n");
}

TEST(CalculatorTest, SymbolReferences) {
  // A symbol without a definition stays in the result, and the constants around it are gathered
  // into one offset: 4 - 1 makes "undef+3". Subtracting a symbol from itself removes it and leaves
  // the difference of the offsets, 7 - 2 = 5.
  expectResults(kLabels, {
                             {"undef + 4 - 1", "undef+3"},
                             {"undef - 5", "undef-5"},
                             {"1 + undef", "undef+1"},
                             {"undef - undef", "0"},
                             {"(undef + 7) - (undef + 2)", "5"},
                         });
  // A reference can take an absolute number added or subtracted, or the same symbol subtracted.
  // Everything else is an error, and undefined symbols are reported as being in *UND*.
  expectErrors(kLabels,
               {
                   {"undef1 - undef2", "invalid operands (*UND* and *UND* sections) for infix operation 'undef1-undef2'"},
                   {"2 * undef", "invalid operands (*ABS* and *UND* sections) for infix operation '2*undef'"},
                   {"undef * 2", "invalid operands (*UND* and *ABS* sections) for infix operation 'undef*2'"},
                   {"undef + a", "invalid operands (*UND* and .data sections) for infix operation 'undef+<.data: 0x0>'"},
                   {"-undef", "invalid operands (*UND* section) for prefix operation '-undef'"},
               });
}

TEST(CalculatorTest, SymbolDefinitions) {
  // A "set" that uses its own symbol means the previous definition: x is first 1 + 1 = 2 and then
  // 2 * 10 = 20. The definition of y names a label that only appears later, which works because
  // calculation starts after parsing.
  expectResults("set one, 1\nset x, one + 1\nset x, x * 10\nset y, a\nsection .data\na: emit 1\n",
                {{"x", "20"}, {"one", "1"}, {"y + 2", ".data:2"}});
}

TEST(CalculatorTest, DefinitionLoopIsReportedAtTheDefinition) {
  // "s" has no earlier definition, so "s + 1" can only mean itself and is a loop. "a" does have
  // one, so its second definition gives 2. The failure of s doesn't disturb the expression after
  // it.
  Calculated loop("set a, 1\nset s, s + 1\nexpr s\nset a, a + 1\nexpr a\n");
  EXPECT_EQ(loop.results, (std::vector<std::string>{"<failed>", "2"}));
  EXPECT_EQ(loop.messages(), "t.s:2:8: error: symbol definition loop encountered at 's'\n");

  // The loop runs through two symbols. It is reported once, at the definition of p, the symbol the
  // expression asked for.
  Calculated indirect("set p, q\nset q, p\nexpr p\n");
  EXPECT_EQ(indirect.results[0], "<failed>");
  EXPECT_EQ(indirect.messages(), "t.s:1:8: error: symbol definition loop encountered at 'p'\n");
}

TEST(CalculatorTest, LongDefinitionChainFailsWithoutExhaustingTheStack) {
  // Each symbol is its predecessor plus 1, so s100 is 101. Resolving s19999 would nest 20000
  // definitions deep; the nesting limit must end that with a message before the call stack runs
  // out. The short chain has to resolve even after the long one has failed.
  std::string source = "set s0, 1\n";
  for (int i = 1; i < 20000; ++i) source += "set s" + std::to_string(i) + ", s" + std::to_string(i - 1) + " + 1\n";
  source += "expr s19999\nexpr s100\n";
  Calculated calc(source);
  EXPECT_EQ(calc.results, (std::vector<std::string>{"<failed>", "101"}));
  EXPECT_NE(calc.messages().find("error: expression too complex\n"), std::string::npos);
}

// References to labels read the labels' addresses without forming their
// expressions; each reference gets a number of its own.
TEST(CalculatorTest, LabelReferencesLeaveLabelsCompact) {
  // "c - b" fails because its labels stand in different blocks that have not been laid out.
  Calculated calc(std::string(kLabels) + "expr b\nexpr b + 4\nexpr b\nexpr c - b\nexpr t\n");
  EXPECT_EQ(calc.results, (std::vector<std::string>{".data:4", ".data:8", ".data:4", "<failed>", ".text:0"}));
  // labelBlock() is non-null as long as the label is held in its compact form, so this shows that
  // no reference has turned it into an expression.
  for (const char* name : {"b", "c", "t"}) EXPECT_NE(calc.h.symbol(name)->labelBlock(0), nullptr) << name;
  // Both lines refer to b, yet they must not share a node, or changing one result would change the
  // other.
  EXPECT_NE(calc.h.parser->parsed[0]->eNode(), calc.h.parser->parsed[2]->eNode());
}

// The nesting limit counts a label at the end of a definition chain as the
// expression it stands for: the first time the label is reached, at the
// limit, the chain fails at the label; once an earlier reference has taken
// the label in, the same chain resolves.
TEST(CalculatorTest, LabelAtTheNestingLimit) {
  for (bool seenFirst : {false, true}) {
    std::string source = "section .data\n";
    // Placed in front because expressions are calculated in source order: this one resolves the
    // label before the long chain gets to it.
    if (seenFirst) source += "expr lab\n";
    source += "lab: emit 1\nset s0, lab\n";
    // Makes 3999 definitions, s0 to s3998, so the label's own expression would be level 4000. That
    // one extra level decides between the two outcomes.
    for (int i = 1; i < 3999; ++i) source += "set s" + std::to_string(i) + ", s" + std::to_string(i - 1) + "\n";
    source += "expr s3998\nexpr s10 + 2\n";
    Calculated calc(source);
    const std::string labLine = seenFirst ? "3" : "2";
    if (seenFirst) {
      EXPECT_EQ(calc.results, (std::vector<std::string>{".data:0", ".data:0", ".data:2"}));
      EXPECT_EQ(calc.messages(), "");
    } else {
      // Only the long chain fails. The label itself is still usable, as the short chain through
      // s10 shows.
      EXPECT_EQ(calc.results, (std::vector<std::string>{"<failed>", ".data:2"}));
      EXPECT_EQ(calc.messages().substr(0, 42), "t.s:" + labLine + ":1: error: expression too complex\n");
    }
  }
}

// A unit with a common symbol c and a mergeable string section .str.
class SpecialSymbols : public ::testing::Test {
protected:
  // Builds by hand what the test parser's source lines are not used for here: a common symbol and
  // a section with special flags. Tests parse their own lines afterwards, into this prepared unit.
  SpecialSymbols() {
    Section* common = h.section("*COMMON*");
    auto loc = std::make_shared<qv::Location>();
    auto c = h.unit.symtab->getSymbol(h.word("c"));
    c->setIsConstant(true);
    // The value of c is a number in the data block of *COMMON*. From that section the operand
    // errors below take the name they print.
    c->setValue(std::make_unique<Expression>(
        loc, std::make_shared<ENNode>(NumberToken::createHexadecimal(8, loc), common->currentDataBlock())));
    // The flags M and S mark a section of mergeable strings. A linker may move or join such
    // strings, so an offset from the section start would not reliably find them, and references
    // have to keep the symbol's name.
    h.unit.sectab->add(h.word(".str"), SectionType::stPROGBITS, sfA | sfM | sfS, 1);
  }

  ParserHarness h;
};

TEST_F(SpecialSymbols, CommonSymbolStaysAReference) {
  h.parse("expr c + 4\nset e, c\n");
  ExpressionCalculator calculator(h.section("*ABS*"), h.unit.symtab.get(), h.unit.messageList);
  Expression* e = h.parser->parsed[0].get();
  ASSERT_TRUE(calculator.calculate(e, h.section(".text"), true));
  // c has a value, yet it isn't put in: the result keeps the name and adds the offset.
  EXPECT_EQ(describe(*e), "c+4");

  // Starts as true so that the check proves the calculator cleared it. On failure the returned
  // definition is null as well.
  bool ok = true;
  EXPECT_EQ(calculator.calculate(*h.symbol("e"), 0, ok), nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(h.messages(), "t.s:2:8: error: 'e' can't be equated to common symbol 'c'\n");
}

// A common symbol stays a reference, and its operand errors name the section
// of its definition.
TEST_F(SpecialSymbols, OperandErrorsNameTheCommonSection) {
  h.parse("expr c * 2\nexpr -c\n");
  ExpressionCalculator calculator(h.section("*ABS*"), h.unit.symtab.get(), h.unit.messageList);
  // An expectation rather than an assertion, so the second expression is calculated too and both
  // messages are there to compare.
  for (auto& e : h.parser->parsed) EXPECT_FALSE(calculator.calculate(e.get(), h.section(".text"), true));
  EXPECT_EQ(h.messages(),
            "t.s:1:6: error: invalid operands (*COMMON* and *ABS* sections) for infix operation 'c*2'\n"
            "t.s:2:6: error: invalid operands (*COMMON* section) for prefix operation '-c'\n");
}

TEST_F(SpecialSymbols, SymbolEquatedToAMergeableSymbolResolves) {
  // The name e is replaced by its definition, but m is not replaced by its address in .str. That
  // is why "expr e" ends up as "m+1" and not as a section offset.
  h.parse(
      "section .str\n"
      "m: emit 2\n"
      "set e, m + 1\n"
      "section .text\n"
      "expr e\n"
      "expr m\n");
  ExpressionCalculator calculator(h.section("*ABS*"), h.unit.symtab.get(), h.unit.messageList);

  // Starts as false here, so success has to be written by the call.
  bool ok = false;
  Expression* definition = calculator.calculate(*h.symbol("e"), 0, ok);
  EXPECT_TRUE(ok);
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(describe(*definition), "m+1");

  for (auto& e : h.parser->parsed) ASSERT_TRUE(calculator.calculate(e.get(), h.section(".text"), true));
  EXPECT_EQ(h.expressions(), (std::vector<std::string>{"m+1", "m"}));
  EXPECT_EQ(h.messages(), "");
}

TEST(CalculatorHelpersTest, AbsoluteExpression) {
  ParserHarness h;
  // The real number appears twice because calculating changes the expression it is given. One copy
  // is for the refused case and the other for the allowed one.
  h.parse(std::string(kLabels) + "expr 6 * 7\nexpr a\nexpr 0f2.5\nexpr 0f2.5\n");
  ASSERT_EQ(h.messages(), "");
  auto absolute = [&](size_t i, bool enableReal, int64_t* value, bool* isReal) {
    return AbsoluteExpression(h.section("*ABS*"), h.unit.symtab.get(), h.unit.messageList, h.parser->parsed[i].get(),
                              enableReal, value, isReal);
  };
  int64_t value = 0;
  // Starts as true, so the first call has to clear it for the integer. The pointer is optional:
  // the two failing calls pass null.
  bool isReal = true;
  EXPECT_TRUE(absolute(0, false, &value, &isReal));
  EXPECT_EQ(value, 42);
  EXPECT_FALSE(isReal);
  EXPECT_FALSE(absolute(1, false, &value, nullptr));  // relocatable
  EXPECT_FALSE(absolute(2, false, &value, nullptr));  // real, not allowed
  EXPECT_TRUE(absolute(3, true, &value, &isReal));
  EXPECT_TRUE(isReal);
  // A real value is returned as the bits of a double, so the caller must look at isReal before
  // using the number.
  EXPECT_EQ(bitsToDouble(value), 2.5);
  EXPECT_EQ(h.messages(),
            "t.s:10:6: error: bad or irreducible absolute expression\n"
            "t.s:11:6: error: bad or irreducible absolute expression\n");
}

TEST(CalculatorHelpersTest, TruncateToSignificantBytes) {
  struct Case {
    int64_t value;
    uint32_t width;
    int64_t result;
  };
  // If all bits above the width are ones, the value is kept unchanged; otherwise they are cleared.
  // At width 1, -129 ends in FF7F and stays -129, but -257 ends in FEFF and becomes 0xFF. At width
  // 4, INT64_MIN has only its top bit set, so 0 remains. At width 8 there is nothing to cut.
  const Case cases[] = {
      {0x1FF, 1, 0xFF}, {-1, 1, -1},  {-129, 1, -129},          {-257, 1, 0xFF},        {0x80, 1, 0x80},
      {0x12345, 2, 0x2345}, {-0x8001, 2, -0x8001}, {0x123456789, 4, 0x23456789}, {INT64_MIN, 8, INT64_MIN},
      {INT64_MIN, 4, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TruncateToSignificantBytes(c.value, c.width), c.result) << c.value;
}

TEST(CalculatorHelpersTest, ResultsForFieldsOfAWidth) {
  // Formed first, because getResult() gives offsets from the section start. The block of c lies at
  // 8, so "c + 1" is 9, although the number inside the expression is relative to its block.
  Calculated calc(std::string(kLabels) +
                      "expr c + 1\nexpr a + 100\nexpr -0f1.5\nexpr 0f1e300\nexpr undef + 3\nexpr 0x1FF\n",
                  true);
  ASSERT_EQ(calc.messages(), "");
  auto& e = calc.h.parser->parsed;
  EXPECT_EQ(getResult(e[0].get(), 4), 9);    // the section offset of c, plus 1
  EXPECT_EQ(getResult(e[1].get(), 4), 100);  // past the end of a's block: still an offset
  EXPECT_EQ(getResult(e[2].get(), 4), -1077936128);  // 0xBFC00000, the single -1.5, sign-extended
  double d = -1.5;
  int64_t bits;
  // The expected bits are made from a C++ double: at width 8 the stored pattern comes back as it
  // is, whereas width 4 converts it to single precision.
  std::memcpy(&bits, &d, sizeof bits);
  EXPECT_EQ(getResult(e[2].get(), 8), bits);
  EXPECT_EQ(getResult(e[3].get(), 4), 0x7F800000);  // too large for a float: infinity
  // For a symbol reference only the offset is returned. That the symbol is still open shows in
  // getResultSection(), which gives null below.
  EXPECT_EQ(getResult(e[4].get(), 4), 3);
  EXPECT_EQ(AdjustValue(e[5].get(), 1), 0xFF);
  // A missing expression counts as 0 and has no section, so callers may pass null.
  EXPECT_EQ(getResult(nullptr, 4), 0);

  EXPECT_EQ(getResultSection(e[0].get()), calc.h.section(".data"));
  // An absolute number does have a section, *ABS*, so null can't be taken to mean absolute.
  EXPECT_EQ(getResultSection(e[5].get()), calc.h.section("*ABS*"));
  EXPECT_EQ(getResultSection(e[4].get()), nullptr);
  EXPECT_EQ(getResultSection(nullptr), nullptr);
}

TEST(CalculatorHelpersTest, CopyENodeTreeIsDeep) {
  ParserHarness h;
  h.parse("expr (1 + x) * 3\n");
  const auto& original = h.parser->parsed[0]->eNode();
  auto copy = std::dynamic_pointer_cast<EONode>(CopyENodeTree(original));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->asString(), "(1+x)*3");
  auto left = std::dynamic_pointer_cast<EONode>(copy->left());
  ASSERT_TRUE(left);
  // The inner node must be a new one; comparing the printed text alone would not reveal a shared
  // subtree.
  EXPECT_NE(left, std::dynamic_pointer_cast<EONode>(original)->left());
  // Changes the leaf x in the copy. If the copy shared its leaves, the original would now print
  // the offset too.
  std::dynamic_pointer_cast<ESNode>(left->right())->setOffset(5);
  EXPECT_EQ(original->asString(), "(1+x)*3");
  EXPECT_EQ(CopyENodeTree(nullptr), nullptr);
}

TEST(CalculatorPassesTest, SectionExpressionsAreCalculatedInTheirSections) {
  ParserHarness h;
  h.parse(std::string(kLabels) + "expr c - a\nexpr t\nexpr a * 2\nexpr a\nexpr 0x41\nexpr t + 1\n");
  ASSERT_EQ(h.messages(), "");
  auto& e = h.parser->parsed;
  Section* data = h.section(".data");
  Section* text = h.section(".text");
  // From here on the expressions belong to the sections and the entries of e that were moved are
  // empty, so the results have to be read back from the sections' data.
  data->addExpression(4, std::move(e[0]));
  data->addExpression(4, std::move(e[1]));
  data->addExpression(4, std::move(e[2]));
  data->addFiller(2, 1, std::move(e[3]));  // a fill value must be absolute
  text->setAlignment(4, 0, std::move(e[4]));
  // Takes the location from e[5] before the next line moves the expression away; in the other
  // order this would dereference a null pointer.
  auto command = std::make_shared<ArchCommand>(e[5]->location(), h.word("add_l"), 4, 0);
  auto operand = std::make_shared<ArchCommandVArgument>(std::move(e[5]), cavDIRECT_EXP);
  command->addArgument(operand);
  text->addCommand(command);
  // The layout has to be done before the pass, since "c - a" spans two blocks. Only then is it 8.
  h.unit.sectab->form();

  // A single call covers the whole unit and goes on after an error, so the two bad expressions are
  // both reported.
  calculateSectionExpressions(h.unit);

  EXPECT_EQ(h.messages(),
            "t.s:11:6: error: invalid operands (.data and *ABS* sections) for infix operation '<.data: 0x0>*2'\n"
            "t.s:12:6: error: bad or irreducible absolute expression\n");
  // A stored value comes in three forms: no expression at all for a plain number, a tree, or a
  // compact form whose result is only lent to a callback. A tree not marked as calculated is one
  // that failed.
  auto describeValue = [](const ExpressionData& value) {
    if (value.value == nullptr) return std::string("<number>");
    if (const Expression* tree = value.value->tree()) return tree->isCalculated() ? describe(*tree) : "<failed>";
    std::string text;
    value.value->withResult([&](const ENode& result) { text = describe(result); });
    return text;
  };
  std::vector<std::string> results;
  for (const DataBlock& block : *data)
    for (const auto& item : block)
      if (auto* values = dataAs<PackedData>(item.get())) {
        // The entries are packed, so they are unpacked one at a time into `entry`, which each
        // next() overwrites. Those without an expression are left out.
        PackedData::Cursor entries = values->cursor();
        DataEntry entry;
        while (entries.next(entry))
          if (entry.value.value != nullptr) results.push_back(describeValue(entry.value));
      }
  // Three values, for the three expressions added as data. The fill value is not among them
  // because fillers are a different kind of data item.
  EXPECT_EQ(results, (std::vector<std::string>{"8", ".text:0", "<failed>"}));
  // The operand's expression went into the section with its command.
  std::vector<std::string> operands;
  for (const DataBlock& block : *text)
    for (const auto& item : block)
      if (auto* commands = dataAs<CommandData>(item.get())) {
        // Commands are read with a cursor as well, each one unpacked into `stored`. The operands
        // must be used before the next step overwrites it.
        CommandData::Cursor cursor = commands->cursor();
        for (StoredCommand stored; cursor.next(stored);)
          for (const CommandOperand& arg : stored) operands.push_back(describeValue(arg.value.value));
      }
  EXPECT_EQ(operands, std::vector<std::string>{".text:1"});
}

TEST(CalculatorPassesTest, SymbolValuesAndDefaultBindings) {
  ParserHarness h;
  h.parse(std::string(kLabels) + "set k, 2 * 21\nset r, undef + 1\nset bad, 1 / 0\nexpr undef\n");
  ASSERT_EQ(h.messages(), "");
  h.unit.sectab->form();
  // An explicit binding, set before the pass, which must not be replaced by a default.
  h.symbol("a")->setBind(sbWEAK);

  calculateSymbolValues(h.unit);

  EXPECT_EQ(h.messages(), "t.s:11:10: error: division by zero in expression\n");
  struct Expected {
    const char* name;
    const char* value;
    SymbolBind bind;
  };
  // Without an explicit binding a defined symbol becomes local and an undefined one global. r is
  // global even though it has a definition, because its value still refers to undef. The failing
  // symbol is not listed.
  const Expected expected[] = {
      {"a", ".data:0", sbWEAK},  {"b", ".data:4", sbLOCAL}, {"t", ".text:0", sbLOCAL},
      {"k", "42", sbLOCAL},      {"r", "undef+1", sbGLOBAL}, {"undef", "<undefined>", sbGLOBAL},
      {".data", ".data:0", sbLOCAL},
  };
  // Labels are only marked: their expressions, formed when asked for below,
  // come out calculated.
  for (const char* label : {"a", "b", "t"}) EXPECT_NE(h.symbol(label)->labelBlock(0), nullptr) << label;
  for (const Expected& x : expected) {
    auto symbol = h.symbol(x.name);
    ASSERT_TRUE(symbol) << x.name;
    // undef has no value at all, so it must be tested for before the value is used.
    if (symbol->value()) {
      EXPECT_TRUE(symbol->value()->isCalculated()) << x.name;
    }
    EXPECT_EQ(symbol->value() ? describe(*symbol->value()) : "<undefined>", x.value) << x.name;
    EXPECT_EQ(symbol->bind(), x.bind) << x.name;
  }
}

TEST(AddSectionTest, DefinesTheSectionSymbol) {
  ParserHarness h;
  auto loc = std::make_shared<qv::Location>(1, 0, 0, 0);
  // One call does two things: it enters the section in the table and defines a constant symbol
  // with the same name.
  Section* section = AddSection(*h.unit.sectab, h.unit.symtab.get(), h.unit.messageList, loc, h.word(".rodata"),
                                SectionType::stPROGBITS, sfA, 0);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(h.unit.sectab->get(h.word(".rodata")), section);
  auto symbol = h.symbol(".rodata");
  EXPECT_TRUE(symbol->isConstant());
  EXPECT_EQ(symbol->type(), SymbolType::stSECTION);
  EXPECT_EQ(symbol->bind(), sbLOCAL);
  auto start = std::dynamic_pointer_cast<ENNode>(symbol->value()->eNode());
  ASSERT_TRUE(start);
  // The symbol stands for the start of the section: offset 0 in its block.
  EXPECT_EQ(start->value(), 0);
  EXPECT_EQ(start->dataBlock(), section->currentDataBlock());
}

TEST(AddSectionTest, NameOfADefinedSymbolIsRefused) {
  ParserHarness h;
  h.parse("\nx: emit 1\n");
  const qv::LocationSPtr sameFile = h.symbol("x")->value()->location();
  const auto otherFile = std::make_shared<qv::Location>(9, 0, 0, 0);
  for (const auto& loc : {sameFile, otherFile})
    EXPECT_EQ(AddSection(*h.unit.sectab, h.unit.symtab.get(), h.unit.messageList, loc, h.word("x"),
                         SectionType::stPROGBITS, sfA, 0),
              nullptr);
  // The refusal must leave nothing behind: no section of that name may remain in the table.
  EXPECT_EQ(h.unit.sectab->get(h.word("x")), nullptr);
  EXPECT_EQ(h.messages(),
            "t.s:2:1: error: failed to add section symbol: symbol 'x' is already defined at line 2\n" +
                qv::FileNameVector::get()[0] +
                ": error: failed to add section symbol: symbol 'x' is already defined at line 2 in t.s\n");
}

#ifdef QV_AS_PATH
using qv_test::run;


// The hex words of a section as readelf dumps them, run together.
std::string sectionHex(const std::string& object, const std::string& section) {
  std::istringstream dump(run("readelf -x " + section + " " + object));
  std::string hex;
  for (std::string line; std::getline(dump, line);) {
    // Only dump lines start with two spaces and an address; headings and blank lines are skipped.
    // rfind() with position 0 looks at the start of the line only.
    if (line.rfind("  0x", 0) != 0) continue;
    // The address part takes 13 characters: two spaces, "0x", eight digits and a space. Four
    // groups of eight digits with three spaces between them make 35. Cutting there keeps out the
    // text column, which could otherwise be read as more words.
    std::istringstream words(line.substr(13, 35));
    for (std::string word; words >> word;) hex += word;
  }
  return hex;
}

TEST(CalculatorEndToEndTest, FoldedValuesReachTheObject) {
  const std::string object = ParserHarness::dir() + "arith.o";
  run(std::string(QV_AS_PATH) + " -o " + object + " " + QV_FIXTURES_DIR + "/parser/arith.s");
  // The bytes appear in memory order, least significant first: -4 is fcffffff, and the single
  // -1.5, 0xBFC00000, is 0000c0bf.
  EXPECT_EQ(sectionHex(object, ".data"),
            "03000000" "ffffffff" "01000000" "fcffffff"  // 7/2, -7%2, 1<<64, -8>>1
            "64000000"                                   // a + 100, relocated against .data
            "0000000000000080" "0000000000000000"        // INT64_MIN / -1 and % -1
            "0000c0bf");                                 // .float -1.5
}

TEST(CalculatorEndToEndTest, PassErrorsArePrintedInSourceOrder) {
  const std::string object = ParserHarness::dir() + "calc_errors.o";
  // Changing the directory first makes the messages start with the bare file name. The order of
  // the redirections matters: errors go to the captured output first and only then is normal
  // output dropped; reversed, both would be lost.
  const std::string err = run("cd " QV_FIXTURES_DIR "/parser && " QV_AS_PATH " -o " + object +
                              " calc_errors.s 2>&1 >/dev/null");
  // Compared as one text, so the order counts as well: errors from data expressions and from
  // symbol definitions must come out by line.
  EXPECT_EQ(err,
            "calc_errors.s:4:15: error: division by zero in expression\n"
            "calc_errors.s:5:15: error: invalid operands (.data and *ABS* sections) for infix operation "
            "'<.data: 0x0>*2'\n"
            "calc_errors.s:6:15: error: invalid operands (*UND* and *UND* sections) for infix operation "
            "'undef1-undef2'\n"
            "calc_errors.s:9:17: error: 'e' can't be equated to common symbol 'c'\n"
            "calc_errors.s:10:17: error: symbol definition loop encountered at 's'\n");
}
#endif

}  // namespace
}  // namespace qvas_test
