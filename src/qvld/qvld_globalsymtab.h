// The linker's symbols with their value versions, and the global table that
// resolves repeated names by bind and COMMON size.
//
//   a.o: GLOBAL undefined "f"      -> entry f, undefined         (GU 1)
//   b.o: GLOBAL defined   "f"      -> entry f takes b.o's value  (GU 0)
//   script: f = f + 4;             -> f gains a version (0xFFFF)
//
// Every reference a script makes is bound to one version; the version keeps
// a count of those references. `PROVIDE` definitions live in a second table.
// A symbol of an object has a number as its first version, no expression.
#pragma once

#include <gelf.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qv_location.h"
#include "qv_word_map.h"

namespace qvld {

using qv::LocationSPtr;
using qv::WordSPtr;

class ElfObject;
class Expression;
using ExpressionSPtr = std::shared_ptr<Expression>;

// Section indexes of a value beyond the object's own sections.
constexpr uint16_t kShndxUndef = 0;
constexpr uint16_t kShndxAbs = 0xFFF1;
constexpr uint16_t kShndxCommon = 0xFFF2;
constexpr uint16_t kShndxScript = 0xFFFF;

// One version of a symbol's value. A script's version is an expression; an
// object symbol's version is its number, kept here without one: a link
// holds hundreds of thousands of those, and an expression tree each made
// reading the symbol tables most of a link's work.
class Value {
public:
  Value() = default;
  Value(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, uint16_t shndx);
  // An object symbol's value: `number` relative to the section `inclSection`.
  static Value objectNumber(int64_t number, const WordSPtr& inclSection, uint16_t shndx);

  // Makes it an expression's version; an object number is gone.
  void set(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, uint16_t shndx);
  void setExpression(const ExpressionSPtr& expression) {
    mExpression = expression;
    mIsNumber = false;
    mHasAddress = false;
  }
  void setInclSection(const WordSPtr& inclSection) { mInclSection = inclSection; }
  void setHidden(bool hidden) { mHidden = hidden; }
  void setShndx(uint16_t shndx) { mShndx = shndx; }
  void setRefCount(uint32_t n) { mRefCount = n; }
  void incRefCount(uint32_t n) { mRefCount += n; }

  const ExpressionSPtr& expression() const { return mExpression; }
  const WordSPtr& inclSection() const { return mInclSection; }
  bool hidden() const { return mHidden; }
  uint16_t shndx() const { return mShndx; }
  uint32_t refCount() const { return mRefCount; }
  // An object symbol's number (relative to inclSection() until it is an
  // address), or an expression; a version that has neither has no value.
  bool isNumber() const { return mIsNumber; }
  bool hasValue() const { return mIsNumber || mExpression; }
  int64_t number() const { return mNumber; }
  void setNumber(int64_t number) { mNumber = number; }
  bool isNumberAddress() const { return mNumberIsAddress; }
  // The number, when the value is one or its expression was calculated to one.
  bool plainNumber(int64_t* number) const;
  // Guards against a symbol defined through itself.
  bool isCalculating() const;
  // An object symbol's offset already made its final address.
  bool isFinalAddress() const { return mFinalAddress; }
  void setFinalAddress() { mFinalAddress = true; }
  // The address the value was set to once computed, kept beside it so that
  // a relocation reads it without walking to the number.
  bool hasAddress() const { return mHasAddress; }
  uint64_t address() const { return mAddress; }
  // The final value: an address (`isAddress`) or a plain number, absolute.
  void setAddress(uint64_t address, const WordSPtr& absWord, bool isAddress);

private:
  ExpressionSPtr mExpression;
  WordSPtr mInclSection;
  int64_t mNumber = 0;
  uint64_t mAddress = 0;
  uint32_t mRefCount = 0;
  uint16_t mShndx = kShndxUndef;
  bool mHidden = false;
  bool mIsNumber = false;
  bool mNumberIsAddress = false;
  bool mFinalAddress = false;
  bool mHasAddress = false;
};

class Symbol {
public:
  // A script-side symbol: GLOBAL, no object, one empty version.
  explicit Symbol(const WordSPtr& name);
  Symbol(const WordSPtr& name, ElfObject* elfObject, const WordSPtr& inclSection, const GElf_Sym& symbol);
  Symbol(Symbol&&) = default;  // only while a table is filled, before anyone points to it
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  // Drops every version and takes the object symbol's attributes and value.
  void replace(ElfObject* elfObject, const WordSPtr& inclSection, const GElf_Sym& symbol);

  // SIZE_MAX: the current version; past the versions: null.
  Value* value(size_t idx = SIZE_MAX) {
    if (idx == SIZE_MAX) return mLater.empty() ? &mFirst : mLater.back().get();
    if (idx == 0) return &mFirst;
    return idx - 1 < mLater.size() ? mLater[idx - 1].get() : nullptr;
  }
  const Value* value(size_t idx = SIZE_MAX) const { return const_cast<Symbol*>(this)->value(idx); }
  size_t currentValueIndex() const { return mLater.size(); }
  size_t valueCount() const { return mLater.size() + 1; }
  // Appends (SIZE_MAX) or replaces a version defined by the script.
  bool setValue(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, size_t idx);

  const WordSPtr& name() const { return mName; }
  std::string strName() const { return mName ? mName->lexeme() : std::string(); }
  ElfObject* elfObject() const { return mElfObject; }
  uint64_t size() const { return mSize; }
  uint8_t type() const { return mType; }
  uint8_t bind() const { return mBind; }
  uint8_t other() const { return mOther; }
  uint64_t initialValue() const { return mInitialValue; }

private:
  void set(ElfObject* elfObject, const WordSPtr& inclSection, const GElf_Sym& symbol);

  ElfObject* mElfObject = nullptr;
  WordSPtr mName;
  Value mFirst;                                // version 0, which every symbol has
  std::vector<std::unique_ptr<Value>> mLater;  // versions 1, 2, ...: script assignments
  uint64_t mSize = 0;
  uint64_t mInitialValue = 0;
  uint8_t mType = 0;
  uint8_t mBind = STB_GLOBAL;
  uint8_t mOther = 0;
};

using SymbolSPtr = std::shared_ptr<Symbol>;

class GlobalSymtab {
public:
  explicit GlobalSymtab(qv::WordMap* wordMap);
  GlobalSymtab(const GlobalSymtab&) = delete;
  GlobalSymtab& operator=(const GlobalSymtab&) = delete;

  // Enters one GLOBAL or WEAK object symbol; `isOk` is false for a second
  // GLOBAL definition (the first entry is returned) or an unexpected bind
  // (null is returned). The entry lives as long as the table.
  Symbol* addSymbol(const WordSPtr& name, ElfObject* elfObject, const WordSPtr& inclSection,
                    const GElf_Sym& symbol, bool* isOk);
  Symbol* addSymbol(const std::string& name, ElfObject* elfObject, const std::string& inclSection,
                    const GElf_Sym& symbol, bool* isOk);

  SymbolSPtr getWithAddSymbol(const WordSPtr& name);
  SymbolSPtr getWithAddSymbol(const std::string& name) { return getWithAddSymbol(word(name)); }
  SymbolSPtr getExistingSymbol(const WordSPtr& name) const;
  SymbolSPtr getExistingSymbol(const std::string& name) const;

  void addProvideSymbol(const WordSPtr& name, const ExpressionSPtr& expression, const WordSPtr& inclSection,
                        bool hidden);
  void addProvideSymbol(const std::string& name, const ExpressionSPtr& expression, const WordSPtr& inclSection,
                        bool hidden) {
    addProvideSymbol(word(name), expression, inclSection, hidden);
  }
  SymbolSPtr getExistingProvideSymbol(const WordSPtr& name) const;
  SymbolSPtr getExistingProvideSymbol(const std::string& name) const;

  bool isGUOrWDSymbolFound() const { return mGUSymbolCount != 0 || mWDSymbolCount != 0; }
  bool isGUOrWDSymbolFound(const WordSPtr& name) const;
  bool isGUOrWDSymbolFound(const std::string& name) const;

  int guSymbolCount() const { return mGUSymbolCount; }
  int wdSymbolCount() const { return mWDSymbolCount; }
  // The global entries (never the PROVIDE ones) in the creation order of
  // their names' words: stable from run to run.
  std::vector<Symbol*> symbols() const;

private:
  WordSPtr word(const std::string& text) { return mWordMap->get(text); }
  // The word of `text` when it was ever interned, else null (lookups intern nothing).
  WordSPtr existingWord(const std::string& text) const;

  // The symbols of one table, made in place and never moved: an entry is
  // shared by every object that names it, and handed out as a pointer that
  // shares the ownership of the whole table. One flat open-addressing index
  // keyed by the name's word finds them: a link looks a name up once per
  // object symbol.
  class Table {
  public:
    Table() : mSymbols(std::make_shared<Store>()) {}
    Symbol* find(const WordSPtr& name) const;
    template <typename... Args>
    Symbol* add(const WordSPtr& name, Args&&... args);
    SymbolSPtr share(Symbol* symbol) const { return symbol ? SymbolSPtr(mSymbols, symbol) : nullptr; }
    std::vector<Symbol*> inWordOrder() const;
    bool empty() const { return mSymbols->count == 0; }

  private:
    struct Slot {
      const qv::Word* word = nullptr;
      Symbol* symbol = nullptr;
    };
    // The symbols in creation order, in chunks of kChunk made once each:
    // a symbol never moves.
    struct Store {
      static constexpr size_t kChunk = 1024;
      std::vector<std::vector<Symbol>> chunks;
      size_t count = 0;
    };
    size_t slotOf(const qv::Word* word) const;
    void grow();

    std::shared_ptr<Store> mSymbols;
    std::vector<Slot> mSlots;                      // power-of-two size, at most half full
    Symbol* mUnnamed = nullptr;                    // the entry of a null name, if any
    bool mInWordOrder = true;                      // creation order is word order so far
  };

  qv::WordMap* mWordMap;
  Table gwst;
  Table pst;
  int mGUSymbolCount = 0;
  int mWDSymbolCount = 0;
};

using GlobalSymtabSPtr = std::shared_ptr<GlobalSymtab>;

}  // namespace qvld
