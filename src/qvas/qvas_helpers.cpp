// Reading calculated expressions: absolute values, the bytes to store for a
// field of a given width, and deep copies of trees; and the creation of a
// section with its section symbol.
//
//   .byte 0x1FF     -> AdjustValue(e, 1) = 0xFF
//   .byte -129      -> stays -129: the bits above the low byte are all 1
//   .float -1.5     -> getResult(e, 4) = the single-precision bits, sign-extended
#include "qvas_helpers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "qv_assert.h"
#include "qvas_expression.h"
#include "qvas_expression_calculator.h"
#include "qvas_message_list.h"
#include "qvas_section.h"
#include "qvas_symbol.h"

namespace qvas {

namespace {

// The single-precision bits of a double; magnitudes beyond float's range
// become infinities instead of an undefined conversion.
int64_t singlePrecisionBits(int64_t doubleBits) {
  double d;
  std::memcpy(&d, &doubleBits, sizeof d);
  float f;
  // NaN and the infinities skip this branch, since the plain cast carries them over. A finite
  // value such as 1e300 would be out of range for the cast, so it becomes an infinity of the same
  // sign.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
    f = std::signbit(d) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  else
    f = static_cast<float>(d);
  int32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  // Widening from int32_t copies the sign bit upwards: -1.5 gives 0xBFC00000 and returns
  // 0xFFFFFFFFBFC00000. TruncateToSignificantBytes at width 4 then finds the upper bits all 1 and
  // keeps the value.
  return bits;
}

}  // namespace

// Folds `e` in place, so its tree may have changed even when the result is false. `result` and
// `isReal` may be null and are written only on success. The calculator runs with its messages on,
// so its own error can precede the general one added here.
bool AbsoluteExpression(const Section* absSection, const Symtab* symtab, MessageList& messages, Expression* e,
                        bool enableReal, int64_t* result, bool* isReal) {
  QV_ASSERT(e != nullptr, "expression: null pointer");
  ExpressionCalculator calculator(absSection, symtab, messages);
  if (calculator.calculate(e, absSection, true)) {
    auto number = nodeAs<ENNode>(e->eNode());
    // A number relative to a data block, a remaining symbol reference, or a real where
    // `enableReal` is false all fall through to the error.
    if (number && number->getSection()->isAbs() && (enableReal || !number->isRealNumber())) {
      if (result != nullptr) *result = number->value();
      if (isReal != nullptr) *isReal = number->isRealNumber();
      return true;
    }
  }
  messages.addError(e->location(), "bad or irreducible absolute expression");
  return false;
}

// A null expression counts as 0; any other must already be calculated, because only the root node
// is read.
int64_t getResult(const Expression* e, uint32_t width) {
  if (e == nullptr) return 0;
  QV_ASSERT(e->isCalculated(), "expression is not calculated");
  return getResult(*e->eNode(), width);
}

// For a symbol reference only the constant offset is returned: `undef - 1` gives -1, and the
// caller has to handle the symbol itself.
int64_t getResult(const ENode& root, uint32_t width) {
  if (const auto* number = nodeAs<ENNode>(&root)) {
    const Section* section = number->getSection();
    if (section->isAbs()) return getAbsoluteResult(number->value(), number->isRealNumber(), width);
    if (section->isCommon()) return number->value();
    // An address past its block's data (label + 100) is still a valid value to store.
    const uint64_t address = static_cast<uint64_t>(number->value());
    return static_cast<int64_t>(number->dataBlock()->offsetForAssemblingAddress(address));
  }
  if (const auto* ref = nodeAs<ESNode>(&root)) return ref->offset();
  return 0;
}

// Only width 4 converts a real; at other widths the bits of the double pass through unchanged.
int64_t getAbsoluteResult(int64_t value, bool isReal, uint32_t width) {
  return isReal && width == 4 ? singlePrecisionBits(value) : value;
}

const Section* getResultSection(const Expression* e) {
  if (e == nullptr) return nullptr;
  auto number = nodeAs<ENNode>(e->eNode());
  return number ? number->getSection() : nullptr;
}

// Drops the bits above `width` bytes unless they are all 0 or all 1. At width 2, -40000 stays as
// it is, while -70000 (low bytes 0xEE90) becomes 61072.
int64_t TruncateToSignificantBytes(int64_t value, uint32_t width) {
  // Must come first: at width 8 the shift below would be by 64 bits, which is undefined.
  if (width >= 8) return value;
  const uint64_t low = (uint64_t(1) << (8 * width)) - 1;
  const uint64_t high = static_cast<uint64_t>(value) & ~low;
  if (high == 0 || high == ~low) return value;
  return static_cast<int64_t>(static_cast<uint64_t>(value) & low);
}

int64_t AdjustValue(const Expression* e, uint32_t width) {
  return TruncateToSignificantBytes(getResult(e, width), width);
}

int64_t AdjustValue(const ENode& root, uint32_t width) {
  return TruncateToSignificantBytes(getResult(root, width), width);
}

// Recurses once per tree level; a missing operand, as in a prefix operator, stays null.
std::shared_ptr<ENode> CopyENodeTree(const std::shared_ptr<ENode>& node) {
  if (!node) return nullptr;
  if (auto op = nodeAs<EONode>(node)) {
    auto copy = std::make_shared<EONode>(*op);
    // Both operands are replaced by copies of their own, so that folding one tree in place cannot
    // alter the other.
    copy->setLeft(CopyENodeTree(op->left()));
    copy->setRight(CopyENodeTree(op->right()));
    return copy;
  }
  if (auto number = nodeAs<ENNode>(node)) return std::make_shared<ENNode>(*number);
  if (auto ref = nodeAs<ESNode>(node)) return std::make_shared<ESNode>(*ref);
  QV_ASSERT(false, "invalid expression node");
  return nullptr;
}

// With a null `symtab` the section gets no symbol and `location` goes unused. The name conflict is
// checked before the section is added, so a null return leaves no new section behind.
Section* AddSection(Sectab& sectab, Symtab* symtab, MessageList& messages, qv::LocationSPtr location,
                    const qv::WordSPtr& name, SectionType type, SectionFlag flags, uint32_t entrySize) {
  QV_ASSERT(sectab.get(name) == nullptr, "section already exists");
  if (symtab == nullptr) return sectab.add(name, type, flags, entrySize);
  QV_ASSERT(location != nullptr, "section symbol without a location");

  Symbol* const symbol = symtab->getSymbol(name);
  // A `.set` value is replaceable, but a section symbol takes the name for good.
  if (symbol->isConstant() || symbol->value() != nullptr) {
    const Expression* previous = symbol->value();
    const qv::LocationSPtr where = previous != nullptr ? previous->location() : nullptr;
    std::string text = "failed to add section symbol: symbol '" + name->lexeme() + "' is already defined at line " +
                       std::to_string(where ? where->line : 0);
    if (where && where->file != location->file) text += " in " + where->fileName();
    messages.addError(location, text);
    return nullptr;
  }

  Section* section = sectab.add(name, type, flags, entrySize);
  symbol->setIsConstant(true);
  symbol->setType(SymbolType::stSECTION);
  symbol->setBind(sbLOCAL);
  // The symbol's value is 0 relative to the new section's current block, not an absolute 0, so
  // references to it stay tied to the section.
  auto start = std::make_shared<ENNode>(*location, 0, cvHEXADECIMAL, section->currentDataBlock());
  symbol->setValue(std::make_unique<Expression>(location, start));
  return section;
}

}  // namespace qvas
