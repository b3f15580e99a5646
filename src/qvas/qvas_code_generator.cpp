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
// the .rel entries, the section header table, .shstrtab. The section bytes
// are formed straight into the file, in that order, while their offsets are
// known: only the DWARF sections, whose size the producer tells last, and
// the sections after them wait in memory.
#include "qvas_code_generator.h"

#include <algorithm>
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
// The group of a symbol left out of .symtab.
const uint8_t kNotWritten = bgCOUNT;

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

// An ELF record field by field, in the image's byte order.
void putSymbolEntry(SectionImage& image, const Elf32_Sym& entry) {
  image.put(entry.st_name, 4);
  image.put(entry.st_value, 4);
  image.put(entry.st_size, 4);
  image.put(entry.st_info, 1);
  image.put(entry.st_other, 1);
  image.put(entry.st_shndx, 2);
}

void putRelEntry(SectionImage& image, Elf32_Addr offset, Elf32_Word info) {
  image.put(offset, 4);
  image.put(info, 4);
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
  if (!mPath.empty() && qv::FileStat(mPath).isReg()) std::remove(mPath.c_str());
}

void CodeGenerator::generate(const std::string& fileName) {
  mPath = fileName;
  write(std::make_unique<qv::OElf>(fileName), fileName);
}

void CodeGenerator::generate(const std::string& fileName, int fd) {
  mPath.clear();
  write(std::make_unique<qv::OElf>(fileName, fd), fileName);
}

void CodeGenerator::write(std::unique_ptr<qv::OElf> out, const std::string& fileName) {
  mErrStr.clear();
  mFileName = fileName;
  errno = 0;
  outFile = std::move(out);
  const qv::IOElfBase::errc initialized =
      outFile->init(qv::getElfEncoding(mEncoding), ET_REL, mCuData->arch->code(), 0, mCuData->arch->flags());
  const int initErrno = errno;
  // The images are formed whether or not the file opened: their messages
  // and relocations count either way.
  fillSectionImages(initialized == qv::IOElfBase::NONE_ERROR);
  if (!checkSectionCount()) {
    discardOutput();
    return;
  }
  if (initialized != qv::IOElfBase::NONE_ERROR) {
    std::string reason = qv::IOElfBase::errorText(initialized);
    if (initErrno != 0) reason += std::string(": ") + std::strerror(initErrno);
    fail("error occurred while initializing output file '" + fileName + "': " + reason);
    return;
  }

  formOutputSectionSequence();
  formSymbolTableSection();
  bool ok = checkRelocations() && (!mDebugIndoProducer || formDebugInfoData()) && writeSectionData() &&
            writeSymtab() && writeRelSectionData() && failOnWrite(outFile->accomplish());
  if (!ok) {
    discardOutput();
    return;
  }
  outFile->close();
}

void CodeGenerator::keepImage(const qv::WordSPtr& name) { mKept.push_back(name.get()); }

void CodeGenerator::fillWithoutObject() { fillSectionImages(false); }

// The real sections in file order: .text, .data, .bss, then the others in
// table order.
std::vector<const Section*> CodeGenerator::outputOrder() const {
  std::vector<const Section*> order;
  for (const char* name : {TEXT_SECTION_NAME, DATA_SECTION_NAME, BSS_SECTION_NAME})
    if (const Section* s = section(name)) order.push_back(s);
  const size_t standard = order.size();
  for (const Section& s : *mCuData->sectab) {
    const auto first = order.begin(), last = order.begin() + static_cast<std::ptrdiff_t>(standard);
    if (!s.isAbs() && !s.isCommon() && std::find(first, last, &s) == last) order.push_back(&s);
  }
  return order;
}

bool CodeGenerator::isDebugSection(const Section& s) const {
  const std::string& name = s.name()->lexeme();
  return name == DEBUG_INFO_SECTION_NAME || name == DEBUG_ABBREV_SECTION_NAME || name == DEBUG_LINE_SECTION_NAME;
}

// Bytes written at `offset` and on; a failure is kept for writeSectionData
// to report, where the object's data are due.
SectionImage::Sink CodeGenerator::fileSink(uint64_t offset) {
  return [this, offset](const char* bytes, size_t n) mutable {
    const qv::IOElfBase::errc e = outFile->addRawData(bytes, static_cast<Elf32_Word>(n), static_cast<Elf32_Off>(offset));
    offset += n;
    if (e == qv::IOElfBase::NONE_ERROR) return true;
    mStreamError = e;
    mStreamErrno = errno;
    return false;
  };
}

// Fills the image of every real section in file order. While the file
// offsets are known, the bytes go straight to their place in the file (with
// `toFile`; nowhere otherwise), and an image stays in memory only when
// asked for; from a DWARF section on, whose size the producer tells later,
// the images are kept and written by writeSectionData.
void CodeGenerator::fillSectionImages(bool toFile) {
  bool placed = true;
  uint64_t offset = sizeof(Elf32_Ehdr);
  const auto nowhere = [](const char*, size_t) { return true; };
  for (const Section* s : outputOrder()) {
    if (mDebugIndoProducer && isDebugSection(*s)) placed = false;
    const bool keep = !placed || std::find(mKept.begin(), mKept.end(), s->name().get()) != mKept.end();
    std::unique_ptr<SectionImage> streamed;
    SectionImage* image;
    if (keep) {
      image = mCuData->secImgtab->add(s->name(), s->type(), s->flags(), mEncoding);
      if (s->type() != SectionType::stNOBITS) image->reserve(s->size());
    } else {
      streamed = std::make_unique<SectionImage>(s->name(), s->type(), s->flags(), mEncoding);
      image = streamed.get();
    }
    if (placed) image->sendTo(toFile ? fileSink(offset) : SectionImage::Sink(nowhere), keep);
    mCuData->arch->fillSectionImage(*s, *image, mCuData->symtab.get(), mCuData->reltab.get(),
                                    &mCuData->messageList);
    if (!placed) continue;
    image->flush();
    mPlaced[s] = Placement{offset, image->getSize()};
    offset += image->getSize();
  }
  mPlacedEnd = offset;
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
  for (const Section& s : *mCuData->sectab) {
    if (s.isAbs())
      mSecIdx[&s] = kAbsIndex;
    else if (s.isCommon())
      mSecIdx[&s] = kCommonIndex;
  }
  for (const Section* s : outputOrder()) addSectionToOutputSectionSequence(s);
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

// Entries go out local, global, weak, each group in table order. One pass
// notes each symbol's group in a byte, counts the groups and sizes .strtab;
// a second gives each written symbol its index. The bytes of both tables
// are formed only when written.
void CodeGenerator::formSymbolTableSection() {
  mStrtabIndex = outFile->addSHEntry(STRTAB_SECTION_NAME, SHT_STRTAB, 0, 0, 0, 0, 0, 0, 1, 0);
  mSymtabIndex = outFile->addSHEntry(SYMTAB_SECTION_NAME, SHT_SYMTAB, 0, 0, 0, 0, mStrtabIndex, 0, 4,
                                     kSymEntrySize);
  collectRelocatedNames();

  mGroupOf.clear();
  mGroupOf.reserve(mCuData->symtab->size());
  size_t count[bgCOUNT] = {};
  mStrtabSize = 1;  // the null entry's empty name
  for (const Symbol& symbol : *mCuData->symtab) {
    if (!isWritten(symbol, symbol.valueSection())) {
      mGroupOf.push_back(kNotWritten);
      continue;
    }
    const BindGroup group = bindGroup(symbol.bind());
    mGroupOf.push_back(static_cast<uint8_t>(group));
    ++count[group];
    mStrtabSize += symbol.name()->lexeme().size() + 1;
  }
  mSymbolCount = 1 + count[bgLOCAL] + count[bgGLOBAL] + count[bgWEAK];
  mFirstGlobal = static_cast<Elf32_Word>(1 + count[bgLOCAL]);

  Elf32_Word next[bgCOUNT] = {mFirstGlobal - static_cast<Elf32_Word>(count[bgLOCAL]), mFirstGlobal,
                              mFirstGlobal + static_cast<Elf32_Word>(count[bgGLOBAL])};
  size_t at = 0;
  for (Symbol& symbol : *mCuData->symtab) {
    const uint8_t group = mGroupOf[at++];
    if (group != kNotWritten) symbol.setObjectIndex(next[group]++);
  }
}

// ---------------------------------------------------------------------------
// Relocation images

// Refuses what the entries cannot hold, before anything is written: a
// relocation section whose name a section of the unit has already, and a
// symbol index beyond the 24 bits of r_info.
bool CodeGenerator::checkRelocations() {
  for (const Section* s : mRelSecSeq) {
    const std::string name = kRelPrefix + s->strName();
    if (section(name) != nullptr)
      return fail("section '" + name + "' clashes with the relocation section of '" + s->strName() + "'");
    // Every index is below the count of entries.
    if (mSymbolCount - 1 <= kMaxRelSymbolIndex) continue;
    const RellocationVector* relocations = mCuData->reltab->get(s);
    if (!relocations) continue;
    const qv::Word* lastName = nullptr;
    for (const Rellocation& r : *relocations) {
      if (r.symName() == lastName) continue;
      lastName = r.symName();
      const Elf32_Word symbolIndex = mElfSym.find(lastName);
      if (symbolIndex > kMaxRelSymbolIndex)
        return fail("relocation against '" + lastName->lexeme() + "' needs symbol index " +
                    std::to_string(symbolIndex) + "; at most " + std::to_string(kMaxRelSymbolIndex) +
                    " fits a relocation entry");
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
    SectionImage* dest = dwarfTarget(static_cast<Elf32_Half>(t.first));
    if (dest == nullptr) continue;
    QV_ASSERT(t.second <= kMaxSectionSize, "debug section too large");
    dest->reserve(static_cast<size_t>(t.second));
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

// The image that takes the producer's bytes for section `index`; null when
// the source gave that section bytes of its own. The DWARF sections' images
// were kept; a relocation section without entries of the source gets one
// now.
SectionImage* CodeGenerator::dwarfTarget(Elf32_Half index) {
  const qv::WordSPtr name = mCuData->wordMap.get(outFile->sh_stringName(index));
  if (SectionImage* kept = mCuData->secImgtab->get(name)) return kept->getSize() == 0 ? kept : nullptr;
  for (const auto& rel : mRelSecIdx) {
    if (rel.second != index) continue;
    if (mCuData->reltab->get(rel.first) != nullptr) return nullptr;
    return mCuData->secImgtab->add(name, SectionType::stRELOCATION, sfI, mEncoding);
  }
  QV_ASSERT(false, "no image for a dwarf section");
}

// Relocation records come from libdwarf in host order with its own code for
// a 32-bit field; they are rewritten in the target's order as R_VOSTREL_32.
bool CodeGenerator::appendDebugChunk(SectionImage& dest, Elf32_Half index, const char* bytes,
                                     Dwarf_Unsigned length) {
  if (outFile->sh_type(index) != SHT_REL) {
    dest.putBytes(bytes, static_cast<size_t>(length));
    return true;
  }
  QV_ASSERT(length % kRelEntrySize == 0, "partial dwarf relocation entry");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  for (Dwarf_Unsigned at = 0; at < length; at += kRelEntrySize) {
    const uint32_t info = readLittle32(p + at + 4);
    QV_ASSERT(ELF32_R_TYPE(info) == DebugInfoProducer::kLibraryRel32Type,
              "unexpected dwarf relocation type");
    putRelEntry(dest, readLittle32(p + at), ELF32_R_INFO(ELF32_R_SYM(info), qv::rtVOSTREL_32));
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

// The first failure of a write into the file, as failOnWrite reports it.
bool CodeGenerator::failOnStream() {
  errno = mStreamErrno;
  return failOnWrite(mStreamError);
}

bool CodeGenerator::writeSectionData() {
  if (mStreamError != qv::IOElfBase::NONE_ERROR) return failOnStream();
  errno = 0;
  outFile->seekp(static_cast<Elf32_Off>(mPlacedEnd));
  for (const Section* s : mSecSeq) {
    Elf32_Half index = mSecIdx.at(s);
    // The header decides: the DWARF callback may have retyped the section.
    const bool nobits = outFile->sh_type(index) == SHT_NOBITS;
    auto placed = mPlaced.find(s);
    if (placed != mPlaced.end()) {
      outFile->set_sh_offset(index, static_cast<Elf32_Off>(placed->second.offset));
      outFile->set_sh_size(index, nobits ? static_cast<Elf32_Word>(s->size()) : placed->second.size);
      continue;
    }
    outFile->set_sh_offset(index, outFile->tellp());
    if (nobits) {
      outFile->set_sh_size(index, static_cast<Elf32_Word>(s->size()));
      continue;
    }
    const SectionImage* bytes = image(s->strName());
    QV_ASSERT(bytes != nullptr, "null pointer");
    if (!failOnWrite(outFile->addSectionData(bytes->constData(), bytes->getSize(), index)))
      return false;
  }
  return true;
}

// .strtab and .symtab, formed as they are written: the names in symbol
// order, and the entries local, global, weak, each group in table order.
bool CodeGenerator::writeSymtab() {
  outFile->set_sh_info(mSymtabIndex, mFirstGlobal);
  const uint64_t strtabOffset = outFile->tellp();
  const uint64_t symtabOffset = strtabOffset + mStrtabSize;
  SectionImage strtab(nullptr, SectionType::stUNKNOWN, sfN, mEncoding);
  SectionImage symtab(nullptr, SectionType::stUNKNOWN, sfN, mEncoding);
  strtab.sendTo(fileSink(strtabOffset), false);
  symtab.sendTo(fileSink(symtabOffset), false);
  strtab.put(0, 1);
  putSymbolEntry(symtab, Elf32_Sym{});
  for (int group = bgLOCAL; group < bgCOUNT; ++group) {
    size_t at = 0;
    for (Symbol& symbol : *mCuData->symtab) {
      if (mGroupOf[at++] != group) continue;
      Elf32_Sym entry{};
      entry.st_name = strtab.tellp();
      entry.st_info = ELF32_ST_INFO(kElfBinding[group], elfSymbolType(symbol.type()));
      entry.st_value = static_cast<Elf32_Addr>(symbolValue(symbol));
      entry.st_size = static_cast<Elf32_Word>(getResult(symbol.size(), 4));
      entry.st_shndx = sectionIndex(symbol.valueSection());
      putSymbolEntry(symtab, entry);
      const std::string& name = symbol.name()->lexeme();
      strtab.putBytes(name.c_str(), name.size() + 1);
    }
  }
  if (!strtab.flush() || !symtab.flush()) return failOnStream();
  QV_ASSERT(strtab.getSize() == mStrtabSize && symtab.getSize() == mSymbolCount * kSymEntrySize,
            "symbol tables differ from their sizes");
  outFile->set_sh_offset(mStrtabIndex, static_cast<Elf32_Off>(strtabOffset));
  outFile->set_sh_size(mStrtabIndex, strtab.getSize());
  outFile->set_sh_offset(mSymtabIndex, static_cast<Elf32_Off>(symtabOffset));
  outFile->set_sh_size(mSymtabIndex, symtab.getSize());
  outFile->seekp(static_cast<Elf32_Off>(symtabOffset + symtab.getSize()));
  return true;
}

// The source's relocations formed as they are written, or the producer's.
bool CodeGenerator::writeRelSectionData() {
  for (const Section* s : mRelSecSeq) {
    Elf32_Half index = mRelSecIdx.at(s);
    outFile->set_sh_link(index, mSymtabIndex);
    const Elf32_Off offset = outFile->tellp();
    outFile->set_sh_offset(index, offset);
    const RellocationVector* relocations = mCuData->reltab->get(s);
    if (relocations == nullptr) {
      const SectionImage* dwarf = image(kRelPrefix + s->strName());
      if (dwarf != nullptr && !failOnWrite(outFile->addSectionData(dwarf->constData(), dwarf->getSize(), index)))
        return false;
      continue;
    }
    SectionImage entries(nullptr, SectionType::stRELOCATION, sfI, mEncoding);
    entries.sendTo(fileSink(offset), false);
    const qv::Word* lastName = nullptr;
    Elf32_Word symbolIndex = 0;
    for (const Rellocation& r : *relocations) {
      if (r.symName() != lastName) {
        lastName = r.symName();
        symbolIndex = mElfSym.find(lastName);
        QV_ASSERT(symbolIndex != 0, "null pointer");
      }
      putRelEntry(entries, r.offset(), ELF32_R_INFO(symbolIndex, r.type()));
    }
    if (!entries.flush()) return failOnStream();
    outFile->set_sh_size(index, entries.getSize());
    outFile->seekp(static_cast<Elf32_Off>(offset + entries.getSize()));
  }
  return true;
}

}  // namespace qvas
