// Symbols, value versions and the resolution of repeated global names.
#include "qvld_globalsymtab.h"

#include <algorithm>

#include "qvld_expression.h"

namespace qvld {

namespace {

enum class State { undefined, common, defined };

State stateOf(uint16_t shndx) {
  if (shndx == kShndxUndef) return State::undefined;
  if (shndx == kShndxCommon) return State::common;
  return State::defined;
}

uint64_t serialOf(const Symbol* symbol) { return symbol->name() ? symbol->name()->serial() : 0; }

}  // namespace

// ---------------------------------------------------------------- Value

Value::Value(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, uint16_t shndx)
    : mExpression(expression), mInclSection(inclSection), mShndx(shndx), mHidden(hidden) {}

Value Value::objectNumber(int64_t number, const WordSPtr& inclSection, uint16_t shndx) {
  Value value(nullptr, inclSection, false, shndx);
  value.mNumber = number;
  value.mIsNumber = true;
  return value;
}

void Value::set(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, uint16_t shndx) {
  mExpression = expression;
  mInclSection = inclSection;
  mHidden = hidden;
  mShndx = shndx;
  mIsNumber = false;
  mHasAddress = false;
}

bool Value::plainNumber(int64_t* number) const {
  if (mIsNumber) {
    *number = mNumber;
    return true;
  }
  auto node = mExpression ? dynamic_cast<const ENNode*>(mExpression->expressionNode().get()) : nullptr;
  if (node) *number = node->value();
  return node != nullptr;
}

bool Value::isCalculating() const { return mExpression && mExpression->isCalculating(); }

void Value::setAddress(uint64_t address, const WordSPtr& absWord, bool isAddress) {
  if (mIsNumber) {
    mNumber = static_cast<int64_t>(address);
    mNumberIsAddress = isAddress;
  } else if (auto node = mExpression ? dynamic_cast<ENNode*>(mExpression->expressionNode().get()) : nullptr) {
    node->setValue(static_cast<int64_t>(address));
    node->setSection(absWord);
    node->setAddress(isAddress);
  }
  mInclSection = absWord;
  mAddress = address;
  mHasAddress = true;
}

// ---------------------------------------------------------------- Symbol

Symbol::Symbol(const WordSPtr& name) : mName(name) {}

Symbol::Symbol(const WordSPtr& name, ElfObject* elfObject, const WordSPtr& inclSection, const GElf_Sym& symbol)
    : mName(name) {
  set(elfObject, inclSection, symbol);
}

void Symbol::replace(ElfObject* elfObject, const WordSPtr& inclSection, const GElf_Sym& symbol) {
  mLater.clear();
  set(elfObject, inclSection, symbol);
}

void Symbol::set(ElfObject* elfObject, const WordSPtr& inclSection, const GElf_Sym& symbol) {
  mElfObject = elfObject;
  mSize = symbol.st_size;
  mType = GELF_ST_TYPE(symbol.st_info);
  mBind = GELF_ST_BIND(symbol.st_info);
  mOther = symbol.st_other;
  mInitialValue = symbol.st_value;
  if (symbol.st_shndx == kShndxUndef)
    mFirst = Value();
  else
    mFirst = Value::objectNumber(static_cast<int64_t>(symbol.st_value), inclSection, symbol.st_shndx);
}

bool Symbol::setValue(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, size_t idx) {
  Value version(expression, inclSection, hidden, kShndxScript);
  if (idx == SIZE_MAX) {
    mLater.push_back(std::make_unique<Value>(std::move(version)));
    return true;
  }
  if (idx >= valueCount()) return false;
  *value(idx) = std::move(version);
  return true;
}

// ---------------------------------------------------------------- GlobalSymtab::Table

size_t GlobalSymtab::Table::slotOf(const qv::Word* word) const {
  const size_t mask = mSlots.size() - 1;
  size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(word) >> 3) * 0x9E3779B97F4A7C15ull >> 20) & mask;
  while (mSlots[i].word && mSlots[i].word != word) i = (i + 1) & mask;
  return i;
}

void GlobalSymtab::Table::grow() {
  std::vector<Slot> old(std::max<size_t>(64, mSlots.size() * 2));
  old.swap(mSlots);
  for (const Slot& slot : old)
    if (slot.word) mSlots[slotOf(slot.word)] = slot;
}

Symbol* GlobalSymtab::Table::find(const WordSPtr& name) const {
  if (!name) return mUnnamed;
  return mSlots.empty() ? nullptr : mSlots[slotOf(name.get())].symbol;
}

template <typename... Args>
Symbol* GlobalSymtab::Table::add(const WordSPtr& name, Args&&... args) {
  std::vector<std::vector<Symbol>>& chunks = mSymbols->chunks;
  const uint64_t lastSerial = chunks.empty() ? 0 : serialOf(&chunks.back().back());
  if (chunks.empty() || chunks.back().size() == Store::kChunk) {
    chunks.emplace_back();
    chunks.back().reserve(Store::kChunk);
  }
  Symbol* symbol = &chunks.back().emplace_back(name, std::forward<Args>(args)...);
  ++mSymbols->count;
  if (serialOf(symbol) < lastSerial) mInWordOrder = false;
  if (!name) {
    mUnnamed = symbol;
    return symbol;
  }
  if ((mSymbols->count + 1) * 2 > mSlots.size()) grow();
  mSlots[slotOf(name.get())] = Slot{name.get(), symbol};
  return symbol;
}

std::vector<Symbol*> GlobalSymtab::Table::inWordOrder() const {
  std::vector<Symbol*> order;
  order.reserve(mSymbols->count);
  for (std::vector<Symbol>& chunk : mSymbols->chunks)
    for (Symbol& symbol : chunk) order.push_back(&symbol);
  if (!mInWordOrder)
    std::sort(order.begin(), order.end(), [](const Symbol* a, const Symbol* b) { return serialOf(a) < serialOf(b); });
  return order;
}

// ---------------------------------------------------------------- GlobalSymtab

GlobalSymtab::GlobalSymtab(qv::WordMap* wordMap) : mWordMap(wordMap) {}

WordSPtr GlobalSymtab::existingWord(const std::string& text) const {
  return mWordMap->exist(text) ? mWordMap->get(text) : nullptr;
}

std::vector<Symbol*> GlobalSymtab::symbols() const { return gwst.inWordOrder(); }

Symbol* GlobalSymtab::addSymbol(const std::string& name, ElfObject* elfObject, const std::string& inclSection,
                                const GElf_Sym& symbol, bool* isOk) {
  return addSymbol(word(name), elfObject, word(inclSection), symbol, isOk);
}

// The resolution tables: E is the existing entry, N the new object symbol.
// A WEAK entry that is still undefined resolves like a GLOBAL undefined one,
// and a GLOBAL undefined reference makes it GLOBAL, so that a definition that
// never comes is reported.
Symbol* GlobalSymtab::addSymbol(const WordSPtr& name, ElfObject* elfObject, const WordSPtr& inclSection,
                                const GElf_Sym& symbol, bool* isOk) {
  bool ok = true;
  Symbol* entry = gwst.find(name);
  const uint8_t newBind = GELF_ST_BIND(symbol.st_info);
  if (!entry) {
    entry = gwst.add(name, elfObject, inclSection, symbol);
    if (symbol.st_shndx == kShndxUndef)
      ++mGUSymbolCount;
    else if (newBind == STB_WEAK)
      ++mWDSymbolCount;
    if (isOk) *isOk = true;
    return entry;
  }
  const uint8_t oldBind = entry->bind();
  if ((newBind != STB_GLOBAL && newBind != STB_WEAK) || (oldBind != STB_GLOBAL && oldBind != STB_WEAK)) {
    if (isOk) *isOk = false;
    return nullptr;
  }
  const State oldState = stateOf(entry->value()->shndx());
  const State newState = stateOf(symbol.st_shndx);
  const bool newGlobal = newBind == STB_GLOBAL;
  auto replace = [&] { entry->replace(elfObject, inclSection, symbol); };

  switch (oldState) {
    case State::undefined:
      if (newState == State::undefined) {
        if (oldBind == STB_WEAK && newGlobal) replace();
      } else if (newGlobal || newState == State::defined) {
        replace();
        --mGUSymbolCount;
        // Only weakly defined now: an archive member's definition still wins.
        if (!newGlobal) ++mWDSymbolCount;
      }
      break;
    case State::common:
      if (oldBind == STB_GLOBAL && newGlobal) {
        if (newState == State::defined || (newState == State::common && symbol.st_size > entry->size())) replace();
      }
      break;
    case State::defined:
      if (oldBind == STB_GLOBAL) {
        if (newGlobal && newState == State::defined) ok = false;
      } else if (newGlobal && newState != State::undefined) {
        replace();
        --mWDSymbolCount;
      }
      break;
  }
  if (isOk) *isOk = ok;
  return entry;
}

SymbolSPtr GlobalSymtab::getWithAddSymbol(const WordSPtr& name) {
  Symbol* entry = gwst.find(name);
  if (!entry) {
    entry = gwst.add(name);
    ++mGUSymbolCount;
  }
  return gwst.share(entry);
}

SymbolSPtr GlobalSymtab::getExistingSymbol(const WordSPtr& name) const { return gwst.share(gwst.find(name)); }

SymbolSPtr GlobalSymtab::getExistingSymbol(const std::string& name) const {
  WordSPtr w = existingWord(name);
  return w ? getExistingSymbol(w) : nullptr;
}

void GlobalSymtab::addProvideSymbol(const WordSPtr& name, const ExpressionSPtr& expression,
                                    const WordSPtr& inclSection, bool hidden) {
  Symbol* entry = pst.find(name);
  if (!entry) {
    entry = pst.add(name);
    entry->value()->set(expression, inclSection, hidden, kShndxScript);
  } else if (entry->value()->shndx() != kShndxUndef) {
    entry->setValue(expression, inclSection, hidden, SIZE_MAX);
  } else {
    entry->value()->set(expression, inclSection, hidden, kShndxScript);
  }
}

SymbolSPtr GlobalSymtab::getExistingProvideSymbol(const WordSPtr& name) const { return pst.share(pst.find(name)); }

SymbolSPtr GlobalSymtab::getExistingProvideSymbol(const std::string& name) const {
  WordSPtr w = existingWord(name);
  return w ? getExistingProvideSymbol(w) : nullptr;
}

bool GlobalSymtab::isGUOrWDSymbolFound(const WordSPtr& name) const {
  const Symbol* entry = gwst.find(name);
  return entry && (entry->value()->shndx() == kShndxUndef || entry->bind() == STB_WEAK);
}

bool GlobalSymtab::isGUOrWDSymbolFound(const std::string& name) const {
  WordSPtr w = existingWord(name);
  return w && isGUOrWDSymbolFound(w);
}

}  // namespace qvld
