// Writer of the relocatable ELF32 object of one assembly.
//
//   .data
//   .long ext        ; ext undefined
//
// gives ".data" (4 zero bytes), ".rel.data" with one entry
// (r_offset 0, r_info = index of ext * 256 + R_VOSTREL_32), and in ".symtab"
// the null entry, the local section symbols and the global ext (SHN_UNDEF).
//
// File layout: ELF header, section bytes in header order, .strtab, .symtab,
// the .rel entries, the section header table, .shstrtab.
#include "qvas_code_generator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qv_assert.h"
#include "qv_file_stat.h"
#include "qv_helpers.h"
#include "qvas.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_debug_info_producer.h"
#include "qvas_helpers.h"

namespace qvas {

namespace {

const char* const kRelPrefix = ".rel";

const Elf32_Section kAbsIndex = SHN_ABS;
const Elf32_Section kCommonIndex = SHN_COMMON;
const Elf32_Word kRelEntrySize = sizeof(Elf32_Rel);
const Elf32_Word kSymEntrySize = sizeof(Elf32_Sym);
const Elf32_Word kMaxRelSymbolIndex = 0xFFFFFF;

Elf32_Word elfSectionType(SectionType type) {
  switch (type) {
    case SectionType::stPROGBITS: return SHT_PROGBITS;
    case SectionType::stNOBITS: return SHT_NOBITS;
    case SectionType::stNOTE: return SHT_NOTE;
    case SectionType::stRELOCATION: return SHT_REL;
    default: return SHT_NULL;
  }
}

struct FlagBit {
  SectionFlag flag;
  Elf32_Word bit;
};
const FlagBit kFlagBits[] = {
    {sfW, SHF_WRITE}, {sfA, SHF_ALLOC},   {sfE, SHF_EXECINSTR},
    {sfM, SHF_MERGE}, {sfS, SHF_STRINGS}, {sfI, SHF_INFO_LINK},
};

Elf32_Word elfSectionFlags(SectionFlag flags) {
  Elf32_Word bits = 0;
  for (const FlagBit& f : kFlagBits)
    if ((flags & f.flag) != sfN) bits |= f.bit;
  return bits;
}

unsigned char elfSymbolType(SymbolType type) {
  switch (type) {
    case SymbolType::stOBJECT: return STT_OBJECT;
    case SymbolType::stFUNC: return STT_FUNC;
    case SymbolType::stSECTION: return STT_SECTION;
    case SymbolType::stCOMMON: return STT_COMMON;
    default: return STT_NOTYPE;
  }
}

// The three binding groups of .symtab, in output order.
enum BindGroup { bgLOCAL, bgGLOBAL, bgWEAK, bgCOUNT };

const unsigned char kElfBinding[bgCOUNT] = {STB_LOCAL, STB_GLOBAL, STB_WEAK};

BindGroup bindGroup(SymbolBind bind) {
  QV_ASSERT(bind != sbNONE, "symbol bind not set");
  return bind == sbLOCAL ? bgLOCAL : bind == sbGLOBAL ? bgGLOBAL : bgWEAK;
}

// The symbol's value as its table entry holds it. A label is read from its
// block and address, without forming its expression.
int64_t symbolValue(const Symbol& symbol) {
  const DataBlock* block = symbol.latestLabelBlock();
  if (block == nullptr) return getResult(symbol.value(), 4);
  const Section* section = block->getSection();
  if (section->isAbs() || section->isCommon()) return symbol.labelAddress();
  return static_cast<int64_t>(block->offsetForAssemblingAddress(static_cast<uint64_t>(symbol.labelAddress())));
}

uint32_t readLittle32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

CodeGenerator::CodeGenerator(CompilationUnitData* cuData,
                             std::shared_ptr<DebugInfoProducer> producer)
    : mCuData(cuData), mDebugIndoProducer(std::move(producer)), mElfSym(cuData ? cuData->symtab.get() : nullptr) {
  QV_ASSERT(mCuData != nullptr, "null pointer");
  QV_ASSERT(mCuData->arch != nullptr, "null pointer");
  mEncoding = mCuData->arch->encoding();
}

CodeGenerator::~CodeGenerator() = default;

bool CodeGenerator::fail(const std::string& text) {
  mErrStr = text;
  return false;
}

// The text of the code, the file and, when the system gave one, its reason.
bool CodeGenerator::failOnWrite(qv::IOElfBase::errc code) {
  if (code == qv::IOElfBase::NONE_ERROR) {
    errno = 0;  // a later failure's reason is its own
    return true;
  }
  std::string text = std::string(qv::IOElfBase::errorText(code)) + " '" + mFileName + "'";
  if (errno != 0) text += std::string(": ") + std::strerror(errno);
  return fail(text);
}

// A build tool must never find a truncated object and take it for a good one.
void CodeGenerator::discardOutput() {
  outFile->close();
  if (qv::FileStat(mPath).isReg()) std::remove(mPath.c_str());
}

void CodeGenerator::generate(const std::string& fileName) { generate(fileName, fileName); }

void CodeGenerator::generate(const std::string& fileName, const std::string& path) {
  mErrStr.clear();
  mFileName = fileName;
  mPath = path;
  errno = 0;
  if (!checkSectionCount()) return;
  outFile = std::make_unique<qv::OElf>(path);
  qv::IOElfBase::errc initialized =
      outFile->init(qv::getElfEncoding(mEncoding), ET_REL, mCuData->arch->code(), 0, mCuData->arch->flags());
  if (initialized != qv::IOElfBase::NONE_ERROR) {
    std::string reason = qv::IOElfBase::errorText(initialized);
    if (errno != 0) reason += std::string(": ") + std::strerror(errno);
    fail("error occurred while initializing output file '" + fileName + "': " + reason);
    return;
  }

  formOutputSectionSequence();
  formSymbolTableSection();
  bool ok = formRelSectionDataImage() && (!mDebugIndoProducer || formDebugInfoData()) &&
            writeSectionData() && writeSymtab() && writeRelSectionData() &&
            failOnWrite(outFile->accomplish());
  if (!ok) {
    discardOutput();
    return;
  }
  outFile->close();
}

// Section indexes from SHN_LORESERVE (0xFF00) on are reserved, and more
// headers need the extended numbering that the linker does not read.
bool CodeGenerator::checkSectionCount() {
  size_t headers = 1 + 3;  // the null header, .strtab, .symtab, .shstrtab
  for (const Section& s : *mCuData->sectab)
    if (!s.isAbs() && !s.isCommon()) headers += needsRelocationSection(s) ? 2 : 1;
  if (headers <= SHN_LORESERVE) return true;
  return fail("the object needs " + std::to_string(headers) + " section headers; at most " +
              std::to_string(SHN_LORESERVE) + " can be written");
}

const Section* CodeGenerator::section(const std::string& name) const {
  return mCuData->sectab->get(mCuData->wordMap.get(name));
}

SectionImage* CodeGenerator::image(const std::string& name) const {
  return mCuData->secImgtab->get(mCuData->wordMap.get(name));
}

// ---------------------------------------------------------------------------
// Headers

void CodeGenerator::formOutputSectionSequence() {
  for (const char* name : {TEXT_SECTION_NAME, DATA_SECTION_NAME, BSS_SECTION_NAME})
    if (const Section* s = section(name)) addSectionToOutputSectionSequence(s);

  for (const Section& s : *mCuData->sectab) {
    if (s.isAbs())
      mSecIdx[&s] = kAbsIndex;
    else if (s.isCommon())
      mSecIdx[&s] = kCommonIndex;
    else if (!mSecIdx.count(&s))
      addSectionToOutputSectionSequence(&s);
  }
}

bool CodeGenerator::needsRelocationSection(const Section& s) const {
  if (mCuData->reltab->get(&s)) return true;
  if (!mDebugIndoProducer || s.size() != 0) return false;
  return s.strName() == DEBUG_INFO_SECTION_NAME || s.strName() == DEBUG_LINE_SECTION_NAME;
}

void CodeGenerator::addSectionToOutputSectionSequence(const Section* s) {
  QV_ASSERT(!mSecIdx.count(s), "section added twice to the output sequence");
  Elf32_Half index =
      outFile->addSHEntry(s->strName(), elfSectionType(s->type()), elfSectionFlags(s->flags()), 0,
                          0, 0, 0, 0, s->minAlign(), s->entrySize());
  mSecIdx[s] = index;
  mSecSeq.push_back(s);
  if (!needsRelocationSection(*s)) return;

  Elf32_Half relIndex = outFile->addSHEntry(kRelPrefix + s->strName(), SHT_REL, SHF_INFO_LINK, 0,
                                            0, 0, 0, index, 0, kRelEntrySize);
  mRelSecIdx[s] = relIndex;
  mRelSecSeq.push_back(s);
}

// ---------------------------------------------------------------------------
// Symbol table

// Symbols without a value in a section appear only when a relocation needs
// them; unreferenced ".L" locals never. A name that a relocation refers to
// is always written, and so are section symbols when DWARF relocations may
// name them.
bool CodeGenerator::isWritten(const Symbol& symbol, const Section* valueSection) const {
  if (mRelocated.find(symbol.name().get())) return true;
  if (mDebugIndoProducer && valueSection && valueSection->name() == symbol.name()) return true;
  if (!valueSection && !symbol.isReferenced()) return false;
  return !symbol.isLocal();
}

Elf32_Word ElfSymMap::find(const qv::Word* name) const {
  const Symbol* symbol = mSymtab->getExistingSymbol(name);
  return symbol ? symbol->objectIndex() : 0;
}

// Relocations against one name come in runs (a section's own labels), so
// only a change of name is entered.
void CodeGenerator::collectRelocatedNames() {
  for (const Section& s : *mCuData->sectab) {
    const RellocationVector* relocations = mCuData->reltab->get(&s);
    if (!relocations) continue;
    const qv::Word* last = nullptr;
    for (const Rellocation& r : *relocations) {
      if (r.symName() == last) continue;
      last = r.symName();
      mRelocated.insert(last, last);
    }
  }
}

Elf32_Section CodeGenerator::sectionIndex(const Section* section) {
  if (section == nullptr) return SHN_UNDEF;
  if (section != mLastSection) {
    auto known = mSecIdx.find(section);
    QV_ASSERT(known != mSecIdx.end(), "symbol section has no index");
    mLastSection = section;
    mLastSectionIndex = known->second;
  }
  return mLastSectionIndex;
}

void CodeGenerator::addSymbolEntry(Symbol& symbol, unsigned char binding, Elf32_Word index) {
  Elf32_Sym entry{};
  entry.st_name = static_cast<Elf32_Word>(mStrtab.size());
  entry.st_info = ELF32_ST_INFO(binding, elfSymbolType(symbol.type()));
  entry.st_value = static_cast<Elf32_Addr>(symbolValue(symbol));
  entry.st_size = static_cast<Elf32_Word>(getResult(symbol.size(), 4));
  entry.st_shndx = sectionIndex(symbol.valueSection());
  *mSymtabBytes << entry;
  symbol.setObjectIndex(index);
  mStrtab += symbol.name()->lexeme();
  mStrtab += '\0';
}

// Entries go out local, global, weak, each group in table order. A first
// pass sizes the tables and notes each symbol's group in one byte; one pass
// per group then writes the entries.
void CodeGenerator::formSymbolTableSection() {
  mStrtabIndex = outFile->addSHEntry(STRTAB_SECTION_NAME, SHT_STRTAB, 0, 0, 0, 0, 0, 0, 1, 0);
  mSymtabIndex = outFile->addSHEntry(SYMTAB_SECTION_NAME, SHT_SYMTAB, 0, 0, 0, 0, mStrtabIndex, 0, 4,
                                     kSymEntrySize);
  collectRelocatedNames();

  const uint8_t kNotWritten = bgCOUNT;
  std::vector<uint8_t> groupOf;
  groupOf.reserve(mCuData->symtab->size());
  size_t count[bgCOUNT] = {};
  size_t strtabSize = 1;  // the null entry's empty name
  for (const Symbol& symbol : *mCuData->symtab) {
    if (!isWritten(symbol, symbol.valueSection())) {
      groupOf.push_back(kNotWritten);
      continue;
    }
    const BindGroup group = bindGroup(symbol.bind());
    groupOf.push_back(static_cast<uint8_t>(group));
    ++count[group];
    strtabSize += symbol.name()->lexeme().size() + 1;
  }

  const size_t total = 1 + count[bgLOCAL] + count[bgGLOBAL] + count[bgWEAK];
  mFirstGlobal = static_cast<Elf32_Word>(1 + count[bgLOCAL]);
  mStrtab.reserve(strtabSize);
  mStrtab.assign(1, '\0');
  mSymtabBytes = std::make_unique<qv::Buffer>(mEncoding, static_cast<uint32_t>(total * kSymEntrySize));
  *mSymtabBytes << Elf32_Sym{};
  Elf32_Word index = 1;
  for (int group = bgLOCAL; group < bgCOUNT; ++group) {
    if (count[group] == 0) continue;
    size_t at = 0;
    for (Symbol& symbol : *mCuData->symtab)
      if (groupOf[at++] == group) addSymbolEntry(symbol, kElfBinding[group], index++);
  }
}

// ---------------------------------------------------------------------------
// Relocation images

bool CodeGenerator::formRelSectionDataImage() {
  for (const Section* s : mRelSecSeq) {
    const RellocationVector* relocations = mCuData->reltab->get(s);
    uint32_t count = relocations ? static_cast<uint32_t>(relocations->size()) : 0;
    qv::WordSPtr name = mCuData->wordMap.get(kRelPrefix + s->strName());
    if (mCuData->secImgtab->get(name))
      return fail("section '" + name->lexeme() + "' clashes with the relocation section of '" +
                  s->strName() + "'");
    SectionImage* rel = mCuData->secImgtab->add(name, SectionType::stRELOCATION, sfI, mEncoding,
                                                count * kRelEntrySize);
    if (!relocations) continue;
    const qv::Word* lastName = nullptr;
    Elf32_Word symbolIndex = 0;
    for (const Rellocation& r : *relocations) {
      if (r.symName() != lastName) {
        lastName = r.symName();
        symbolIndex = mElfSym.find(lastName);
        QV_ASSERT(symbolIndex != 0, "null pointer");
        // r_info holds the symbol index in 24 bits.
        if (symbolIndex > kMaxRelSymbolIndex)
          return fail("relocation against '" + lastName->lexeme() + "' needs symbol index " +
                      std::to_string(symbolIndex) + "; at most " + std::to_string(kMaxRelSymbolIndex) +
                      " fits a relocation entry");
      }
      Elf32_Rel entry;
      entry.r_offset = r.offset();
      entry.r_info = ELF32_R_INFO(symbolIndex, r.type());
      *rel << entry;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// DWARF sections

bool CodeGenerator::formDebugInfoData() {
  if (!mDebugIndoProducer->transformToDiskForm(mCuData->sectab.get(), mElfSym, dwarfSection, this))
    return fail(mDebugIndoProducer->lastError());

  Dwarf_Signed index = 0;
  Dwarf_Unsigned length = 0;
  bool error = false;
  std::map<Dwarf_Signed, uint64_t> total;
  while (mDebugIndoProducer->getSectionBytes(index, length, error)) total[index] += length;
  if (error) return fail(mDebugIndoProducer->lastError());

  // Each ELF index is decided once: a section whose bytes the source wrote
  // itself keeps them, and the producer's bytes for it are dropped.
  std::map<Dwarf_Signed, SectionImage*> target;
  for (const auto& t : total) {
    if (t.first <= 0) continue;  // relocations with nowhere to go
    Elf32_Half elfIndex = static_cast<Elf32_Half>(t.first);
    SectionImage* dest = image(outFile->sh_stringName(elfIndex));
    QV_ASSERT(dest != nullptr, "null pointer");
    if (dest->getDataSize() != 0) continue;
    QV_ASSERT(t.second <= kMaxSectionSize, "debug section too large");
    dest->reset(static_cast<uint32_t>(t.second));
    target[t.first] = dest;
  }

  mDebugIndoProducer->resetSectionBytes();
  while (const char* bytes = mDebugIndoProducer->getSectionBytes(index, length, error)) {
    auto dest = target.find(index);
    if (dest == target.end()) continue;
    if (!appendDebugChunk(*dest->second, static_cast<Elf32_Half>(index), bytes, length))
      return false;
  }
  if (error) return fail(mDebugIndoProducer->lastError());
  return true;
}

// Relocation records come from libdwarf in host order with its own code for
// a 32-bit field; they are rewritten in the target's order as R_VOSTREL_32.
bool CodeGenerator::appendDebugChunk(SectionImage& dest, Elf32_Half index, const char* bytes,
                                     Dwarf_Unsigned length) {
  if (outFile->sh_type(index) != SHT_REL) {
    dest.addRawData(bytes, static_cast<uint32_t>(length));
    return true;
  }
  QV_ASSERT(length % kRelEntrySize == 0, "partial dwarf relocation entry");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  for (Dwarf_Unsigned at = 0; at < length; at += kRelEntrySize) {
    Elf32_Rel entry;
    entry.r_offset = readLittle32(p + at);
    uint32_t info = readLittle32(p + at + 4);
    QV_ASSERT(ELF32_R_TYPE(info) == DebugInfoProducer::kLibraryRel32Type,
              "unexpected dwarf relocation type");
    entry.r_info = ELF32_R_INFO(ELF32_R_SYM(info), qv::rtVOSTREL_32);
    dest << entry;
  }
  return true;
}

int CodeGenerator::dwarfSection(const char* name, int /*size*/, Dwarf_Unsigned type,
                                Dwarf_Unsigned flags, Dwarf_Unsigned link, Dwarf_Unsigned info,
                                Dwarf_Unsigned* sectNameIndex, void* userData, int* /*error*/) {
  auto* self = static_cast<CodeGenerator*>(userData);
  QV_ASSERT(self != nullptr && name != nullptr, "null pointer");
  return self->declareDwarfSection(name, type, flags, link, info, sectNameIndex);
}

int CodeGenerator::declareDwarfSection(const std::string& name, Dwarf_Unsigned type,
                                       Dwarf_Unsigned flags, Dwarf_Unsigned link,
                                       Dwarf_Unsigned info, Dwarf_Unsigned* sectNameIndex) {
  *sectNameIndex = 0;
  Elf32_Half index = 0;
  if (type == SHT_REL) {
    QV_ASSERT(name.compare(0, 4, kRelPrefix) == 0, "no section in sectab");
    const Section* relocated = section(name.substr(4));
    QV_ASSERT(relocated != nullptr, "null pointer");
    auto rel = mRelSecIdx.find(relocated);
    // The source wrote this section itself and relocates nothing in it:
    // the producer's relocations for it go nowhere, like its bytes.
    if (rel == mRelSecIdx.end()) return 0;
    index = rel->second;
    outFile->set_sh_link(index, mSymtabIndex);
  } else {
    const Section* s = section(name);
    QV_ASSERT(s != nullptr, "null pointer");
    auto known = mSecIdx.find(s);
    QV_ASSERT(known != mSecIdx.end(), "no section in sectab");
    index = known->second;
    outFile->set_sh_link(index, static_cast<Elf32_Word>(link));
    const Elf32_Word symbol = mElfSym.find(s->name().get());
    QV_ASSERT(symbol != 0, "null pointer");
    *sectNameIndex = symbol;
  }
  outFile->set_sh_type(index, static_cast<Elf32_Word>(type));
  outFile->set_sh_flags(index, static_cast<Elf32_Word>(flags));
  outFile->set_sh_info(index, static_cast<Elf32_Word>(info));
  return index;
}

// ---------------------------------------------------------------------------
// Data

bool CodeGenerator::writeSectionData() {
  errno = 0;
  for (const Section* s : mSecSeq) {
    Elf32_Half index = mSecIdx.at(s);
    outFile->set_sh_offset(index, outFile->tellp());
    // The header decides: the DWARF callback may have retyped the section.
    if (outFile->sh_type(index) == SHT_NOBITS) {
      outFile->set_sh_size(index, static_cast<Elf32_Word>(s->size()));
      continue;
    }
    const SectionImage* bytes = image(s->strName());
    QV_ASSERT(bytes != nullptr, "null pointer");
    // The whole formed size: bytes a writer left untouched are zeros.
    if (!failOnWrite(outFile->addSectionData(bytes->constData(), bytes->getSize(), index)))
      return false;
  }
  return true;
}

bool CodeGenerator::writeSymtab() {
  outFile->set_sh_info(mSymtabIndex, mFirstGlobal);
  outFile->set_sh_offset(mStrtabIndex, outFile->tellp());
  if (!failOnWrite(outFile->addSectionData(mStrtab.data(), static_cast<Elf32_Word>(mStrtab.size()),
                                           mStrtabIndex)))
    return false;
  outFile->set_sh_offset(mSymtabIndex, outFile->tellp());
  return failOnWrite(outFile->addSectionData(*mSymtabBytes, mSymtabIndex));
}

bool CodeGenerator::writeRelSectionData() {
  for (const Section* s : mRelSecSeq) {
    Elf32_Half index = mRelSecIdx.at(s);
    outFile->set_sh_link(index, mSymtabIndex);
    outFile->set_sh_offset(index, outFile->tellp());
    const SectionImage* entries = image(kRelPrefix + s->strName());
    QV_ASSERT(entries != nullptr, "null pointer");
    if (!failOnWrite(outFile->addSectionData(*entries, index))) return false;
  }
  return true;
}

}  // namespace qvas
