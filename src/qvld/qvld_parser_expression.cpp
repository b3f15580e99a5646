// Script parser: the expression grammar.
//
//   a ? b : c        conditional, lowest; the condition is an || operand
//   || && | ^ &      then == !=, < > >= <=, << >>, + -, * / %  (left-assoc)
//   + ! - ~          prefix operators
//   ( e ) name . 12 FUNC(...)
//
// Only the first syntax error of an expression is reported, except a missing
// '(' of a function and a token that starts no operand. Nesting deeper than
// kMaxExpressionDepth (parentheses, prefix operators, conditionals, function
// arguments) is refused, so that the grammar never recurses without bound.
// A chain of binary operators is no nesting: "1 + 1 + ... + 1" is read in a
// loop however long it is, and the tree it makes (deep on the left) is
// printed, calculated and freed without recursing along it.
#include "qv_assert.h"
#include "qvld_parser.h"

namespace qvld {

namespace {

// Keeps the count of open recursive grammar calls.
class Nesting {
public:
  // Made before isTooDeep is asked, so the count includes the call being opened; the destructor
  // takes it back on every return path. The reference lets it change the parser's own mNesting.
  explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
  ~Nesting() { --depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

private:
  int& depth_;
};

}  // namespace

// Clears the error flag and the nesting count, so the grammar must recurse through
// parseExpression_ and not through here. Reading stops at the first token that cannot continue the
// expression, which stays as the look-ahead for the caller. After a syntax error the result is
// null, even if a partial tree was built.
ExpressionSPtr Parser::parseExpression() {
  isExpSyntaxValid = true;
  mNesting = 0;
  auto expression = std::make_shared<Expression>(mLook->location(), nullptr);
  expression->setExpressionNode(parseExpression_());
  return isExpSyntaxValid ? expression : nullptr;
}

void Parser::setExpressionSyntaxError(const LocationSPtr& location, const std::string& errMsg) {
  isExpSyntaxValid = false;
  setSyntaxError(location, errMsg);
}

// A count of 256 passes and 257 is refused. The callers then return without further "expected"
// messages for closing tokens, since the error flag is already down.
bool Parser::isTooDeep(int depth) {
  if (depth <= kMaxExpressionDepth) return false;
  if (isExpSyntaxValid) setExpressionSyntaxError(mLook->location(), "expression nested too deeply at");
  isExpSyntaxValid = false;
  return true;
}

// Both arms recurse, so "a ? b : c ? d : e" reads as "a ? b : (c ? d : e)", and a long chain of
// conditionals counts as nesting. A missing ':' leaves the right arm null.
ENodeSPtr Parser::parseExpression_() {
  Nesting nesting(mNesting);
  if (isTooDeep(mNesting)) return nullptr;
  ENodeSPtr cond = binaryLevel(0);
  if (!isLook('?')) return cond;
  auto node = std::make_shared<ECNode>(mLook, cond);
  move("");
  node->setLeft(parseExpression_());
  if (isLook(':')) {
    move("");
    node->setRight(parseExpression_());
  } else if (isExpSyntaxValid) {
    setExpressionSyntaxError(mLook->location(), "expected ':', got");
  }
  return node;
}

// The binary operators by precedence level, loosest first; each level is
// left-associative over the next one, the last over unaryFactor.
namespace {

// The row index is the level that binaryLevel and operand work with, 0 to 9, so the order of the
// rows is the precedence. Places left out of a row are zero, and isBinaryOp skips them.
const int kBinaryLevels[][4] = {
    {Token::TAG_OP_LOGICALOR},
    {Token::TAG_OP_LOGICALAND},
    {'|'},
    {'^'},
    {'&'},
    {Token::TAG_OP_EQUAL, Token::TAG_OP_NOTEQUAL},
    {'<', '>', Token::TAG_OP_GREATEROREQUAL, Token::TAG_OP_LESSOREQUAL},
    {Token::TAG_OP_SHIFTLEFT, Token::TAG_OP_SHIFTRIGHT},
    {'+', '-'},
    {'*', '/', '%'},
};
constexpr size_t kBinaryLevelCount = sizeof kBinaryLevels / sizeof kBinaryLevels[0];

}  // namespace

bool Parser::isBinaryOp(size_t level) const {
  for (int tag : kBinaryLevels[level])
    if (tag != 0 && isLook(tag)) return true;
  return false;
}

// Level 9 is the last row, so its operands come from unaryFactor; a row added to the table is
// picked up through kBinaryLevelCount.
ENodeSPtr Parser::operand(size_t level) { return level + 1 < kBinaryLevelCount ? binaryLevel(level + 1) : unaryFactor(); }

// The tree grows to the left: "1 - 2 - 3" first makes (1 - 2), which becomes the left side of the
// second '-'. In "1 + 2 * 3" the right operand of '+' comes from the next level, which takes "2 *
// 3" whole.
ENodeSPtr Parser::binaryLevel(size_t level) {
  ENodeSPtr left = operand(level);
  while (isBinaryOp(level)) {
    auto node = std::make_shared<EONode>(mLook, left);
    move("");
    node->setRight(operand(level));
    left = node;
  }
  return left;
}

// A prefix '+' makes no node and is skipped without recursion: "+-+5" becomes a single '-' node
// over 5. The other prefixes recurse, so a run of them meets the nesting bound.
ENodeSPtr Parser::unaryFactor() {
  while (isLook('+')) move("");
  if (!isLook('!') && !isLook('-') && !isLook('~')) return factor();
  Nesting nesting(mNesting);
  if (isTooDeep(mNesting)) return nullptr;
  auto node = std::make_shared<EONode>(mLook);
  move("");
  node->setLeft(unaryFactor());
  return node;
}

ENodeSPtr Parser::factor() {
  switch (mLook->tag()) {
    case '(': {
      move("");
      // Parentheses leave no node behind; the shape of the tree holds the grouping. Going back to
      // parseExpression_ allows a full conditional inside.
      ENodeSPtr inner = parseExpression_();
      if (isLook(')'))
        move("");
      else if (isExpSyntaxValid)
        setExpressionSyntaxError(mLook->location(), "expected ')', got");
      return inner;
    }
    case Token::TAG_ID:
    case Token::TAG_DOT: {
      auto node = std::make_shared<ESNode>(lookId(), kUnboundValueIndex);
      move("");
      return node;
    }
    case Token::TAG_NUMBER: {
      auto number = std::static_pointer_cast<NumberToken>(mLook);
      move("");
      return std::make_shared<ENNode>(number, mAbsWord);
    }
    case Token::TAG_FUNC_ASSERT: return func_assert();
    case Token::TAG_FUNC_ABSOLUTE: return func_absolute();
    case Token::TAG_FUNC_ADDR: return func_addr();
    case Token::TAG_FUNC_ALIGN: return func_align();
    case Token::TAG_FUNC_ALIGNOF: return func_alignof();
    case Token::TAG_FUNC_DEFINED: return func_defined();
    case Token::TAG_FUNC_LENGTH: return func_length();
    case Token::TAG_FUNC_LOADADDR: return func_loadaddr();
    case Token::TAG_FUNC_MAX: return func_max();
    case Token::TAG_FUNC_MIN: return func_min();
    case Token::TAG_FUNC_NEXT: return func_next();
    case Token::TAG_FUNC_ORIGIN: return func_origin();
    case Token::TAG_FUNC_SEGMENT_START: return func_segment_start();
    case Token::TAG_FUNC_SIZEOF: return func_sizeof();
    default:
      // The token is not consumed and stays as the look-ahead.
      setExpressionSyntaxError(mLook->location(), "unexpected token");
      return nullptr;
  }
}

// Function calls. Each reader leaves the node it made as the result, however
// far its arguments got.

bool Parser::funcOpen(bool always) {
  if (isLook('(')) {
    move("");
    return true;
  }
  if (always || isExpSyntaxValid) setExpressionSyntaxError(mLook->location(), "expected '(', got");
  return false;
}

bool Parser::funcExpect(char c, const char* errMsg) {
  if (isLook(c)) {
    move("");
    return true;
  }
  // An earlier error silences this message, but the result is still false, so the caller stops
  // reading arguments.
  if (isExpSyntaxValid) setExpressionSyntaxError(mLook->location(), errMsg);
  return false;
}

// The argument is a name and not an expression, so it is kept in an EDNode instead of the ESNode
// that factor makes for a symbol. Nothing recurses here, so there is no nesting to count.
ENodeSPtr Parser::func_entityName(const std::string& errMsg) {
  auto node = std::make_shared<EFNode>(mLook);
  move("");
  if (!funcOpen(true)) return node;
  if (!isLook(Token::TAG_ID)) {
    if (isExpSyntaxValid) setExpressionSyntaxError(mLook->location(), errMsg);
    return node;
  }
  auto name = std::dynamic_pointer_cast<IdToken>(mLook);
  QV_ASSERT(name, "null pointer");
  node->setLeft(std::make_shared<EDNode>(name));
  move("");
  funcExpect(')', "expected ')', got");
  return node;
}

// FUNC(e) and FUNC(e, e): `count` expression arguments, the first on the
// left, the second on the right.
ENodeSPtr Parser::func_exprArgs(int count) {
  // Counted without a check, because parseExpression_ checks when it reads an argument. A call
  // inside a call thus costs two: with n calls open the argument stands at 2n + 1, so 127 calls
  // pass and the 128th reaches 257.
  Nesting nesting(mNesting);
  auto node = std::make_shared<EFNode>(mLook);
  move("");
  if (funcOpen(true)) {
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
      // "MAX(a b)" is reported at b and returns a node with its left side set and its right side
      // null.
      if (i > 0 && !funcExpect(',', "expected ',', got")) {
        ok = false;
        break;
      }
      ENodeSPtr argument = parseExpression_();
      if (i == 0)
        node->setLeft(argument);
      else
        node->setRight(argument);
    }
    if (ok) funcExpect(')', "expected ')', got");
  }
  return node;
}

ENodeSPtr Parser::func_absolute() { return func_exprArgs(1); }
ENodeSPtr Parser::func_next() { return func_exprArgs(1); }
ENodeSPtr Parser::func_max() { return func_exprArgs(2); }
ENodeSPtr Parser::func_min() { return func_exprArgs(2); }
ENodeSPtr Parser::func_addr() { return func_entityName("expected section name, got"); }
ENodeSPtr Parser::func_alignof() { return func_entityName("expected section name, got"); }
ENodeSPtr Parser::func_loadaddr() { return func_entityName("expected section name, got"); }
ENodeSPtr Parser::func_sizeof() { return func_entityName("expected section name, got"); }
ENodeSPtr Parser::func_defined() { return func_entityName("expected symbol name, got"); }
ENodeSPtr Parser::func_length() { return func_entityName("expected memory region name, got"); }
ENodeSPtr Parser::func_origin() { return func_entityName("expected memory region name, got"); }

// ALIGN(a) is ALIGN(., a).
ENodeSPtr Parser::func_align() {
  Nesting nesting(mNesting);
  auto node = std::make_shared<EFNode>(mLook);
  move("");
  if (funcOpen(false)) {
    // The "." that a single argument implies has no token of its own, so it gets the position of
    // that argument.
    const LocationSPtr at = mLook->location();
    ENodeSPtr first = parseExpression_();
    if (isLook(',')) {
      move("");
      node->setLeft(first);
      node->setRight(parseExpression_());
    } else if (isLook(')')) {
      // For ALIGN(8) the 8 already read goes to the right and "." to the left, so later stages see
      // two operands in either form.
      node->setLeft(std::make_shared<ESNode>(at, mSettings->mWordMap.get("."), false, kUnboundValueIndex));
      node->setRight(first);
    } else if (isExpSyntaxValid) {
      setExpressionSyntaxError(mLook->location(), "expected ',' or ')', got");
    }
    funcExpect(')', "expected ')', got");
  }
  return node;
}

ENodeSPtr Parser::func_assert() {
  Nesting nesting(mNesting);
  auto node = std::make_shared<EFNode>(mLook);
  move("");
  if (funcOpen(false)) {
    node->setLeft(parseExpression_());
    if (funcExpect(',', "expected ',', got")) {
      if (isLook(Token::TAG_ID)) {
        auto message = std::dynamic_pointer_cast<IdToken>(mLook);
        QV_ASSERT(message, "null pointer");
        // The message is kept as a name token, not read as an expression. If it is missing, the
        // node still carries the condition on its left.
        node->setRight(std::make_shared<EDNode>(message));
        move("");
        funcExpect(')', "expected ')', got");
      } else if (isExpSyntaxValid) {
        setExpressionSyntaxError(mLook->location(), "expected message string, got");
      }
    }
  }
  return node;
}

ENodeSPtr Parser::func_segment_start() {
  Nesting nesting(mNesting);
  auto node = std::make_shared<EFNode>(mLook);
  move("");
  if (funcOpen(true)) {
    if (isLook(Token::TAG_ID)) {
      auto segment = std::dynamic_pointer_cast<IdToken>(mLook);
      QV_ASSERT(segment, "null pointer");
      // In SEGMENT_START(text, 4096) the segment goes to the left as a plain name and 4096 to the
      // right, where a whole expression may stand.
      node->setLeft(std::make_shared<EDNode>(segment));
      move("");
      if (funcExpect(',', "expected ',', got")) {
        node->setRight(parseExpression_());
        funcExpect(')', "expected ')', got");
      }
    } else if (isExpSyntaxValid) {
      setExpressionSyntaxError(mLook->location(), "expected segment name, got");
    }
  }
  return node;
}

}  // namespace qvld
