// Expression grammar of qv-as: builds the tree of an expression at the
// parser's look-ahead.
//
//   1 + 2 * 3        ->  1+(2*3)
//   a == b + c       ->  (a==b)+c      comparisons share the level of "+"
//   a + b & c        ->  a+(b&c)       "&", "^", "|" and binary "!" bind tighter
//
// Levels, lowest precedence first, each left-associative:
//   term4: "&&" "||"   term3: "+" "-" "==" "!=" "<" ">" ">=" "<="
//   term2: "!" "&" "^" "|"   term1: "*" "/" "%" "<<" ">>"
//   unaryFactor: "+"* then "!" "-" "~" prefixes   factor: name, number, "(" term4 ")"
#include <algorithm>
#include <iterator>

#include "qvas_compilation_unit_data.h"
#include "qvas_expression.h"
#include "qvas_parser.h"
#include "qvas_section.h"

namespace qvas {

namespace {

// Operators plus parentheses allowed in one expression. Far beyond any
// hand-written expression; it keeps the parse recursion, the tree depth and
// every later walk of the tree within the stack.
const uint32_t kMaxExpressionNodes = 1000;

template <size_t N>
bool isOneOf(int tag, const int (&tags)[N]) {
  return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

const int kOp1[] = {'*', '/', '%', Token::TAG_SHIFTLEFT, Token::TAG_SHIFTRIGHT};
const int kOp2[] = {'!', '&', '^', '|'};
const int kOp3[] = {'+', '-', Token::TAG_EQUAL, Token::TAG_NOTEQUAL, '<', '>',
                    Token::TAG_GREATEROREQUAL, Token::TAG_LESSOREQUAL};
const int kOp4[] = {Token::TAG_LOGICALAND, Token::TAG_LOGICALOR};
const int kPrefixOps[] = {'!', '-', '~'};

}  // namespace

bool Parser::isOp1() const { return isOneOf(mLook->tag(), kOp1); }
bool Parser::isOp2() const { return isOneOf(mLook->tag(), kOp2); }
bool Parser::isOp3() const { return isOneOf(mLook->tag(), kOp3); }
bool Parser::isOp4() const { return isOneOf(mLook->tag(), kOp4); }

std::unique_ptr<Expression> Parser::getEmptyExpression(qv::LocationSPtr location) {
  auto zero = NumberToken::createDecimal(0, location);
  return std::make_unique<Expression>(location, std::make_shared<ENNode>(zero, mAbsSection->currentDataBlock()));
}

std::unique_ptr<Expression> Parser::parseExpression() {
  if (!mPendingFactor && (mLook->tag() == '\n' || mLook->tag() == ','))
    return getEmptyExpression(mLook->location());
  isExprSyntaxValid = true;
  mExprNodeCount = 0;
  mExprHasSymbol = false;
  const qv::LocationSPtr location = mPendingFactor ? mPendingFactor->location() : mLook->location();
  std::shared_ptr<ENode> tree = term4();
  if (!isExprSyntaxValid) return nullptr;
  return std::make_unique<Expression>(location, tree);
}

bool Parser::isExpressionTooComplex() {
  if (++mExprNodeCount <= kMaxExpressionNodes) return false;
  if (isExprSyntaxValid) {
    isExprSyntaxValid = false;
    messages().addError(mLook->location(), "expression too complex");
  }
  return true;
}

std::shared_ptr<ENode> Parser::binaryLevel(bool (Parser::*isOp)() const, std::shared_ptr<ENode> (Parser::*next)()) {
  std::shared_ptr<ENode> tree = (this->*next)();
  while ((this->*isOp)() && !isExpressionTooComplex()) {
    auto op = std::make_shared<EONode>(mLook, tree);
    move();
    op->setRight((this->*next)());
    tree = op;
  }
  return tree;
}

std::shared_ptr<ENode> Parser::term4() { return binaryLevel(&Parser::isOp4, &Parser::term3); }
std::shared_ptr<ENode> Parser::term3() { return binaryLevel(&Parser::isOp3, &Parser::term2); }
std::shared_ptr<ENode> Parser::term2() { return binaryLevel(&Parser::isOp2, &Parser::term1); }
std::shared_ptr<ENode> Parser::term1() { return binaryLevel(&Parser::isOp1, &Parser::unaryFactor); }

std::shared_ptr<ENode> Parser::unaryFactor() {
  if (mPendingFactor) return std::move(mPendingFactor);
  while (mLook->tag() == '+') move();
  if (!isOneOf(mLook->tag(), kPrefixOps)) return factor();
  if (isExpressionTooComplex()) return nullptr;
  auto op = std::make_shared<EONode>(mLook);
  move();
  op->setLeft(unaryFactor());
  return op;
}

std::shared_ptr<ENode> Parser::factor() {
  switch (mLook->tag()) {
    case Token::TAG_ID: {
      auto id = std::static_pointer_cast<IdToken>(mLook);
      Symbol* symbol = mCuData->symtab->getSymbol(id->word());
      mExprHasSymbol = true;
      move();
      return std::make_shared<ESNode>(id, symbol->valueIndex(), symbol);
    }
    case Token::TAG_NUMBER: {
      auto number = std::make_shared<ENNode>(std::static_pointer_cast<NumberToken>(mLook),
                                             mAbsSection->currentDataBlock());
      move();
      return number;
    }
    case '(': {
      if (isExpressionTooComplex()) return nullptr;
      move();
      std::shared_ptr<ENode> inner = term4();
      if (mLook->tag() == ')') {
        move();
      } else if (isExprSyntaxValid) {
        isExprSyntaxValid = false;
        if (mLook->tag() == '\n' || mLook->tag() == ',')
          messages().addError(mLook->location(), "missing ')'");
        else
          messages().addError(mLook->location(), "expected ')', got '" + mLook->asString() + "'");
      }
      return inner;
    }
    default:
      isExprSyntaxValid = false;
      messages().addError(mLook->location(),
                          "expected expression or number or symbol name, got '" + mLook->asString() + "'");
      return nullptr;
  }
}

}  // namespace qvas
