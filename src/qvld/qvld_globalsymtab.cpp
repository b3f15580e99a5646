// Symbols, value versions and the resolution of repeated global names.
#include "qvld_globalsymtab.h"

#include "qvld_expression.h"
#include "qvld_token.h"

namespace qvld {

namespace {

enum class State { undefined, common, defined };

State stateOf(uint16_t shndx) {
  if (shndx == kShndxUndef) return State::undefined;
  if (shndx == kShndxCommon) return State::common;
  return State::defined;
}

// Object-symbol numbers carry no position of their own.
const LocationSPtr& emptyLocation() {
  static const LocationSPtr location = std::make_shared<qv::Location>();
  return location;
}

}  // namespace

// ---------------------------------------------------------------- Value

Value::Value(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, uint16_t shndx)
    : mExpression(expression), mInclSection(inclSection), mHidden(hidden), mShndx(shndx) {}

void Value::set(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, uint16_t shndx) {
  mExpression = expression;
  mInclSection = inclSection;
  mHidden = hidden;
  mShndx = shndx;
}

bool Value::isCalculating() const { return mExpression && mExpression->isCalculating(); }

// ---------------------------------------------------------------- Symbol

Symbol::Symbol(const WordSPtr& name) : mName(name) { mValue.push_back(std::make_unique<Value>()); }

Symbol::Symbol(const WordSPtr& name, const LocationSPtr& location, ElfObject* elfObject, const WordSPtr& inclSection,
               const GElf_Sym& symbol)
    : mName(name) {
  set(location, elfObject, inclSection, symbol);
}

void Symbol::replace(const LocationSPtr& location, ElfObject* elfObject, const WordSPtr& inclSection,
                     const GElf_Sym& symbol) {
  mValue.clear();
  set(location, elfObject, inclSection, symbol);
}

void Symbol::set(const LocationSPtr& location, ElfObject* elfObject, const WordSPtr& inclSection,
                 const GElf_Sym& symbol) {
  mElfObject = elfObject;
  mSize = symbol.st_size;
  mType = GELF_ST_TYPE(symbol.st_info);
  mBind = GELF_ST_BIND(symbol.st_info);
  mOther = symbol.st_other;
  mInitialValue = symbol.st_value;
  if (symbol.st_shndx == kShndxUndef) {
    mValue.push_back(std::make_unique<Value>());
    return;
  }
  auto number = NumberToken::createHexadecimal(static_cast<int64_t>(symbol.st_value), emptyLocation());
  auto expression = std::make_shared<Expression>(location, std::make_shared<ENNode>(number, inclSection));
  mValue.push_back(std::make_unique<Value>(expression, inclSection, false, symbol.st_shndx));
}

Value* Symbol::value(size_t idx) const {
  if (idx == SIZE_MAX) return mValue.empty() ? nullptr : mValue.back().get();
  return idx < mValue.size() ? mValue[idx].get() : nullptr;
}

bool Symbol::setValue(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, size_t idx) {
  auto version = std::make_unique<Value>(expression, inclSection, hidden, kShndxScript);
  if (idx == SIZE_MAX) {
    mValue.push_back(std::move(version));
    return true;
  }
  if (idx >= mValue.size()) return false;
  mValue[idx] = std::move(version);
  return true;
}

// ---------------------------------------------------------------- GlobalSymtab

GlobalSymtab::GlobalSymtab(qv::WordMap* wordMap) : mWordMap(wordMap) {}

WordSPtr GlobalSymtab::existingWord(const std::string& text) const {
  return mWordMap->exist(text) ? mWordMap->get(text) : nullptr;
}

SymbolSPtr GlobalSymtab::find(const Table& table, const WordSPtr& name) {
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

SymbolSPtr GlobalSymtab::addSymbol(const std::string& name, const LocationSPtr& location, ElfObject* elfObject,
                                   const std::string& inclSection, const GElf_Sym& symbol, bool* isOk) {
  return addSymbol(word(name), location, elfObject, word(inclSection), symbol, isOk);
}

// The resolution tables: E is the existing entry, N the new object symbol.
// A WEAK entry that is still undefined resolves like a GLOBAL undefined one,
// and a GLOBAL undefined reference makes it GLOBAL, so that a definition that
// never comes is reported.
SymbolSPtr GlobalSymtab::addSymbol(const WordSPtr& name, const LocationSPtr& location, ElfObject* elfObject,
                                   const WordSPtr& inclSection, const GElf_Sym& symbol, bool* isOk) {
  bool ok = true;
  SymbolSPtr entry = find(gwst, name);
  const uint8_t newBind = GELF_ST_BIND(symbol.st_info);
  if (!entry) {
    entry = std::make_shared<Symbol>(name, location, elfObject, inclSection, symbol);
    gwst.emplace(name, entry);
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
  auto replace = [&] { entry->replace(location, elfObject, inclSection, symbol); };

  switch (oldState) {
    case State::undefined:
      if (newState == State::undefined) {
        if (oldBind == STB_WEAK && newGlobal) replace();
      } else if (newGlobal || newState == State::defined) {
        replace();
        --mGUSymbolCount;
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
  SymbolSPtr entry = find(gwst, name);
  if (entry) return entry;
  entry = std::make_shared<Symbol>(name);
  gwst.emplace(name, entry);
  ++mGUSymbolCount;
  return entry;
}

SymbolSPtr GlobalSymtab::getExistingSymbol(const WordSPtr& name) const { return find(gwst, name); }

SymbolSPtr GlobalSymtab::getExistingSymbol(const std::string& name) const {
  WordSPtr w = existingWord(name);
  return w ? find(gwst, w) : nullptr;
}

void GlobalSymtab::addProvideSymbol(const WordSPtr& name, const ExpressionSPtr& expression,
                                    const WordSPtr& inclSection, bool hidden) {
  SymbolSPtr entry = find(pst, name);
  if (!entry) {
    entry = std::make_shared<Symbol>(name);
    pst.emplace(name, entry);
    entry->value()->set(expression, inclSection, hidden, kShndxScript);
  } else if (entry->value()->shndx() != kShndxUndef) {
    entry->setValue(expression, inclSection, hidden, SIZE_MAX);
  } else {
    entry->value()->set(expression, inclSection, hidden, kShndxScript);
  }
}

SymbolSPtr GlobalSymtab::getExistingProvideSymbol(const WordSPtr& name) const { return find(pst, name); }

SymbolSPtr GlobalSymtab::getExistingProvideSymbol(const std::string& name) const {
  WordSPtr w = existingWord(name);
  return w ? find(pst, w) : nullptr;
}

bool GlobalSymtab::isGUOrWDSymbolFound(const WordSPtr& name) const {
  SymbolSPtr entry = find(gwst, name);
  return entry && (entry->value()->shndx() == kShndxUndef || entry->bind() == STB_WEAK);
}

bool GlobalSymtab::isGUOrWDSymbolFound(const std::string& name) const {
  WordSPtr w = existingWord(name);
  return w && isGUOrWDSymbolFound(w);
}

}  // namespace qvld
