// Expression trees: construction, in-place updates and printed text.
#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>

#include "qvas_expression.h"
#include "qvas_section.h"
#include "qvas_token.h"
#include "qvas_type.h"

namespace {

using namespace qvas;

// Number tokens and nodes keep a real as the bit pattern of its double inside an int64_t. The
// bytes are copied because a cast would convert the value, turning 2.5 into 2.
int64_t realBits(double d) {
  int64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

class ExpressionTest : public ::testing::Test {
protected:
  ExpressionTest()
      : abs(sectab.add(words.get("*ABS*"), SectionType::stABS, sfN, 0)),
        text(sectab.add(words.get(".text"), SectionType::stPROGBITS, sfA | sfE, 0)) {}

  LocationSPtr loc() const { return std::make_shared<qv::Location>(); }

  // Without a section the number is absolute, in *ABS*. With cvREAL the value must be the bits
  // from realBits, not the number itself.
  std::shared_ptr<ENNode> number(int64_t value, ConstantView view = cvDECIMAL, const Section* in = nullptr) {
    const Section* section = in ? in : abs;
    return std::make_shared<ENNode>(NumberToken::create(value, view, loc()), section->currentDataBlock());
  }
  // The node refers to definition 0 of the name. The offset is what the printed text shows after
  // the name.
  std::shared_ptr<ESNode> symbol(const std::string& name, int64_t offset = 0) {
    auto node = std::make_shared<ESNode>(std::make_shared<IdToken>(words.get(name), loc()), 0);
    node->setOffset(offset);
    return node;
  }
  // A null right operand makes the operation unary.
  std::shared_ptr<EONode> op(int tag, ENodeSPtr left, ENodeSPtr right = nullptr) {
    return std::make_shared<EONode>(std::make_shared<Token>(tag, loc()), left, right);
  }

  // Members are initialised in the order they are declared, and the constructor gets abs and text
  // out of sectab and words. These two must therefore stay above the section pointers.
  qv::WordMap words;
  Sectab sectab;
  Section* abs;
  Section* text;
};

TEST_F(ExpressionTest, PrintsTreesWithoutSpacesAndParenthesisesNestedOperators) {
  struct Case {
    ENodeSPtr node;
    const char* text;
  };
  // An operator below another one is put in parentheses whether or not precedence needs it, so
  // 1+(2*3) keeps them. The root gets none. A symbol's offset is not an operator: -4 prints as x-4
  // with the number's own sign, and 0 prints nothing.
  const Case cases[] = {
      {op('+', number(1), op('*', number(2), number(3))), "1+(2*3)"},
      {op('*', op('+', number(1), number(2)), number(3)), "(1+2)*3"},
      {op('-', number(5)), "-5"},
      {op('~', op('+', symbol("a"), number(1))), "~(a+1)"},
      {op('!', symbol("flag")), "!flag"},
      {symbol("x", -4), "x-4"},
      {symbol("x", 4), "x+4"},
      {symbol("x"), "x"},
      {op(Token::TAG_NOTEQUAL, symbol("a"), symbol("b")), "a!=b"},
      {op(Token::TAG_SHIFTLEFT, number(1), number(3)), "1<<3"},
      {op(Token::TAG_LOGICALOR, op(Token::TAG_LESSOREQUAL, number(1), number(2)), number(0)), "(1<=2)||0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.node->asString(), c.text);
}

TEST_F(ExpressionTest, PrintsEveryTwoCharacterOperatorByItsText) {
  const struct {
    int tag;
    const char* text;
  } operators[] = {
      {Token::TAG_EQUAL, "=="},      {Token::TAG_GREATEROREQUAL, ">="}, {Token::TAG_LESSOREQUAL, "<="},
      {Token::TAG_LOGICALAND, "&&"}, {Token::TAG_LOGICALOR, "||"},      {Token::TAG_NOTEQUAL, "!="},
      {Token::TAG_SHIFTLEFT, "<<"},  {Token::TAG_SHIFTRIGHT, ">>"},     {'%', "%"},
      {'^', "^"},                    {'|', "|"},                        {'<', "<"},
  };
  for (const auto& o : operators) EXPECT_EQ(OperationText(o.tag), o.text) << o.tag;
}

TEST_F(ExpressionTest, PrintsNumbersByTheirViewAndSection) {
  struct Case {
    ENodeSPtr node;
    const char* text;
  };
  // A number outside *ABS* is wrapped in its section's name. Hexadecimal shows the 64-bit pattern,
  // so -1 becomes sixteen f digits, while decimal keeps the sign. Binary is padded to 64 digits,
  // and a real prints 0.1 without the extra digits of its inexact double.
  const Case cases[] = {
      {number(12, cvHEXADECIMAL, text), "<.text: 0xc>"},
      {number(12, cvDECIMAL, text), "<.text: 12>"},
      {number(realBits(2.5), cvREAL), "0f2.5"},
      {number(realBits(0.1), cvREAL), "0f0.1"},
      {number('A', cvLITERAL), "'A"},
      {number(-3, cvDECIMAL), "-3"},
      {number(-1, cvHEXADECIMAL), "0xffffffffffffffff"},
      {number(8, cvOCTAL), "010"},
      {number(5, cvBINARY), "0b0000000000000000000000000000000000000000000000000000000000000101"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.node->asString(), c.text);
}

TEST_F(ExpressionTest, TextDoesNotDependOnTheStateOfOtherStreams) {
  std::ostringstream listing;
  // print follows the uppercase flag of the stream it is given, giving 0xC with the prefix still
  // in lower case. asString must give 0xc whatever was set on this stream.
  listing << std::uppercase << std::hex;
  number(12, cvHEXADECIMAL, text)->print(listing);
  EXPECT_EQ(listing.str(), "<.text: 0xC>");
  EXPECT_EQ(number(12, cvHEXADECIMAL, text)->asString(), "<.text: 0xc>");

  // A real ignores the stream's notation and precision, and leaves them as they were.
  std::ostringstream fixed;
  fixed << std::fixed << std::setprecision(3);
  // The plain 2.5 after the node is the probe: it comes out as 2.500 only if fixed notation and
  // precision 3 are still set once the real has been printed.
  number(realBits(0.1), cvREAL)->print(fixed) << ' ' << 2.5;
  EXPECT_EQ(fixed.str(), "0f0.1 2.500");
}

TEST_F(ExpressionTest, ExpressionPrintsItsRootAndTracksItsState) {
  Expression e(loc(), op('+', symbol("a"), number(2)));
  EXPECT_FALSE(e.isCalculating());
  EXPECT_FALSE(e.isCalculated());
  std::ostringstream out;
  e.print(out);
  EXPECT_EQ(out.str(), "a+2");

  // The tree is replaced in place, so whoever holds the Expression sees the number 7 from now on
  // instead of a+2.
  e.setENode(number(7));
  e.setIsCalculated(true);
  EXPECT_TRUE(e.isCalculated());
  EXPECT_EQ(e.eNode()->asString(), "7");
}

TEST_F(ExpressionTest, SetValueFixesTheViewAndMovesTheNumber) {
  auto n = number(3);
  EXPECT_EQ(n->getSection(), abs);

  // The view chosen at creation is not kept: the decimal 3 becomes a hexadecimal 10, printed as
  // 0xa.
  n->setValue(10, false);
  EXPECT_EQ(n->view(), cvHEXADECIMAL);
  EXPECT_FALSE(n->isRealNumber());
  EXPECT_EQ(n->asString(), "0xa");

  n->setValue(realBits(-1.5), true);
  EXPECT_TRUE(n->isRealNumber());
  EXPECT_EQ(n->asString(), "0f-1.5");

  // The overload with a data block changes value and section together. It also ends the real view
  // left by the step before, so 16 prints as 0x10 and not as a real.
  n->setValue(16, text->currentDataBlock());
  EXPECT_EQ(n->getSection(), text);
  EXPECT_EQ(n->dataBlock(), text->currentDataBlock());
  EXPECT_EQ(n->asString(), "<.text: 0x10>");
  // A real view outside *ABS* is not a real number.
  EXPECT_FALSE(number(realBits(1.0), cvREAL, text)->isRealNumber());
}

TEST_F(ExpressionTest, NodesTakeTheirLocationFromTheToken) {
  auto where = std::make_shared<qv::Location>(3, 0, 3, 9);
  auto id = std::make_shared<IdToken>(words.get("sym"), where);
  ESNode node(id, 2);
  EXPECT_EQ(node.location(), *where);
  // Compares addresses, not texts: the word map must hand out the same word object for the same
  // name.
  EXPECT_EQ(node.symName(), words.get("sym").get());
  EXPECT_EQ(node.valueIndex(), 2u);
  EXPECT_EQ(node.offset(), 0);
}

TEST_F(ExpressionTest, NodeAsMatchesOnlyTheNodesOwnClass) {
  // The order matters, because the checks below take i == 0 for a number, 1 for a symbol and 2 for
  // an operation.
  const ENodeSPtr nodes[] = {number(1), symbol("s"), op('-', number(2))};
  for (size_t i = 0; i < std::size(nodes); ++i) {
    SCOPED_TRACE(i);
    const ENodeSPtr& node = nodes[i];
    EXPECT_EQ(nodeAs<ENNode>(node) != nullptr, i == 0);
    EXPECT_EQ(nodeAs<ESNode>(node) != nullptr, i == 1);
    EXPECT_EQ(nodeAs<EONode>(node) != nullptr, i == 2);
    // The raw-pointer form must return the very node it was given, or null for another class, so
    // the result is compared by address.
    const ENode* raw = node.get();
    EXPECT_EQ(static_cast<const ENode*>(nodeAs<ENNode>(raw)), i == 0 ? raw : nullptr);
    EXPECT_EQ(static_cast<const ENode*>(nodeAs<ESNode>(raw)), i == 1 ? raw : nullptr);
    EXPECT_EQ(static_cast<const ENode*>(nodeAs<EONode>(raw)), i == 2 ? raw : nullptr);
  }
  // Copies, as the calculator makes them, keep their class.
  const auto copy = std::make_shared<ESNode>(*symbol("t", 4));
  EXPECT_NE(nodeAs<ESNode>(ENodeSPtr(copy)), nullptr);
  // A null node matches no class and gives null, for shared and raw pointers alike.
  EXPECT_EQ(nodeAs<ENNode>(ENodeSPtr()), nullptr);
  EXPECT_EQ(nodeAs<EONode>(static_cast<const ENode*>(nullptr)), nullptr);
}

using ExpressionDeathTest = ExpressionTest;

// EXPECT_DEATH runs its statement in a child process, so the assertion that ends it leaves this
// test and its fixture running. The second argument must match the text the child prints.
TEST_F(ExpressionDeathTest, BrokenInvariantsAreAssertions) {
  EXPECT_DEATH(Expression(loc(), nullptr), "invalid expression node in expression");
  EXPECT_DEATH(Expression(loc(), number(1)).setENode(nullptr), "invalid expression node in expression");
  EXPECT_DEATH(ENNode(NumberToken::createDecimal(1, loc()), nullptr), "invalid dataBlock in number expression");
  EXPECT_DEATH(number(1, cvDECIMAL, text)->setValue(0, true), "invalid section for real number");
  // The cast makes the null a data block pointer, which names the overload under test.
  EXPECT_DEATH(number(1)->setValue(0, static_cast<const DataBlock*>(nullptr)), "invalid value data block");
  auto notAnIdentifier = std::make_shared<IdToken>(words.get("x"), loc());
  // The object is still an IdToken in C++ terms; it is the changed tag that the symbol node must
  // refuse.
  notAnIdentifier->set(Token::TAG_NUMBER);
  EXPECT_DEATH(ESNode(notAnIdentifier, 0), "invalid token type for expression symbol node");
}

}  // namespace
