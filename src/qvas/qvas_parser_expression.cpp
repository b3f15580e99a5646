// Expression grammar of qv-as: builds the tree of an expression at the
// parser's look-ahead.
//
//   1 + 2 * 3        ->  1+(2*3)
//   a == b + c       ->  (a==b)+c      comparisons share the level of "+"
//   a + b & c        ->  a+(b&c)       "&", "^", "|" and binary "!" bind tighter
//
// Levels, lowest precedence first, each left-associative:
//   4: "&&" "||"   3: "+" "-" "==" "!=" "<" ">" ">=" "<="
//   2: "!" "&" "^" "|"   1: "*" "/" "%" "<<" ">>"
//   unaryFactor: "+"* then "!" "-" "~" prefixes   factor: name, number, "(" term4 ")"
#include <utility>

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

// The level of a binary operator tag, 1 (binds tightest) to 4; 0 for a
// tag that is no binary operator.
int operatorLevel(int tag) {
  switch (tag) {
    case '*':
    case '/':
    case '%':
    case Token::TAG_SHIFTLEFT:
    case Token::TAG_SHIFTRIGHT:
      return 1;
    case '!':
    case '&':
    case '^':
    case '|':
      return 2;
    case '+':
    case '-':
    case Token::TAG_EQUAL:
    case Token::TAG_NOTEQUAL:
    case '<':
    case '>':
    case Token::TAG_GREATEROREQUAL:
    case Token::TAG_LESSOREQUAL:
      return 3;
    case Token::TAG_LOGICALAND:
    case Token::TAG_LOGICALOR:
      return 4;
    default:
      return 0;
  }
}

bool isPrefixOperator(int tag) { return tag == '!' || tag == '-' || tag == '~'; }

}  // namespace

std::unique_ptr<Expression> Parser::getEmptyExpression(qv::LocationSPtr location) {
  return std::make_unique<Expression>(*location,
                                      makeNode<ENNode>(*location, 0, cvDECIMAL, mAbsSection->currentDataBlock()));
}

std::unique_ptr<Expression> Parser::parseExpression() {
  if (!mPendingFactor && (mLook->tag() == '\n' || mLook->tag() == ','))
    return getEmptyExpression(mLook->location());
  isExprSyntaxValid = true;
  mExprNodeCount = 0;
  mExprHasSymbol = false;
  const qv::Location location = mPendingFactor ? mPendingFactor->location() : mLook->where();
  std::shared_ptr<ENode> tree = term4();
  if (!isExprSyntaxValid) return nullptr;
  return std::make_unique<Expression>(location, std::move(tree));
}

bool Parser::isExpressionTooComplex() {
  if (++mExprNodeCount <= kMaxExpressionNodes) return false;
  if (isExprSyntaxValid) {
    isExprSyntaxValid = false;
    messages().addError(mLook->location(), "expression too complex");
  }
  return true;
}

// The operators of levels up to `maxLevel` over the operands of the levels
// below, left-associative: "a - b + c * d" at level 3 is (a-b)+(c*d). One
// loop climbs all levels; it builds the same tree as one function per level
// would, with one table look-up per operator instead of one per level.
std::shared_ptr<ENode> Parser::binaryLevel(int maxLevel) { return binaryTail(unaryFactor(), maxLevel); }

// The operators of levels up to `maxLevel` after the operand `tree` read.
std::shared_ptr<ENode> Parser::binaryTail(std::shared_ptr<ENode> tree, int maxLevel) {
  for (;;) {
    const int level = operatorLevel(mLook->tag());
    if (level == 0 || level > maxLevel || isExpressionTooComplex()) return tree;
    auto op = makeNode<EONode>(mLook, std::move(tree));
    move();
    op->setRight(binaryLevel(level - 1));
    tree = std::move(op);
  }
}

std::shared_ptr<ENode> Parser::term4() { return binaryLevel(4); }

std::shared_ptr<ENode> Parser::unaryFactor() {
  if (mPendingFactor) return std::move(mPendingFactor);
  while (mLook->tag() == '+') move();
  if (!isPrefixOperator(mLook->tag())) return factor();
  if (isExpressionTooComplex()) return nullptr;
  auto op = makeNode<EONode>(mLook);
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
      return makeNode<ESNode>(id, symbol->valueIndex(), symbol);
    }
    case Token::TAG_NUMBER: {
      auto number = makeNode<ENNode>(std::static_pointer_cast<NumberToken>(mLook), mAbsSection->currentDataBlock());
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
