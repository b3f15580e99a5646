// Expression nodes and their printed text.
//
//   EONode('+', 1, EONode('*', 2, 3))   prints  1+(2*3)
//   ESNode x, offset -4                 prints  x-4
//   ENNode 12 in a block of .text       prints  <.text: 0xc>
#include "qvas_expression.h"

#include <sstream>
#include <utility>

#include "qv_assert.h"
#include "qvas_section.h"
#include "qvas_type.h"

namespace qvas {

// Looks the tag up in the table and otherwise narrows it to one character, so '+' gives "+" and
// TAG_SHIFTLEFT gives "<<". A new two-character operator needs a row here, or its tag would be cut
// down to an unrelated character.
std::string OperationText(int operation) {
  static const struct {
    int tag;
    const char* text;
  } kTwoCharacterOperators[] = {
      {Token::TAG_EQUAL, "=="},      {Token::TAG_GREATEROREQUAL, ">="}, {Token::TAG_LESSOREQUAL, "<="},
      {Token::TAG_LOGICALAND, "&&"}, {Token::TAG_LOGICALOR, "||"},      {Token::TAG_NOTEQUAL, "!="},
      {Token::TAG_SHIFTLEFT, "<<"},  {Token::TAG_SHIFTRIGHT, ">>"},
  };
  for (const auto& op : kTwoCharacterOperators)
    if (op.tag == operation) return op.text;
  return std::string(1, static_cast<char>(operation));
}

std::ostream& ENode::print(std::ostream& out) const { return out; }

// Goes through the virtual print, so an operator node yields the text of its whole subtree. The
// calculator quotes that text in its operand errors.
std::string ENode::asString() const {
  std::ostringstream text;
  print(text);
  return text.str();
}

namespace {

// The position of a node's token, which must exist. It is taken for the
// base, so the check comes before the members read the token.
const qv::Location& tokenWhere(const Token* token, const char* message) {
  QV_ASSERT(token != nullptr, message);
  return token->where();
}

}  // namespace

// ENNode

ENNode::ENNode(const std::shared_ptr<NumberToken>& token, const DataBlock* dataBlock)
    : ENode(tokenWhere(token.get(), "invalid number token"), kKind),
      view_(token->view()),
      value_(token->value()),
      dataBlock_(dataBlock) {
  // A number needs a block even when it is absolute: getSection() dereferences it unchecked, and
  // isRealNumber() and print() rely on getSection().
  QV_ASSERT(dataBlock_ != nullptr, "invalid dataBlock in number expression");
}

ENNode::ENNode(const qv::Location& location, int64_t value, ConstantView view, const DataBlock* dataBlock)
    : ENode(location, kKind), view_(view), value_(value), dataBlock_(dataBlock) {
  QV_ASSERT(dataBlock_ != nullptr, "invalid dataBlock in number expression");
}

const Section* ENNode::getSection() const { return dataBlock_->getSection(); }

// The view alone does not decide, because outside "*ABS*" the value is an address. For a real
// number, value_ holds the raw bits of a double.
bool ENNode::isRealNumber() const { return getSection()->isAbs() && view_ == cvREAL; }

// Overwrites the number in place and keeps its block, which lets the calculator reuse an operand
// node as the result. Any other holder of the node sees the change too.
void ENNode::setValue(int64_t value, bool realNumber) {
  QV_ASSERT(!realNumber || getSection()->isAbs(), "invalid section for real number");
  value_ = value;
  view_ = realNumber ? cvREAL : cvHEXADECIMAL;
}

// Value and block change together, since the block gives the value its meaning. Subtracting
// address 0x4 from 0x10 in one .text block stores 0xc in the left node along with a block of
// "*ABS*", so it then prints without the section prefix.
void ENNode::setValue(int64_t value, const DataBlock* block) {
  QV_ASSERT(block != nullptr, "invalid value data block");
  value_ = value;
  view_ = cvHEXADECIMAL;
  dataBlock_ = block;
}

std::ostream& ENNode::print(std::ostream& out) const {
  const Section* section = getSection();
  if (section->isAbs()) return PrintConstantValue(out, value_, view_);
  out << '<' << section->strName() << ": ";
  PrintConstantValue(out, value_, view_);
  return out << '>';
}

// ESNode

ESNode::ESNode(const std::shared_ptr<IdToken>& token, size_t valueIndex, Symbol* symbol)
    : ENode(tokenWhere(token.get(), "invalid token type for expression symbol node"), kKind),
      valueIndex_(static_cast<uint32_t>(valueIndex)),
      symName_(token->word().get()),
      symbol_(symbol),
      offset_(0) {
  QV_ASSERT(token->tag() == Token::TAG_ID, "invalid token type for expression symbol node");
  // Tests the size_t parameter, not the member: 2^32 has already been narrowed to 0 in valueIndex_
  // and would pass.
  QV_ASSERT(valueIndex <= UINT32_MAX, "symbol definition index out of range");
}

ESNode::ESNode(const qv::Location& location, const qv::Word* name, size_t valueIndex, Symbol* symbol, int64_t offset)
    : ENode(location, kKind),
      valueIndex_(static_cast<uint32_t>(valueIndex)),
      symName_(name),
      symbol_(symbol),
      offset_(offset) {
  QV_ASSERT(name != nullptr, "invalid name of expression symbol node");
  QV_ASSERT(valueIndex <= UINT32_MAX, "symbol definition index out of range");
}

std::ostream& ESNode::print(std::ostream& out) const {
  symName_->print(out);
  // Only a positive offset needs a sign written; a negative one prints its own minus, and zero
  // prints nothing.
  if (offset_ > 0) out << '+';
  // The number base is sticky on a stream, so it is set here; if hexadecimal were left on, -4
  // would print as fffffffffffffffc.
  if (offset_ != 0) out << std::dec << offset_;
  return out;
}

// EONode

EONode::EONode(const std::shared_ptr<Token>& token, ENodeSPtr left, ENodeSPtr right)
    : ENode(tokenWhere(token.get(), "invalid operator token"), kKind),
      operation_(token->tag()),
      left_(std::move(left)),
      right_(std::move(right)) {}

EONode::EONode(const qv::Location& location, int operation, ENodeSPtr left, ENodeSPtr right)
    : ENode(location, kKind), operation_(operation), left_(std::move(left)), right_(std::move(right)) {}

// An operand that is itself an operator is parenthesised; an empty one writes nothing.
static void printOperand(std::ostream& out, const ENodeSPtr& operand) {
  if (!operand) return;
  // Grouping follows the tree, not operator precedence: 1-(2-3) and (1-2)-3 stay distinct, and a
  // product inside a sum gets parentheses as well.
  const bool nested = nodeAs<EONode>(operand.get()) != nullptr;
  if (nested) out << '(';
  operand->print(out);
  if (nested) out << ')';
}

std::ostream& EONode::print(std::ostream& out) const {
  // Without a right operand the operator is written first: '-' over 1+2 prints -(1+2).
  if (!right_) {
    out << OperationText(operation_);
    printOperand(out, left_);
    return out;
  }
  printOperand(out, left_);
  out << OperationText(operation_);
  printOperand(out, right_);
  return out;
}

// Expression

Expression::Expression(const qv::Location& location, ENodeSPtr eNode)
    : location_(location), eNode_(std::move(eNode)), hasLocation_(true), isCalculating_(false), isCalculated_(false) {
  // Tests the member because the parameter has been moved from and is null by now.
  QV_ASSERT(eNode_ != nullptr, "invalid expression node in expression");
}

Expression::Expression(const LocationSPtr& location, const ENodeSPtr& eNode)
    : location_(location ? *location : qv::Location()),
      eNode_(eNode),
      hasLocation_(location != nullptr),
      isCalculating_(false),
      isCalculated_(false) {
  QV_ASSERT(eNode_ != nullptr, "invalid expression node in expression");
}

LocationSPtr Expression::location() const {
  if (!hasLocation_) return nullptr;
  return std::allocate_shared<qv::Location>(qv::PoolAllocator<qv::Location>(), location_);
}

void Expression::setLocation(const LocationSPtr& location) {
  // Set first, as the next line reads it. A null location also resets the stored position, so no
  // old one lingers.
  hasLocation_ = location != nullptr;
  location_ = hasLocation_ ? *location : qv::Location();
}

// Leaves the calculation flags alone: on an expression already marked calculated, the calculator
// returns early and does not fold the new node.
void Expression::setENode(const ENodeSPtr& eNode) {
  QV_ASSERT(eNode != nullptr, "invalid expression node in expression");
  eNode_ = eNode;
}

}  // namespace qvas
