// Directives that put data into the current section, give symbols values,
// sizes, types and bindings, and let the source emit its own messages:
//
//   .long 1, x + 4, , 2          ; four 4-byte values, the third one 0
//   .asciz "ab", "c"             ; "ab\0" and "c\0"
//   .uleb128 624485              ; E5 8E 26
//   .comm buf, 64, 16            ; common symbol, alignment 16
//   .set n, n + 1                ; a new definition of n
//   .type f, @function
//   .fail 500                    ; warning: .fail 500 encountered
//
// Data and symbol values stay unevaluated expressions; the driver calculates
// them after the sections are formed. Arguments that must be numbers now
// (sizes, alignments, LEB128 values) are calculated at once.
#include <cstdint>
#include <iostream>
#include <string>
#include <typeinfo>

#include "qv_helpers.h"
#include "qvas.h"
#include "qvas_architecture.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_expression.h"
#include "qvas_expression_calculator.h"
#include "qvas_helpers.h"
#include "qvas_lexer.h"
#include "qvas_parser.h"
#include "qvas_section.h"

namespace qvas {

namespace {

// Alignment of .lcomm storage and the default one of .comm.
const uint32_t kCommonAlignment = 8;
// .fail values from this one up are warnings.
const int64_t kFailWarningThreshold = 500;


// The longest LEB128 encoding of a 64-bit value.
constexpr size_t kMaxLeb128 = 10;

// Writes the encoding into `bytes`; returns its length.
size_t encodeUleb128(uint64_t value, char* bytes) {
  size_t n = 0;
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    bytes[n++] = static_cast<char>(byte);
  } while (value != 0);
  return n;
}

size_t encodeSleb128(int64_t value, char* bytes) {
  size_t n = 0;
  for (;;) {
    uint8_t byte = value & 0x7F;
    value >>= 7;  // arithmetic: the sign is copied in
    const bool signBit = (byte & 0x40) != 0;
    const bool last = (value == 0 && !signBit) || (value == -1 && signBit);
    if (!last) byte |= 0x80;
    bytes[n++] = static_cast<char>(byte);
    if (last) return n;
  }
}

// A `.comm` symbol: its latest value lies in "*COMMON*".
bool isCommonSymbol(const Symbol& symbol) {
  const Section* section = getResultSection(symbol.value());
  return section != nullptr && section->isCommon();
}

// The place of a parsed value, which always has one.
const qv::Location& placeOf(const Expression& e) {
  QV_ASSERT(e.hasLocation(), "number without a location");
  return e.where();
}

// A symbol's recorded size as a number. Only a size already calculated to an
// absolute number has one: a label's offset is not known before the sections
// are formed.
bool calculatedSize(const Expression* size, uint32_t* value) {
  if (size == nullptr || !size->isCalculated()) return false;
  const Section* section = getResultSection(size);
  if (section == nullptr || !section->isAbs()) return false;
  *value = static_cast<uint32_t>(getResult(size, 4));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Data.

// Nothing derives from the two classes, so the exact type tells them apart,
// for less than a dynamic_cast per data line.
void Parser::parseInitMemoryDirective(const Directive* directive) {
  if (typeid(*directive) == typeid(ExpressionInitMemoryDirective)) {
    const auto* values = static_cast<const ExpressionInitMemoryDirective*>(directive);
    parseExpressionList(static_cast<uint32_t>(values->width()));
  } else if (typeid(*directive) == typeid(StringInitMemoryDirective)) {
    const auto* strings = static_cast<const StringInitMemoryDirective*>(directive);
    parseStringList(static_cast<uint32_t>(strings->width()), strings->nullTerminated());
  } else {
    QV_ASSERT(false, "invalid init memory directive");
  }
}

// [expression] {, [expression]}: an empty element is a 0 of the width.
void Parser::parseExpressionList(uint32_t width) {
  for (;;) {
    if (!addPlainNumber(width) && !addSymbolValue(width)) {
      std::unique_ptr<Expression> e = parseExpression();
      if (e)
        addValue(width, std::move(e));
      else
        moven(',');
    }
    if (mLook->tag() != ',') break;
    if (takePlainNumbers(width)) {
      move();  // the line's end
      break;
    }
    move();
  }
  isNewLine();
}

// The plain numbers after a ',' of the list, read without tokens: a table
// line of numbers costs a token pair per number otherwise. True when the
// last one ended the line.
bool Parser::takePlainNumbers(uint32_t width) {
  Lexer::PlainNumber number;
  while (mLexer->takePlainNumber(number)) {
    mCurSection->addNumber(width, number.value, number.view, number.where);
    if (number.endsLine) return true;
  }
  return false;
}

// An expression without symbols has its value now: it is calculated at once
// and kept as a number. One that fails stays a tree (with the operands that
// did calculate folded), so that its messages come when the data are
// calculated, exactly as they would have.
void Parser::addValue(uint32_t width, std::unique_ptr<Expression> e) {
  if (!mExprHasSymbol) {
    int64_t value = 0;
    ConstantView view = cvDECIMAL;
    if (FoldAbsoluteTree(*e, &value, &view)) {
      mCurSection->addNumber(width, value, view, placeOf(*e));
      return;
    }
    ExpressionCalculator calculator(mAbsSection, mCuData->symtab.get(), messages());
    if (calculator.calculate(e.get(), mAbsSection, false)) {
      const auto* number = nodeAs<ENNode>(e->eNode().get());
      if (number != nullptr && number->getSection()->isAbs()) {
        mCurSection->addNumber(width, number->value(), number->view(), placeOf(*e));
        return;
      }
    }
  }
  if (!mCurSection->addPackedTree(width, *e)) mCurSection->addExpression(width, std::move(e));
}

// An element that is a single number, or empty (a 0), is stored as a number
// without a tree. A number that an operator follows becomes the pending
// first operand of the element's expression; false then.
bool Parser::addPlainNumber(uint32_t width) {
  if (mLook->tag() == ',' || mLook->tag() == kNewLine) {
    mCurSection->addNumber(width, 0, cvDECIMAL, mLook->where());
    return true;
  }
  if (mLook->tag() != Token::TAG_NUMBER) return false;
  const auto number = std::static_pointer_cast<NumberToken>(mLook);
  move();
  if (mLook->tag() == ',' || mLook->tag() == kNewLine) {
    mCurSection->addNumber(width, number->value(), number->view(), number->where());
    return true;
  }
  mPendingFactor = std::make_shared<ENNode>(number, mAbsSection->currentDataBlock());
  return false;
}

// An element that starts with a name, parsed as parseExpression would. A
// name alone or plus or minus one number (`sym`, `sym + 8`) is stored as a
// reference that the calculation rebuilds into the same tree; a longer
// element goes on as the expression the name starts. False when the element
// does not start with a name.
bool Parser::addSymbolValue(uint32_t width) {
  if (mLook->tag() != Token::TAG_ID || mPendingFactor) return false;
  isExprSyntaxValid = true;
  mExprNodeCount = 0;
  const auto id = std::static_pointer_cast<IdToken>(mLook);
  SymbolReference ref{};
  ref.where = id->where();
  ref.symbol = mCuData->symtab->getSymbol(id->word());
  mExprHasSymbol = true;
  move();
  ref.valueIndex = ref.symbol->valueIndex();
  // A reference rebuilds its name node from the symbol's own name.
  const bool compact = ref.symbol->name().get() == id->word().get();
  auto isElementEnd = [this] { return mLook->tag() == ',' || mLook->tag() == kNewLine; };

  std::shared_ptr<ENode> tree;
  if (isElementEnd()) {
    if (compact && mCurSection->addReference(width, ref)) return true;
    tree = makeNode<ESNode>(id, ref.valueIndex, ref.symbol);
  } else if (mLook->tag() == '+' || mLook->tag() == '-') {
    isExpressionTooComplex();  // the first operator: counted, never one too many
    const std::shared_ptr<Token> op = mLook;
    move();
    std::shared_ptr<NumberToken> number;
    if (mLook->tag() == Token::TAG_NUMBER) {
      number = std::static_pointer_cast<NumberToken>(mLook);
      move();
      if (isElementEnd()) {
        ref.op = op->tag();
        ref.opWhere = op->where();
        ref.numberWhere = number->where();
        ref.number = number->value();
        ref.view = number->view();
        if (compact && mCurSection->addReference(width, ref)) return true;
      }
    }
    // The right operand of "+" and "-" holds the operators that bind tighter.
    auto sum = makeNode<EONode>(op, makeNode<ESNode>(id, ref.valueIndex, ref.symbol));
    if (number) mPendingFactor = makeNode<ENNode>(number, mAbsSection->currentDataBlock());
    sum->setRight(binaryLevel(2));
    tree = binaryTail(std::move(sum), 4);
  } else {
    tree = binaryTail(makeNode<ESNode>(id, ref.valueIndex, ref.symbol), 4);
  }
  if (isExprSyntaxValid)
    addValue(width, std::make_unique<Expression>(ref.where, std::move(tree)));
  else
    moven(',');
  return true;
}

// [string] {, [string]}: an empty element adds nothing.
void Parser::parseStringList(uint32_t width, bool nullTerminated) {
  for (;;) {
    if (mLook->tag() == kNewLine || mLook->tag() == ',') {
      // empty element
    } else if (isNotString()) {
      moven(',');
    } else {
      mCurSection->addString(width, static_cast<const StringToken&>(*mLook).str(), &mLook->where(),
                             nullTerminated);
      move();
    }
    if (mLook->tag() != ',') break;
    move();
  }
  isNewLine();
}

void Parser::parseSleb128Directive() { parseLebDirective(true); }

void Parser::parseUleb128Directive() { parseLebDirective(false); }

// [expression] {, [expression]}, each value encoded now as LEB128 bytes.
void Parser::parseLebDirective(bool isSigned) {
  for (;;) {
    const std::unique_ptr<Expression> e = parseExpression();
    int64_t value = 0;
    if (!e)
      moven(',');
    else if (absoluteValue(e.get(), &value)) {
      char bytes[kMaxLeb128];
      const size_t n = isSigned ? encodeSleb128(value, bytes) : encodeUleb128(static_cast<uint64_t>(value), bytes);
      mCurSection->addRaw(bytes, n, e->hasLocation() ? &e->where() : nullptr);
    }
    if (mLook->tag() != ',') break;
    move();
  }
  isNewLine();
}

// ---------------------------------------------------------------------------
// Storage for symbols.

// `name, size` of .lcomm and .comm. False when the rest of the line has been
// skipped; otherwise the size is its value cut to 32 bits (0 when it has none).
bool Parser::parseCommonNameAndSize(std::shared_ptr<IdToken>& name, std::unique_ptr<Expression>& size,
                                    uint32_t& sizeValue) {
  name = parseNameAndComma();
  if (!name) return false;
  size = parseExpression();
  if (!size) {
    move(kNewLine);
    return false;
  }
  sizeValue = 0;
  int64_t value = 0;
  if (!absoluteValue(size.get(), &value)) return true;
  if (value < 0) {
    messages().addError(size->location(), "size (" + std::to_string(value) + ") out of range");
    move(kNewLine);
    return false;
  }
  sizeValue = static_cast<uint32_t>(value);
  if (static_cast<uint64_t>(value) != sizeValue) {
    messages().addWarning(size->location(), "size (" + std::to_string(value) + ") is too big; truncated to " +
                                                std::to_string(sizeValue));
    std::static_pointer_cast<ENNode>(size->eNode())->setValue(sizeValue, false);
  }
  return true;
}

// Places the symbol as a label at a new block of ".bss" with `align` and
// reserves `size` bytes after it.
void Parser::reserveBssStorage(Symbol* symbol, uint32_t size, uint32_t align, qv::LocationSPtr location) {
  Section* bss = mCuData->sectab->get(mCuData->wordMap.get(BSS_SECTION_NAME));
  QV_ASSERT(bss != nullptr, "bss section not defined");
  bss->setAlignment(align, 0, nullptr, location);
  setLabelValue(bss, symbol, *location);
  bss->addFiller(size, 1, nullptr, location);
}

// `.lcomm` name, size: local storage in ".bss".
void Parser::parseLcommDirective() {
  std::shared_ptr<IdToken> name;
  std::unique_ptr<Expression> size;
  uint32_t sizeValue = 0;
  if (!parseCommonNameAndSize(name, size, sizeValue)) return;
  Symbol* const symbol = mCuData->symtab->getSymbol(name->word());
  if (symbol->isConstant()) {
    messages().addError(mLook->location(), "symbol " + quoted(name->asString()) + " is already defined");
  } else {
    symbol->setSize(std::move(size));
    if (symbol->type() == SymbolType::stNONE) symbol->setType(SymbolType::stOBJECT);
    reserveBssStorage(symbol, sizeValue, kCommonAlignment, name->location());
  }
  isNewLine();
}

// `.comm` name, size [, alignment]: a common symbol, or ".bss" storage for a
// symbol declared local or weak before.
void Parser::parseCommDirective() {
  std::shared_ptr<IdToken> name;
  std::unique_ptr<Expression> size;
  uint32_t sizeValue = 0;
  if (!parseCommonNameAndSize(name, size, sizeValue)) return;

  uint32_t alignment = kCommonAlignment;
  if (mLook->tag() == ',') {
    move();
    const std::unique_ptr<Expression> e = parseExpression();
    int64_t value = 0;
    if (!e) {
      move(kNewLine);
      return;
    }
    if (!absoluteValue(e.get(), &value)) {
      // the default alignment stays
    } else if (value < 0) {
      messages().addWarning(e->location(), "alignment negative; " + std::to_string(alignment) + " assumed");
    } else if (!qv::isp2(static_cast<uint64_t>(value))) {
      messages().addError(e->location(), "alignment not a power of 2");
      move(kNewLine);
      return;
    } else {
      alignment = static_cast<uint32_t>(value);
      if (static_cast<uint64_t>(value) != alignment)
        messages().addError(e->location(), "alignment (" + std::to_string(value) + ") is too big; truncated to " +
                                               std::to_string(alignment));
    }
  }

  // A common symbol's value is its alignment in "*COMMON*", kept in the
  // compact form of a label.
  Symbol* const symbol = mCuData->symtab->getSymbol(name->word());
  const Section* common = mCuData->sectab->get(mCuData->wordMap.get(COMMON_SECTION_NAME));
  QV_ASSERT(common != nullptr, "common section not defined");
  if (symbol->isConstant()) {
    if (!isCommonSymbol(*symbol)) {
      messages().addError(name->location(), "symbol " + quoted(name->asString()) + " is already defined");
    } else {
      uint32_t oldValue = 0;
      if (calculatedSize(symbol->size(), &oldValue) && oldValue != sizeValue)
        messages().addWarning(name->location(), "size of " + quoted(name->asString()) + " is already " +
                                                    std::to_string(oldValue) + "; not changing to " +
                                                    std::to_string(sizeValue));
      symbol->setLabelValue(common->currentDataBlock(), alignment, name->where());
    }
  } else {
    symbol->setSize(std::move(size));
    if (symbol->type() == SymbolType::stNONE) symbol->setType(SymbolType::stOBJECT);
    if (symbol->bind() == sbLOCAL || symbol->bind() == sbWEAK) {
      reserveBssStorage(symbol, sizeValue, alignment, name->location());
    } else {
      symbol->setIsConstant(true);
      symbol->setBind(sbGLOBAL);
      symbol->setLabelValue(common->currentDataBlock(), alignment, name->where());
    }
  }
  isNewLine();
}

// ---------------------------------------------------------------------------
// Symbol attributes.

// The "name ," that starts a directive: the name, or null (after the
// message, with the rest of the line skipped).
std::shared_ptr<IdToken> Parser::parseNameAndComma() {
  if (isNotSymbol()) {
    move(kNewLine);
    return nullptr;
  }
  auto name = std::static_pointer_cast<IdToken>(mLook);
  move();
  if (isNotComma()) {
    move(kNewLine);
    return nullptr;
  }
  move();
  return name;
}

// The "name ," that starts `.size` and `.type`: the symbol, or null.
Symbol* Parser::parseSymbolAndComma() {
  const std::shared_ptr<IdToken> name = parseNameAndComma();
  return name ? mCuData->symtab->getSymbol(name->word()) : nullptr;
}

// `.size` name, expression: replaces the symbol's size, unevaluated.
void Parser::parseSizeDirective() {
  Symbol* const symbol = parseSymbolAndComma();
  if (!symbol) return;
  std::unique_ptr<Expression> size = parseExpression();
  if (!size) {
    move(kNewLine);
    return;
  }
  symbol->setSize(std::move(size));
  isNewLine();
}

// `.type` name, @word or `.type` name, word.
void Parser::parseTypeDirective() {
  Symbol* const symbol = parseSymbolAndComma();
  if (!symbol) return;
  std::string prefix;
  if (mLook->tag() == '@') {
    prefix = "@";
    move();
  }
  if (mLook->tag() != Token::TAG_ID) {
    messages().addError(mLook->location(), "unrecognized symbol type, got " + quoted(prefix + mLook->asString()));
    move(kNewLine);
    return;
  }
  const std::string word = prefix + std::static_pointer_cast<IdToken>(mLook)->word()->lexeme();
  const SymbolType type = mCuData->arch->getSymbolType(*mCuData->wordMap.get(word));
  if (type == SymbolType::stUNKNOWN) {
    messages().addError(mLook->location(), "unrecognized symbol type, got " + quoted(word));
    move(kNewLine);
    return;
  }
  symbol->setType(type);
  move();
  isNewLine();
}

// name {, name}: sets the binding; section symbols keep theirs, and a
// common symbol cannot become local or weak.
void Parser::parseBindDirectiveArguments(SymbolBind bind) {
  for (;;) {
    if (isNotSymbol()) {
      moven(',');
    } else {
      const auto name = std::static_pointer_cast<IdToken>(mLook);
      Symbol* const symbol = mCuData->symtab->getSymbol(name->word());
      if (symbol->type() == SymbolType::stSECTION) {
        // a section's symbol keeps its binding
      } else if (isCommonSymbol(*symbol)) {
        if (bind == sbWEAK)
          messages().addError(name->location(),
                              "symbol " + quoted(name->asString()) + " can not be both weak and common");
        else if (bind == sbLOCAL)
          messages().addWarning(name->location(),
                                "symbol " + quoted(name->asString()) + " can not be both local and common; ignore");
      } else {
        symbol->setBind(bind);
      }
      move();
    }
    if (mLook->tag() != ',') break;
    move();
  }
  isNewLine();
}

void Parser::parseGlobalDirective() { parseBindDirectiveArguments(sbGLOBAL); }

void Parser::parseLocalDirective() { parseBindDirectiveArguments(sbLOCAL); }

void Parser::parseWeakDirective() { parseBindDirectiveArguments(sbWEAK); }

// ---------------------------------------------------------------------------
// Symbol values.

void Parser::parseSetDirective() { parseSymbolValueDirective(false); }

void Parser::parseEquivDirective() { parseSymbolValueDirective(true); }

// name, expression. `.set`/`.equ` add a redefinable value; `.equiv` defines
// the symbol for good and refuses one that has any value already.
void Parser::parseSymbolValueDirective(bool isEquiv) {
  const std::shared_ptr<IdToken> name = parseNameAndComma();
  if (!name) return;
  std::unique_ptr<Expression> value = parseExpression();
  Symbol* const symbol = mCuData->symtab->getSymbol(name->word());
  const bool taken = isEquiv ? symbol->value() != nullptr : symbol->isConstant();
  if (taken) {
    messages().addError(name->location(), "symbol " + quoted(name->asString()) + " is already defined");
    isNewLine();
    return;
  }
  if (!value) {
    move(kNewLine);
    return;
  }
  if (isEquiv) symbol->setIsConstant(true);
  symbol->setValue(foldedDefinition(std::move(value)));
  isNewLine();
}

// A definition without symbols that folds without an error is kept as the
// number its calculation would leave: the node of its leftmost number,
// holding the folded value and view, without the rest of the tree.
std::unique_ptr<Expression> Parser::foldedDefinition(std::unique_ptr<Expression> e) {
  const ENode* leaf = e->eNode().get();
  if (mExprHasSymbol || nodeAs<EONode>(leaf) == nullptr) return e;
  int64_t value = 0;
  ConstantView view = cvDECIMAL;
  if (!FoldAbsoluteTree(*e, &value, &view)) return e;
  while (const auto* op = nodeAs<EONode>(leaf)) leaf = op->left().get();
  const auto* number = nodeAs<ENNode>(leaf);
  if (number == nullptr) return e;
  e->setENode(makeNode<ENNode>(number->location(), value, view, number->dataBlock()));
  return e;
}

// ---------------------------------------------------------------------------
// Diagnostics.

void Parser::parseErrDirective() {
  messages().addError(mLook->location(), ".err encountered");
  isNewLine();
}

void Parser::parseErrorDirective() { parseMessageDirective(true); }

void Parser::parseWarningDirective() { parseMessageDirective(false); }

// [string]: the text, or a standard one, as an error or a warning.
void Parser::parseMessageDirective(bool isError) {
  auto report = [&](const qv::LocationSPtr& where, const std::string& text) {
    if (isError)
      messages().addError(where, text);
    else
      messages().addWarning(where, text);
  };
  if (mLook->tag() == kNewLine) {
    report(mLook->location(), isError ? ".error directive invoked in source file"
                                      : ".warning directive invoked in source file");
    return;
  }
  if (isNotString()) {
    move(kNewLine);
    return;
  }
  report(mLook->location(), std::static_pointer_cast<StringToken>(mLook)->str());
  move();
  isNewLine();
}

// `.fail` expression: an error below 500, a warning from 500 up.
void Parser::parseFailDirective() {
  const std::unique_ptr<Expression> e = parseExpression();
  int64_t value = 0;
  if (!e || !absoluteValue(e.get(), &value)) {
    move(kNewLine);
    return;
  }
  const std::string text = ".fail " + std::to_string(value) + " encountered";
  if (value >= kFailWarningThreshold)
    messages().addWarning(e->location(), text);
  else
    messages().addError(e->location(), text);
  isNewLine();
}

// `.print` string: straight to the standard output.
void Parser::parsePrintDirective() {
  if (isNotString()) {
    move(kNewLine);
    return;
  }
  std::cout << std::static_pointer_cast<StringToken>(mLook)->str() << std::endl;
  move();
  isNewLine();
}

}  // namespace qvas
