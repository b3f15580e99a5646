// Directives that choose where assembled bytes go and reserve room there:
//
//   .data 2                          ; subsection 2 of .data
//   .section .rodata.str, "aMS", @progbits, 1
//   .p2align 3, 0xff, 4              ; new block aligned to 8, pad 0xff, at most 4
//   .space 16, 0x20                  ; 16 bytes of 0x20
//   .fill 3, 4, 1                    ; three 4-byte groups holding 1
//
// Nothing here writes bytes: the handlers switch the current section and
// append blocks and fillers, whose offsets and padding are fixed when the
// sections are formed.
#include <cstdint>
#include <string>

#include "qv_helpers.h"
#include "qvas.h"
#include "qvas_architecture.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_expression.h"
#include "qvas_helpers.h"
#include "qvas_parser.h"
#include "qvas_section.h"

namespace qvas {

namespace {

const char* const kSectionDirective = ".section";
// .p2align powers from this one up are taken as 31.
const int64_t kMaxAlignPower = 31;
// Largest .fill group; larger sizes are clamped to it.
const int64_t kMaxFillSize = 8;


bool fitsUint32(int64_t value) { return value >= 0 && static_cast<uint64_t>(value) <= UINT32_MAX; }

// The section flag of one letter of a .section flag string; sfN for none.
SectionFlag sectionFlagOf(char letter) {
  static const struct {
    char letter;
    SectionFlag flag;
  } kFlags[] = {{'a', sfA}, {'w', sfW}, {'x', sfE}, {'M', sfM}, {'S', sfS}};
  for (const auto& entry : kFlags)
    if (entry.letter == letter) return entry.flag;
  return sfN;
}

// Names of the sections that the object writer makes itself: a source
// section of that name would give the object two headers of one name.
bool isReservedSectionName(const std::string& name) {
  static const char* const kTables[] = {STRTAB_SECTION_NAME, SYMTAB_SECTION_NAME, ".shstrtab"};
  for (const char* table : kTables)
    if (name == table) return true;
  return name.compare(0, 5, ".rel.") == 0;
}

// The names that GNU as gives flags by themselves, where a bare `.section`
// here gives none, so that such a section is neither loaded nor executable:
//
//   .section .rodata        ; GNU as: "a"; here: no flags
//   .section .bss.y         ; GNU as: "aw", @nobits
//
// The first row that matches counts. Of GNU as's types only @nobits can be
// written here; thread-local sections are left out, since no flag letter here
// marks them.
enum class NameMatch { kExact, kFamily, kPrefix };  // kFamily: the name, or it and "." and more

struct NamedSection {
  const char* name;
  NameMatch match;
  const char* flags;  // as written in a .section flag string
  const char* type;   // "" for @progbits, which needs no word
};

const NamedSection kNamedSections[] = {
    {".text", NameMatch::kFamily, "ax", ""},
    {".init", NameMatch::kExact, "ax", ""},
    {".fini", NameMatch::kExact, "ax", ""},
    {".plt", NameMatch::kExact, "ax", ""},
    {".rodata", NameMatch::kFamily, "a", ""},
    {".rodata1", NameMatch::kExact, "a", ""},
    {".data", NameMatch::kFamily, "aw", ""},
    {".data1", NameMatch::kExact, "aw", ""},
    {".got", NameMatch::kExact, "aw", ""},
    {".init_array", NameMatch::kFamily, "aw", ""},
    {".fini_array", NameMatch::kFamily, "aw", ""},
    {".preinit_array", NameMatch::kFamily, "aw", ""},
    {".persistent.bss", NameMatch::kExact, "aw", "@nobits"},
    {".persistent", NameMatch::kFamily, "aw", ""},
    {".bss", NameMatch::kFamily, "aw", "@nobits"},
    {".noinit", NameMatch::kFamily, "aw", "@nobits"},
    {".gnu.linkonce.b.", NameMatch::kPrefix, "aw", "@nobits"},
    {".hash", NameMatch::kExact, "a", ""},
    {".gnu.hash", NameMatch::kExact, "a", ""},
    {".dynamic", NameMatch::kExact, "a", ""},
    {".dynsym", NameMatch::kExact, "a", ""},
    {".dynstr", NameMatch::kExact, "a", ""},
};

bool nameMatches(const NamedSection& entry, const std::string& name) {
  const size_t length = std::char_traits<char>::length(entry.name);
  if (name.compare(0, length, entry.name) != 0) return false;
  switch (entry.match) {
    case NameMatch::kExact: return name.size() == length;
    case NameMatch::kFamily: return name.size() == length || name[length] == '.';
    case NameMatch::kPrefix: return true;
  }
  return false;
}

// The entry of the first row that `name` matches; null for none.
const NamedSection* namedSectionOf(const std::string& name) {
  for (const NamedSection& entry : kNamedSections)
    if (nameMatches(entry, name)) return &entry;
  return nullptr;
}

// The directive that gives `name` the flags of its entry.
std::string sectionDirectiveFor(const std::string& name, const NamedSection& entry) {
  std::string text = std::string(kSectionDirective) + " " + name + ", \"" + entry.flags + "\"";
  if (*entry.type) text += std::string(", ") + entry.type;
  return text;
}

}  // namespace

// `.text`, `.data`, `.bss` [subsection] and `.section` name [, flags [, @type [, entsize]]].
void Parser::parseSectionDirective(const Directive* directive, qv::LocationSPtr location) {
  if (directive->asString() == kSectionDirective) {
    parseNamedSectionDirective(location);
    return;
  }
  const uint64_t subsection = parseSubsectionNumber();
  Section* section = mCuData->sectab->get(directive->name());
  QV_ASSERT(section != nullptr, "standard section not defined");
  mCurSection = section;
  mCurSection->setSubsection(subsection);
  isNewLine();
}

// `.subsection` [number]: a subsection of the current section.
void Parser::parseSubsectionDirective(qv::LocationSPtr) {
  mCurSection->setSubsection(parseSubsectionNumber());
  isNewLine();
}

// The optional subsection number; 0 when missing, negative or not absolute.
uint64_t Parser::parseSubsectionNumber() {
  return parseNonNegativeValue("negative subsection number; ignore");
}

// An absolute, non-negative expression; 0 when it is missing, not absolute
// or negative (the last with `negativeMessage` at the expression).
uint64_t Parser::parseNonNegativeValue(const char* negativeMessage) {
  const std::unique_ptr<Expression> e = parseExpression();
  int64_t value = 0;
  if (!e || !absoluteValue(e.get(), &value)) return 0;
  if (value < 0) {
    messages().addError(e->location(), negativeMessage);
    return 0;
  }
  return static_cast<uint64_t>(value);
}

void Parser::parseNamedSectionDirective(qv::LocationSPtr location) {
  if (mLook->tag() != Token::TAG_ID) {
    messages().addError(mLook->location(), "expected section name; got " + quoted(mLook->asString()));
    move(kNewLine);
    return;
  }
  const WordSPtr name = std::static_pointer_cast<IdToken>(mLook)->word();
  SectionFlag flags = sfN;
  SectionType type = SectionType::stPROGBITS;
  uint32_t entrySize = 0;
  move();
  const bool bare = mLook->tag() != ',';
  if (!bare) {
    move();
    flags = parseSectionFlags();
    if (mLook->tag() == ',') {
      move();
      type = parseSectionType();
    }
    if ((flags & sfM) != sfN) entrySize = parseEntitySize();
  }

  if (isReservedSectionName(name->lexeme())) {
    messages().addError(location, "section name " + quoted(name->lexeme()) + " is reserved");
    isNewLine();
    return;
  }
  Section* section = mCuData->sectab->get(name);
  if (section != nullptr) {
    const std::string which = " for " + quoted(name->lexeme());
    if (section->type() != type) messages().addWarning(location, "ignoring changed section type" + which);
    if (section->flags() != flags) messages().addWarning(location, "ignoring changed section flags" + which);
    if (section->entrySize() != entrySize)
      messages().addWarning(location, "ignoring changed section entity size" + which);
  } else {
    section = AddSection(*mCuData->sectab, mCuData->symtab.get(), messages(), location, name, type, flags,
                         entrySize);
    if (section != nullptr && bare) warnOfNamedFlags(location, name->lexeme());
  }
  if (section != nullptr) {
    mCurSection = section;
    mCurSection->setSubsection(0);
  }
  isNewLine();
}

// A bare `.section` makes a section without flags, whatever its name; a
// source written for GNU as, which gives `.rodata` or `.text.f1` flags by
// name, learns here which flags to write.
void Parser::warnOfNamedFlags(qv::LocationSPtr location, const std::string& name) {
  const NamedSection* entry = namedSectionOf(name);
  if (entry == nullptr) return;
  messages().addWarning(location, "a bare .section gives " + quoted(name) +
                                      " no flags, unlike GNU as; write: " + sectionDirectiveFor(name, *entry));
}

// The flag string of `.section`; each unknown letter is reported once.
SectionFlag Parser::parseSectionFlags() {
  if (mLook->tag() != Token::TAG_STRING) {
    messages().addError(mLook->location(), "first unrecognized token is " + quoted(mLook->asString()));
    moven(',');
    return sfN;
  }
  SectionFlag flags = sfN;
  for (const char letter : std::static_pointer_cast<StringToken>(mLook)->str()) {
    const SectionFlag flag = sectionFlagOf(letter);
    if (flag == sfN)
      messages().addError(mLook->location(),
                          std::string("bad .section flag '") + letter + "': want a,w,x,M,S in string");
    flags |= flag;
  }
  move();
  return flags;
}

// The `@type` of `.section`, entered just after its comma; @progbits unless
// a known type word is given.
SectionType Parser::parseSectionType() {
  if (mLook->tag() != '@') {
    messages().addError(mLook->location(), "first unrecognized token is " + quoted(mLook->asString()));
    moven(',');
    return SectionType::stPROGBITS;
  }
  move();
  // Anything else after '@' is left for the end-of-line check.
  if (mLook->tag() != Token::TAG_ID) return SectionType::stPROGBITS;
  const SectionType type = mCuData->arch->getSectionType(*std::static_pointer_cast<IdToken>(mLook)->word());
  if (type == SectionType::stUNKNOWN) {
    messages().addError(mLook->location(), "unrecognized section type");
    moven(',');
    return SectionType::stPROGBITS;
  }
  move();
  return type;
}

// The entity size that a mergeable section needs after its type.
uint32_t Parser::parseEntitySize() {
  if (mLook->tag() != ',') {
    messages().addError(mLook->location(),
                        "expected entity size of mergeable section, got " + quoted(mLook->asString()));
    return 0;
  }
  move();
  return static_cast<uint32_t>(parseNonNegativeValue("invalid merge entity size (negative number)"));
}

// `.align` alignment [, [fill] [, max]] and `.p2align` power [, [fill] [, max]].
void Parser::parseAlignDirective(bool isPower, qv::LocationSPtr location) {
  const std::unique_ptr<Expression> e = parseExpression();
  if (!e) {
    move(kNewLine);
    return;
  }
  bool ok = true;
  uint32_t alignment = 0;
  int64_t value = 0;
  if (!absoluteValue(e.get(), &value)) {
    moven(',');
    ok = false;
  } else if (value < 0) {
    messages().addError(e->location(), "alignment negative");
    ok = false;
  } else if (value > 0 && isPower) {
    if (value > kMaxAlignPower) {
      messages().addWarning(e->location(), "alignment too large: 31 assumed");
      value = kMaxAlignPower;
    }
    alignment = uint32_t(1) << value;
  } else if (value > 0 && !qv::isp2(static_cast<uint64_t>(value))) {
    messages().addError(e->location(), "alignment not a power of 2");
    moven(',');
    ok = false;
  } else if (value > 0 && !fitsUint32(value)) {
    // A power of two beyond 32 bits would wrap to another alignment.
    messages().addWarning(e->location(), "alignment (" + std::to_string(value) + ") is too big, ignored");
  } else {
    alignment = static_cast<uint32_t>(value);
  }

  uint32_t maxByteCount = 0;
  std::unique_ptr<Expression> fill;
  if (!parseOptionalOperand(fill)) {
    ok = false;
  } else if (mLook->tag() == ',') {
    move();
    const std::unique_ptr<Expression> max = parseExpression();
    int64_t maxValue = 0;
    if (!max || !absoluteValue(max.get(), &maxValue)) {
      move(kNewLine);
      ok = false;
    }
    maxByteCount = static_cast<uint32_t>(maxValue);
  }
  if (!ok) return;
  mCurSection->setAlignment(alignment, maxByteCount, std::move(fill), location);
  isNewLine();
}

// `.space` count [, fill] and `.skip` count [, fill]: count bytes of fill.
void Parser::parseSpaceDirective(const Directive* directive, qv::LocationSPtr location) {
  const std::unique_ptr<Expression> count = parseExpression();
  int64_t value = 0;
  if (!count || !absoluteValue(count.get(), &value)) {
    move(kNewLine);
    return;
  }
  uint32_t repeat = 0;
  const std::string prefix = directive->asString() + " repeat count (" + std::to_string(value) + ") is ";
  if (fitsUint32(value) && value > 0)
    repeat = static_cast<uint32_t>(value);
  else if (value > 0)
    messages().addWarning(count->location(), prefix + "too big, ignored");
  else
    messages().addWarning(count->location(), prefix + "not positive, ignored");

  std::unique_ptr<Expression> fill;
  const bool checkEndOfLine = parseOptionalOperand(fill);
  mCurSection->addFiller(repeat, 1, std::move(fill), location);
  if (checkEndOfLine) isNewLine();
}

// `.fill` repeat [, size [, value]]: repeat groups of size bytes holding value.
void Parser::parseFillDirective(const Directive*, qv::LocationSPtr location) {
  const std::unique_ptr<Expression> repeatExpr = parseExpression();
  int64_t repeat = 0;
  if (!repeatExpr || !absoluteValue(repeatExpr.get(), &repeat)) {
    move(kNewLine);
    return;
  }
  if (repeat <= 0) {
    messages().addWarning(repeatExpr->location(), "repeat is not positive; .fill ignored");
    repeat = 0;
  } else if (!fitsUint32(repeat)) {
    // Cutting the count to 32 bits would fill some other number of groups.
    messages().addWarning(repeatExpr->location(),
                          "repeat (" + std::to_string(repeat) + ") is too big; .fill ignored");
    repeat = 0;
  }

  int64_t size = 1;
  bool checkEndOfLine = true;
  std::unique_ptr<Expression> value;
  if (mLook->tag() == ',') {
    move();
    const std::unique_ptr<Expression> sizeExpr = parseExpression();
    if (!sizeExpr || !absoluteValue(sizeExpr.get(), &size)) {
      move(kNewLine);
      return;
    }
    if (size <= 0) {
      messages().addWarning(sizeExpr->location(), "size is not positive; .fill ignored");
      size = 0;
    } else if (size > kMaxFillSize) {
      messages().addWarning(sizeExpr->location(), ".fill size clamped to 8");
      size = kMaxFillSize;
    }
    checkEndOfLine = parseOptionalOperand(value);
  }
  // A group of no bytes is no filler at all.
  if (size > 0)
    mCurSection->addFiller(static_cast<uint32_t>(repeat), static_cast<uint32_t>(size), std::move(value), location);
  if (checkEndOfLine) isNewLine();
}

// An optional ", expression" after the operands read: `operand` stays null
// without the comma. False when the expression is bad; the rest of the line
// is skipped then.
bool Parser::parseOptionalOperand(std::unique_ptr<Expression>& operand) {
  if (mLook->tag() != ',') return true;
  move();
  operand = parseExpression();
  if (operand) return true;
  move(kNewLine);
  return false;
}

}  // namespace qvas
