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
  ~Symbol();
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  const WordSPtr& name() const { return mName; }
  std::string strName() const { return mName->lexeme(); }

  // Has a definition that may not be replaced (label, .equiv, .comm, section).
  bool isConstant() const { return mIsConstant; }
  // Left out of the object's symbol table: an unreferenced local ".L" name.
  bool isLocal() const;
  bool isReferenced() const { return mIsReferenced; }
  // The latest definition; null while undefined. A label's is formed on
  // first request and kept.
  Expression* value() const {
    if (mExtra && !mExtra->later.empty()) return mExtra->later.back().get();
    if (mIsLabelForm) formLabelValue();
    return mFirst.expression;
  }
  Expression* value(size_t index) const;
  size_t valueIndex() const { return mExtra ? mExtra->later.size() : 0; }
  Expression* size() const { return mExtra ? mExtra->size.get() : nullptr; }
  SymbolBind bind() const { return mBind; }
  SymbolType type() const { return mType; }

  // Definition `index` when it is a label, read without forming its
  // expression: the label's block, with its address in the block; null for
  // any other definition, and once the label's expression is formed.
  const DataBlock* labelBlock(size_t index) const { return index == 0 && mIsLabelForm ? mFirst.label.block : nullptr; }
  // The same for the latest definition.
  const DataBlock* latestLabelBlock() const { return labelBlock(valueIndex()); }
  // The label's address and position, while labelBlock(0) is not null.
  int64_t labelAddress() const { return mFirst.label.address; }
  const qv::Location& labelLocation() const { return mFirst.label.location; }
  // Whether the calculator has taken the label in, as it marks an expression
  // calculated; an expression formed later starts so marked.
  bool isLabelCalculated() const { return mIsLabelCalculated; }
  void setLabelCalculated() const { mIsLabelCalculated = true; }
  // The section of the latest definition when it is a number (a label, an
  // address, an absolute value), else null. It needs the value calculated,
  // unless it is a label.
  const Section* valueSection() const;

  void setIsConstant(bool on) { mIsConstant = on; }
  void setIsReferenced(bool on) { mIsReferenced = on; }
  void setBind(SymbolBind bind) { mBind = bind; }
  void setType(SymbolType type) { mType = type; }
  void setSize(ExpressionUPtr size);
  // Fills the empty latest entry, or appends a new definition.
  void setValue(ExpressionUPtr value);
  // Defines the symbol as `address` in `block`, a label's value. A first
  // definition stays in this compact form: the readers that need only the
  // block and address take them from here, and an expression is formed only
  // for whoever asks for one.
  void setLabelValue(const DataBlock* block, int64_t address, const qv::Location& location);

  // Index of the symbol's entry in the object's symbol table; 0 (the null
  // entry) while it has none. Set by the object writer.
  uint32_t objectIndex() const { return mObjectIndex; }
  void setObjectIndex(uint32_t index) { mObjectIndex = index; }

private:
  // What few symbols have: definitions past the first, and a size.
  struct Extra {
    std::vector<ExpressionUPtr> later;  // definitions 1, 2, ...
    ExpressionUPtr size;
  };

  friend class Symtab;

  void formLabelValue() const;
  Extra& extra();

  const WordSPtr mName;
  // Bits, so that the flags and the index share one word.
  bool mIsConstant : 1;
  bool mIsReferenced : 1;
  mutable bool mIsLabelCalculated : 1;
  mutable bool mIsLabelForm : 1;  // definition 0 is a label not formed yet
  bool mIsLate : 1;  // made after a symbol of a later name; see Symtab
  SymbolBind mBind = sbNONE;
  SymbolType mType = SymbolType::stNONE;
  uint32_t mObjectIndex = 0;
  std::unique_ptr<Extra> mExtra;
  // Definition 0: a label while mIsLabelForm, else an expression the symbol
  // owns (null while undefined). Formed, a label needs its parts no more.
  struct LabelForm {
    const DataBlock* block;
    int64_t address;
    qv::Location location;
  };
  union FirstDefinition {
    FirstDefinition() : expression(nullptr) {}
    Expression* expression;
    LabelForm label;
  };
  mutable FirstDefinition mFirst;
};

// All symbols of the unit. Lookups go through a flat index keyed by the
// interned name (one probe of one array as a rule); iteration follows the
// creation order of the names. That is the creation order of the symbols
// unless a name was read before its symbol was made (".ifdef b" before "a:"
// and "b:", or a section named by a directive word): such a late symbol is
// also kept in a short list ordered by name, and iteration merges the list
// into the symbols in creation order that are not late. A symbol that comes
// a little late takes its place in the list at once; one that comes far too
// late has the list sorted when next iterated.
class Symtab {
  template <class Value, class Table>
  class Iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    // At the start of the iteration, or at its end.
    Iterator(Table* table, bool start)
        : mTable(table),
          mPassed(start ? 0 : table->size()),
          mPos(start ? table->nextInOrder(0) : table->size()),
          mLatePos(0) {}
    Value& operator*() const { return *operator->(); }
    Value* operator->() const {
      QV_ASSERT(mPassed < mTable->size(), "dereference null pointer");
      return mTable->lateComesFirst(mPos, mLatePos) ? mTable->mLate[mLatePos] : &mTable->mSymbols[mPos];
    }
    // Stays at the end once there.
    Iterator& operator++() {
      if (mPassed >= mTable->size()) return *this;
      ++mPassed;
      if (mTable->lateComesFirst(mPos, mLatePos))
        ++mLatePos;
      else
        mPos = mTable->nextInOrder(mPos + 1);
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& other) const { return mPassed == other.mPassed; }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

  private:
    // Positions rather than pointers: the list and the store grow.
    Table* mTable;
    size_t mPassed;   // symbols passed: the position in the iteration
    size_t mPos;      // the next symbol in creation order that is not late
    size_t mLatePos;  // the next late symbol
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
  Symbol* getExistingSymbol(const WordSPtr& name) const { return getExistingSymbol(name.get()); }
  Symbol* getExistingSymbol(const qv::Word* name) const {
    const uint32_t place = mIndex.find(name, [this](uint32_t at) { return mSymbols[at].name().get(); });
    return place == WordPlaceIndex::kNone ? nullptr : const_cast<Symbol*>(&mSymbols[place]);
  }
  size_t size() const { return mSymbols.size(); }

  iterator begin() {
    order();
    return iterator(this, true);
  }
  iterator end() { return iterator(this, false); }
  const_iterator begin() const { return cbegin(); }
  const_iterator end() const { return cend(); }
  const_iterator cbegin() const {
    order();
    return const_iterator(this, true);
  }
  const_iterator cend() const { return const_iterator(this, false); }

private:
  // Enters a new symbol into the iteration order.
  void enterInOrder(Symbol* symbol);
  // Sorts the late list when it needs it.
  void order() const;
  // The first symbol from `pos` on in creation order that is not late.
  size_t nextInOrder(size_t pos) const {
    while (pos < mSymbols.size() && mSymbols[pos].mIsLate) ++pos;
    return pos;
  }
  // Whether the next symbol of the iteration is the late one.
  bool lateComesFirst(size_t pos, size_t latePos) const {
    if (latePos >= mLate.size()) return false;
    return pos >= mSymbols.size() || mLate[latePos]->name()->serial() < mSymbols[pos].name()->serial();
  }

  std::deque<Symbol> mSymbols;  // creation order; addresses never move
  WordPlaceIndex mIndex;  // places in mSymbols
  uint64_t mLastSerial = 0;  // the highest name serial so far
  // The late symbols, in the order of their names when mIsOrdered.
  mutable std::vector<Symbol*> mLate;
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
