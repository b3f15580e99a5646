// Expression calculator of qv-as and the two passes that calculate every
// expression of the unit once its sections are formed.
//
//   7 / 2 -> 3     -7 % 2 -> -1     1 < 2 -> -1     !5 -> 1     6 ! 3 -> -6
//   1 << 64 -> 1 (the count is taken modulo 64)      1.0 == 1 -> 0 (raw bits)
//   label + 4      -> label's block address plus 4 (relocatable)
//   undef + 4 - 1  -> the reference undef with offset 3
//
// Integer arithmetic is 64-bit two's complement and wraps; it is done on
// unsigned values so that no input can reach undefined behaviour.
#include "qvas_expression_calculator.h"

#include <cstring>
#include <limits>

#include "qv_assert.h"
#include "qvas_arch_command.h"
#include "qvas_arch_command_argument.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_data.h"
#include "qvas_expression.h"
#include "qvas_helpers.h"
#include "qvas_message_list.h"
#include "qvas_section.h"
#include "qvas_symbol.h"

namespace qvas {

namespace {

// Nodes in calculation at once, nested through symbol definitions.
const uint32_t kMaxDepth = 4000;

int64_t wrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t wrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t wrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// Quotient truncated toward zero; INT64_MIN / -1 wraps to INT64_MIN.
int64_t wrapDiv(int64_t a, int64_t b) { return b == -1 ? wrapSub(0, a) : a / b; }
// Remainder with the sign of the left operand; INT64_MIN % -1 is 0.
int64_t wrapRem(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// Arithmetic shift right that copies the sign bit in, without relying on
// the implementation's treatment of negative operands.
int64_t shiftRight(int64_t a, unsigned count) { return a < 0 ? ~(~a >> count) : a >> count; }
int64_t shiftLeft(int64_t a, unsigned count) { return static_cast<int64_t>(static_cast<uint64_t>(a) << count); }

double bitsToDouble(int64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

int64_t doubleToBits(double d) {
  int64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

int64_t truth(bool holds) { return holds ? -1 : 0; }

bool isAbsoluteInteger(const ENNode& n) { return n.getSection()->isAbs() && !n.isRealNumber(); }

// The section offset of a relocatable number. An address past its block's
// data (label + 100 at a block's end) is still a valid offset to store.
int64_t sectionOffset(const ENNode& n) {
  return static_cast<int64_t>(n.dataBlock()->offsetForAssemblingAddress(static_cast<uint64_t>(n.value())));
}

// Counts one level of node recursion for as long as it lives.
class DepthGuard {
public:
  explicit DepthGuard(uint32_t& depth) : mDepth(depth) { ++mDepth; }
  ~DepthGuard() { --mDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

private:
  uint32_t& mDepth;
};

}  // namespace

// ---------------------------------------------------------------------------
// Folding absolute operands: the arithmetic alone, shared by the calculator
// and the parser's folding of symbol-free values.

namespace {

double asDouble(const AbsoluteValue& v) { return v.real ? bitsToDouble(v.bits) : static_cast<double>(v.bits); }
bool isTrue(const AbsoluteValue& v) { return v.real ? asDouble(v) != 0.0 : v.bits != 0; }

}  // namespace

FoldError foldBinary(int op, const AbsoluteValue& left, const AbsoluteValue& right, AbsoluteValue& result) {
  const bool real = left.real || right.real;
  const int64_t a = left.bits;
  const int64_t b = right.bits;
  int64_t value = 0;
  bool realResult = false;
  switch (op) {
    case '*':
    case '+':
    case '-':
      if (real) {
        const double x = asDouble(left), y = asDouble(right);
        value = doubleToBits(op == '*' ? x * y : op == '+' ? x + y : x - y);
        realResult = true;
      } else {
        value = op == '*' ? wrapMul(a, b) : op == '+' ? wrapAdd(a, b) : wrapSub(a, b);
      }
      break;
    case '/':
      if (b == 0) return FoldError::divisionByZero;  // integer 0 or real +0.0; -0.0 divides to an infinity
      if (real) {
        value = doubleToBits(asDouble(left) / asDouble(right));
        realResult = true;
      } else {
        value = wrapDiv(a, b);
      }
      break;
    case '%':
      if (real) return FoldError::operandTypes;
      if (b == 0) return FoldError::divisionByZero;
      value = wrapRem(a, b);
      break;
    case '&':
    case '|':
    case '^':
    case '!':
    case Token::TAG_SHIFTLEFT:
    case Token::TAG_SHIFTRIGHT: {
      if (real) return FoldError::operandTypes;
      const unsigned count = static_cast<unsigned>(b & 63);
      switch (op) {
        case '&': value = a & b; break;
        case '|': value = a | b; break;
        case '^': value = a ^ b; break;
        case '!': value = ~(a ^ b); break;
        case Token::TAG_SHIFTLEFT: value = shiftLeft(a, count); break;
        default: value = shiftRight(a, count); break;
      }
      break;
    }
    case '<':
    case '>':
    case Token::TAG_LESSOREQUAL:
    case Token::TAG_GREATEROREQUAL: {
      const double x = asDouble(left), y = asDouble(right);
      switch (op) {
        case '<': value = truth(real ? x < y : a < b); break;
        case '>': value = truth(real ? x > y : a > b); break;
        case Token::TAG_LESSOREQUAL: value = truth(real ? x <= y : a <= b); break;
        default: value = truth(real ? x >= y : a >= b); break;
      }
      break;
    }
    case Token::TAG_EQUAL: value = truth(a == b); break;
    case Token::TAG_NOTEQUAL: value = truth(a != b); break;
    case Token::TAG_LOGICALAND: value = truth(isTrue(left) && isTrue(right)); break;
    case Token::TAG_LOGICALOR: value = truth(isTrue(left) || isTrue(right)); break;
    default: QV_ASSERT(false, "unknown infix opration");
  }
  result = AbsoluteValue{value, realResult};
  return FoldError::none;
}

FoldError foldPrefix(int op, const AbsoluteValue& operand, AbsoluteValue& result) {
  const int64_t a = operand.bits;
  switch (op) {
    case '-':
      // A real flips its sign bit and stays real.
      result = AbsoluteValue{operand.real ? (a ^ std::numeric_limits<int64_t>::min()) : wrapSub(0, a), operand.real};
      return FoldError::none;
    case '~':
      if (operand.real) return FoldError::operandTypes;
      result = AbsoluteValue{~a, false};
      return FoldError::none;
    case '!':
      result = AbsoluteValue{a != 0 ? 1 : 0, false};
      return FoldError::none;
    default:
      QV_ASSERT(false, "unknown prefix opration");
      result = operand;
      return FoldError::none;
  }
}

namespace {

// The value of a tree of absolute numbers and operators, folded without
// touching it; false for anything else and wherever folding would fail.
bool foldTree(const ENode* node, AbsoluteValue& value) {
  if (const auto* number = nodeAs<ENNode>(node)) {
    if (!number->getSection()->isAbs()) return false;
    value = AbsoluteValue{number->value(), number->view() == cvREAL};
    return true;
  }
  const auto* op = nodeAs<EONode>(node);
  if (op == nullptr || !op->left()) return false;
  AbsoluteValue left;
  if (!foldTree(op->left().get(), left)) return false;
  if (!op->right()) return foldPrefix(op->operation(), left, value) == FoldError::none;
  AbsoluteValue right;
  return foldTree(op->right().get(), right) && foldBinary(op->operation(), left, right, value) == FoldError::none;
}

}  // namespace

bool FoldAbsoluteTree(const Expression& e, int64_t* value, ConstantView* view) {
  const ENode* root = e.eNode().get();
  if (const auto* number = nodeAs<ENNode>(root)) {
    if (!number->getSection()->isAbs()) return false;
    *value = number->value();
    *view = number->view();
    return true;
  }
  AbsoluteValue result;
  if (!foldTree(root, result)) return false;
  *value = result.bits;
  *view = result.real ? cvREAL : cvHEXADECIMAL;
  return true;
}

ExpressionCalculator::ExpressionCalculator(const Section* absSection, const Symtab* symtab, MessageList& messageList)
    : mAbsSection(absSection),
      mSymtab(symtab),
      mMessageList(messageList),
      mIsPrintError(true),
      mSavedSection(nullptr),
      mKeepsWeakReferences(false),
      mDepth(0) {
  QV_ASSERT(absSection != nullptr, "absSection: null pointer");
  QV_ASSERT(symtab != nullptr, "symtab: null pointer");
}

bool ExpressionCalculator::calculate(Expression* e, const Section* section, bool printErrors) {
  mIsPrintError = printErrors;
  mSavedSection = section;
  return calculate_(e);
}

bool ExpressionCalculator::calculate_(Expression* e) {
  QV_ASSERT(e != nullptr, "expression: null pointer");
  if (e->isCalculated()) return true;
  if (mDepth < kMaxDepth && nodeAs<ENNode>(e->eNode().get()) != nullptr) {  // already a number
    e->setIsCalculated(true);
    return true;
  }
  mExprStack.push_back(e);
  e->setIsCalculating(true);
  bool ok = false;
  e->setENode(calculate_(e->eNode(), ok));
  e->setIsCalculating(false);
  if (ok) e->setIsCalculated(true);
  mExprStack.pop_back();
  return ok;
}

std::shared_ptr<ENode> ExpressionCalculator::calculate_(const std::shared_ptr<ENode>& node, bool& ok) {
  QV_ASSERT(node != nullptr, "invalid expression node");
  if (mDepth >= kMaxDepth) {
    ok = setError("expression too complex");
    return node;
  }
  DepthGuard guard(mDepth);

  if (nodeAs<ENNode>(node.get()) != nullptr) {
    ok = true;
    return node;
  }
  if (auto* op = nodeAs<EONode>(node.get())) {
    // A number operand is kept as it is, without a round of reference counting.
    const bool shallow = mDepth < kMaxDepth;
    if (shallow && nodeAs<ENNode>(op->left().get()) != nullptr)
      ok = true;
    else
      op->setLeft(calculate_(op->left(), ok));
    if (op->right()) {
      bool rightOk = false;
      if (shallow && nodeAs<ENNode>(op->right().get()) != nullptr)
        rightOk = true;
      else
        op->setRight(calculate_(op->right(), rightOk));
      ok = ok && rightOk;
    }
    return ok ? compute(std::static_pointer_cast<EONode>(node), ok) : node;
  }
  if (nodeAs<ESNode>(node.get()) != nullptr)
    return calculateSymbol(std::static_pointer_cast<ESNode>(node), ok);
  QV_ASSERT(false, "invalid expression node");
  return node;
}

// A weak symbol's address may be replaced by a strong definition at link
// time: while the values the image writes are calculated, a reference to it
// stays a reference, so that its relocation names the symbol.
std::shared_ptr<ENode> ExpressionCalculator::calculateSymbol(const std::shared_ptr<ESNode>& node, bool& ok) {
  const Symbol& symbol = symbolOf(*node);
  std::shared_ptr<ENode> result = foldSymbol(node, symbol, ok);
  if (ok && mKeepsWeakReferences && isWeakAddress(symbol, *result)) return node;
  return result;
}

bool ExpressionCalculator::isWeakAddress(const Symbol& symbol, const ENode& folded) {
  const auto* number = nodeAs<ENNode>(&folded);
  return symbol.bind() == sbWEAK && number != nullptr && !number->getSection()->isAbs();
}

// A reference to a weak symbol stays one only as `w`, `w + n`, `w - n` or
// `n + w`; any other operation takes the symbol's address, as it would for a
// label that is not weak (`end - w` is a size).
void ExpressionCalculator::foldWeakOperands(EONode& node, bool& ok) {
  auto isWeakReference = [this](const std::shared_ptr<ENode>& operand) {
    const auto* ref = nodeAs<ESNode>(operand.get());
    return ref != nullptr && symbolOf(*ref).bind() == sbWEAK;
  };
  auto isInteger = [](const std::shared_ptr<ENode>& operand) {
    const auto* number = nodeAs<ENNode>(operand.get());
    return number != nullptr && isAbsoluteInteger(*number);
  };
  const int op = node.operation();
  const std::shared_ptr<ENode>& left = node.left();
  const std::shared_ptr<ENode>& right = node.right();
  if (right && ((isWeakReference(left) && isInteger(right) && (op == '+' || op == '-')) ||
                (isInteger(left) && isWeakReference(right) && op == '+')))
    return;
  auto fold = [&](const std::shared_ptr<ENode>& operand) {
    auto ref = std::static_pointer_cast<ESNode>(operand);
    bool folded = false;
    std::shared_ptr<ENode> number = foldSymbol(ref, symbolOf(*ref), folded);
    ok = ok && folded;
    return number;
  };
  if (isWeakReference(left)) node.setLeft(fold(left));
  if (right && isWeakReference(right)) node.setRight(fold(right));
}

// The reference's value: the label's address or the definition's number
// plus the reference's offset, or the reference itself while the symbol is
// undefined, common or of a mergeable section.
std::shared_ptr<ENode> ExpressionCalculator::foldSymbol(const std::shared_ptr<ESNode>& node, const Symbol& symbol,
                                                        bool& ok) {
  if (symbol.labelBlock(node->valueIndex()) != nullptr) return calculateLabel(node, symbol, ok);
  Expression* definition = calculate(symbol, node->valueIndex(), ok);
  if (definition == nullptr) return node;

  const std::shared_ptr<ENode>& root = definition->eNode();
  if (auto number = nodeAs<ENNode>(root)) {
    // A symbol of a mergeable section stays a reference, so that its
    // relocation names the symbol rather than the section.
    if ((number->getSection()->flags() & sfM) != sfN) {
      ok = true;
      return node;
    }
    // A reference that is a whole expression ("sym" alone) shares the
    // address of a label: such a root is never folded further, and
    // addresses are never changed once calculated. Operands and absolute
    // values, which folding and .comm change in place, get their own copy.
    const bool wholeExpression = !mExprStack.empty() && mExprStack.back()->eNode() == node;
    if (wholeExpression && node->offset() == 0 && !number->getSection()->isAbs()) return root;
    auto copy = makeNode<ENNode>(*number);
    if (node->offset() != 0 && !copy->isRealNumber())
      copy->setValue(wrapAdd(copy->value(), node->offset()), copy->dataBlock());
    return copy;
  }
  if (auto ref = nodeAs<ESNode>(root)) {
    auto copy = makeNode<ESNode>(*ref);
    copy->setOffset(wrapAdd(ref->offset(), node->offset()));
    return copy;
  }
  QV_ASSERT(false, "invalid expression node");
  return node;
}

// A label stands for the reference as a number of its own, without forming
// the label's expression: its address plus the reference's offset. Labels
// of "*COMMON*" and of mergeable sections stay references, as any such
// number does.
std::shared_ptr<ENode> ExpressionCalculator::calculateLabel(const std::shared_ptr<ESNode>& node, const Symbol& symbol,
                                                            bool& ok) {
  if (!symbol.isLabelCalculated()) {
    // The nesting limit holds for a label as for the expression it stands for.
    if (mDepth >= kMaxDepth) {
      ok = setError(std::make_shared<qv::Location>(symbol.labelLocation()), "expression too complex");
      return node;
    }
    symbol.setLabelCalculated();
  }
  ok = true;
  const DataBlock* block = symbol.labelBlock(node->valueIndex());
  const Section* section = block->getSection();
  if (section->isCommon() || (section->flags() & sfM) != sfN) return node;
  return makeNode<ENNode>(symbol.labelLocation(), wrapAdd(symbol.labelAddress(), node->offset()), cvHEXADECIMAL,
                          block);
}

const Symbol& ExpressionCalculator::symbolOf(const ESNode& node) const {
  if (const Symbol* symbol = node.symbol()) return *symbol;
  return *getExistingSymbol(mSymtab, node.symName());
}

Expression* ExpressionCalculator::calculate(const Symbol& symbol, size_t valueIndex, bool& ok) {
  Expression* definition = symbol.value(valueIndex);
  const std::string& name = symbol.name()->lexeme();

  if (definition == nullptr) {  // undefined at this definition: the reference stays
    ok = true;
    return nullptr;
  }
  if (definition->isCalculating()) {
    ok = setError(definition->location(), "symbol definition loop encountered at '" + name + "'");
    return nullptr;
  }
  if (!definition->isCalculated()) {
    // A definition is a symbol's value, not a value the image writes: the
    // weak symbols it names are folded to their addresses.
    const Section* saved = mSavedSection;
    const bool keepsWeak = mKeepsWeakReferences;
    mSavedSection = nullptr;
    mKeepsWeakReferences = false;
    const bool done = calculate_(definition);
    mSavedSection = saved;
    mKeepsWeakReferences = keepsWeak;
    if (!done) {
      ok = false;
      return nullptr;
    }
  }

  const std::shared_ptr<ENode>& root = definition->eNode();
  if (auto number = nodeAs<ENNode>(root)) {
    ok = true;
    return number->getSection()->isCommon() ? nullptr : definition;
  }
  auto ref = nodeAs<ESNode>(root);
  QV_ASSERT(ref != nullptr, "invalid expression node");
  const Section* targetSection = symbolOf(*ref).valueSection();
  if (targetSection != nullptr && targetSection->isCommon()) {
    ok = setError(definition->location(),
                  "'" + name + "' can't be equated to common symbol '" + ref->symName()->lexeme() + "'");
    return nullptr;
  }
  // Undefined, not calculated yet, or a number of another section (a
  // mergeable one): the reference stands for that symbol with its offset.
  ok = true;
  return definition;
}

// ---------------------------------------------------------------------------
// Folding one operator whose operands are calculated.

std::shared_ptr<ENode> ExpressionCalculator::compute(const std::shared_ptr<EONode>& node, bool& ok) {
  if (mKeepsWeakReferences) {
    foldWeakOperands(*node, ok);
    if (!ok) return node;
  }
  if (!node->right()) return computePrefix(node, ok);
  const bool leftNumber = nodeAs<ENNode>(node->left().get()) != nullptr;
  const bool rightNumber = nodeAs<ENNode>(node->right().get()) != nullptr;
  if (!leftNumber || !rightNumber) return computeWithSymbol(node, ok);
  const auto& left = static_cast<const ENNode&>(*node->left());
  const auto& right = static_cast<const ENNode&>(*node->right());
  if (left.getSection()->isAbs() && right.getSection()->isAbs()) return computeAbsolute(node, ok);
  return computeRelocatable(node, ok);
}

std::shared_ptr<ENode> ExpressionCalculator::computeAbsolute(const std::shared_ptr<EONode>& node, bool& ok) {
  auto left = std::static_pointer_cast<ENNode>(node->left());
  const auto& right = static_cast<const ENNode&>(*node->right());
  const int op = node->operation();
  AbsoluteValue result;
  switch (foldBinary(op, AbsoluteValue{left->value(), left->isRealNumber()},
                     AbsoluteValue{right.value(), right.isRealNumber()}, result)) {
    case FoldError::none:
      left->setValue(result.bits, result.real);
      return left;
    case FoldError::divisionByZero:
      ok = setError("division by zero in expression");
      return node;
    default:
      ok = setError("invalid operand types for binary operator" + OperationText(op));
      return node;
  }
}

std::shared_ptr<ENode> ExpressionCalculator::computeRelocatable(const std::shared_ptr<EONode>& node, bool& ok) {
  auto left = std::static_pointer_cast<ENNode>(node->left());
  auto right = std::static_pointer_cast<ENNode>(node->right());
  const Section* leftSection = left->getSection();
  const Section* rightSection = right->getSection();
  const int op = node->operation();
  auto infixError = [&] {
    ok = setError(node, leftSection->strName(), rightSection->strName());
    return node;
  };

  if (leftSection->isAbs()) {  // A op R
    if (op != '+' || left->isRealNumber()) return infixError();
    right->setValue(wrapAdd(right->value(), left->value()), right->dataBlock());
    return right;
  }
  if (rightSection->isAbs()) {  // R op A
    if (right->isRealNumber() || (op != '+' && op != '-')) return infixError();
    left->setValue(op == '+' ? wrapAdd(left->value(), right->value()) : wrapSub(left->value(), right->value()),
                   left->dataBlock());
    return left;
  }

  // R op R: only a difference folds.
  if (op != '-') return infixError();
  int64_t difference = 0;
  if (left->dataBlock() == right->dataBlock()) {
    difference = wrapSub(left->value(), right->value());
  } else if (leftSection == rightSection) {
    if (!leftSection->isFormed()) {
      ok = setError("bad or irreducible expression");
      return node;
    }
    difference = wrapSub(sectionOffset(*left), sectionOffset(*right));
  } else if (rightSection == mSavedSection) {
    ok = setError("bad or irreducible expression");
    return node;
  } else {
    return infixError();
  }
  left->setValue(difference, mAbsSection->currentDataBlock());
  return left;
}

std::shared_ptr<ENode> ExpressionCalculator::computeWithSymbol(const std::shared_ptr<EONode>& node, bool& ok) {
  auto leftRef = nodeAs<ESNode>(node->left());
  auto rightRef = nodeAs<ESNode>(node->right());
  const int op = node->operation();

  if (leftRef && rightRef) {  // S op S
    if (op == '-' && leftRef->symName() == rightRef->symName()) {
      return makeNode<ENNode>(leftRef->location(), wrapSub(leftRef->offset(), rightRef->offset()), cvHEXADECIMAL,
                              mAbsSection->currentDataBlock());
    }
    ok = setError(node, getOperandSection(leftRef), getOperandSection(rightRef));
    return node;
  }
  if (leftRef) {  // S op A, S op R
    auto number = nodeAs<ENNode>(node->right());
    QV_ASSERT(number != nullptr, "invalid expression node");
    if (isAbsoluteInteger(*number) && (op == '+' || op == '-')) {
      leftRef->setOffset(op == '+' ? wrapAdd(leftRef->offset(), number->value())
                                   : wrapSub(leftRef->offset(), number->value()));
      return leftRef;
    }
    ok = setError(node, getOperandSection(leftRef), number->getSection()->strName());
    return node;
  }
  // A op S, R op S
  auto number = nodeAs<ENNode>(node->left());
  QV_ASSERT(number != nullptr && rightRef != nullptr, "invalid expression node");
  if (op == '+' && isAbsoluteInteger(*number)) {
    rightRef->setOffset(wrapAdd(rightRef->offset(), number->value()));
    return rightRef;
  }
  ok = setError(node, number->getSection()->strName(), getOperandSection(rightRef));
  return node;
}

std::shared_ptr<ENode> ExpressionCalculator::computePrefix(const std::shared_ptr<EONode>& node, bool& ok) {
  if (auto ref = nodeAs<ESNode>(node->left())) {
    ok = setError(node, getOperandSection(ref) + " section");
    return node;
  }
  auto number = nodeAs<ENNode>(node->left());
  QV_ASSERT(number != nullptr, "invalid expression node");
  if (!number->getSection()->isAbs()) {
    ok = setError(node, number->getSection()->strName() + " sections");
    return node;
  }
  AbsoluteValue result;
  if (foldPrefix(node->operation(), AbsoluteValue{number->value(), number->isRealNumber()}, result) !=
      FoldError::none) {
    ok = setError("invalid operand type for infix operator~");
    return node;
  }
  number->setValue(result.bits, result.real);
  return number;
}

std::string ExpressionCalculator::getOperandSection(const std::shared_ptr<ESNode>& node) {
  const Symbol& symbol = symbolOf(*node);
  if (const DataBlock* block = symbol.labelBlock(node->valueIndex())) return block->getSection()->strName();
  if (const Section* section = getResultSection(symbol.value(node->valueIndex()))) return section->strName();
  return "*UND*";
}

// ---------------------------------------------------------------------------
// Messages, at the innermost expression being calculated.

bool ExpressionCalculator::setError(const std::string& text) {
  QV_ASSERT(!mExprStack.empty(), "message without expression");
  return setError(mExprStack.back()->location(), text);
}

bool ExpressionCalculator::setError(const qv::LocationSPtr& location, const std::string& text) {
  if (mIsPrintError) mMessageList.addError(location, text);
  return false;
}

bool ExpressionCalculator::setError(const std::shared_ptr<EONode>& node, const std::string& leftSection,
                                    const std::string& rightSection) {
  return setError("invalid operands (" + leftSection + " and " + rightSection + " sections) for infix operation '" +
                  node->asString() + "'");
}

bool ExpressionCalculator::setError(const std::shared_ptr<EONode>& node, const std::string& operandSections) {
  return setError("invalid operands (" + operandSections + ") for prefix operation '" + node->asString() + "'");
}

// ---------------------------------------------------------------------------
// The passes over the whole unit.

void calculateSectionExpressions(CompilationUnitData& unit) {
  const Section* absSection = unit.sectab->get(unit.wordMap.get("*ABS*"));
  const Symtab* symtab = unit.symtab.get();
  ExpressionCalculator calculator(absSection, symtab, unit.messageList);
  calculator.keepWeakReferences();
  const DataBlock* absBlock = absSection->currentDataBlock();
  auto testAbsolute = [&](Expression* e) {
    if (e != nullptr) AbsoluteExpression(absSection, symtab, unit.messageList, e, false, nullptr, nullptr);
  };

  for (const Section& section : *unit.sectab) {
    for (const DataBlock& block : section) {
      testAbsolute(block.fillValue());
      for (const auto& item : block) {
        if (auto* packed = dataAs<PackedData>(item.get())) {
          packed->calculateValues(absBlock, [&](Expression& e) { calculator.calculate(&e, &section, true); });
        } else if (const auto* filler = dataAs<FillerData>(item.get())) {
          testAbsolute(filler->fillTree());
        } else if (auto* commands = dataAs<CommandData>(item.get())) {
          commands->calculateValues(absBlock, [&](Expression& e) { calculator.calculate(&e, &section, true); });
        }
      }
    }
  }
}

void calculateSymbolValues(CompilationUnitData& unit) {
  const Section* absSection = unit.sectab->get(unit.wordMap.get("*ABS*"));
  const Symtab* symtab = unit.symtab.get();
  ExpressionCalculator calculator(absSection, symtab, unit.messageList);

  for (Symbol& symbol : *unit.symtab) {
    if (symbol.size() != nullptr)
      AbsoluteExpression(absSection, symtab, unit.messageList, symbol.size(), false, nullptr, nullptr);
    // A label is a number already: it is only marked, and its expression is
    // not formed.
    if (symbol.latestLabelBlock() != nullptr) {
      symbol.setLabelCalculated();
    } else {
      bool ok = false;
      calculator.calculate(symbol, symbol.valueIndex(), ok);
    }
    if (symbol.bind() == sbNONE) symbol.setBind(symbol.valueSection() != nullptr ? sbLOCAL : sbGLOBAL);
  }
}

}  // namespace qvas
