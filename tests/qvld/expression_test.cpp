// Script expression trees built by hand, and their printed form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "qvld_expression.h"

namespace {

using namespace qvld;

// Builds expression trees node by node, without the parser, and checks their printed form and the
// state they carry. The fixture's short builders return nodes that nest into one another, so a
// test row reads much like the expression it stands for. They share one location and one word
// table, from which names and the "*ABS*" section of numbers are taken. Shapes prints bare nodes,
// the next two tests wrap them in an Expression, and the last one changes nodes after creation.
class ExpressionPrint : public testing::Test {
protected:
  LocationSPtr loc = std::make_shared<Location>(1, 0, 1, 1);
  qv::WordMap words;
  // Taken from words, which therefore has to be declared above it.
  WordSPtr abs = words.get("*ABS*");

  std::shared_ptr<Token> op(int tag) { return Token::create(tag, loc); }
  ENodeSPtr num(int64_t v, ConstantView view = cvDECIMAL) {
    return std::make_shared<ENNode>(NumberToken::create(v, view, loc), abs);
  }
  // The value index starts as kUnboundValueIndex, which a test below expects to equal SIZE_MAX.
  ENodeSPtr sym(const char* name, bool quoted = false) {
    return std::make_shared<ESNode>(loc, words.get(name), quoted, kUnboundValueIndex);
  }
  // Serves for arguments that are names or texts rather than values, such as the section of SIZEOF
  // or the message of ASSERT.
  ENodeSPtr name(const char* text, bool quoted = false) {
    return std::make_shared<EDNode>(IdToken::create(words.get(text), quoted, loc));
  }
  ENodeSPtr bin(int tag, ENodeSPtr l, ENodeSPtr r) { return std::make_shared<EONode>(op(tag), l, r); }
  ENodeSPtr un(int tag, ENodeSPtr l) { return std::make_shared<EONode>(op(tag), l); }
  // With r left null the call prints a single argument, as in "SIZEOF(.text)".
  ENodeSPtr fn(int tag, ENodeSPtr l, ENodeSPtr r = nullptr) { return std::make_shared<EFNode>(op(tag), l, r); }
  ENodeSPtr cond(ENodeSPtr c, ENodeSPtr l, ENodeSPtr r) { return std::make_shared<ECNode>(op('?'), c, l, r); }
};

TEST_F(ExpressionPrint, Shapes) {
  // Parentheses follow the shape of the tree, not precedence: "1+(2*3)" keeps a pair it could do
  // without. A missing left operand prints as nothing, giving "+1".
  struct {
    ENodeSPtr tree;
    const char* text;
  } cases[] = {
      {num(16, cvHEXADECIMAL), "0x10"},
      {num(16), "16"},
      {num(16, cvOCTAL), "020"},
      {bin('+', num(1), bin('*', num(2), num(3))), "1+(2*3)"},
      {bin('*', bin('+', num(1), num(2)), num(3)), "(1+2)*3"},
      {un('-', bin('+', sym("a"), sym("b"))), "-(a+b)"},
      {un('-', sym("a")), "-a"},
      {un('-', un('-', sym("a"))), "-(-a)"},
      {bin(Token::TAG_OP_SHIFTLEFT, sym("a"), num(2)), "a<<2"},
      {bin(Token::TAG_OP_LOGICALOR, sym("a"), sym("b")), "a||b"},
      {fn(Token::TAG_FUNC_ALIGN, sym("."), num(8)), "ALIGN(., 8)"},
      {fn(Token::TAG_FUNC_MAX, sym("a"), bin('+', sym("b"), num(1))), "MAX(a, b+1)"},
      {fn(Token::TAG_FUNC_SIZEOF, name(".text")), "SIZEOF(.text)"},
      {fn(Token::TAG_FUNC_ADDR, name(".text", true)), "ADDR(\".text\")"},
      {fn(Token::TAG_FUNC_ASSERT, bin('<', sym("."), num(0x1000, cvHEXADECIMAL)), name("too big", true)),
       "ASSERT(.<0x1000, \"too big\")"},
      {bin('+', cond(sym("c"), sym("a"), sym("b")), num(1)), "((c ? a : b))+1"},
      {cond(sym("c"), num(1), cond(sym("d"), num(2), num(3))), "(c ? 1 : (d ? 2 : 3))"},
      {bin('+', fn(Token::TAG_FUNC_ABSOLUTE, sym("x")), num(1)), "(ABSOLUTE(x))+1"},
      {bin(Token::TAG_ASSIGN_ADD_EQUAL, sym("s"), num(4)), "s+=4"},
      {sym("a b", true), "\"a b\""},
      {bin('+', nullptr, num(1)), "+1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tree->asString(), c.text);
}

TEST_F(ExpressionPrint, ExpressionWithAndWithoutRoot) {
  auto fileLoc = std::make_shared<Location>("e.ld");
  fileLoc->line = 4;
  fileLoc->col = 17;
  Expression empty(fileLoc, nullptr);
  std::ostringstream out;
  // The first flag adds the location heading, the second the final newline; the calls below with
  // other flags show each effect. A missing root prints as <NULL>.
  empty.print(out, true, true);
  EXPECT_EQ(out.str(), "Expression location: e.ld:4:17: \n<NULL>\n");

  Expression e(fileLoc, bin('-', num(10), num(4)));
  std::ostringstream tree;
  e.print(tree, false, false);
  EXPECT_EQ(tree.str(), "10-4");

  // The overload without a stream writes to standard output, so capturing has to start before the
  // call.
  testing::internal::CaptureStdout();
  e.print(false, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "10-4\n");
}

TEST_F(ExpressionPrint, MessagesAndState) {
  Expression e(loc, num(1));
  EXPECT_FALSE(e.isCalculating());
  EXPECT_FALSE(e.isCalculationError());
  // Messages accumulate in call order until cleared; errors and warnings are held and cleared
  // separately.
  e.appendCalculationError("error: a\n");
  e.appendCalculationError("error: b\n");
  e.appendCalculationWarning("warning: c\n");
  EXPECT_EQ(e.calculationError(), "error: a\nerror: b\n");
  EXPECT_TRUE(e.isCalculationWarning());
  e.clearCalculationError();
  e.clearCalculationWarning();
  EXPECT_FALSE(e.isCalculationError());
  EXPECT_FALSE(e.isCalculationWarning());
  EXPECT_EQ(e.strLocation(), "");
}

TEST_F(ExpressionPrint, NodesKeepTheirTokenData) {
  auto n = std::make_shared<ENNode>(NumberToken::createHexadecimal(0x20, loc), abs);
  // Replacing the value keeps the hexadecimal view of the token, so 0x40 does not print as 64.
  n->setValue(0x40);
  EXPECT_EQ(n->asString(), "0x40");
  EXPECT_EQ(n->section(), abs);
  // A conditional can be created from its operator alone, before its operands are known.
  auto c = std::make_shared<ECNode>(op('?'));
  EXPECT_EQ(c->operation(), Token::TAG_OP_CONDITION);
  // The quoted flag comes from the token here and still shows in the output after the value index
  // changes.
  auto s = std::make_shared<ESNode>(IdToken::create(words.get("x"), true, loc), kUnboundValueIndex);
  EXPECT_EQ(s->valueIndex(), SIZE_MAX);
  s->setValueIndex(2);
  EXPECT_EQ(s->valueIndex(), 2u);
  EXPECT_EQ(s->asString(), "\"x\"");
}

}  // namespace
