// Script expression nodes and their printed form: operands that are
// themselves operators are parenthesised, numbers keep their written radix.
#include "qvld_expression.h"

#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "qv_assert.h"

namespace qvld {

namespace {

// A null operand prints nothing. The cast also matches the classes derived from EONode, so calls
// and conditionals are wrapped too: a conditional on the right of an operator comes out as "((c ?
// a : b))", one pair from here and one from its own print.
std::ostream& printOperand(std::ostream& out, const ENodeSPtr& node) {
  if (!node) return out;
  if (dynamic_cast<const EONode*>(node.get()) == nullptr) return node->print(out);
  out << '(';
  node->print(out);
  return out << ')';
}

// Nodes keep only the operator's tag, so a temporary Token is built to let Token::print choose the
// spelling.
std::ostream& printOperator(std::ostream& out, int operation, const LocationSPtr& location) {
  return Token(operation, location).print(out);
}

std::ostream& printName(std::ostream& out, const WordSPtr& word, bool stringView) {
  if (stringView) return out << '"' << word->lexeme() << '"';
  return out << word->lexeme();
}

}  // namespace

Expression::Expression(const LocationSPtr& location, const ENodeSPtr& eNode) : location_(location), eNode_(eNode) {}

// Allocated on the first call, so an expression that never asks for notes carries just an empty
// pointer.
Expression::Notes& Expression::notes() {
  if (!notes_) notes_ = std::make_unique<Notes>();
  return *notes_;
}

// One static empty string, so the returned reference stays valid whichever expression it was asked
// through.
const std::string& Expression::noText() {
  static const std::string none;
  return none;
}

// A location is required here, whereas a missing node is tolerated by print, which writes
// "<NULL>".
std::ostream& Expression::printLocation(std::ostream& out) const {
  QV_ASSERT(location_, "expression without a location");
  return location_->print(out);
}

void Expression::print(bool isLocationPrinted, bool isEndlPrinted) const {
  print(std::cout, isLocationPrinted, isEndlPrinted);
}

void Expression::print(std::ostream& out, bool isLocationPrinted, bool isEndlPrinted) const {
  if (isLocationPrinted) {
    out << "Expression location: ";
    printLocation(out) << "\n";
  }
  if (eNode_)
    eNode_->print(out);
  else
    out << "<NULL>";
  if (isEndlPrinted) out << "\n";
}

std::ostream& ENode::print(std::ostream& out) const { return out; }

std::string ENode::asString() const {
  std::ostringstream out;
  print(out);
  return out.str();
}

EONode::EONode(std::shared_ptr<Token> token, const ENodeSPtr& left, const ENodeSPtr& right)
    : EONode(Kind::op, std::move(token), left, right) {}

// The token must not be null: its location and tag are copied out, and the token itself is not
// kept.
EONode::EONode(Kind kind, std::shared_ptr<Token> token, const ENodeSPtr& left, const ENodeSPtr& right)
    : ENode(token->location(), kind), operation_(token->tag()), left_(left), right_(right) {}

// Frees the operators below one by one, each after its operands were taken
// from it, so that no destructor runs inside another along a chain. Leaves
// (numbers, names) hold no nodes and are freed as they are.
EONode::~EONode() {
  // A use count of 1 means this node is the last owner, so the child would die with it. A child
  // shared with another expression is left in place and merely loses one reference.
  auto isLastOperator = [](const ENodeSPtr& child) { return child && child.use_count() == 1 && holds(*child); };
  if (!isLastOperator(left_) && !isLastOperator(right_)) return;
  std::vector<ENodeSPtr> pending;
  auto take = [&](ENodeSPtr& child) {
    if (isLastOperator(child)) pending.push_back(std::move(child));
  };
  take(left_);
  take(right_);
  while (!pending.empty()) {
    ENodeSPtr node = std::move(pending.back());
    pending.pop_back();
    // The cast relies on take() queueing only nodes that holds() accepted.
    auto& op = static_cast<EONode&>(*node);
    // Once its operands are moved out, the node's own destructor finds nothing to take and returns
    // early when `node` goes out of scope, so the nesting stays shallow however long the chain is.
    take(op.left_);
    take(op.right_);
  }
}

// "((a+b)+c)+d": the chain's links from the innermost out, in one loop.
std::ostream& EONode::print(std::ostream& out) const {
  // Without a right operand the operator is a prefix, and an operator below it is parenthesised,
  // as in "-(a+b)".
  if (!right_) {
    printOperator(out, operation_, location_);
    return printOperand(out, left_);
  }
  std::vector<const EONode*> chain{this};
  while (isBinary(chain.back()->left_)) chain.push_back(static_cast<const EONode*>(chain.back()->left_.get()));
  // For ((a+b)+c)+d the chain holds three links, outermost first, so two parentheses open. The
  // outermost link gets none here; a caller that needs them adds them in printOperand.
  out << std::string(chain.size() - 1, '(');
  printOperand(out, chain.back()->left_);
  for (size_t i = chain.size(); i-- > 0;) {
    // Closes the link printed just before; the innermost has none before it. The example goes a,
    // +b, )+c, )+d. Right operands still recurse through printOperand.
    if (i + 1 < chain.size()) out << ')';
    printOperator(out, chain[i]->operation_, chain[i]->location_);
    printOperand(out, chain[i]->right_);
  }
  return out;
}

EFNode::EFNode(std::shared_ptr<Token> token, const ENodeSPtr& left, const ENodeSPtr& right)
    : EONode(Kind::func, std::move(token), left, right) {}

// Arguments are printed directly, not through printOperand, since the commas already separate
// them. With no operands the result is an empty pair of parentheses after the operator.
std::ostream& EFNode::print(std::ostream& out) const {
  printOperator(out, operation_, location_) << '(';
  if (left_) left_->print(out);
  if (right_) right_->print(out << ", ");
  return out << ')';
}

ECNode::ECNode(std::shared_ptr<Token> token, const ENodeSPtr& cond, const ENodeSPtr& left, const ENodeSPtr& right)
    : EONode(Kind::cond, std::move(token), left, right), cond_(cond) {
  // Overrides the tag the base constructor took from the token, so each conditional carries the
  // same operation whichever token it was built from.
  operation_ = Token::TAG_OP_CONDITION;
}

std::ostream& ECNode::print(std::ostream& out) const {
  out << '(';
  if (cond_) cond_->print(out);
  out << " ? ";
  if (left_) left_->print(out);
  out << " : ";
  if (right_) right_->print(out);
  return out << ')';
}

ENNode::ENNode(std::shared_ptr<NumberToken> token, WordSPtr section)
    : ENode(token->location(), Kind::number), value_(token->value()), view_(token->view()), section_(std::move(section)) {}

// view_ is the form taken from the number token, which keeps the written radix in the output.
std::ostream& ENNode::print(std::ostream& out) const { return PrintConstantValue(out, value_, view_); }

ESNode::ESNode(const std::shared_ptr<IdToken>& id, size_t valueIndex)
    : ENode(id->location(), Kind::symbol), symbol_(id->word()), valueIndex_(valueIndex), stringView_(id->stringView()) {}

// The word is stored unchecked; a null one is caught by the assertion in print.
ESNode::ESNode(LocationSPtr location, WordSPtr symbol, bool stringView, size_t valueIndex)
    : ENode(location, Kind::symbol), symbol_(std::move(symbol)), valueIndex_(valueIndex), stringView_(stringView) {}

std::ostream& ESNode::print(std::ostream& out) const {
  QV_ASSERT(symbol_, "symbol_");
  return printName(out, symbol_, stringView_);
}

EDNode::EDNode(const std::shared_ptr<IdToken>& id)
    : ENode(id->location(), Kind::denotation), denotation_(id->word()), stringView_(id->stringView()) {}

std::ostream& EDNode::print(std::ostream& out) const {
  QV_ASSERT(denotation_, "denotation_");
  return printName(out, denotation_, stringView_);
}

}  // namespace qvld
