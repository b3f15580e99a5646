// Reading one relocatable object: headers, the section check, the symbol
// table and COMMON placement, and raw section bytes.
//
// libelf hands out what the file says; every index, offset and size taken
// from the file is checked here before it selects a table entry or bytes.
#include "qvld_elfobject.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qv_helpers.h"

namespace qvld {

namespace {

std::string sectionTypeInWords(uint32_t type) {
  struct Name {
    uint32_t type;
    const char* words;
  };
  static const Name kNames[] = {
      {SHT_NULL, "an unused section (NULL)"},   {SHT_SYMTAB, "the symbol table"},
      {SHT_STRTAB, "a string table"},           {SHT_RELA, "a relocation section"},
      {SHT_REL, "a relocation section"},        {SHT_NOBITS, "a section without data (NOBITS)"},
      {SHT_NOTE, "a note section"},             {SHT_DYNSYM, "a dynamic symbol table"},
  };
  for (const Name& name : kNames)
    if (name.type == type) return name.words;
  return "a section of type " + std::to_string(type);
}

// The first index of the reserved range; extended section numbering starts there.
constexpr uint64_t kMaxSections = SHN_LORESERVE;

constexpr uint64_t kNotKept = UINT64_MAX;

// Whether a section's bytes are read when the image is written: the symbol
// and string tables were read with the headers, and NOBITS has none.
bool readLater(const Elf64_Shdr& shdr) {
  return shdr.sh_type != SHT_NOBITS && shdr.sh_type != SHT_SYMTAB && shdr.sh_type != SHT_STRTAB;
}

}  // namespace

ElfObject::ElfObject(Elf* elf, const std::string& location, const GlobalSymtabSPtr& globalSymtab,
                     qv::WordMap* wordMap)
    : mLocation(location), mElf(elf), mWordMap(wordMap), mGlobalSymtab(globalSymtab) {}

ElfObject::~ElfObject() = default;

bool ElfObject::fail(const std::string& text) {
  mLastError = text;
  return false;
}

bool ElfObject::failElf(const std::string& call) {
  if (isOutOfMemory()) return fail(kOutOfMemory);
  return fail(call + "() failed: " + elf_errmsg(-1));
}

// libelf names a failed allocation "out of memory" where it sees one; a
// call that fails for want of memory deeper down may name another reason,
// but the allocation left ENOMEM behind (cleared before the calls).
bool ElfObject::isOutOfMemory() {
  const char* text = elf_errmsg(-1);
  return errno == ENOMEM || (text && std::strcmp(text, kOutOfMemory) == 0);
}

// ---------------------------------------------------------------- headers

bool ElfObject::loadHeaders(uint64_t fileSize) {
  if (!mElf) return fail("no elf object");
  errno = 0;
  if (!gelf_getehdr(mElf, &mEHdr)) return failElf("gelf_getehdr");
  size_t identSize = 0;
  char* ident = elf_getident(mElf, &identSize);
  if (!ident) return failElf("elf_getident");
  mEIdent.assign(ident, ident + identSize);
  mFileSize = imageSize(fileSize);

  if (!readSectionHeaders()) return false;
  size_t shstrndx = 0;
  if (elf_getshdrstrndx(mElf, &shstrndx) != 0) return failElf("elf_getshdrstrndx");
  mSHStrNdx = shstrndx;
  if (!mSHdr.empty() && !readStringTable(mSHStrNdx, mSHStrTab)) return false;
  if (!checkAlignments() || !checkRelocationSections() || !findPltRelocations()) return false;
  const off_t base = elf_getbase(mElf);
  if (base < 0) return failElf("elf_getbase");
  mFileBase = static_cast<uint64_t>(base);

  size_t phnum = 0;
  if (elf_getphdrnum(mElf, &phnum) != 0) return failElf("elf_getphdrnum");
  for (size_t i = 0; i < phnum; ++i) {
    GElf_Phdr phdr;
    if (!gelf_getphdr(mElf, static_cast<int>(i), &phdr)) return failElf("gelf_getphdr");
    mPHdr.push_back(std::make_unique<Elf64_Phdr>(phdr));
  }
  mIsLoad = true;
  return true;
}

// The bytes of the object: the member's size in an archive (libelf's raw
// image of a member is never freed), else the whole file's. Asking libelf
// for a file's raw image reads all of it into memory, beside the sections
// read anyway: only a file of unknown size takes that way.
uint64_t ElfObject::imageSize(uint64_t fileSize) const {
  if (const Elf_Arhdr* member = elf_getarhdr(mElf)) return member->ar_size;
  elf_errno();  // not a member: forget that error
  if (fileSize != 0) return fileSize;
  size_t size = 0;
  elf_rawfile(mElf, &size);
  return size;
}

bool ElfObject::readSectionHeaders() {
  size_t shnum = 0;
  if (elf_getshdrnum(mElf, &shnum) != 0) return failElf("elf_getshdrnum");
  if (shnum >= kMaxSections) return fail("too many sections (extended section numbering)");
  // libelf counts no sections when their header table lies outside the file.
  if (shnum != mEHdr.e_shnum && mEHdr.e_shnum != 0) return fail("section header table passes the end of the file");
  mSHdr.reserve(shnum);
  mSecSym.reserve(shnum);
  if (shnum != 0) {
    mSHdr.push_back(Elf64_Shdr{});
    mSecSym.push_back(0);
  }
  for (Elf_Scn* scn = elf_nextscn(mElf, nullptr); scn; scn = elf_nextscn(mElf, scn)) {
    GElf_Shdr shdr;
    if (!gelf_getshdr(scn, &shdr)) return failElf("gelf_getshdr");
    const bool hasBytes = shdr.sh_type != SHT_NOBITS && shdr.sh_size != 0;
    if (hasBytes && (shdr.sh_offset > mFileSize || shdr.sh_size > mFileSize - shdr.sh_offset))
      return fail("section data passes the end of the file");
    mSHdr.push_back(shdr);
    mSecSym.push_back(0);
  }
  if (mSHdr.size() != shnum) return fail("index section is out of range");
  return true;
}

// Each relocation section patches one section of program data with whole
// Elf32_Rel entries, and a section has at most one of them; relocations with
// addends are not part of the object format.
bool ElfObject::checkRelocationSections() {
  mRelSectionIndex.assign(mSHdr.size(), 0);
  for (uint64_t i = 1; i < mSHdr.size(); ++i) {
    const Elf64_Shdr& shdr = mSHdr[i];
    if (shdr.sh_type == SHT_RELA) return fail("relocation section with addends (SHT_RELA) is not supported");
    if (shdr.sh_type != SHT_REL) continue;
    if (shdr.sh_info == 0 || shdr.sh_info >= mSHdr.size() || shdr.sh_info == i)
      return fail("relocation section for an invalid section index");
    auto rel = [&] { return "relocation section '" + getSectionName(i) + "'"; };
    const uint32_t targetType = mSHdr[shdr.sh_info].sh_type;
    if (targetType != SHT_PROGBITS)
      return fail(rel() + " applies to section '" + getSectionName(shdr.sh_info) + "', which is " +
                  sectionTypeInWords(targetType) + ", not program data");
    if (shdr.sh_entsize != sizeof(Elf32_Rel))
      return fail(rel() + " has entries of " + std::to_string(shdr.sh_entsize) + " bytes, not " +
                  std::to_string(sizeof(Elf32_Rel)));
    if (shdr.sh_size % sizeof(Elf32_Rel) != 0)
      return fail(rel() + " holds " + std::to_string(shdr.sh_size) + " bytes, not a whole number of entries");
    if (mRelSectionIndex[shdr.sh_info] != 0) return fail("multiple relocation sections for one section");
    mRelSectionIndex[shdr.sh_info] = i;
  }
  return true;
}

// The relocation entries are read here, where the object's bytes are at
// hand, for the few that need a .got.plt entry; the layout's allocation
// would otherwise open every object again.
bool ElfObject::findPltRelocations() {
  const bool bigEndian = ei_data() == ELFDATA2MSB;
  auto word = [bigEndian](const unsigned char* p) {
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  for (const uint64_t index : mRelSectionIndex) {
    if (index == 0) continue;
    const uint64_t size = mSHdr[index].sh_size;
    if (size == 0) continue;
    Elf_Scn* scn = elf_getscn(mElf, index);
    if (!scn) return failElf("elf_getscn");
    const Elf_Data* data = elf_rawdata(scn, nullptr);  // one block: the file's bytes
    if (!data && isOutOfMemory()) return fail(kOutOfMemory);
    if (!data || !data->d_buf || data->d_size < size)
      return fail("section '" + getSectionName(index) + "' cannot be read: " + elf_errmsg(-1));
    const auto* bytes = static_cast<const unsigned char*>(data->d_buf);
    for (uint64_t at = 0, entry = 0; at < size; at += sizeof(Elf32_Rel), ++entry) {
      const uint32_t info = word(bytes + at + 4);
      if ((info & 0xFF) == qv::rtVOSTREL_PLT_32) mPltRelocations.push_back({index, entry, word(bytes + at), info});
    }
  }
  // By relocation section, each section's entries in their order.
  std::stable_sort(mPltRelocations.begin(), mPltRelocations.end(),
                   [](const PltRelocation& a, const PltRelocation& b) { return a.relIndex < b.relIndex; });
  return true;
}

std::pair<const ElfObject::PltRelocation*, const ElfObject::PltRelocation*> ElfObject::pltRelocationsOf(
    uint64_t relIndex) const {
  auto range = std::equal_range(mPltRelocations.begin(), mPltRelocations.end(), PltRelocation{relIndex, 0, 0, 0},
                                [](const PltRelocation& a, const PltRelocation& b) { return a.relIndex < b.relIndex; });
  const PltRelocation* base = mPltRelocations.data();
  return {base + (range.first - mPltRelocations.begin()), base + (range.second - mPltRelocations.begin())};
}

// An alignment is 0, 1 or a power of two: anything else has no aligned
// address to give.
bool ElfObject::checkAlignments() {
  for (uint64_t i = 1; i < mSHdr.size(); ++i)
    if (!qv::isp2(mSHdr[i].sh_addralign))
      return fail("section '" + getSectionName(i) + "' has alignment " + std::to_string(mSHdr[i].sh_addralign) +
                  ", which is not a power of two");
  return true;
}

bool ElfObject::readStringTable(uint64_t index, std::string& table) {
  table.clear();
  if (index == 0 || index >= mSHdr.size() || mSHdr[index].sh_type != SHT_STRTAB)
    return fail("index string table is out of range");
  Elf_Scn* scn = elf_getscn(mElf, index);
  if (!scn) return failElf("elf_getscn");
  const uint64_t size = mSHdr[index].sh_size;
  for (Elf_Data* data = elf_rawdata(scn, nullptr); data && table.size() < size; data = elf_rawdata(scn, data)) {
    if (data->d_buf) table.append(static_cast<const char*>(data->d_buf), data->d_size);
  }
  if (table.size() < size) return fail(isOutOfMemory() ? kOutOfMemory : "string table is not readable whole");
  table.resize(size);
  // Every name ends with a zero byte inside the table, the last one too.
  if (!table.empty() && table.back() != '\0') {
    const std::string which =
        &table == &mSHStrTab ? "of section names" : "'" + nameAt(mSHStrTab, mSHdr[index].sh_name) + "'";
    return fail("string table " + which + " does not end with a zero byte");
  }
  return true;
}

std::string ElfObject::nameAt(const std::string& table, uint64_t offset) const {
  if (offset >= table.size()) return std::string();
  const char* start = table.data() + offset;
  const void* end = std::memchr(start, 0, table.size() - offset);
  return std::string(start, end ? static_cast<const char*>(end) - start : table.size() - offset);
}

// ---------------------------------------------------------------- section check

bool ElfObject::checkShdr() {
  struct Wanted {
    const char* name;
    uint64_t flags;
    bool nobitsToo;
    uint64_t* index;
    const char* twice;
    const char* missing;
  };
  const Wanted wanted[] = {
      {".text", SHF_ALLOC | SHF_EXECINSTR, false, &mTextIndex, "multiple .text section defenition",
       "no .text section defined"},
      {".data", SHF_WRITE | SHF_ALLOC, false, &mDataIndex, "multiple .data section defenition",
       "no .data section defined"},
      {".bss", SHF_WRITE | SHF_ALLOC, true, &mBssIndex, "multiple .bss section defenition", "no .bss section defined"},
  };
  for (const Wanted& w : wanted) *w.index = 0;
  for (uint64_t i = 0; i < mSHdr.size(); ++i) {
    const Elf64_Shdr& shdr = mSHdr[i];
    for (const Wanted& w : wanted) {
      const bool typeFits = shdr.sh_type == SHT_PROGBITS || (w.nobitsToo && shdr.sh_type == SHT_NOBITS);
      if (!typeFits || shdr.sh_flags != w.flags || getSectionName(i) != w.name) continue;
      if (*w.index != 0) return fail(w.twice);
      *w.index = i;
    }
  }
  for (const Wanted& w : wanted)
    if (*w.index == 0) return fail(w.missing);
  return true;
}

// ---------------------------------------------------------------- symbols

bool ElfObject::readSymbol(Elf_Data* data, uint64_t i, GElf_Sym& symbol) {
  if (i > INT32_MAX || !gelf_getsym(data, static_cast<int>(i), &symbol)) return failElf("elf_getsym");
  const bool nameFits = symbol.st_name < mStrTab.size();
  const bool indexFits =
      symbol.st_shndx < mSHdr.size() || symbol.st_shndx == kShndxAbs || symbol.st_shndx == kShndxCommon;
  if (!nameFits || !indexFits) return fail("symbol index is out of range");
  // A COMMON symbol's value is its alignment.
  if (symbol.st_shndx == kShndxCommon && !qv::isp2(symbol.st_value))
    return fail("COMMON symbol '" + nameAt(mStrTab, symbol.st_name) + "' has alignment " +
                std::to_string(symbol.st_value) + ", which is not a power of two");
  return true;
}

int ElfObject::loadSymtab() {
  if (!mGlobalSymtab) return fail("internal qv-ld error: no globalSymtab defined"), 0;
  mSymtabIndex = 0;
  for (uint64_t i = 1; i < mSHdr.size() && mSymtabIndex == 0; ++i)
    if (mSHdr[i].sh_type == SHT_SYMTAB) mSymtabIndex = i;
  if (mSymtabIndex == 0) return fail("no .symtab section (symbol table) defined"), 0;
  errno = 0;

  const Elf64_Shdr& shdr = mSHdr[mSymtabIndex];
  const uint64_t entrySize = gelf_fsize(mElf, ELF_T_SYM, 1, EV_CURRENT);
  if (entrySize == 0 || shdr.sh_entsize != entrySize) return fail("invalid symbol table entry size"), 0;
  const uint64_t count = shdr.sh_size / shdr.sh_entsize;
  if (shdr.sh_info == 0 || shdr.sh_info > count) return fail("invalid symbol table info (first global symbol)"), 0;
  if (!readStringTable(shdr.sh_link, mStrTab)) return 0;
  Elf_Scn* scn = elf_getscn(mElf, mSymtabIndex);
  if (!scn) return failElf("elf_getscn"), 0;
  Elf_Data* data = elf_getdata(scn, nullptr);
  if (!data) return failElf("elf_getdata"), 0;

  mSymtab.clear();
  mSymtab.reserve(count);
  mSymtabLocalCount = shdr.sh_info;
  mLocalSymbols.clear();
  mLocalSymbols.reserve(mSymtabLocalCount);  // never grows past: mSymtab points into it
  mSectionWords.assign(mSHdr.size() + 2, nullptr);
  int result = 1;
  for (uint64_t i = 0; i < count; ++i) {
    GElf_Sym symbol;
    if (!readSymbol(data, i, symbol)) return 0;
    if (i >= mSymtabLocalCount) {
      if (!addGlobalSymbol(symbol, result)) return 0;
      continue;
    }
    WordSPtr name = mWordMap->get(symbolName(symbol));
    mLocalSymbols.emplace_back(name, this, sectionWord(symbol.st_shndx), symbol);
    mSymtab.push_back(&mLocalSymbols.back());
    const bool realSection = symbol.st_shndx != 0 && symbol.st_shndx < mSHdr.size();
    if (GELF_ST_TYPE(symbol.st_info) == STT_SECTION && realSection) mSecSym[symbol.st_shndx] = i;
  }
  return result;
}

// The name of a symbol that readSymbol accepted: the table ends with a zero byte.
std::string_view ElfObject::symbolName(const GElf_Sym& symbol) const { return mStrTab.data() + symbol.st_name; }

// Section index -> word of the section's name, one WordMap lookup per section.
const WordSPtr& ElfObject::sectionWord(uint16_t index) {
  const size_t at = index == kShndxAbs ? mSHdr.size() : index == kShndxCommon ? mSHdr.size() + 1 : index;
  WordSPtr& word = mSectionWords[at];
  if (!word) word = mWordMap->get(getSectionName(index));
  return word;
}

bool ElfObject::addGlobalSymbol(const GElf_Sym& symbol, int& result) {
  WordSPtr name = mWordMap->get(symbolName(symbol));
  bool isOk = false;
  Symbol* entry = mGlobalSymtab->addSymbol(name, this, sectionWord(symbol.st_shndx), symbol, &isOk);
  if (isOk) {
    mSymtab.push_back(entry);
    return true;
  }
  if (entry && entry->elfObject() && entry->value()->hasValue()) {
    reportMultipleDefinition(symbol, *entry);
    result = -1;
    return true;
  }
  return fail("internal error (bind or elf object)");
}

void ElfObject::reportMultipleDefinition(const GElf_Sym& symbol, const Symbol& first) const {
  const Value* value = first.value();
  int64_t number = 0;
  if (!value->plainNumber(&number)) number = 0;
  std::fprintf(stderr, "%s: (%s+0x%x): multiple definition of '%s'\n", mLocation.c_str(),
               getSectionName(symbol.st_shndx).c_str(), static_cast<unsigned>(symbol.st_value),
               std::string(symbolName(symbol)).c_str());
  std::fprintf(stderr, "%s: (%s+0x%x): first defined here\n", first.elfObject()->getLocation().c_str(),
               first.elfObject()->getSectionName(value->shndx()).c_str(), static_cast<unsigned>(number));
}

// Each COMMON this object won goes after the .bss contents, aligned to its
// value, in symbol-table order.
void ElfObject::mallocForCommonSymbols() {
  if (mBssIndex == 0 || mBssIndex >= mSHdr.size()) return;
  Elf64_Shdr& bss = mSHdr[mBssIndex];
  for (uint64_t i = mSymtabLocalCount; i < mSymtab.size(); ++i) {
    Symbol* symbol = mSymtab[i];
    Value* value = symbol->value();
    if (value->shndx() != kShndxCommon || symbol->elfObject() != this || !value->isNumber()) continue;
    const uint64_t align = static_cast<uint64_t>(value->number());
    if (align > 1 && bss.sh_size % align != 0) bss.sh_size += align - bss.sh_size % align;
    if (align > bss.sh_addralign) bss.sh_addralign = align;
    value->setShndx(static_cast<uint16_t>(mBssIndex));
    value->setNumber(static_cast<int64_t>(bss.sh_size));
    bss.sh_size += symbol->size();
  }
}

// ---------------------------------------------------------------- queries

std::string ElfObject::getSectionName(uint64_t index) const {
  switch (index) {
    case kShndxUndef:
      return "*UND*";
    case kShndxAbs:
      return "*ABS*";
    case kShndxCommon:
      return "*COM*";
  }
  return index < mSHdr.size() ? nameAt(mSHStrTab, mSHdr[index].sh_name) : std::string();
}

const Elf64_Shdr* ElfObject::getShdr(uint64_t index) {
  if (index >= mSHdr.size()) return fail("section index is out of range"), nullptr;
  return &mSHdr[index];
}

uint64_t ElfObject::getSectionFlags(uint64_t index) const {
  return index < mSHdr.size() ? mSHdr[index].sh_flags : 0;
}

uint64_t ElfObject::getRelSectionIndexFor(uint64_t sIndex) const {
  return sIndex < mRelSectionIndex.size() ? mRelSectionIndex[sIndex] : 0;
}

Symbol* ElfObject::getSectionSymbol(uint64_t index) {
  if (index >= mSecSym.size() || mSymtab.empty() || mSecSym[index] >= mSymtab.size())
    return fail("symbol index is out of range"), nullptr;
  return mSymtab[mSecSym[index]];
}

void ElfObject::keepSectionBytes(const char* image) {
  mKeptAt.assign(mSHdr.size(), kNotKept);
  uint64_t total = 0;
  for (uint64_t i = 1; i < mSHdr.size(); ++i)
    if (readLater(mSHdr[i])) total += mSHdr[i].sh_size;
  mKeptBytes.resize(total);
  uint64_t at = 0;
  for (uint64_t i = 1; i < mSHdr.size(); ++i) {
    const Elf64_Shdr& shdr = mSHdr[i];
    if (!readLater(shdr)) continue;
    // readSectionHeaders checked that the bytes lie inside the file.
    if (shdr.sh_size != 0) std::memcpy(mKeptBytes.data() + at, image + shdr.sh_offset, shdr.sh_size);
    mKeptAt[i] = at;
    at += shdr.sh_size;
  }
}

// Read from the file itself unless kept: a link of many objects holds no
// descriptor per object, and no libelf handle either.
bool ElfObject::getRawSectionData(uint64_t index, char* buffer) {
  if (index == 0 || index >= mSHdr.size()) return fail("section index is out of range");
  const uint64_t size = mSHdr[index].sh_size;
  if (mSHdr[index].sh_type == SHT_NOBITS || size == 0) {  // no bytes in the file: zeros
    if (size != 0) std::memset(buffer, 0, size);
    return true;
  }
  if (index < mKeptAt.size() && mKeptAt[index] != kNotKept) {
    std::memcpy(buffer, mKeptBytes.data() + mKeptAt[index], size);
    return true;
  }
  // The name goes into a message only: it is looked up on a failure.
  auto cannotRead = [&](const std::string& reason) {
    return fail("section '" + getSectionName(index) + "' cannot be read: " + reason);
  };
  if (mFilePath.empty()) return cannotRead("the object has no file");
  std::string reason;
  if (readAgain(mFileBase + mSHdr[index].sh_offset, buffer, static_cast<size_t>(size), reason)) return true;
  return reason.empty() ? fail("'" + mFilePath + "' changed during the link") : cannotRead(reason);
}

namespace {

// The one input file kept open for the sections read late, and a few
// windows of its bytes: the sections come mostly object by object and in
// file order, each with its relocations from another part of the file, and
// a system call or two for each would cost more than its bytes.
struct Window {
  uint64_t start = 0;
  std::vector<char> bytes;
  uint64_t lastUse = 0;
};
struct ReadAgain {
  std::string path;
  int fd = -1;
  struct stat identity {};  // what the file was when the windows were read
  Window windows[4];
  uint64_t uses = 0;
};
ReadAgain gReadAgain;

constexpr size_t kWindow = 256 << 10;

// The same file, unchanged: device, inode, size and modification time.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool holds(const Window& window, uint64_t offset, size_t size) {
  return offset >= window.start && size <= window.bytes.size() && offset - window.start <= window.bytes.size() - size;
}

}  // namespace

// The file read again must be the one whose headers, symbols and
// relocations were read: a file replaced since (an object rebuilt beside the
// link is renamed into place) or written to would give bytes of another
// object. It is asked before every read from the file, since the file may
// change while it is kept open. False with an empty `reason` for a changed
// file; with the reason for a file that cannot be read.
bool ElfObject::readAgain(uint64_t offset, char* buffer, size_t size, std::string& reason) const {
  ReadAgain& cache = gReadAgain;
  ++cache.uses;
  if (cache.fd >= 0 && cache.path == mFilePath && sameFile(cache.identity, mFileIdentity)) {
    for (Window& window : cache.windows) {
      if (!holds(window, offset, size)) continue;
      std::memcpy(buffer, window.bytes.data() + (offset - window.start), size);
      window.lastUse = cache.uses;
      return true;
    }
  }
  if (cache.fd < 0 || cache.path != mFilePath) {
    closeFileAgain();
    // Without blocking: a FIFO put in the file's place must not hang the link.
    cache.fd = ::open(mFilePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (cache.fd < 0) {
      reason = "'" + mFilePath + "': " + std::strerror(errno);
      return false;
    }
    cache.path = mFilePath;
  }
  if (::fstat(cache.fd, &cache.identity) != 0 || !sameFile(cache.identity, mFileIdentity)) {
    closeFileAgain();
    return false;
  }
  const uint64_t fileSize = static_cast<uint64_t>(mFileIdentity.st_size);
  if (offset > fileSize || size > fileSize - offset) {
    reason = "the file ends before its data";
    return false;
  }
  // The least recently used window takes the bytes from `offset` on.
  Window* window = &cache.windows[0];
  for (Window& candidate : cache.windows)
    if (candidate.lastUse < window->lastUse) window = &candidate;
  const size_t length = static_cast<size_t>(std::max<uint64_t>(size, std::min<uint64_t>(kWindow, fileSize - offset)));
  window->bytes.resize(length);
  int error = 0;
  if (!qv::readAt(cache.fd, offset, window->bytes.data(), length, &error)) {
    window->bytes.clear();
    reason = error != 0 ? std::string(std::strerror(error)) : std::string("the file ends before its data");
    return false;
  }
  window->start = offset;
  window->lastUse = cache.uses;
  std::memcpy(buffer, window->bytes.data(), size);
  return true;
}

void ElfObject::closeFileAgain() {
  ReadAgain& cache = gReadAgain;
  if (cache.fd >= 0) ::close(cache.fd);
  cache.fd = -1;
  cache.path.clear();
  for (Window& window : cache.windows) window = Window();
}

bool ElfObject::isText(uint64_t index) const {
  if (index == 0 || index >= mSHdr.size()) return false;
  const Elf64_Shdr& shdr = mSHdr[index];
  return shdr.sh_type == SHT_PROGBITS && (shdr.sh_flags & (SHF_ALLOC | SHF_EXECINSTR)) == (SHF_ALLOC | SHF_EXECINSTR);
}

uint64_t ElfObject::findSection(uint64_t index, uint32_t type, uint64_t flags) const {
  if (!mIsLoad) return 0;
  for (uint64_t i = index; i < mSHdr.size(); ++i)
    if (mSHdr[i].sh_type == type && mSHdr[i].sh_flags == flags) return i;
  return 0;
}

}  // namespace qvld
