// The linker's symbols with their value versions, and the global table that
// resolves repeated names by bind and COMMON size.
//
//   a.o: GLOBAL undefined "f"      -> entry f, undefined         (GU 1)
//   b.o: GLOBAL defined   "f"      -> entry f takes b.o's value  (GU 0)
//   script: f = f + 4;             -> f gains a version (0xFFFF)
//
// Every reference a script makes is bound to one version; the version keeps
// a count of those references. `PROVIDE` definitions live in a second table.
#pragma once

#include <gelf.h>

#include <cstddef>
#include <cstdint>
#include <map>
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

class Value {
public:
  Value() = default;
  Value(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, uint16_t shndx);

  void set(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, uint16_t shndx);
  void setExpression(const ExpressionSPtr& expression) {
    mExpression = expression;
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
  // Guards against a symbol defined through itself.
  bool isCalculating() const;
  // An object symbol's offset already made its final address.
  bool isFinalAddress() const { return mFinalAddress; }
  void setFinalAddress() { mFinalAddress = true; }
  // The address the value's number was set to, kept beside it so that a
  // relocation reads it without walking to the number.
  bool hasAddress() const { return mHasAddress; }
  uint64_t address() const { return mAddress; }
  void setAddress(uint64_t address) {
    mAddress = address;
    mHasAddress = true;
  }

private:
  ExpressionSPtr mExpression;
  WordSPtr mInclSection;
  bool mHidden = false;
  bool mFinalAddress = false;
  bool mHasAddress = false;
  uint16_t mShndx = kShndxUndef;
  uint32_t mRefCount = 0;
  uint64_t mAddress = 0;
};

class Symbol {
public:
  // A script-side symbol: GLOBAL, no object, one empty version.
  explicit Symbol(const WordSPtr& name);
  Symbol(const WordSPtr& name, const LocationSPtr& location, ElfObject* elfObject, const WordSPtr& inclSection,
         const GElf_Sym& symbol);
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  // Drops every version and takes the object symbol's attributes and value.
  void replace(const LocationSPtr& location, ElfObject* elfObject, const WordSPtr& inclSection,
               const GElf_Sym& symbol);

  // SIZE_MAX: the current version; past the versions: null.
  Value* value(size_t idx = SIZE_MAX) const {
    if (idx == SIZE_MAX) return mCurrent;
    return idx < mValue.size() ? mValue[idx].get() : nullptr;
  }
  size_t currentValueIndex() const { return mValue.size() - 1; }
  size_t valueCount() const { return mValue.size(); }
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
  void set(const LocationSPtr& location, ElfObject* elfObject, const WordSPtr& inclSection, const GElf_Sym& symbol);

  ElfObject* mElfObject = nullptr;
  WordSPtr mName;
  std::vector<std::unique_ptr<Value>> mValue;
  Value* mCurrent = nullptr;  // the last version, read far more often than the list
  uint64_t mSize = 0;
  uint8_t mType = 0;
  uint8_t mBind = STB_GLOBAL;
  uint8_t mOther = 0;
  uint64_t mInitialValue = 0;
};

using SymbolSPtr = std::shared_ptr<Symbol>;

class GlobalSymtab {
public:
  using Table = std::map<WordSPtr, SymbolSPtr, qv::WordLess>;

  explicit GlobalSymtab(qv::WordMap* wordMap);
  GlobalSymtab(const GlobalSymtab&) = delete;
  GlobalSymtab& operator=(const GlobalSymtab&) = delete;

  // Enters one GLOBAL or WEAK object symbol; `isOk` is false for a second
  // GLOBAL definition (the first entry is returned) or an unexpected bind
  // (null is returned).
  SymbolSPtr addSymbol(const WordSPtr& name, const LocationSPtr& location, ElfObject* elfObject,
                       const WordSPtr& inclSection, const GElf_Sym& symbol, bool* isOk);
  SymbolSPtr addSymbol(const std::string& name, const LocationSPtr& location, ElfObject* elfObject,
                       const std::string& inclSection, const GElf_Sym& symbol, bool* isOk);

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
  Table::const_iterator cbegin() const { return gwst.ordered.cbegin(); }
  Table::const_iterator cend() const { return gwst.ordered.cend(); }

private:
  WordSPtr word(const std::string& text) { return mWordMap->get(text); }
  // The word of `text` when it was ever interned, else null (lookups intern nothing).
  WordSPtr existingWord(const std::string& text) const;
  // A table in word order with a hashed index: a link looks a name up once
  // per object symbol, and the tree alone made that a chain of cache misses.
  // The index is one flat open-addressing array keyed by the word's address,
  // so a lookup reads, as a rule, one slot.
  struct IndexedTable {
    struct Slot {
      const qv::Word* word = nullptr;
      SymbolSPtr symbol;
    };
    Table ordered;
    std::vector<Slot> slots;  // power-of-two size, at most half full

    SymbolSPtr find(const WordSPtr& name) const;
    void add(const WordSPtr& name, const SymbolSPtr& symbol);

  private:
    size_t slotOf(const qv::Word* word) const;
    void grow();
  };
  static SymbolSPtr find(const IndexedTable& table, const WordSPtr& name) { return table.find(name); }

  qv::WordMap* mWordMap;
  IndexedTable gwst;
  IndexedTable pst;
  int mGUSymbolCount = 0;
  int mWDSymbolCount = 0;
};

using GlobalSymtabSPtr = std::shared_ptr<GlobalSymtab>;

}  // namespace qvld
