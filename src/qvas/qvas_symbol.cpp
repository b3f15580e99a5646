// Symbols with their list of definitions, and the symbol table.
//
//   SymbolSPtr a = symtab.getSymbol(words.get("a"));   // mentioned: value() is null
//   a->setValue(one);                                  // fills entry 0
//   a->setValue(two);                                  // .set again: entry 1
#include "qvas_symbol.h"

#include <algorithm>
#include <cstdint>

#include "qv_assert.h"

namespace qvas {

Symbol::Symbol(const WordSPtr& name) : mName(name) { mValue.emplace_back(); }

bool Symbol::isLocal() const {
  return !mIsReferenced && mBind == sbLOCAL && mName->lexeme().compare(0, 2, ".L") == 0;
}

Expression* Symbol::value() const {
  QV_ASSERT(!mValue.empty(), "empty symbol value list");
  return mValue.back().get();
}

Expression* Symbol::value(size_t index) const {
  QV_ASSERT(index < mValue.size(), "invalid index for symbol value");
  return mValue[index].get();
}

size_t Symbol::valueIndex() const {
  QV_ASSERT(!mValue.empty(), "empty symbol value list");
  return mValue.size() - 1;
}

void Symbol::setValue(ExpressionUPtr value) {
  QV_ASSERT(value != nullptr, "invalid expression for symbol value");
  QV_ASSERT(!mValue.empty(), "empty symbol value list");
  if (mValue.back() == nullptr)
    mValue.back() = std::move(value);
  else
    mValue.push_back(std::move(value));
}

size_t Symtab::findSlot(const qv::Word* name) const {
  // Fibonacci hashing of the address; words are heap nodes, so the low bits
  // carry little.
  const size_t mask = mIndex.size() - 1;
  size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(name) >> 4) * 0x9E3779B97F4A7C15ull) & mask;
  while (mIndex[i].name != nullptr && mIndex[i].name != name) i = (i + 1) & mask;
  return i;
}

void Symtab::growIndex() {
  std::vector<Slot> old(std::max<size_t>(64, mIndex.size() * 2));
  old.swap(mIndex);
  for (Slot& slot : old)
    if (slot.name != nullptr) mIndex[findSlot(slot.name)] = std::move(slot);
}

SymbolSPtr Symtab::getSymbol(const WordSPtr& name) {
  QV_ASSERT(name != nullptr, "null pointer");
  if (!mIndex.empty()) {
    const Slot& slot = mIndex[findSlot(name.get())];
    if (slot.name != nullptr) return slot.symbol;
  }
  auto symbol = std::make_shared<Symbol>(name);
  mSymMap.emplace(name, symbol);
  if (2 * mSymMap.size() > mIndex.size()) growIndex();
  mIndex[findSlot(name.get())] = Slot{name.get(), symbol};
  return symbol;
}

SymbolSPtr Symtab::getExistingSymbol(const WordSPtr& name) const {
  if (mIndex.empty() || name == nullptr) return SymbolSPtr();
  return mIndex[findSlot(name.get())].symbol;
}

SymbolSPtr getExistingSymbol(const Symtab* symtab, const WordSPtr& name) {
  QV_ASSERT(symtab != nullptr, "null pointer");
  SymbolSPtr symbol = symtab->getExistingSymbol(name);
  QV_ASSERT(symbol != nullptr, "null pointer for symbol");
  return symbol;
}

Expression* getExistingSymbolValue(const Symtab* symtab, const WordSPtr& name, size_t index) {
  return getExistingSymbol(symtab, name)->value(index);
}

}  // namespace qvas
