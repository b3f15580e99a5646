// Symbols with their list of definitions, and the symbol table.
//
//   SymbolSPtr a = symtab.getSymbol(words.get("a"));   // mentioned: value() is null
//   a->setValue(one);                                  // fills entry 0
//   a->setValue(two);                                  // .set again: entry 1
#include "qvas_symbol.h"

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

SymbolSPtr Symtab::getSymbol(const WordSPtr& name) {
  SymbolSPtr& symbol = mSymMap[name];
  if (!symbol) symbol = std::make_shared<Symbol>(name);
  return symbol;
}

SymbolSPtr Symtab::getExistingSymbol(const WordSPtr& name) const {
  auto it = mSymMap.find(name);
  return it == mSymMap.end() ? SymbolSPtr() : it->second;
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
