// Expression trees of the linker script, and how they print.
//
//   . = ALIGN(8) + (a ? 0x10 : SIZEOF(.text)) * 2;
//
// holds, right of '=', the tree  EONode('+', EFNode(ALIGN, ESNode(.), ENNode(8)),
// EONode('*', ECNode(a, ENNode(0x10), EFNode(SIZEOF, EDNode(.text))), ENNode(2)))
// and prints as  ALIGN(., 8)+(((a ? 0x10 : SIZEOF(.text)))*2).
//
// Trees stay unevaluated in the statements until the calculator replaces
// them, subtree by subtree, by value nodes. Nodes are held by shared pointers.
// A chain of operators ("1 + 1 + ... + 1", thousands long) is as deep as it
// is long: it is printed and freed along the chain in a loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "qvld_token.h"
#include "qvld_type.h"

namespace qvld {

class ENode;
class Expression;
using ENodeSPtr = std::shared_ptr<ENode>;
using ExpressionSPtr = std::shared_ptr<Expression>;

// A symbol reference not yet bound to one value version of its symbol.
constexpr size_t kUnboundValueIndex = SIZE_MAX;

class Expression {
public:
  Expression(const LocationSPtr& location, const ENodeSPtr& eNode);

  const ENodeSPtr& expressionNode() const { return eNode_; }
  void setExpressionNode(const ENodeSPtr& eNode) { eNode_ = eNode; }
  const LocationSPtr& location() const { return location_; }
  std::ostream& printLocation(std::ostream& out) const;

  bool isCalculating() const { return isCalculating_; }
  void setIsCalculating(bool isCalculating) { isCalculating_ = isCalculating; }

  const std::string& calculationError() const { return notes_ ? notes_->error : noText(); }
  const std::string& calculationWarning() const { return notes_ ? notes_->warning : noText(); }
  bool isCalculationError() const { return notes_ && !notes_->error.empty(); }
  bool isCalculationWarning() const { return notes_ && !notes_->warning.empty(); }
  void clearCalculationError() { if (notes_) notes_->error.clear(); }
  void clearCalculationWarning() { if (notes_) notes_->warning.clear(); }
  void appendCalculationError(const std::string& text) { notes().error += text; }
  void appendCalculationWarning(const std::string& text) { notes().warning += text; }
  // Nothing ever sets it: kept empty without a string of its own.
  const std::string& strLocation() const { return noText(); }

  // "Expression location: <loc>\n" when asked, the tree ("<NULL>" without
  // one), then "\n" when asked. The first form writes to the standard output.
  void print(bool isLocationPrinted, bool isEndlPrinted) const;
  void print(std::ostream& out, bool isLocationPrinted, bool isEndlPrinted) const;

private:
  // Every object symbol holds an expression and few ever carry a message:
  // the texts live apart, made on the first one.
  struct Notes {
    std::string error;
    std::string warning;
  };
  Notes& notes();
  static const std::string& noText();

  LocationSPtr location_;
  ENodeSPtr eNode_;
  bool isCalculating_ = false;
  std::unique_ptr<Notes> notes_;
};

class ENode {
public:
  // The class of a node, so that the calculator tells nodes apart without a
  // dynamic_cast, which costs a walk of the class tree on every miss.
  enum class Kind : uint8_t { other, op, func, cond, number, symbol, denotation };

  explicit ENode(const LocationSPtr& location, Kind kind = Kind::other) : location_(location), kind_(kind) {}
  virtual ~ENode() = default;

  Kind kind() const { return kind_; }
  // The node as a `T` (EONode, ENNode, ...), or null when it is none.
  template <typename T>
  static std::shared_ptr<T> as(const std::shared_ptr<ENode>& node) {
    return node && T::holds(*node) ? std::static_pointer_cast<T>(node) : nullptr;
  }

  const LocationSPtr& location() const { return location_; }
  virtual std::ostream& print(std::ostream& out) const;
  std::string asString() const;

protected:
  const LocationSPtr location_;
  const Kind kind_;
};

// An operator on one operand (left only) or two.
class EONode : public ENode {
public:
  EONode(std::shared_ptr<Token> token, const ENodeSPtr& left = nullptr, const ENodeSPtr& right = nullptr);
  // A node the linker makes itself, with no token read from a script.
  EONode(int operation, const LocationSPtr& location, const ENodeSPtr& left, const ENodeSPtr& right = nullptr)
      : EONode(Kind::op, operation, location, left, right) {}
  ~EONode() override;
  static bool holds(const ENode& node) {
    return node.kind() == Kind::op || node.kind() == Kind::func || node.kind() == Kind::cond;
  }
  // An operator of two operands (not a function call or a conditional): the
  // links of a chain such as "a + b + c", which lies deep on the left.
  static bool isBinary(const ENodeSPtr& node) {
    return node && node->kind() == Kind::op && static_cast<const EONode&>(*node).right_;
  }

  int operation() const { return operation_; }
  const ENodeSPtr& left() const { return left_; }
  const ENodeSPtr& right() const { return right_; }
  void setLeft(const ENodeSPtr& left) { left_ = left; }
  void setRight(const ENodeSPtr& right) { right_ = right; }

  std::ostream& print(std::ostream& out) const override;

protected:
  EONode(Kind kind, std::shared_ptr<Token> token, const ENodeSPtr& left, const ENodeSPtr& right);
  EONode(Kind kind, int operation, const LocationSPtr& location, const ENodeSPtr& left, const ENodeSPtr& right)
      : ENode(location, kind), operation_(operation), left_(left), right_(right) {}

  int operation_;
  ENodeSPtr left_;
  ENodeSPtr right_;
};

// A built-in function call: the keyword's tag and up to two arguments.
class EFNode : public EONode {
public:
  EFNode(std::shared_ptr<Token> token, const ENodeSPtr& left = nullptr, const ENodeSPtr& right = nullptr);
  EFNode(int function, const LocationSPtr& location, const ENodeSPtr& argument)
      : EONode(Kind::func, function, location, argument, nullptr) {}
  static bool holds(const ENode& node) { return node.kind() == Kind::func; }

  std::ostream& print(std::ostream& out) const override;
};

// cond ? left : right
class ECNode : public EONode {
public:
  ECNode(std::shared_ptr<Token> token, const ENodeSPtr& cond = nullptr, const ENodeSPtr& left = nullptr,
         const ENodeSPtr& right = nullptr);
  static bool holds(const ENode& node) { return node.kind() == Kind::cond; }

  const ENodeSPtr& cond() const { return cond_; }
  void setCond(const ENodeSPtr& cond) { cond_ = cond; }

  std::ostream& print(std::ostream& out) const override;

private:
  ENodeSPtr cond_;
};

// A number relative to a section ("*ABS*": absolute). An absolute value is
// either a plain number (as written, or a size, length or count), which an
// assignment inside an output section takes as an offset in it, or an
// address (of a symbol, from ADDR, LOADADDR, ORIGIN or ABSOLUTE), which
// stays as it is.
class ENNode : public ENode {
public:
  ENNode(std::shared_ptr<NumberToken> token, WordSPtr section);
  ENNode(int64_t value, ConstantView view, const LocationSPtr& location, WordSPtr section)
      : ENode(location, Kind::number), value_(value), view_(view), section_(std::move(section)) {}
  static bool holds(const ENode& node) { return node.kind() == Kind::number; }

  int64_t value() const { return value_; }
  void setValue(int64_t value) { value_ = value; }
  ConstantView view() const { return view_; }
  const WordSPtr& section() const { return section_; }
  void setSection(const WordSPtr& section) { section_ = section; }
  bool isAddress() const { return address_; }
  void setAddress(bool address) { address_ = address; }

  std::ostream& print(std::ostream& out) const override;

private:
  int64_t value_;
  ConstantView view_;
  WordSPtr section_;
  bool address_ = false;
};

// A reference to a symbol or to ".", bound to one value version.
class ESNode : public ENode {
public:
  ESNode(const std::shared_ptr<IdToken>& id, size_t valueIndex);
  ESNode(LocationSPtr location, WordSPtr symbol, bool stringView, size_t valueIndex);
  static bool holds(const ENode& node) { return node.kind() == Kind::symbol; }

  const WordSPtr& symbol() const { return symbol_; }
  bool stringView() const { return stringView_; }
  size_t valueIndex() const { return valueIndex_; }
  void setValueIndex(size_t valueIndex) { valueIndex_ = valueIndex; }

  std::ostream& print(std::ostream& out) const override;

private:
  WordSPtr symbol_;
  size_t valueIndex_;
  bool stringView_;
};

// A name argument of a built-in function, or ASSERT's message.
class EDNode : public ENode {
public:
  explicit EDNode(const std::shared_ptr<IdToken>& id);
  static bool holds(const ENode& node) { return node.kind() == Kind::denotation; }

  const WordSPtr& denotation() const { return denotation_; }
  bool stringView() const { return stringView_; }

  std::ostream& print(std::ostream& out) const override;

private:
  WordSPtr denotation_;
  bool stringView_;
};

}  // namespace qvld
