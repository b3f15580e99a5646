// The script expression calculator: operators with their section rules,
// symbol references through value versions and PROVIDE, and the built-in
// functions.
#include "qvld_expression_calculator.h"

#include "qv_assert.h"
#include "qv_helpers.h"
#include "qvld_diagnostic.h"
#include "qvld_memory.h"
#include "qvld_phdrs.h"
#include "qvld_section.h"

namespace qvld {

namespace {

// Symbol values nest their calculations; past this depth the chain below is
// calculated bottom-up from an explicit stack instead of by recursion.
constexpr size_t kRecursiveNesting = 64;
// Nesting that no chain of symbols or PROVIDE entries may exceed.
constexpr size_t kMaxNesting = 1000;

template <typename T>
std::shared_ptr<T> as(const ENodeSPtr& node) {
  return ENode::as<T>(node);
}

bool isFinal(const ENodeSPtr& node) {
  return node && (node->kind() == ENode::Kind::number || node->kind() == ENode::Kind::denotation);
}

std::string quoted(const WordSPtr& name) { return "'" + (name ? name->lexeme() : std::string()) + "'"; }

// Signed arithmetic that wraps, done in unsigned.
int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }

int64_t shiftRight(int64_t v, unsigned n) { return v < 0 ? ~(~v >> n) : v >> n; }

// The comparisons, which take a value relative to a section by its address
// when the other value is absolute.
bool usesAddresses(int op) {
  switch (op) {
    case '<':
    case '>':
    case Token::TAG_OP_LESSOREQUAL:
    case Token::TAG_OP_GREATEROREQUAL:
    case Token::TAG_OP_EQUAL:
    case Token::TAG_OP_NOTEQUAL:
      return true;
    default:
      return false;
  }
}

bool isSubtraction(int op) { return op == '-' || op == Token::TAG_ASSIGN_SUB_EQUAL; }

// The operators other than addition, subtraction and the comparisons (which
// keep rules of their own), for which a value relative to a section may
// have to be taken by its address (addressTaken).
bool takesAddresses(int op) {
  return op != '+' && op != Token::TAG_ASSIGN_ADD_EQUAL && !isSubtraction(op) && !usesAddresses(op);
}

}  // namespace

ExpressionCalculator::ExpressionCalculator(const GlobalSymtabSPtr& globalSymtab, const WordSPtr& absWord, PHDRS* phdrs,
                                           MemoryMap* memoryMap, OutSectionMap* outSectionMap,
                                           bool isOnlyConstantExpression) {
  init(globalSymtab, absWord, phdrs, memoryMap, outSectionMap, isOnlyConstantExpression);
}

ExpressionCalculator::ExpressionCalculator(const GlobalSymtabSPtr& globalSymtab, const WordSPtr& absWord,
                                           bool isOnlyConstantExpression) {
  init(globalSymtab, absWord, nullptr, nullptr, nullptr, isOnlyConstantExpression);
}

void ExpressionCalculator::init(const GlobalSymtabSPtr& globalSymtab, const WordSPtr& absWord, PHDRS* phdrs,
                                MemoryMap* memoryMap, OutSectionMap* outSectionMap, bool isOnlyConstantExpression) {
  mGlobalSymtab = globalSymtab;
  mAbsWord = absWord;
  mPHdrs = phdrs;
  mMemoryMap = memoryMap;
  mOutSectionMap = outSectionMap;
  mIsOnlyConstantExpression = isOnlyConstantExpression;
}

void ExpressionCalculator::error(const std::string& text, const qv::Location* place) {
  if (mExpression.empty()) return;
  Expression* expression = mExpression.back();
  expression->appendCalculationError(
      diagnostic(Severity::error, text, place ? place : expression->location().get()));
}

void ExpressionCalculator::passUp(const std::string& diagnostics) {
  if (!mExpression.empty()) mExpression.back()->appendCalculationError(diagnostics);
}

bool ExpressionCalculator::hasError() const { return !mExpression.empty() && mExpression.back()->isCalculationError(); }

ExpressionCalculator::ENNodeSPtr ExpressionCalculator::absoluteNumber(int64_t value, bool hexadecimal,
                                                                      const LocationSPtr& location) const {
  return std::make_shared<ENNode>(value, hexadecimal ? cvHEXADECIMAL : cvDECIMAL, location, mAbsWord);
}

ExpressionCalculator::ENNodeSPtr ExpressionCalculator::addressNumber(uint64_t address,
                                                                     const LocationSPtr& location) const {
  ENNodeSPtr number = absoluteNumber(wrap(address), true, location);
  number->setAddress(true);
  return number;
}

// ---------------------------------------------------------------- entry point

void ExpressionCalculator::calculate(Expression* expression, const WordSPtr& section) {
  if (!expression || !expression->expressionNode() || isFinal(expression->expressionNode())) return;
  mExpression.push_back(expression);
  mSection.push_back(section);
  expression->clearCalculationError();
  expression->clearCalculationWarning();
  bool isOk = true;
  ENodeSPtr result = calculate(expression->expressionNode(), isOk);
  expression->setExpressionNode(result);
  if (!isOk && !expression->isCalculationError()) error("nonconstant expression");
  mExpression.pop_back();
  mSection.pop_back();
  if (mExpression.empty()) mFailed.clear();
}

bool ExpressionCalculator::offsetInSection(Expression* expression, const WordSPtr& section, int64_t* offset) {
  QV_ASSERT(expression, "offset of no expression");
  auto number = as<ENNode>(expression->expressionNode());
  if (number && (number->section() == section || (isAbsolute(*number) && !number->isAddress()))) {
    *offset = number->value();
    return true;
  }
  mExpression.push_back(expression);
  uint64_t vma = 0;
  if (!number) error("nonconstant expression");
  const bool ok = number && (isAbsolute(*number) || convertToAbsolute(number.get())) && getOutSecVMA(section, vma);
  mExpression.pop_back();
  if (ok) *offset = wrap(static_cast<uint64_t>(number->value()) - vma);
  return ok;
}

bool ExpressionCalculator::addressOf(Expression* expression, int64_t* address) {
  QV_ASSERT(expression, "address of no expression");
  expression->clearCalculationError();
  auto number = as<ENNode>(expression->expressionNode());
  mExpression.push_back(expression);
  mSection.push_back(nullptr);
  if (!number) error("nonconstant expression");
  const bool ok = number && (isAbsolute(*number) || convertToAbsolute(number.get()));
  mExpression.pop_back();
  mSection.pop_back();
  if (mExpression.empty()) mFailed.clear();
  if (ok) *address = number->value();
  return ok;
}

ENodeSPtr ExpressionCalculator::calculate(const ENodeSPtr& eNode, bool& isOk) {
  isOk = true;
  if (hasError()) {
    isOk = false;
    return eNode;
  }
  if (!eNode) {  // only in a tree the parser refused
    error("nonconstant expression");
    isOk = false;
    return eNode;
  }
  if (auto cond = as<ECNode>(eNode)) return calculateCondition(cond, isOk);
  if (EONode::isBinary(eNode)) return calculateChain(std::static_pointer_cast<EONode>(eNode), isOk);
  if (auto op = as<EONode>(eNode)) {
    bool leftOk = true, rightOk = true;
    op->setLeft(calculate(op->left(), leftOk));
    if (op->right()) op->setRight(calculate(op->right(), rightOk));
    isOk = leftOk && rightOk;
    if (!isOk) return op;
    return compute(op);
  }
  if (auto symbol = as<ESNode>(eNode)) return calculateSymbol(symbol, isOk);
  return eNode;
}

// A chain of binary operators ("1 + 2 - x + ..."), deep on the left,
// calculated from its innermost link out in a loop: each link's left
// operand is the result below it, its right operand is calculated (and
// recursed into) as any operand. The same steps, in the same order, as
// calculating each link's two operands and then the link.
ENodeSPtr ExpressionCalculator::calculateChain(const EONodeSPtr& top, bool& isOk) {
  std::vector<EONodeSPtr> chain{top};
  while (EONode::isBinary(chain.back()->left())) chain.push_back(std::static_pointer_cast<EONode>(chain.back()->left()));
  bool belowOk = true;
  ENodeSPtr below = calculate(chain.back()->left(), belowOk);
  for (size_t i = chain.size(); i-- > 0;) {
    const EONodeSPtr& link = chain[i];
    link->setLeft(below);
    bool rightOk = true;
    link->setRight(calculate(link->right(), rightOk));
    belowOk = belowOk && rightOk;
    below = belowOk ? compute(link) : link;
  }
  isOk = belowOk;
  return below;
}

ENodeSPtr ExpressionCalculator::calculateNumber(const ENodeSPtr& eNode, bool& isOk) {
  ENodeSPtr result = calculate(eNode, isOk);
  if (!isOk) return result;
  auto number = as<ENNode>(result);
  if (!number || (mIsOnlyConstantExpression && !isAbsolute(*number))) {
    isOk = false;
    error("nonconstant expression");
  }
  return result;
}

ENodeSPtr ExpressionCalculator::calculateCondition(const std::shared_ptr<ECNode>& node, bool& isOk) {
  QV_ASSERT(node->operation() == Token::TAG_OP_CONDITION, "conditional node of another operation");
  node->setCond(calculateNumber(node->cond(), isOk));
  if (!isOk) return node;
  if (!convertArgsForOperation(as<ENNode>(node->cond()).get(), nullptr)) {
    isOk = false;
    return node;
  }
  const bool first = as<ENNode>(node->cond())->value() != 0;
  ENodeSPtr branch = calculate(first ? node->left() : node->right(), isOk);
  if (first)
    node->setLeft(branch);
  else
    node->setRight(branch);
  return isOk ? branch : node;
}

// ---------------------------------------------------------------- operators

ENodeSPtr ExpressionCalculator::compute(const EONodeSPtr& node) {
  if (as<EFNode>(node)) {
    switch (node->operation()) {
      case Token::TAG_FUNC_ABSOLUTE:
        return eval_absolute(node);
      case Token::TAG_FUNC_ADDR:
        return eval_addr(node);
      case Token::TAG_FUNC_ALIGN:
        return eval_align(node);
      case Token::TAG_FUNC_ALIGNOF:
        return eval_alignof(node);
      case Token::TAG_FUNC_ASSERT:
        return eval_assert(node);
      case Token::TAG_FUNC_DEFINED:
        return eval_defined(node);
      case Token::TAG_FUNC_LENGTH:
        return eval_length(node);
      case Token::TAG_FUNC_LOADADDR:
        return eval_loadaddr(node);
      case Token::TAG_FUNC_MAX:
      case Token::TAG_FUNC_MIN:
        return eval_min_max(node);
      case Token::TAG_FUNC_NEXT:
        return eval_next(node);
      case Token::TAG_FUNC_ORIGIN:
        return eval_origin(node);
      case Token::TAG_FUNC_SEGMENT_START:
        return eval_segment_start(node);
      case Token::TAG_FUNC_SIZEOF:
        return eval_sizeof(node);
      default:
        QV_ASSERT(false, "unknown built-in function");
    }
  }
  return opCompute(node);
}

ENodeSPtr ExpressionCalculator::opCompute(const EONodeSPtr& node) {
  auto left = as<ENNode>(node->left());
  auto right = as<ENNode>(node->right());
  if (!left || (node->right() && !right)) {
    if (!hasError()) error("nonconstant expression");
    return node;
  }
  const int op = node->operation();
  if (!right) {
    if (!isAbsolute(*left) && addressTaken(nullptr) && !convertToAbsolute(left.get())) return node;
    const uint64_t a = static_cast<uint64_t>(left->value());
    switch (op) {
      case '-':
        left->setValue(wrap(0 - a));
        break;
      case '~':
        left->setValue(wrap(~a));
        break;
      case '!':
        left->setValue(a == 0 ? 1 : 0);
        left->setAddress(false);
        break;
      default:
        QV_ASSERT(false, "unknown unary operator");
    }
    return left;
  }

  const WordSPtr leftSection = left->section();
  const WordSPtr rightSection = right->section();
  const bool leftAbsolute = isAbsolute(*left), rightAbsolute = isAbsolute(*right);
  bool converted;
  if (takesAddresses(op) && leftAbsolute != rightAbsolute && addressTaken(leftAbsolute ? left.get() : right.get()))
    converted = convertToAbsolute(leftAbsolute ? right.get() : left.get());
  else if (usesAddresses(op) || (isSubtraction(op) && leftAbsolute))
    converted = convertForComparison(left.get(), right.get());
  else
    converted = convertArgsForOperation(left.get(), right.get());
  if (!converted) return node;
  const int64_t x = left->value(), y = right->value();
  const uint64_t a = static_cast<uint64_t>(x), b = static_cast<uint64_t>(y);
  // An absolute result names an address when an operand did; a comparison
  // or a distance within a section is a plain number.
  bool address = left->isAddress() || right->isAddress();
  int64_t result = 0;
  switch (op) {
    case '+':
    case Token::TAG_ASSIGN_ADD_EQUAL:
      result = wrap(a + b);
      // An absolute offset added to an address keeps the address's section.
      if (leftAbsolute && !rightAbsolute && isAbsolute(*left) && !isAbsolute(*right)) left->setSection(rightSection);
      break;
    case '-':
    case Token::TAG_ASSIGN_SUB_EQUAL:
      result = wrap(a - b);
      // The distance of two addresses in one section is absolute.
      if (!leftAbsolute && leftSection == rightSection) {
        left->setSection(mAbsWord);
        address = false;
      }
      break;
    case '*':
    case Token::TAG_ASSIGN_MUL_EQUAL:
      result = wrap(a * b);
      break;
    case '/':
    case '%':
    case Token::TAG_ASSIGN_DIV_EQUAL:
      if (y == 0) {
        error("division by zero");
        return node;
      }
      if (x == INT64_MIN && y == -1)
        result = op == '%' ? 0 : INT64_MIN;
      else
        result = op == '%' ? x % y : x / y;
      break;
    case '&':
    case Token::TAG_ASSIGN_AND_EQUAL:
      result = wrap(a & b);
      break;
    case '|':
    case Token::TAG_ASSIGN_OR_EQUAL:
      result = wrap(a | b);
      break;
    case '^':
      result = wrap(a ^ b);
      break;
    case Token::TAG_OP_SHIFTLEFT:
    case Token::TAG_ASSIGN_SHIFTLEFT_EQUAL:
      result = wrap(a << (b & 63));
      break;
    case Token::TAG_OP_SHIFTRIGHT:
    case Token::TAG_ASSIGN_SHIFTRIGHT_EQUAL:
      result = shiftRight(x, static_cast<unsigned>(b & 63));
      break;
    case '<':
      result = x < y;
      break;
    case '>':
      result = x > y;
      break;
    case Token::TAG_OP_LESSOREQUAL:
      result = x <= y;
      break;
    case Token::TAG_OP_GREATEROREQUAL:
      result = x >= y;
      break;
    case Token::TAG_OP_EQUAL:
      result = x == y;
      break;
    case Token::TAG_OP_NOTEQUAL:
      result = x != y;
      break;
    case Token::TAG_OP_LOGICALAND:
      result = x != 0 && y != 0;
      break;
    case Token::TAG_OP_LOGICALOR:
      result = x != 0 || y != 0;
      break;
    default:
      QV_ASSERT(false, "unknown operator");
  }
  if (usesAddresses(op) || op == Token::TAG_OP_LOGICALAND || op == Token::TAG_OP_LOGICALOR) address = false;
  left->setValue(result);
  left->setAddress(address);
  return left;
}

// Both operands become addresses, or neither does: a left operand made an
// address while the right one's VMA is not known yet would, calculated again
// once it is, be added to the right one's offset as an absolute number.
bool ExpressionCalculator::convertArgsForOperation(ENNode* leftNumber, ENNode* rightNumber) {
  if (!rightNumber) return isAbsolute(*leftNumber) || convertToAbsolute(leftNumber);
  if (leftNumber->section() == rightNumber->section() || isAbsolute(*leftNumber) || isAbsolute(*rightNumber))
    return true;
  uint64_t vma = 0;
  if (!getOutSecVMA(leftNumber->section(), vma) || !getOutSecVMA(rightNumber->section(), vma)) return false;
  return convertToAbsolute(leftNumber) && convertToAbsolute(rightNumber);
}

// Whether an operator other than + and - (or a comparison) takes a value
// relative to a section by its address, beside the absolute operand
// `absolute` (null: the operator has one operand). Outside the output
// sections it does, as GNU ld, which reads "." there as an address, does:
// "(. + 0xFF) & ~0xFF" after a section aligns the address, ". / 2" halves
// it. Inside a section it does beside an address only: a plain number
// works on the offset there, as "(. + 7) & ~7" aligns the offset.
bool ExpressionCalculator::addressTaken(const ENNode* absolute) const {
  const bool inSection = !mSection.empty() && mSection.back() && mSection.back() != mAbsWord;
  return !inSection || (absolute && absolute->isAddress());
}

// Where one value is relative to a section and the other absolute, the
// relative one is taken by its address: "." after an output section is
// compared with an address as an address. A plain number written inside
// that same section is an offset in it, and the two compare as offsets.
bool ExpressionCalculator::convertForComparison(ENNode* leftNumber, ENNode* rightNumber) {
  const bool leftAbsolute = isAbsolute(*leftNumber);
  if (leftAbsolute == isAbsolute(*rightNumber)) return convertArgsForOperation(leftNumber, rightNumber);
  ENNode* relative = leftAbsolute ? rightNumber : leftNumber;
  const ENNode* absolute = leftAbsolute ? leftNumber : rightNumber;
  if (!absolute->isAddress() && !mSection.empty() && relative->section() == mSection.back()) return true;
  return convertToAbsolute(relative);
}

bool ExpressionCalculator::convertToAbsolute(ENNode* number) {
  uint64_t vma = 0;
  if (!getOutSecVMA(number->section(), vma)) return false;
  number->setValue(wrap(static_cast<uint64_t>(number->value()) + vma));
  number->setSection(mAbsWord);
  number->setAddress(true);
  return true;
}

// ---------------------------------------------------------------- lookups

OutSecFullDataSPtr ExpressionCalculator::getOutSecFullData(const WordSPtr& name) {
  if (mIsOnlyConstantExpression) {
    error("nonconstant expression");
    return nullptr;
  }
  OutSecFullDataSPtr section = mOutSectionMap ? mOutSectionMap->get(name, 0) : nullptr;
  if (!section) error("undefined section " + quoted(name) + " referenced in expression");
  return section;
}

bool ExpressionCalculator::getOutSecVMA(const WordSPtr& name, uint64_t& vma) {
  OutSecFullDataSPtr section = getOutSecFullData(name);
  if (!section) return false;
  if (!section->vmaDefined() && !(mLayout && mLayout->placeAhead(name))) {
    error("undefined vma of " + quoted(name) + " section in expression");
    return false;
  }
  vma = section->vma();
  return true;
}

MemoryRegionSPtr ExpressionCalculator::getMemoryRegion(const WordSPtr& name) {
  if (mIsOnlyConstantExpression) {
    error("nonconstant expression");
    return nullptr;
  }
  MemoryRegionSPtr region = mMemoryMap ? mMemoryMap->getMemoryRegion(name) : nullptr;
  if (!region) error("memory region " + quoted(name) + " not declared");
  return region;
}

WordSPtr ExpressionCalculator::denotation(const ENodeSPtr& node) {
  auto name = as<EDNode>(node);
  if (name && name->denotation()) return name->denotation();
  error("nonconstant expression");
  return nullptr;
}

// ---------------------------------------------------------------- symbols

void ExpressionCalculator::undefinedSymbol(const ESNode& reference) {
  error(std::string(mIsOnlyConstantExpression ? "nonconstant expression" : "undefined symbol") + " " +
            quoted(reference.symbol()),
        reference.location().get());
}

// A symbol whose value needs itself: "a = b; b = a;" gives, at the
// reference that closes the loop, "symbol 'a' is defined through itself:
// a -> b -> a". A long loop is named by its ends.
void ExpressionCalculator::definitionLoop(const ESNode& reference, const Value& value) {
  size_t from = 0;  // the first nested symbol inside the loop
  for (size_t i = 0; i < mNestedSymbol.size(); ++i)
    if (mNestedSymbol[i].first == value.expression().get()) from = i + 1;
  constexpr size_t kNamed = 8;
  const WordSPtr& name = reference.symbol();
  std::string chain = name->lexeme();
  for (size_t i = from; i < mNestedSymbol.size(); ++i) {
    const size_t left = mNestedSymbol.size() - i;
    if (i - from == kNamed / 2 && left > kNamed / 2) {
      chain += " -> ...";
      i = mNestedSymbol.size() - kNamed / 2 - 1;
      continue;
    }
    chain += " -> " + mNestedSymbol[i].second->lexeme();
  }
  chain += " -> " + name->lexeme();
  error("symbol " + quoted(name) + " is defined through itself: " + chain, reference.location().get());
}

// Calculates a symbol's value expression inside the current one; its
// warnings, and on failure its errors, pass up.
bool ExpressionCalculator::calculateNested(const Value& value, bool markCalculating) {
  Expression* expression = value.expression().get();
  if (mFailed.count(expression)) return false;
  if (mExpression.size() >= kMaxNesting) {
    error("symbol definitions nested too deeply");
    return false;
  }
  if (mExpression.size() >= kRecursiveNesting) precalculateDependencies(value);
  if (markCalculating) expression->setIsCalculating(true);
  calculate(expression, value.inclSection());
  if (markCalculating) expression->setIsCalculating(false);
  if (!mExpression.empty() && expression->isCalculationWarning())
    mExpression.back()->appendCalculationWarning(expression->calculationWarning());
  if (!expression->isCalculationError()) return true;
  mFailed.insert(expression);
  return false;
}

bool ExpressionCalculator::isBeingCalculated(const Value& value) const {
  if (value.isCalculating()) return true;
  for (const Expression* e : mExpression)
    if (e == value.expression().get()) return true;
  return false;
}

// The first symbol value in the tree (branches of conditionals aside) that
// still has to be calculated and is not being calculated.
const Value* ExpressionCalculator::pendingDependency(Expression* expression, WordSPtr* name) const {
  std::vector<ENode*> nodes{expression->expressionNode().get()};
  while (!nodes.empty()) {
    ENode* node = nodes.back();
    nodes.pop_back();
    if (!node) continue;
    if (auto cond = dynamic_cast<ECNode*>(node)) {
      nodes.push_back(cond->cond().get());
    } else if (auto op = dynamic_cast<EONode*>(node)) {
      nodes.push_back(op->right().get());
      nodes.push_back(op->left().get());
    } else if (auto ref = dynamic_cast<ESNode*>(node)) {
      SymbolSPtr symbol = mGlobalSymtab ? mGlobalSymtab->getExistingSymbol(ref->symbol()) : nullptr;
      const Value* value = symbol ? symbol->value(ref->valueIndex()) : nullptr;
      if (!value || value->shndx() == kShndxUndef || !value->expression()) continue;  // a number: final
      const ENodeSPtr& root = value->expression()->expressionNode();
      if (!root || isFinal(root) || isBeingCalculated(*value)) continue;
      if (mFailed.count(value->expression().get())) continue;
      *name = ref->symbol();
      return value;
    }
  }
  return nullptr;
}

// Calculates the chain of symbol values below `expression` deepest first,
// so that a long chain (". = . + 1" many times over) needs no deep recursion.
// Entries on the stack count as being calculated, which closes loops.
void ExpressionCalculator::precalculateDependencies(const Value& value) {
  Expression* expression = value.expression().get();
  std::vector<const Value*> stack{&value};
  expression->setIsCalculating(true);
  const size_t nested = mNestedSymbol.size();
  while (!stack.empty()) {
    const Value* top = stack.back();
    WordSPtr name;
    if (const Value* next = pendingDependency(top->expression().get(), &name)) {
      next->expression()->setIsCalculating(true);
      stack.push_back(next);
      mNestedSymbol.emplace_back(next->expression().get(), name);
      continue;
    }
    stack.pop_back();
    Expression* calculated = top->expression().get();
    if (calculated != expression) {
      calculate(calculated, top->inclSection());
      if (calculated->isCalculationError()) mFailed.insert(calculated);
    }
    calculated->setIsCalculating(false);
    if (mNestedSymbol.size() > nested) mNestedSymbol.pop_back();
  }
}

ENodeSPtr ExpressionCalculator::calculateSymbol(const std::shared_ptr<ESNode>& node, bool& isOk) {
  auto failed = [&] {
    undefinedSymbol(*node);
    isOk = false;
    return node;
  };
  if (!mGlobalSymtab) return failed();
  SymbolSPtr symbol = mGlobalSymtab->getWithAddSymbol(node->symbol());
  Value* value = symbol->value(node->valueIndex());
  if (!value) return failed();

  if (value->isNumber()) {
    // An object symbol's number needs no calculation; only the nesting is
    // bounded as for any symbol.
    if (mExpression.size() >= kMaxNesting) {
      error("symbol definitions nested too deeply");
      isOk = false;
      return node;
    }
  } else if (value->shndx() != kShndxUndef) {
    if (!value->expression()) return failed();
    if (isBeingCalculated(*value)) {
      definitionLoop(*node, *value);
      isOk = false;
      return node;
    }
    mNestedSymbol.emplace_back(value->expression().get(), node->symbol());
    const bool calculated = calculateNested(*value, true);
    mNestedSymbol.pop_back();
    if (!calculated) {
      passUp(value->expression()->calculationError());
      isOk = false;
      return node;
    }
  } else {
    SymbolSPtr provided = mGlobalSymtab->getExistingProvideSymbol(node->symbol());
    if (!provided || provided->value(0)->refCount() != 0) return failed();
    provided->value(0)->setRefCount(1);
    const Value* taken = nullptr;
    for (size_t i = 0; i < provided->valueCount() && !taken; ++i) {
      const Value* candidate = provided->value(i);
      if (candidate->shndx() == kShndxUndef || !candidate->expression()) continue;
      if (calculateNested(*candidate, false))
        taken = candidate;
      else if (mIsTentative)
        break;
    }
    provided->value(0)->setRefCount(0);
    if (!taken) return failed();
    value->set(taken->expression(), taken->inclSection(), taken->hidden(), taken->shndx());
  }

  ENNodeSPtr result;
  if (value->isNumber()) {
    result = objectNumber(*value);
    if (!placeObjectNumber(*symbol, *value, *node, result.get())) {
      isOk = false;
      return node;
    }
  } else if (value->expression()) {
    result = as<ENNode>(value->expression()->expressionNode());
  }
  if (!result) return failed();
  // A plain number assigned inside an output section is an offset in it; an
  // address stays as it is, and so does an absolute object symbol.
  const bool absolute = isAbsolute(*result);
  const bool address = absolute && (result->isAddress() || value->shndx() != kShndxScript);
  const WordSPtr& section = absolute && !address && value->inclSection() ? value->inclSection() : result->section();
  auto number =
      std::make_shared<ENNode>(result->value(), cvHEXADECIMAL, result->location(), section ? section : mAbsWord);
  number->setAddress(address);
  return number;
}

// An object symbol's number as a value node: hexadecimal, relative to its
// section until it is an address.
ExpressionCalculator::ENNodeSPtr ExpressionCalculator::objectNumber(const Value& value) {
  static const LocationSPtr nowhere = std::make_shared<qv::Location>();
  auto number = std::make_shared<ENNode>(value.number(), cvHEXADECIMAL, nowhere, value.inclSection());
  number->setAddress(value.isNumberAddress());
  return number;
}

// An object's symbol not yet at its address is read, as GNU ld reads it,
// relative to the output section that holds its input section, at its
// offset there; read relative to the input section's name, it would take
// the address of whatever output section has that name.
bool ExpressionCalculator::placeObjectNumber(const Symbol& symbol, const Value& value, const ESNode& reference,
                                             ENNode* number) {
  if (!mLayout || value.hasAddress()) return true;
  WordSPtr section;
  int64_t offset = 0;
  switch (mLayout->objectSymbolPlace(symbol, value, &section, &offset)) {
    case LayoutQueries::Place::asWritten:
      return true;
    case LayoutQueries::Place::known:
      number->setValue(offset);
      number->setSection(section);
      return true;
    case LayoutQueries::Place::unknown:
      break;
  }
  error("undefined vma of " + quoted(section) + " section in expression", reference.location().get());
  return false;
}

// ---------------------------------------------------------------- built-in functions

// A number made absolute stays as it is, also inside an output section.
ENodeSPtr ExpressionCalculator::eval_absolute(const EONodeSPtr& node) {
  bool isOk = true;
  ENodeSPtr value = calculateNumber(node->left(), isOk);
  if (!isOk || !convertArgsForOperation(as<ENNode>(value).get(), nullptr)) return node;
  as<ENNode>(value)->setAddress(true);
  return value;
}

ENodeSPtr ExpressionCalculator::eval_addr(const EONodeSPtr& node) {
  WordSPtr name = denotation(node->left());
  uint64_t vma = 0;
  if (!name || !getOutSecVMA(name, vma)) return node;
  return addressNumber(vma, node->left()->location());
}

// The address is aligned: a value relative to a section is aligned by its
// section's VMA and stays relative to it.
ENodeSPtr ExpressionCalculator::eval_align(const EONodeSPtr& node) {
  bool isOk = true;
  ENodeSPtr value = calculateNumber(node->left(), isOk);
  if (!isOk) return node;
  ENodeSPtr alignment = calculateNumber(node->right(), isOk);
  if (!isOk) return node;
  auto e = as<ENNode>(value);
  const int64_t a = as<ENNode>(alignment)->value();
  if (a < 2) return e;
  if (!qv::isp2(static_cast<uint64_t>(a))) {
    error("alignment value is not a power of 2");
    return node;
  }
  uint64_t base = 0;
  if (!isAbsolute(*e) && !getOutSecVMA(e->section(), base)) return node;
  const int64_t address = wrap(base + static_cast<uint64_t>(e->value()));
  const int64_t r = address % a;
  if (r != 0) e->setValue(wrap(static_cast<uint64_t>(e->value()) + static_cast<uint64_t>(a - r)));
  return e;
}

ENodeSPtr ExpressionCalculator::eval_alignof(const EONodeSPtr& node) {
  WordSPtr name = denotation(node->left());
  OutSecFullDataSPtr section = name ? getOutSecFullData(name) : nullptr;
  if (!section) return node;
  if (!section->alignDefined()) {
    error("undefined align of " + quoted(name) + " section in expression");
    return node;
  }
  return absoluteNumber(wrap(section->align()), false, node->left()->location());
}

ENodeSPtr ExpressionCalculator::eval_assert(const EONodeSPtr& node) {
  bool isOk = true;
  ENodeSPtr condition = calculateNumber(node->left(), isOk);
  if (!isOk) return node;
  if (as<ENNode>(condition)->value() != 0) return condition;
  auto message = as<EDNode>(node->right());
  error(message && message->denotation() ? message->denotation()->lexeme() : std::string(), node->location().get());
  return node;
}

// 1 for a symbol with a defined version that is not being calculated: so
// "s = DEFINED(s) ? s : 0x1000;" keeps an object's s and else gives 0x1000.
ENodeSPtr ExpressionCalculator::eval_defined(const EONodeSPtr& node) {
  WordSPtr name = denotation(node->left());
  if (!name) return node;
  SymbolSPtr symbol = mGlobalSymtab ? mGlobalSymtab->getExistingSymbol(name) : nullptr;
  bool defined = false;
  for (size_t i = 0; symbol && i < symbol->valueCount() && !defined; ++i) {
    const Value* value = symbol->value(i);
    defined = value->shndx() != kShndxUndef && !isBeingCalculated(*value);
  }
  return absoluteNumber(defined ? 1 : 0, false, node->location());
}

ENodeSPtr ExpressionCalculator::eval_length(const EONodeSPtr& node) {
  WordSPtr name = denotation(node->left());
  MemoryRegionSPtr region = name ? getMemoryRegion(name) : nullptr;
  if (!region) return node;
  return absoluteNumber(region->length(), false, node->left()->location());
}

ENodeSPtr ExpressionCalculator::eval_loadaddr(const EONodeSPtr& node) {
  WordSPtr name = denotation(node->left());
  OutSecFullDataSPtr section = name ? getOutSecFullData(name) : nullptr;
  if (!section) return node;
  if (!section->lmaDefined()) {
    error("undefined lma of " + quoted(name) + " section in expression");
    return node;
  }
  return addressNumber(section->lma(), node->left()->location());
}

ENodeSPtr ExpressionCalculator::eval_min_max(const EONodeSPtr& node) {
  bool isOk = true;
  ENodeSPtr first = calculateNumber(node->left(), isOk);
  if (!isOk) return node;
  ENodeSPtr second = calculateNumber(node->right(), isOk);
  if (!isOk) return node;
  auto a = as<ENNode>(first), b = as<ENNode>(second);
  if (!convertForComparison(a.get(), b.get())) return node;
  const bool takeFirst = node->operation() == Token::TAG_FUNC_MAX ? a->value() > b->value() : a->value() < b->value();
  return takeFirst ? a : b;
}

ENodeSPtr ExpressionCalculator::eval_next(const EONodeSPtr& node) {
  error("builtin function 'next' not implemented yet");
  return node;
}

ENodeSPtr ExpressionCalculator::eval_origin(const EONodeSPtr& node) {
  WordSPtr name = denotation(node->left());
  MemoryRegionSPtr region = name ? getMemoryRegion(name) : nullptr;
  if (!region) return node;
  auto origin = absoluteNumber(wrap(region->origin()), false, node->left()->location());
  origin->setAddress(true);
  return origin;
}

ENodeSPtr ExpressionCalculator::eval_segment_start(const EONodeSPtr& node) {
  WordSPtr name = denotation(node->left());
  if (!name) return node;
  if (mIsOnlyConstantExpression) {
    error("nonconstant expression");
    return node;
  }
  PHDRSPtr header = mPHdrs ? mPHdrs->get(name) : nullptr;
  if (!header) {
    bool isOk = true;
    ENodeSPtr fallback = calculateNumber(node->right(), isOk);
    return isOk ? fallback : node;
  }
  if (!header->lmaDefined()) {
    error("undefined base address of the " + quoted(name) + " segment in expression");
    return node;
  }
  return addressNumber(header->lma(), node->left()->location());
}

ENodeSPtr ExpressionCalculator::eval_sizeof(const EONodeSPtr& node) {
  WordSPtr name = denotation(node->left());
  OutSecFullDataSPtr section = name ? getOutSecFullData(name) : nullptr;
  if (!section) return node;
  if (!section->sizeDefined()) {
    error("undefined size of " + quoted(name) + " section in expression");
    return node;
  }
  return absoluteNumber(wrap(section->size()), false, node->left()->location());
}

}  // namespace qvld
