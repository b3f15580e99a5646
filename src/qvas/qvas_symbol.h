// Assembler symbols and the symbol table.
//
//   .set a, 1        ; a: value list [1]
//   .long a          ; refers to a, definition 0
//   .set a, 2        ; a: value list [1, 2]
//   .long a          ; refers to a, definition 1
//
// A symbol keeps one value expression per definition, so a reference parsed
// between two .set directives keeps seeing the earlier value. A new symbol
// holds one empty entry, which its first definition fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qv_assert.h"
#include "qv_word_map.h"
#include "qvas_expression.h"
#include "qvas_type.h"
#include "qvas_word_index.h"

namespace qvas {

class Symbol {
public:
  explicit Symbol(const WordSPtr& name);
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  const WordSPtr& name() const { return mName; }
  std::string strName() const { return mName->lexeme(); }

  // Has a definition that may not be replaced (label, .equiv, .comm, section).
  bool isConstant() const { return mIsConstant; }
  // Left out of the object's symbol table: an unreferenced local ".L" name.
  bool isLocal() const;
  bool isReferenced() const { return mIsReferenced; }
  // The latest definition; null while undefined.
  Expression* value() const {
    if (mLabelBlock != nullptr) formLabelValue();
    return mLater ? mLater->back().get() : mFirst.get();
  }
  Expression* value(size_t index) const;
  size_t valueIndex() const { return mLater ? mLater->size() : 0; }
  Expression* size() const { return mSize.get(); }
  SymbolBind bind() const { return mBind; }
  SymbolType type() const { return mType; }

  void setIsConstant(bool on) { mIsConstant = on; }
  void setIsReferenced(bool on) { mIsReferenced = on; }
  void setBind(SymbolBind bind) { mBind = bind; }
  void setType(SymbolType type) { mType = type; }
  void setSize(ExpressionUPtr size) { mSize = std::move(size); }
  // Fills the empty latest entry, or appends a new definition.
  void setValue(ExpressionUPtr value);
  // Defines the symbol as `address` in `block`, a label's value. The
  // expression of a first definition is formed only when asked for: most
  // labels are asked once the source is read, when the memory of the
  // parsed source is being given back.
  void setLabelValue(const DataBlock* block, int64_t address, const LocationSPtr& location);

  // Index of the symbol's entry in the object's symbol table; 0 (the null
  // entry) while it has none. Set by the object writer.
  uint32_t objectIndex() const { return mObjectIndex; }
  void setObjectIndex(uint32_t index) { mObjectIndex = index; }

private:
  void formLabelValue() const;

  const WordSPtr mName;
  bool mIsConstant = false;
  bool mIsReferenced = false;
  SymbolBind mBind = sbNONE;
  SymbolType mType = SymbolType::stNONE;
  uint32_t mObjectIndex = 0;
  // What value() reads comes together: definition 0 (nearly every symbol has
  // no other, so the rest live apart), the later ones, and a label's
  // definition 0 until it is formed (the block is null once it is).
  mutable ExpressionUPtr mFirst;
  std::unique_ptr<std::vector<ExpressionUPtr>> mLater;  // definitions 1, 2, ...
  mutable const DataBlock* mLabelBlock = nullptr;
  int64_t mLabelAddress = 0;
  mutable LocationSPtr mLabelLocation;
  ExpressionUPtr mSize;
};

// All symbols of the unit. Lookups go through a flat index keyed by the
// interned name (one probe of one array as a rule); iteration follows the
// creation order of the names, which is the creation order of the symbols
// unless a name was read before its symbol was made (".ifdef b" before "a:"
// and "b:", or a section named by a directive word): only then is an order
// kept beside the symbols. A symbol that comes a little late takes its place
// at once; one that comes far too late has the order sorted when next
// iterated.
class Symtab {
  template <class Value, class Table>
  class Iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    Iterator(Table* table, size_t pos) : mTable(table), mPos(pos) {}
    Value& operator*() const { return *operator->(); }
    Value* operator->() const {
      QV_ASSERT(mPos < mTable->size(), "dereference null pointer");
      return mTable->mOrder.empty() ? &mTable->mSymbols[mPos] : mTable->mOrder[mPos];
    }
    // Stays at the end once there.
    Iterator& operator++() {
      if (mPos < mTable->size()) ++mPos;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& other) const { return mPos == other.mPos; }
    bool operator!=(const Iterator& other) const { return mPos != other.mPos; }

  private:
    // A position rather than a pointer into the order, which growing reallocates.
    Table* mTable;
    size_t mPos;
  };

public:
  using iterator = Iterator<Symbol, Symtab>;
  using const_iterator = Iterator<const Symbol, const Symtab>;

  Symtab() = default;
  Symtab(const Symtab&) = delete;
  Symtab& operator=(const Symtab&) = delete;

  // The symbol of that name, created on first use.
  Symbol* getSymbol(const WordSPtr& name);
  // The symbol of that name, or null; never creates.
  Symbol* getExistingSymbol(const WordSPtr& name) const { return mIndex.find(name.get()); }
  Symbol* getExistingSymbol(const qv::Word* name) const { return mIndex.find(name); }
  size_t size() const { return mSymbols.size(); }

  iterator begin() {
    order();
    return iterator(this, 0);
  }
  iterator end() { return iterator(this, size()); }
  const_iterator begin() const { return cbegin(); }
  const_iterator end() const { return cend(); }
  const_iterator cbegin() const {
    order();
    return const_iterator(this, 0);
  }
  const_iterator cend() const { return const_iterator(this, size()); }

private:
  // Enters a new symbol into the iteration order.
  void enterInOrder(Symbol* symbol);
  // Brings the iteration order up to date.
  void order() const;

  std::deque<Symbol> mSymbols;  // creation order; addresses never move
  WordIndex<Symbol> mIndex;
  uint64_t mLastSerial = 0;  // the highest name serial so far
  // Empty while the creation order is the order of the names; else every
  // symbol in the order of the names, sorted when mIsOrdered.
  mutable std::vector<Symbol*> mOrder;
  mutable bool mIsOrdered = true;
};

// The symbol of a name known to be in the table.
Symbol* getExistingSymbol(const Symtab* symtab, const qv::Word* name);
inline Symbol* getExistingSymbol(const Symtab* symtab, const WordSPtr& name) {
  return getExistingSymbol(symtab, name.get());
}
// Definition `index` of such a symbol.
Expression* getExistingSymbolValue(const Symtab* symtab, const WordSPtr& name, size_t index);

}  // namespace qvas
