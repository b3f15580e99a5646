// Expression trees of the assembler, stored unevaluated where they belong and
// folded in place later by the calculator.
//
//   .long 1 + 2 * 3     ->  EONode('+', ENNode 1, EONode('*', ENNode 2, ENNode 3))
//                           printed as 1+(2*3)
//   .long x - 4         ->  after folding: ESNode x with offset -4, printed x-4
//   start: (in .text)   ->  ENNode 12 of a .text block, printed <.text: 0xc>
//
// A number node belongs to a data block (its section); a number outside
// "*ABS*" is an address relative to that block. A symbol node names one
// definition of a symbol by index.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "qv_location.h"
#include "qv_word_map.h"
#include "qvas_token.h"

namespace qvas {

class DataBlock;
class Section;
class Symbol;

// The class of a node, so that the hot paths test it without dynamic_cast.
enum class ENodeKind : uint8_t { number, symbol, operation };

class ENode {
public:
  ENode(const qv::Location& location, ENodeKind kind) : location_(location), kind_(kind) {}
  virtual ~ENode() = default;

  const qv::Location& location() const { return location_; }
  ENodeKind kind() const { return kind_; }
  // Writes the node's text; the base writes nothing.
  virtual std::ostream& print(std::ostream& out) const;
  // What print writes, through a fresh stream.
  std::string asString() const;

private:
  // A copy of the token's position: a tree outlives its tokens, and a shared
  // record per node would cost another allocation and twice the bytes.
  const qv::Location location_;
  const ENodeKind kind_;
};

using ENodeSPtr = std::shared_ptr<ENode>;

// The node as a T (ENNode, ESNode or EONode), or null when it is another
// kind or null.
template <class T>
const T* nodeAs(const ENode* node) {
  return node != nullptr && node->kind() == T::kKind ? static_cast<const T*>(node) : nullptr;
}
template <class T>
T* nodeAs(ENode* node) {
  return node != nullptr && node->kind() == T::kKind ? static_cast<T*>(node) : nullptr;
}
template <class T>
std::shared_ptr<T> nodeAs(const ENodeSPtr& node) {
  return node != nullptr && node->kind() == T::kKind ? std::static_pointer_cast<T>(node) : nullptr;
}

// A number: absolute in "*ABS*", else an address relative to its data block.
class ENNode : public ENode {
public:
  static constexpr ENodeKind kKind = ENodeKind::number;

  ENNode(const std::shared_ptr<NumberToken>& token, const DataBlock* dataBlock);
  // The node a number token at `location` would make, without the token.
  ENNode(const qv::Location& location, int64_t value, ConstantView view, const DataBlock* dataBlock);

  int64_t value() const { return value_; }
  ConstantView view() const { return view_; }
  const DataBlock* dataBlock() const { return dataBlock_; }
  const Section* getSection() const;
  // A real number: in "*ABS*" with the view cvREAL.
  bool isRealNumber() const;

  // Stores a folded value; the view becomes cvREAL or cvHEXADECIMAL.
  void setValue(int64_t value, bool realNumber);
  // Stores a value with hexadecimal view and moves the number into `block`.
  void setValue(int64_t value, const DataBlock* block);

  std::ostream& print(std::ostream& out) const override;

private:
  ConstantView view_;  // first, to share the base's tail padding with its kind
  int64_t value_;
  const DataBlock* dataBlock_;
};

// A reference to definition `valueIndex` of a symbol, plus a constant. The
// parser links the node to its symbol, so that later stages need no lookup
// by name; a node made without one is looked up in the symbol table.
class ESNode : public ENode {
public:
  static constexpr ENodeKind kKind = ENodeKind::symbol;

  ESNode(const std::shared_ptr<IdToken>& token, size_t valueIndex, Symbol* symbol = nullptr);
  // The node a name token at `location` would make, without the token.
  ESNode(const qv::Location& location, const qv::Word* name, size_t valueIndex, Symbol* symbol, int64_t offset = 0);

  // The name, an interned word that the unit's word map keeps alive.
  const qv::Word* symName() const { return symName_; }
  size_t valueIndex() const { return valueIndex_; }
  // The symbol named, or null when the node was made without it.
  Symbol* symbol() const { return symbol_; }
  int64_t offset() const { return offset_; }
  void setOffset(int64_t offset) { offset_ = offset; }

  std::ostream& print(std::ostream& out) const override;

private:
  uint32_t valueIndex_;  // first, to share the base's tail padding with its kind
  const qv::Word* symName_;
  Symbol* symbol_;
  int64_t offset_;
};

// An operator; a prefix operator has no right operand.
class EONode : public ENode {
public:
  static constexpr ENodeKind kKind = ENodeKind::operation;

  explicit EONode(const std::shared_ptr<Token>& token, ENodeSPtr left = ENodeSPtr(), ENodeSPtr right = ENodeSPtr());
  // The node an operator token of tag `operation` at `location` would make.
  EONode(const qv::Location& location, int operation, ENodeSPtr left, ENodeSPtr right);

  // The operator token's tag: a character code or a two-character token tag.
  int operation() const { return operation_; }
  const ENodeSPtr& left() const { return left_; }
  const ENodeSPtr& right() const { return right_; }
  void setLeft(ENodeSPtr node) { left_ = std::move(node); }
  void setRight(ENodeSPtr node) { right_ = std::move(node); }

  std::ostream& print(std::ostream& out) const override;

private:
  int operation_;
  ENodeSPtr left_;
  ENodeSPtr right_;
};

class Expression {
public:
  // Most expressions are folded and dropped as soon as they are parsed.
  static void* operator new(size_t size) {
    static_assert(sizeof(Expression) <= kPoolBlock, "pool blocks too small");
    return size == sizeof(Expression) ? Pool::get() : ::operator new(size);
  }
  static void operator delete(void* p, size_t size) {
    if (size == sizeof(Expression))
      Pool::put(p);
    else
      ::operator delete(p);
  }

  Expression(const qv::Location& location, ENodeSPtr eNode);
  Expression(const LocationSPtr& location, const ENodeSPtr& eNode);

  // A record of the position of its own (null when the expression has none).
  LocationSPtr location() const;
  // The position itself; meaningful when hasLocation().
  const qv::Location& where() const { return location_; }
  bool hasLocation() const { return hasLocation_; }
  const ENodeSPtr& eNode() const { return eNode_; }
  bool isCalculating() const { return isCalculating_; }
  bool isCalculated() const { return isCalculated_; }

  void setLocation(const LocationSPtr& location);
  void setENode(const ENodeSPtr& eNode);
  void setIsCalculating(bool on) { isCalculating_ = on; }
  void setIsCalculated(bool on) { isCalculated_ = on; }

  std::ostream& print(std::ostream& out) const { return eNode_->print(out); }

private:
  static constexpr size_t kPoolBlock = 48;
  using Pool = qv::BlockPool<kPoolBlock>;

  qv::Location location_;
  ENodeSPtr eNode_;  // never empty; the folded result once calculated
  bool hasLocation_;
  bool isCalculating_;
  bool isCalculated_;
};

// Nodes are made and dropped by the million while sources are parsed and
// folded: they come from the pool.
template <class T, class... Args>
std::shared_ptr<T> makeNode(Args&&... args) {
  return std::allocate_shared<T>(qv::PoolAllocator<T>(), std::forward<Args>(args)...);
}

using ExpressionUPtr = std::unique_ptr<Expression>;
using ExpressionSPtr = std::shared_ptr<Expression>;

// The text of an operator token tag: the character, or "==", "<<" and the like.
std::string OperationText(int operation);

}  // namespace qvas
