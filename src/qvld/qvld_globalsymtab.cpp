// Symbols, value versions and the resolution of repeated global names.
#include "qvld_globalsymtab.h"

#include <algorithm>

#include "qvld_expression.h"
#include "qvld_token.h"

namespace qvld {

namespace {

// Keeps a linker's global symbols in a table keyed by interned name and settles which definition
// wins when several objects name the same symbol. An object's symbol enters through addSymbol,
// which creates an entry or weighs the new symbol against the stored binding and state, then keeps
// or replaces it. Script-provided values go into a separate table, where an entry may gather
// several versions. Two counters track undefined entries and weakly defined ones, so each
// replacement must adjust them to match.
enum class State { undefined, common, defined };

// Every index other than the undefined and common ones counts as defined, so absolute symbols do
// too.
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
  // The flag described the previous expression, so a new value must start without an address.
  mHasAddress = false;
}

bool Value::isCalculating() const { return mExpression && mExpression->isCalculating(); }

// ---------------------------------------------------------------- Symbol

Symbol::Symbol(const WordSPtr& name) : mName(name) {
  mValue.push_back(std::make_unique<Value>());
  mCurrent = mValue.back().get();
}

Symbol::Symbol(const WordSPtr& name, const LocationSPtr& location, ElfObject* elfObject, const WordSPtr& inclSection,
               const GElf_Sym& symbol)
    : mName(name) {
  set(location, elfObject, inclSection, symbol);
}

void Symbol::replace(const LocationSPtr& location, ElfObject* elfObject, const WordSPtr& inclSection,
                     const GElf_Sym& symbol) {
  // Dropping the versions leaves mCurrent dangling until set stores the new one, so nothing may
  // read the value in between.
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
  // An undefined symbol still records its size, binding and type, but its value gets no
  // expression.
  if (symbol.st_shndx == kShndxUndef) {
    mValue.push_back(std::make_unique<Value>());
    mCurrent = mValue.back().get();
    return;
  }
  // The unsigned ELF value is reinterpreted as signed: 0xFFFFFFFF80000000 becomes -0x80000000. It
  // stays relative to inclSection.
  auto number = std::make_shared<ENNode>(static_cast<int64_t>(symbol.st_value), cvHEXADECIMAL, emptyLocation(),
                                         inclSection);
  auto expression = std::make_shared<Expression>(location, std::move(number));
  mValue.push_back(std::make_unique<Value>(expression, inclSection, false, symbol.st_shndx));
  mCurrent = mValue.back().get();
}


// An idx of SIZE_MAX appends a version; any other idx replaces that one, and one past the end
// returns false and changes nothing. The newest version is current either way.
bool Symbol::setValue(const ExpressionSPtr& expression, const WordSPtr& inclSection, bool hidden, size_t idx) {
  auto version = std::make_unique<Value>(expression, inclSection, hidden, kShndxScript);
  if (idx == SIZE_MAX) {
    mValue.push_back(std::move(version));
    mCurrent = mValue.back().get();
    return true;
  }
  if (idx >= mValue.size()) return false;
  mValue[idx] = std::move(version);
  // Read again because replacing the last version destroys the object mCurrent pointed to.
  mCurrent = mValue.back().get();
  return true;
}

// ---------------------------------------------------------------- GlobalSymtab

GlobalSymtab::GlobalSymtab(qv::WordMap* wordMap) : mWordMap(wordMap) {}

WordSPtr GlobalSymtab::existingWord(const std::string& text) const {
  // Looks before fetching, so a query for an unknown name does not add a word to the map.
  return mWordMap->exist(text) ? mWordMap->get(text) : nullptr;
}

// Linear probing by word address, not by text. It needs a non-empty table whose size is a power of
// two, for the mask, and at least one free slot, or a search for an absent name would never end.
size_t GlobalSymtab::IndexedTable::slotOf(const qv::Word* word) const {
  const size_t mask = slots.size() - 1;
  size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(word) >> 3) * 0x9E3779B97F4A7C15ull >> 20) & mask;
  while (slots[i].word && slots[i].word != word) i = (i + 1) & mask;
  return i;
}

void GlobalSymtab::IndexedTable::grow() {
  // Sizes run 64, 128, 256 and so on. After the swap slotOf already works with the new mask, so
  // each entry is placed afresh.
  std::vector<Slot> old(std::max<size_t>(64, slots.size() * 2));
  old.swap(slots);
  for (Slot& slot : old)
    if (slot.word) slots[slotOf(slot.word)] = std::move(slot);
}

SymbolSPtr GlobalSymtab::IndexedTable::find(const WordSPtr& name) const {
  if (!name || slots.empty()) {
    auto it = ordered.find(name);
    return it == ordered.end() ? nullptr : it->second;
  }
  // For an absent name slotOf stops at a free slot, whose symbol is null.
  return slots[slotOf(name.get())].symbol;
}

// Callers must have found the name absent: emplace would keep an old entry while the slot took the
// new one.
void GlobalSymtab::IndexedTable::add(const WordSPtr& name, const SymbolSPtr& symbol) {
  ordered.emplace(name, symbol);
  if (!name) return;
  // Keeps the table less than half full: with 64 slots, the 32nd entry gives 33 * 2 = 66 and
  // doubles it.
  if ((ordered.size() + 1) * 2 > slots.size()) grow();
  slots[slotOf(name.get())] = Slot{name.get(), symbol};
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
    gwst.add(name, entry);
    if (symbol.st_shndx == kShndxUndef)
      ++mGUSymbolCount;
    else if (newBind == STB_WEAK)
      ++mWDSymbolCount;
    if (isOk) *isOk = true;
    return entry;
  }
  const uint8_t oldBind = entry->bind();
  // Only global and weak symbols can be merged. Another binding on either side yields null and
  // false, whereas a duplicate strong definition yields false with the existing entry.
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
        // The entry stays undefined, so the undefined count does not change.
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
        // The larger common symbol wins: size 8 replaces size 4, but an equal size keeps the
        // first.
        if (newState == State::defined || (newState == State::common && symbol.st_size > entry->size())) replace();
      }
      break;
    case State::defined:
      if (oldBind == STB_GLOBAL) {
        if (newGlobal && newState == State::defined) ok = false;
      } else if (newGlobal && newState != State::undefined) {
        replace();
        // The entry was counted as weakly defined when it came in, and a global definition or
        // common symbol now takes its place.
        --mWDSymbolCount;
      }
      break;
  }
  if (isOk) *isOk = ok;
  return entry;
}

// A name not yet known becomes an undefined entry and is counted as such, so a later definition
// through addSymbol can lower the count again.
SymbolSPtr GlobalSymtab::getWithAddSymbol(const WordSPtr& name) {
  SymbolSPtr entry = find(gwst, name);
  if (entry) return entry;
  entry = std::make_shared<Symbol>(name);
  gwst.add(name, entry);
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
    pst.add(name, entry);
    // A new Symbol already holds one blank version; filling it keeps the first provided value at
    // index 0, and later ones are appended.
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
  // The first test already covers weak undefined entries, so the second adds those with a weak
  // definition. A name without an entry gives false.
  return entry && (entry->value()->shndx() == kShndxUndef || entry->bind() == STB_WEAK);
}

bool GlobalSymtab::isGUOrWDSymbolFound(const std::string& name) const {
  WordSPtr w = existingWord(name);
  return w && isGUOrWDSymbolFound(w);
}

}  // namespace qvld
