// Relocation: each Elf32_Rel entry of an input section patches the section's
// bytes with a final address. REL style: the addend is the field's content.
//
//   r_offset 0x10, R_VOSTREL_PC32 against f, section at 0x1000, f = 0x1100
//   -> the field becomes 0x1100 + 0 - 0x1010 = 0xF0
//
// A w-bit field accepts the results -2^(w-1) .. 2^w - 1; anything else is
// reported as truncated and written truncated.
#include <iomanip>
#include <iostream>
#include <sstream>

#include "qv_assert.h"
#include "qv_helpers.h"
#include "qvld_arch_code_gen.h"

namespace qvld {

namespace {

// Highest type accepted. It also sizes kRelShape, so a larger type must be rejected before the
// table is indexed.
constexpr uint8_t kRelTypeLast = 10;

// How a relocation type touches its field: the number of bytes patched, and whether the place's
// own address is subtracted.
struct RelShape {
  uint8_t width;  // bytes, 0 for none
  bool pc;
};

// Indexed by relocation type, so the order of the rows matters. Row 0 patches nothing, rows 1 to 4
// are absolute fields of 1, 2, 4 and 8 bytes, rows 5 to 8 the same widths relative to the place,
// and the last two are absolute 4-byte fields.
const RelShape kRelShape[kRelTypeLast + 1] = {
    {0, false}, {1, false}, {2, false}, {4, false}, {8, false}, {1, true},
    {2, true},  {4, true},  {8, true},  {4, false}, {4, false},
};

std::string hexOffset(uint64_t offset) {
  std::ostringstream text;
  text << std::uppercase << std::hex << std::setw(8) << std::setfill('0') << offset;
  return text.str();
}

// The tested bits of a field: those from its top bit up, so that both the
// sign-extended and the unsigned readings of the field fit.
uint64_t testedBits(uint8_t width) { return width >= 8 ? 0 : ~uint64_t(0) << (width * 8 - 1); }

// For one byte the mask covers bit 7 and up. 0x7F has none of these bits and -128 has all of them,
// so both fit; 0xFF has bit 7 alone and passes the last test; 0x100 fails all three. A zero mask,
// used for 8-byte fields, accepts everything.
bool fits(uint64_t value, uint64_t mask) {
  if (mask == 0) return true;
  const uint64_t top = value & mask;
  if (top == 0 || top == mask) return true;
  // Unsigned values up to 2^w - 1 fit as well.
  return (value & (mask << 1)) == 0;
}

// Fields of N bytes in the given byte order, read and written in place
// (fixed sizes, which the compiler turns into single loads and stores).
template <unsigned N>
uint64_t load(const char* at, bool bigEndian) {
  uint64_t v = 0;
  // The cast to unsigned char keeps a byte of 0x80 or more from spreading sign bits over the
  // higher bytes. Bytes 12 34 give 0x1234 in big-endian order and 0x3412 in little-endian order.
  for (unsigned i = 0; i < N; ++i) v |= uint64_t(static_cast<unsigned char>(at[i])) << 8 * (bigEndian ? N - 1 - i : i);
  return v;
}

// Writes the low N bytes and drops the rest, which is how a result that doesn't fit ends up
// truncated.
template <unsigned N>
void store(char* at, bool bigEndian, uint64_t v) {
  for (unsigned i = 0; i < N; ++i) at[i] = static_cast<char>(v >> 8 * (bigEndian ? N - 1 - i : i));
}

// Any width other than 1, 2 or 4 is read as 8 bytes, so the caller must have dealt with width 0
// before.
uint64_t readField(const char* at, uint8_t width, bool bigEndian) {
  switch (width) {
    case 1: return load<1>(at, bigEndian);
    case 2: return load<2>(at, bigEndian);
    case 4: return load<4>(at, bigEndian);
    default: return load<8>(at, bigEndian);
  }
}

void writeField(char* at, uint8_t width, bool bigEndian, uint64_t v) {
  switch (width) {
    case 1: return store<1>(at, bigEndian, v);
    case 2: return store<2>(at, bigEndian, v);
    case 4: return store<4>(at, bigEndian, v);
    default: return store<8>(at, bigEndian, v);
  }
}

// Flipping the sign bit and subtracting it again copies it into all higher bits: for the one-byte
// value 0xFC, 0xFC ^ 0x80 is 0x7C, and 0x7C - 0x80 is -4.
uint64_t signExtend(uint64_t v, uint8_t width) {
  if (width >= 8) return v;
  const uint64_t sign = uint64_t(1) << (width * 8 - 1);
  v &= (sign << 1) - 1;
  return (v ^ sign) - sign;
}

// An address is preferred to a plain number. An undefined symbol, or a value that is neither,
// counts as 0, which is what lets a weak undefined reference resolve to 0.
uint64_t symbolValue(const Symbol& symbol) {
  const Value* value = symbol.value();
  if (value->shndx() == kShndxUndef) return 0;
  if (value->hasAddress()) return value->address();
  int64_t number = 0;
  return value->plainNumber(&number) ? static_cast<uint64_t>(number) : 0;
}

}  // namespace

// Each .got.plt entry holds its symbol's address and size.
bool ArchCodeGen::build_got_plt_table() {
  // Without a .got.plt section there are no entries to fill.
  if (!m_got_plt_outSection) return true;
  for (const auto& entry : m_got_plt_entryData) {
    CommandStmt* cmd = entry.second;
    QV_ASSERT(cmd && cmd->tag() == Token::TAG_OSCMD_LONG && cmd->size() == GOT_PLT_ENTRY_LONG_COUNT,
              "invalid .got.plt entry");
    // The order must match the statements of the entry's command: the first number receives the
    // address, the second the size. The size asserted above keeps the index i within this array.
    const uint64_t values[GOT_PLT_ENTRY_LONG_COUNT] = {symbolValue(*entry.first), entry.first->size()};
    int i = 0;
    for (const StatementUPtr& child : *cmd) {
      auto expr = Statement::as<ExprStmt>(child.get());
      auto number = expr && expr->expr() ? ENode::as<ENNode>(expr->expr()->expressionNode()) : nullptr;
      QV_ASSERT(number, "invalid .got.plt entry value");
      // Replaces the number inside the existing expression, so the command itself stays in place
      // and carries the final value.
      number->setValue(static_cast<int64_t>(values[i++]));
    }
  }
  return true;
}

uint64_t ArchCodeGen::getRelSectionIndexFor(ElfObject* object, uint64_t sectionIndex) {
  return object->getRelSectionIndexFor(sectionIndex);
}

// Patches one input section's bytes by walking its relocation entries in file order, and stops at
// the first one that fails. No buffer, or no relocation section for this input section, counts as
// success with nothing to patch.
bool ArchCodeGen::evalProgBitsSection(const WordSPtr& outSecName, const OutSecImplicitDataSPtr& osid,
                                      qv::Buffer* bytes) {
  if (!bytes) return true;
  ElfObject* object = osid->elfObject();
  const uint64_t relIndex = getRelSectionIndexFor(object, osid->index());
  if (relIndex == 0) return true;
  // Symbol indices in the entries are looked up in the object's mSymtab, so the relocation section
  // must be linked to that same symbol table.
  const Elf64_Shdr* rel = object->getShdr(relIndex);
  if (!rel || rel->sh_link != object->mSymtabIndex)
    return relFailure("qv-ld: fatal error: " + object->getLocation() + ": invalid symtab index in relocation section header\n");
  // The size comes from the object's header, so it is bounded before it sets the size of the
  // buffer.
  if (rel->sh_size > UINT32_MAX)
    return relFailure("qv-ld: fatal error: " + object->getLocation() + ": elf object damaged or corrupted\n");
  std::vector<char> raw(rel->sh_size);
  if (!object->getRawSectionData(relIndex, raw.data()))
    return relFailure("qv-ld: fatal error: " + object->getLocation() + ": " + object->getLastError() + "\n");
  const bool bigEndian = qv::getQVEncoding(object->ei_data()) == qv::eBIG_ENDIAN;
  uint64_t entryIndex = 0;
  // The offset never passes the end, so the unsigned subtraction can't wrap. With 20 bytes, two
  // 8-byte entries are applied and the 4 left over are reported after the loop.
  for (size_t at = 0; raw.size() - at >= sizeof(Elf32_Rel); at += sizeof(Elf32_Rel)) {
    const Elf32_Rel entry{static_cast<Elf32_Addr>(load<4>(&raw[at], bigEndian)),
                          static_cast<Elf32_Word>(load<4>(&raw[at + 4], bigEndian))};
    // Must be set before the entry is applied, because gotPltEntryOffset uses it as its lookup
    // key. The index advances for every entry, including those that patch nothing.
    mCurrentRel = {relIndex, entryIndex++};
    if (!applyRelocation(outSecName, osid, bytes, relIndex, entry)) return false;
  }
  if (raw.size() % sizeof(Elf32_Rel) != 0)
    return relFailure("qv-ld: fatal error: " + object->getLocation() + ": elf object damaged or corrupted\n");
  return true;
}

// The constant false lets a caller report and fail in one return statement.
bool ArchCodeGen::relFailure(const std::string& text) {
  error(text);
  return false;
}

bool ArchCodeGen::applyRelocation(const WordSPtr& outSecName, const OutSecImplicitDataSPtr& osid,
                                  qv::Buffer* bytes, uint64_t relSectionIndex, const Elf32_Rel& entry) {
  (void)outSecName;
  (void)relSectionIndex;
  bool ok = true;
  // A null symbol is a valid result, meaning no symbol, so failure is passed through the separate
  // flag.
  const Symbol* symbol = getRelocationSymbol(osid, entry, &ok);
  if (!ok) return false;
  return writeRelocationValue(osid, bytes, entry, symbol);
}

// Index 0 is no symbol: the value and size are 0 (a null result).
const Symbol* ArchCodeGen::getRelocationSymbol(const OutSecImplicitDataSPtr& osid, const Elf32_Rel& entry,
                                               bool* ok) {
  const Symbol* none = nullptr;
  ElfObject* object = osid->elfObject();
  const uint64_t index = ELF32_R_SYM(entry.r_info);
  if (index == 0) return none;
  // The table can hold null slots, so an index within range still needs the second test.
  if (index >= object->mSymtab.size() || !object->mSymtab[index]) {
    *ok = relFailure("qv-ld: fatal error: " + object->getLocation() +
                     ": symbol index in relocation entry is out of range\n");
    return none;
  }
  const Symbol* symbol = object->mSymtab[index];
  // A weak undefined symbol is let through and later evaluates to 0; any other undefined symbol
  // ends the relocation of this section.
  if (symbol->value()->shndx() == kShndxUndef && symbol->bind() != STB_WEAK) {
    *ok = relFailure(object->getLocation() + ":(" + object->getSectionName(osid->index()) + "+0x" +
                     hexOffset(entry.r_offset) + "): undefined reference to '" + symbol->strName() + "'\n");
    return none;
  }
  return symbol;
}

// Checks the whole field against the buffer, reads the addend from it, computes the result and
// writes it back to the same bytes. A result that doesn't fit is still written; only a failed
// computation leaves the field as it was.
bool ArchCodeGen::writeRelocationValue(const OutSecImplicitDataSPtr& osid, qv::Buffer* bytes,
                                       const Elf32_Rel& entry, const Symbol* symbol) {
  ElfObject* object = osid->elfObject();
  auto badOffset = [&] {
    return relFailure("qv-ld: fatal error: " + object->getLocation() + ": invalid offset in relocation entry for section '" +
                      object->getSectionName(osid->index()) + "'\n");
  };
  const uint64_t offset = entry.r_offset;
  if (offset >= bytes->getDataSize()) return badOffset();
  const uint8_t type = ELF32_R_TYPE(entry.r_info);
  // Keeps the table index below in range.
  if (type > kRelTypeLast)
    return relFailure("qv-ld: fatal error: " + object->getLocation() + ": unknown relocation type in relocation entry\n");
  const RelShape shape = kRelShape[type];
  if (shape.width == 0) return true;
  // The first check covers only the field's first byte. In a 0x10-byte section, a 4-byte field at
  // 0x0E passes that one but ends at 0x12 and is rejected here. The sum is made in 64 bits from a
  // 32-bit offset, so it can't wrap.
  if (offset + shape.width > bytes->getDataSize()) return badOffset();

  // The piece's bytes, handed out for patching.
  char* field = bytes->setRawData(bytes->getDataSize()) + offset;
  // The field's byte order is that of the output buffer, whereas the relocation entries were read
  // in the object's own order.
  const bool bigEndian = bytes->getDataEncoding() == qv::eBIG_ENDIAN;
  // The stored addend is signed: the little-endian bytes FC FF FF FF mean -4, not 4294967292.
  const uint64_t addend = signExtend(readField(field, shape.width, bigEndian), shape.width);
  const uint64_t mask = testedBits(shape.width);
  bool ok = true;
  const uint64_t result =
      shape.pc ? adjustValueByRelocation_PC(addend, mask, osid, offset, symbol, type, &ok)
               : adjustValueByRelocation(addend, mask, osid, offset, symbol, type, &ok);
  if (!ok) return false;
  writeField(field, shape.width, bigEndian, result);
  return true;
}

// Adds one of three values to the addend: the symbol's size, the address of its .got.plt entry, or
// the symbol's value. A missing symbol contributes 0 in the first and last case; the second
// doesn't use the symbol at all.
uint64_t ArchCodeGen::adjustValueByRelocation(uint64_t addend, uint64_t mask, const OutSecImplicitDataSPtr& osid,
                                              uint64_t offset, const Symbol* symbol, uint8_t type, bool* ok) {
  uint64_t result = addend;
  if (type == qv::rtVOSTREL_SIZE_32) {
    result += symbol ? symbol->size() : 0;
  } else if (type == qv::rtVOSTREL_PLT_32) {
    uint64_t entryOffset = 0;
    if (!gotPltEntryOffset(osid, &entryOffset)) {
      *ok = relFailure("qv-ld: fatal error: " + osid->elfObject()->getLocation() +
                       ": no .got.plt entry for relocation entry\n");
      return 0;
    }
    OutSecFullDataSPtr got = outSection(m_got_plt_outSection);
    // An entry at offset 0x08 of a .got.plt placed at 0x2000 gives 0x2008 plus the addend.
    result += (got ? got->vma() : 0) + entryOffset;
  } else {
    result += symbol ? symbolValue(*symbol) : 0;
  }
  if (!fits(result, mask)) printValueTruncatedMessage(osid, offset, symbol, type);
  return result;
}

// Computes symbol plus addend minus place, and needs mCurrentOutSecVMA to hold the address of the
// output section being written.
uint64_t ArchCodeGen::adjustValueByRelocation_PC(uint64_t addend, uint64_t mask,
                                                 const OutSecImplicitDataSPtr& osid, uint64_t offset,
                                                 const Symbol* symbol, uint8_t type, bool* ok) {
  bool placed = true;
  // The offset in the entry counts from the input section, so relOffset first turns it into one
  // within the output section; if it can't, there is no place to subtract and the relocation
  // fails.
  const uint64_t place = mCurrentOutSecVMA + relOffset(osid, offset, &placed);
  if (!placed) {
    *ok = relFailure(osid->lastError());
    return 0;
  }
  // Unsigned wraparound gives backward distances: 0x1000 - 4 - 0x1010 is -0x14, whose upper bits
  // are all set, so it fits and a 4-byte field receives 0xFFFFFFEC.
  const uint64_t result = (symbol ? symbolValue(*symbol) : 0) + addend - place;
  if (!fits(result, mask)) printValueTruncatedMessage(osid, offset, symbol, type);
  return result;
}

// Goes from the object to its table key, from the key to the table, and from the current
// relocation to its entry. A miss at any step returns false and leaves the output untouched.
bool ArchCodeGen::gotPltEntryOffset(const OutSecImplicitDataSPtr& osid, uint64_t* entryOffset) const {
  auto key = m_got_plt_key.find(osid->elfObject());
  if (key == m_got_plt_key.end()) return false;
  auto table = m_got_plt_idx.find(key->second);
  if (table == m_got_plt_idx.end()) return false;
  auto entry = table->second.find(mCurrentRel);
  if (entry == table->second.end()) return false;
  *entryOffset = entry->second.relOffset;
  return true;
}

void ArchCodeGen::printValueTruncatedMessage(const OutSecImplicitDataSPtr& osid, uint64_t offset,
                                             const Symbol* symbol, uint8_t type) {
  ElfObject* object = osid->elfObject();
  const Value* value = symbol ? symbol->value() : nullptr;
  // Truncation against an absolute symbol is printed but not counted as an error. A relocation
  // without a symbol does count.
  if (!value || value->shndx() != kShndxAbs) ++mErrorCount;
  std::string text = object->getLocation() + ":(" + object->getSectionName(osid->index()) + "+0x" +
                     hexOffset(offset) + "): relocation truncated to fit: " + qv::relTypeAsString(type) + " against ";
  // True for a null symbol as well, so the branch for no symbol must come first; the later ones
  // read the symbol's name and object.
  const bool byScript = !symbol || !symbol->elfObject() || (value && value->shndx() == kShndxScript);
  if (!symbol)
    text += "'*ABS*'";
  else if (byScript)
    text += "symbol '" + symbol->strName() + "' defined in linker script";
  else if (symbol->elfObject() == object)
    text += "'" + object->getSectionName(value ? value->shndx() : 0) + "'";
  else
    text += "symbol '" + symbol->strName() + "' defined in " +
            symbol->elfObject()->getSectionName(value ? value->shndx() : 0) + " section in " +
            symbol->elfObject()->getLocation();
  std::cerr << text << "\n";
}

}  // namespace qvld
