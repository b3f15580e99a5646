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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qv_word_map.h"
#include "qvas_expression.h"
#include "qvas_type.h"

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
  Expression* value() const;
  Expression* value(size_t index) const;
  size_t valueIndex() const;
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

private:
  const WordSPtr mName;
  bool mIsConstant = false;
  bool mIsReferenced = false;
  SymbolBind mBind = sbNONE;
  SymbolType mType = SymbolType::stNONE;
  std::vector<ExpressionUPtr> mValue;  // never empty
  ExpressionUPtr mSize;
};

using SymbolSPtr = std::shared_ptr<Symbol>;

// All symbols of the unit, in creation order of their names. Every reference
// in every expression asks for its symbol, several times over the stages, so
// lookups go through a flat open-addressing index keyed by the interned name
// (one probe of one array as a rule); the ordered map only serves iteration.
class Symtab {
  using Map = std::map<WordSPtr, SymbolSPtr, qv::WordLess>;

public:
  using iterator = TableIterator<Map, Symbol>;
  using const_iterator = TableIterator<const Map, const Symbol>;

  // The symbol of that name, created on first use.
  SymbolSPtr getSymbol(const WordSPtr& name);
  // The symbol of that name, or empty; never creates.
  SymbolSPtr getExistingSymbol(const WordSPtr& name) const;
  size_t size() const { return mSymMap.size(); }

  iterator begin() { return iterator(&mSymMap, mSymMap.begin()); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return cbegin(); }
  const_iterator end() const { return cend(); }
  const_iterator cbegin() const { return const_iterator(&mSymMap, mSymMap.cbegin()); }
  const_iterator cend() const { return const_iterator(); }

private:
  struct Slot {
    const qv::Word* name = nullptr;  // null: free
    SymbolSPtr symbol;
  };
  // The slot of `name`, or the free slot where it belongs.
  size_t findSlot(const qv::Word* name) const;
  void growIndex();

  Map mSymMap;
  std::vector<Slot> mIndex;  // power-of-two size, at most half full
};

// The symbol of a name known to be in the table (a symbol node's name).
SymbolSPtr getExistingSymbol(const Symtab* symtab, const WordSPtr& name);
// Definition `index` of such a symbol.
Expression* getExistingSymbolValue(const Symtab* symtab, const WordSPtr& name, size_t index);

}  // namespace qvas
