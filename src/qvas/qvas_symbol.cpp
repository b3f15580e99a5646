// Symbols with their list of definitions, and the symbol table.
//
//   Symbol* a = symtab.getSymbol(words.get("a"));      // mentioned: value() is null
//   a->setValue(one);                                  // fills entry 0
//   a->setValue(two);                                  // .set again: entry 1
#include "qvas_symbol.h"

#include <algorithm>
#include <new>

#include "qv_assert.h"
#include "qvas_helpers.h"
#include "qvas_section.h"

namespace qvas {

// mIsLabelForm starts false to match the union, whose constructor makes the null expression
// pointer the active member.
Symbol::Symbol(const WordSPtr& name)
    : mName(name),
      mIsConstant(false),
      mIsReferenced(false),
      mIsLabelCalculated(false),
      mIsLabelForm(false),
      mIsLate(false) {}

// Only the expression form is owned. A label form merely points at its block, and the union relies
// on LabelForm being trivially destructible.
Symbol::~Symbol() {
  if (!mIsLabelForm) delete mFirst.expression;
}

// The bind must already be sbLOCAL; a new symbol has sbNONE and so is not local. Names shorter
// than two characters never match.
bool Symbol::isLocal() const {
  return !mIsReferenced && mBind == sbLOCAL && mName->lexeme().compare(0, 2, ".L") == 0;
}

Expression* Symbol::value(size_t index) const {
  if (index == 0) {
    if (mIsLabelForm) formLabelValue();
    return mFirst.expression;
  }
  // Definition n above 0 sits at later[n - 1]: after .set a, 1 and .set a, 2, index 1 reads
  // later[0].
  QV_ASSERT(mExtra && index <= mExtra->later.size(), "invalid index for symbol value");
  return mExtra->later[index - 1].get();
}

// Tries the compact label first, which spares forming an expression just to learn its section.
const Section* Symbol::valueSection() const {
  if (const DataBlock* block = latestLabelBlock()) return block->getSection();
  return getResultSection(value());
}

Symbol::Extra& Symbol::extra() {
  if (!mExtra) mExtra = std::make_unique<Extra>();
  return *mExtra;
}

void Symbol::setSize(ExpressionUPtr size) {
  // A null size creates no Extra, but it does clear a size set earlier.
  if (size || mExtra) extra().size = std::move(size);
}

void Symbol::setValue(ExpressionUPtr value) {
  QV_ASSERT(value != nullptr, "invalid expression for symbol value");
  // Only definition 0 can be empty: later ones are made filled.
  if (!mIsLabelForm && mFirst.expression == nullptr) {
    mFirst.expression = value.release();
    return;
  }
  extra().later.push_back(std::move(value));
}

// Only a first definition can stay compact, since `later` holds expressions alone.
void Symbol::setLabelValue(const DataBlock* block, int64_t address, const qv::Location& location) {
  QV_ASSERT(block != nullptr, "null pointer");
  if (mIsLabelForm || mFirst.expression != nullptr) {  // a later definition: formed now
    auto node = std::make_shared<ENNode>(location, address, cvHEXADECIMAL, block);
    setValue(std::make_unique<Expression>(location, node));
    return;
  }
  new (&mFirst.label) LabelForm{block, address, location};
  mIsLabelForm = true;
}

void Symbol::formLabelValue() const {
  // Copied out first: the label and the expression pointer share the union's storage, so storing
  // the pointer overwrites the label. The flag is cleared last, once the pointer is in place.
  const LabelForm label = mFirst.label;
  auto node = std::make_shared<ENNode>(label.location, label.address, cvHEXADECIMAL, label.block);
  auto formed = std::make_unique<Expression>(label.location, node);
  formed->setIsCalculated(mIsLabelCalculated);
  mFirst.expression = formed.release();
  mIsLabelForm = false;
}

Symbol* Symtab::getSymbol(const WordSPtr& name) {
  QV_ASSERT(name != nullptr, "null pointer");
  if (Symbol* known = getExistingSymbol(name.get())) return known;
  // Keeps the new place below kNone, which lookups use for "not found".
  QV_ASSERT(mSymbols.size() < WordPlaceIndex::kNone, "too many symbols");
  Symbol* symbol = &mSymbols.emplace_back(name);
  // The symbol is stored before it is indexed because lookups read names back through mSymbols.
  mIndex.insert(name.get(), static_cast<uint32_t>(mSymbols.size() - 1));
  enterInOrder(symbol);
  return symbol;
}

void Symtab::enterInOrder(Symbol* symbol) {
  // How far back a late symbol is moved at once.
  const size_t kNearby = 64;
  const uint64_t serial = symbol->name()->serial();
  // The size test accepts the first symbol whatever its serial. With serials 5, 9, 7, the third is
  // late and iteration gives 5, 7, 9.
  if (mSymbols.size() == 1 || serial > mLastSerial) {
    mLastSerial = serial;
    return;
  }
  symbol->mIsLate = true;
  auto at = mLate.end();
  if (mIsOrdered)
    for (size_t moved = 0; at != mLate.begin() && (*(at - 1))->name()->serial() > serial; --at)
      if (++moved > kNearby) {
        // Passing 64 larger serials is allowed; a 65th gives up and appends, and later late
        // symbols are then appended too until `order` sorts.
        at = mLate.end();
        mIsOrdered = false;
        break;
      }
  mLate.insert(at, symbol);
}

void Symtab::order() const {
  if (mIsOrdered) return;
  std::sort(mLate.begin(), mLate.end(),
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
