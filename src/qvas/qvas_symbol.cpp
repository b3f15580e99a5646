// Symbols with their list of definitions, and the symbol table.
//
//   Symbol* a = symtab.getSymbol(words.get("a"));      // mentioned: value() is null
//   a->setValue(one);                                  // fills entry 0
//   a->setValue(two);                                  // .set again: entry 1
#include "qvas_symbol.h"

#include <algorithm>

#include "qv_assert.h"

namespace qvas {

Symbol::Symbol(const WordSPtr& name) : mName(name) {}

bool Symbol::isLocal() const {
  return !mIsReferenced && mBind == sbLOCAL && mName->lexeme().compare(0, 2, ".L") == 0;
}

Expression* Symbol::value(size_t index) const {
  if (mLabelBlock != nullptr) formLabelValue();
  if (index == 0) return mFirst.get();
  QV_ASSERT(mLater && index <= mLater->size(), "invalid index for symbol value");
  return (*mLater)[index - 1].get();
}

void Symbol::setValue(ExpressionUPtr value) {
  QV_ASSERT(value != nullptr, "invalid expression for symbol value");
  if (mLabelBlock != nullptr) formLabelValue();
  // Only definition 0 can be empty: later ones are made filled.
  if (!mFirst) {
    mFirst = std::move(value);
    return;
  }
  if (!mLater) mLater = std::make_unique<std::vector<ExpressionUPtr>>();
  mLater->push_back(std::move(value));
}

void Symbol::setLabelValue(const DataBlock* block, int64_t address, const LocationSPtr& location) {
  QV_ASSERT(block != nullptr, "null pointer");
  if (mFirst != nullptr || mLabelBlock != nullptr) {  // a later definition: formed now
    auto node = std::make_shared<ENNode>(NumberToken::createHexadecimal(address, location), block);
    setValue(std::make_unique<Expression>(location, node));
    return;
  }
  mLabelBlock = block;
  mLabelAddress = address;
  mLabelLocation = location;
}

void Symbol::formLabelValue() const {
  auto node = std::make_shared<ENNode>(NumberToken::createHexadecimal(mLabelAddress, mLabelLocation), mLabelBlock);
  mFirst = std::make_unique<Expression>(mLabelLocation, node);
  mLabelBlock = nullptr;
  mLabelLocation.reset();
}

Symbol* Symtab::getSymbol(const WordSPtr& name) {
  QV_ASSERT(name != nullptr, "null pointer");
  if (Symbol* known = mIndex.find(name.get())) return known;
  Symbol* symbol = &mSymbols.emplace_back(name);
  mIndex.insert(name.get(), symbol);
  enterInOrder(symbol);
  return symbol;
}

void Symtab::enterInOrder(Symbol* symbol) {
  // How far back a late symbol is moved at once.
  const size_t kNearby = 64;
  const uint64_t serial = symbol->name()->serial();
  const bool last = mSymbols.size() == 1 || serial > mLastSerial;
  if (last) mLastSerial = serial;
  if (mOrder.empty()) {
    if (last) return;
    for (Symbol& s : mSymbols) mOrder.push_back(&s);
    mOrder.pop_back();  // the new one, placed below
  }
  auto at = mOrder.end();
  if (mIsOrdered)
    for (size_t moved = 0; at != mOrder.begin() && (*(at - 1))->name()->serial() > serial; --at)
      if (++moved > kNearby) {
        at = mOrder.end();
        mIsOrdered = false;
        break;
      }
  mOrder.insert(at, symbol);
}

void Symtab::order() const {
  if (mIsOrdered) return;
  std::sort(mOrder.begin(), mOrder.end(),
            [](const Symbol* a, const Symbol* b) { return a->name()->serial() < b->name()->serial(); });
  mIsOrdered = true;
}

Symbol* getExistingSymbol(const Symtab* symtab, const qv::Word* name) {
  QV_ASSERT(symtab != nullptr, "null pointer");
  Symbol* symbol = symtab->getExistingSymbol(name);
  QV_ASSERT(symbol != nullptr, "null pointer for symbol");
  return symbol;
}

Expression* getExistingSymbolValue(const Symtab* symtab, const WordSPtr& name, size_t index) {
  return getExistingSymbol(symtab, name)->value(index);
}

}  // namespace qvas
