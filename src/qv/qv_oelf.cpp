// ELF32 file writer (see qv_oelf.h).
#include "qv_oelf.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qv_helpers.h"

namespace qv {

namespace {

constexpr Elf32_Off kEhdrSize = sizeof(Elf32_Ehdr);   // 52
constexpr Elf32_Word kShdrSize = sizeof(Elf32_Shdr);  // 40
constexpr Elf32_Word kPhdrSize = sizeof(Elf32_Phdr);  // 32
constexpr Elf32_Word kSymSize = sizeof(Elf32_Sym);    // 16
constexpr Elf32_Word kShndxSize = sizeof(Elf32_Word);  // 4

// Every offset of an ELF32 file is 32 bits wide: data that would end beyond
// this limit could not be addressed by the headers and is refused.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;

// An ELF32 offset cannot pass 4 GiB; errno tells the caller why the write
// was refused.
bool fitsInFile(uint64_t offset, uint64_t size) {
  if (offset + size <= kMaxFileSize) return true;
  errno = EFBIG;
  return false;
}

}  // namespace

OElf::OElf(const std::string& path) : IOElfBase(path) {}

OElf::OElf(const std::string& path, int fd) : IOElfBase(path), mGivenFd(fd) {}

OElf::~OElf() { close(); }

IOElfBase::errc OElf::init(uint8_t eiData, Elf32_Half type, Elf32_Half machine, Elf32_Addr entry,
                           Elf32_Word flags) {
  mEncoding = getQVEncoding(eiData);
  close();
  if (mGivenFd >= 0) {
    out.attach(mGivenFd);
  } else {
    mOwnFd = ::open(mLocation.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (mOwnFd < 0) return OPEN_ERROR;
    out.attach(mOwnFd);
  }
  mPos = mEnd = 0;
  moveTo(kEhdrSize);

  ehdr = Elf32_Ehdr{};
  const unsigned char ident[] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, ELFCLASS32, eiData, EV_CURRENT};
  std::memcpy(ehdr.e_ident, ident, sizeof ident);
  ehdr.e_type = type;
  ehdr.e_machine = machine;
  ehdr.e_version = EV_CURRENT;
  ehdr.e_entry = entry;
  ehdr.e_flags = flags;
  ehdr.e_ehsize = kEhdrSize;
  ehdr.e_phentsize = kPhdrSize;
  ehdr.e_shentsize = kShdrSize;

  shstrtab.assign(1, '\0');
  ststrtab.assign(1, '\0');
  shstrIndex.clear();
  ststrIndex.clear();
  shdr.assign(1, std::make_shared<Elf32_Shdr>());
  ste.assign(1, std::make_shared<Elf32_Sym>());
  phdr.clear();
  return NONE_ERROR;
}

IOElfBase::errc OElf::accomplish() {
  if (errc e = writeSymbolTable()) return e;
  if (errc e = writeProgramHeaders()) return e;
  if (errc e = writeSectionHeaders()) return e;
  if (errc e = writeElfHeader()) return e;
  // Buffered bytes may fail only now (a full disk, say).
  return out.flush() ? NONE_ERROR : WRITE_ERROR;
}

void OElf::close() {
  if (out.isAttached()) out.flush();
  out.attach(-1);
  if (mOwnFd >= 0) ::close(mOwnFd);
  mOwnFd = -1;
}

Elf32_Off OElf::tellp() { return static_cast<Elf32_Off>(mPos); }

void OElf::seekp(Elf32_Off pos) { moveTo(pos); }

void OElf::moveTo(uint64_t offset) {
  out.seek(offset);
  mPos = offset;
}

namespace {

// Hash of a tail, built from its last character backwards, so that the
// hashes of all tails of an entry come in one pass.
uint64_t extendTailHash(uint64_t hash, char c) {
  return (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
}

}  // namespace

// Names hold no NUL, so an occurrence of name + NUL is always the tail of
// one entry, and the first occurrence is in the earliest such entry. A
// hash collision or an overlong name whose last characters matched another
// entry falls back to searching the table.
size_t OElf::TailIndex::find(const std::string& table, const std::string& name) const {
  const size_t hashed = std::min(name.size(), kMaxTail);
  uint64_t hash = 0;
  for (size_t i = 0; i < hashed; ++i) hash = extendTailHash(hash, name[name.size() - 1 - i]);
  const size_t slot = lookup(hash);
  if (slot == SIZE_MAX) return std::string::npos;
  const size_t end = mSlots[slot].endPlusOne - 1;
  if (end >= name.size() && table.compare(end - name.size(), name.size(), name) == 0 &&
      table[end] == '\0')
    return end - name.size();
  const size_t found = table.find(name + '\0');
  return found;
}

// An entry ending past the 32-bit offsets of an ELF32 table is not noted:
// such a table cannot be written anyway. A table about to pass three
// quarters full is made anew at twice the size from the entries of the
// string table, in their order, so that each tail again maps to the first
// entry that has it.
void OElf::TailIndex::add(const std::string& table, size_t end, size_t length) {
  if (end >= UINT32_MAX) return;
  const size_t tails = std::min(length, kMaxTail);
  if (4 * (mUsed + tails) > 3 * mSlots.size()) rebuild(table, end - length, mUsed + tails);
  insertTails(table, end, tails);
}

// The slots of all tails are asked for before the first is written: the
// table is far larger than the cache, and the reads then overlap.
void OElf::TailIndex::insertTails(const std::string& table, size_t end, size_t tails) {
  uint64_t hashes[kMaxTail];
  const size_t mask = mSlots.size() - 1;
  uint64_t hash = 0;
  for (size_t k = 0; k < tails; ++k) {
    hash = extendTailHash(hash, table[end - 1 - k]);
    hashes[k] = hash;
    __builtin_prefetch(&mSlots[slotOf(hash) & mask]);
  }
  for (size_t k = 0; k < tails; ++k) insert(hashes[k], static_cast<uint32_t>(end + 1));
}

// Every entry of table[0, before) again; room for `wanted` tails at most
// three quarters full.
void OElf::TailIndex::rebuild(const std::string& table, size_t before, size_t wanted) {
  size_t size = std::max<size_t>(1024, mSlots.size());
  while (4 * wanted > 3 * size) size *= 2;
  mSlots.assign(size, Slot{0, 0});
  mUsed = 0;
  size_t start = 0;
  for (size_t at = 0; at < before && at < UINT32_MAX; ++at) {
    if (table[at] != '\0') continue;
    insertTails(table, at, std::min(at - start, kMaxTail));
    start = at + 1;
  }
}

size_t OElf::TailIndex::lookup(uint64_t hash) const {
  if (mSlots.empty()) return SIZE_MAX;
  const size_t mask = mSlots.size() - 1;
  const uint32_t check = checkOf(hash);
  for (size_t i = slotOf(hash) & mask;; i = (i + 1) & mask) {
    if (mSlots[i].endPlusOne == 0) return SIZE_MAX;
    if (mSlots[i].check == check) return i;
  }
}

void OElf::TailIndex::insert(uint64_t hash, uint32_t endPlusOne) {
  const size_t mask = mSlots.size() - 1;
  const uint32_t check = checkOf(hash);
  for (size_t i = slotOf(hash) & mask;; i = (i + 1) & mask) {
    if (mSlots[i].endPlusOne == 0) {
      mSlots[i] = Slot{check, endPlusOne};
      ++mUsed;
      return;
    }
    if (mSlots[i].check == check) return;
  }
}

Elf32_Word OElf::getStrtabIndex(std::string& table, TailIndex& index, const std::string& name) {
  if (name.empty()) return 0;
  // A name cut at a NUL is what a reader of the table sees.
  const std::string entry = name.substr(0, name.find('\0'));
  if (entry.empty()) return 0;
  size_t found = index.find(table, entry);
  if (found != std::string::npos) return static_cast<Elf32_Word>(found);
  Elf32_Word offset = static_cast<Elf32_Word>(table.size());
  table += entry;
  table += '\0';
  index.add(table, table.size() - 1, entry.size());
  return offset;
}

// Entries.

Elf32_Word OElf::addSHEntry(const std::string& name, Elf32_Word sh_type, Elf32_Word sh_flags,
                            Elf32_Addr sh_addr, Elf32_Off sh_offset, Elf32_Word sh_size,
                            Elf32_Word sh_link, Elf32_Word sh_info, Elf32_Word sh_addralign,
                            Elf32_Word sh_entsize) {
  auto sh = std::make_shared<Elf32_Shdr>(Elf32_Shdr{0, sh_type, sh_flags, sh_addr, sh_offset,
                                                    sh_size, sh_link, sh_info, sh_addralign,
                                                    sh_entsize});
  return addSHEntry(name, sh);
}

Elf32_Word OElf::addSHEntry(const std::string& name, const std::shared_ptr<Elf32_Shdr>& sh) {
  auto entry = std::make_shared<Elf32_Shdr>(*sh);
  entry->sh_name = getStrtabIndex(shstrtab, shstrIndex, name);
  shdr.push_back(entry);
  return static_cast<Elf32_Word>(shdr.size() - 1);
}

Elf32_Word OElf::addSTEntry(const std::string& name, Elf32_Addr st_value, Elf32_Word st_size,
                            unsigned char st_info, unsigned char st_other,
                            Elf32_Section st_shndx) {
  auto st = std::make_shared<Elf32_Sym>(
      Elf32_Sym{0, st_value, st_size, st_info, st_other, st_shndx});
  return addSTEntry(name, st);
}

Elf32_Word OElf::addSTEntry(const std::string& name, Elf32_Addr st_value, Elf32_Word st_size,
                            unsigned char bind, unsigned char type, unsigned char st_other,
                            Elf32_Section st_shndx) {
  return addSTEntry(name, st_value, st_size, static_cast<unsigned char>(ELF32_ST_INFO(bind, type)),
                    st_other, st_shndx);
}

Elf32_Word OElf::addSTEntry(const std::string& name, const std::shared_ptr<Elf32_Sym>& st) {
  auto entry = std::make_shared<Elf32_Sym>(*st);
  entry->st_name = getStrtabIndex(ststrtab, ststrIndex, name);
  ste.push_back(entry);
  if (!steSection.empty()) steSection.push_back(0);
  return static_cast<Elf32_Word>(ste.size() - 1);
}

Elf32_Word OElf::addSectionSymbol(const std::string& name, Elf32_Addr value, Elf32_Word section) {
  const bool extended = section >= SHN_LORESERVE;
  const Elf32_Word index = addSTEntry(name, value, 0, STB_LOCAL, STT_SECTION, 0,
                                      static_cast<Elf32_Section>(extended ? SHN_XINDEX : section));
  if (extended) {
    steSection.resize(ste.size(), 0);
    steSection[index] = section;
  }
  return index;
}

Elf32_Half OElf::addPHEntry(Elf32_Word p_type, Elf32_Off p_offset, Elf32_Addr p_vaddr,
                            Elf32_Addr p_paddr, Elf32_Word p_filesz, Elf32_Word p_memsz,
                            Elf32_Word p_flags, Elf32_Word p_align) {
  return addPHEntry(std::make_shared<Elf32_Phdr>(
      Elf32_Phdr{p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_flags, p_align}));
}

Elf32_Half OElf::addPHEntry(const std::shared_ptr<Elf32_Phdr>& ph) {
  phdr.push_back(std::make_shared<Elf32_Phdr>(*ph));
  return static_cast<Elf32_Half>(phdr.size() - 1);
}

// Data.

IOElfBase::errc OElf::addRawData(const char* data, Elf32_Word size) {
  if (!fitsInFile(mPos, size)) return WRITE_ERROR;
  const bool written = out.write(data, size);
  mPos += size;
  mEnd = std::max(mEnd, mPos);
  return written ? NONE_ERROR : WRITE_ERROR;
}

IOElfBase::errc OElf::addRawData(const char* data, Elf32_Word size, Elf32_Off offset) {
  return writeAt(offset, data, size);
}

IOElfBase::errc OElf::addRawData(char fill, Elf32_Word count, Elf32_Off offset) {
  return fillAt(offset, fill, count);
}

IOElfBase::errc OElf::addRawData(const Buffer& data, Elf32_Off offset) {
  return writeAt(offset, data.constData(), data.getDataSize());
}

IOElfBase::errc OElf::writeAt(uint64_t offset, const char* data, Elf32_Word size) {
  if (!fitsInFile(offset, size)) return WRITE_ERROR;
  moveTo(offset);
  return addRawData(data, size);
}

IOElfBase::errc OElf::fillAt(uint64_t offset, char fill, Elf32_Word count) {
  if (!fitsInFile(offset, count)) return WRITE_ERROR;
  // Zeros past the end of what the file holds need not be written: a hole
  // reads as zeros, costs no time and, where the file system allows, no
  // space. Only the last byte is written, so that the file has its length.
  // A run shorter than a block goes with the buffered bytes: the seek over
  // it would cost more.
  char block[4096];
  if (fill == 0 && count > sizeof block && offset >= mEnd) {
    moveTo(offset + count - 1);
    return addRawData(&fill, 1);
  }
  std::memset(block, fill, sizeof block);
  moveTo(offset);
  while (count > 0) {
    Elf32_Word n = std::min<Elf32_Word>(count, sizeof block);
    if (errc e = addRawData(block, n)) return e;
    count -= n;
  }
  return out.failed() ? WRITE_ERROR : NONE_ERROR;
}

IOElfBase::errc OElf::addSectionData(const char* data, Elf32_Word size, Elf32_Word index) {
  Elf32_Shdr* h = section(index);
  if (!h) return INDEX_ERROR;
  errc e = writeAt(uint64_t(h->sh_offset) + h->sh_size, data, size);
  if (e == NONE_ERROR) h->sh_size += size;
  return e;
}

IOElfBase::errc OElf::addSectionData(char fill, Elf32_Word count, Elf32_Word index) {
  Elf32_Shdr* h = section(index);
  if (!h) return INDEX_ERROR;
  errc e = fillAt(uint64_t(h->sh_offset) + h->sh_size, fill, count);
  if (e == NONE_ERROR) h->sh_size += count;
  return e;
}

IOElfBase::errc OElf::addSectionData(const Buffer& data, Elf32_Word index) {
  return addSectionData(data.constData(), data.getDataSize(), index);
}

IOElfBase::errc OElf::addSegmentData(const char* data, Elf32_Word size, Elf32_Half index) {
  Elf32_Phdr* p = segment(index);
  if (!p) return INDEX_ERROR;
  errc e = writeAt(uint64_t(p->p_offset) + p->p_filesz, data, size);
  if (e == NONE_ERROR) p->p_filesz += size;
  return e;
}

IOElfBase::errc OElf::addSegmentData(char fill, Elf32_Word count, Elf32_Half index) {
  Elf32_Phdr* p = segment(index);
  if (!p) return INDEX_ERROR;
  errc e = fillAt(uint64_t(p->p_offset) + p->p_filesz, fill, count);
  if (e == NONE_ERROR) p->p_filesz += count;
  return e;
}

IOElfBase::errc OElf::addSegmentData(const Buffer& data, Elf32_Half index) {
  return addSegmentData(data.constData(), data.getDataSize(), index);
}

// Accessors that go beyond one field.

std::string OElf::sh_stringName(Elf32_Word i) const {
  const Elf32_Shdr* h = section(i);
  return h ? getName(shstrtab, h->sh_name) : std::string();
}

void OElf::set_sh_stringName(Elf32_Word i, const std::string& name) {
  if (Elf32_Shdr* h = section(i)) h->sh_name = getStrtabIndex(shstrtab, shstrIndex, name);
}

std::string OElf::st_stringName(Elf32_Word i) const {
  const Elf32_Sym* s = symbol(i);
  return s ? getName(ststrtab, s->st_name) : std::string();
}

void OElf::set_st_stringName(Elf32_Word i, const std::string& name) {
  if (Elf32_Sym* s = symbol(i)) s->st_name = getStrtabIndex(ststrtab, ststrIndex, name);
}

void OElf::set_st_bind(Elf32_Word i, unsigned char bind) {
  if (Elf32_Sym* s = symbol(i))
    s->st_info = static_cast<unsigned char>(ELF32_ST_INFO(bind, ELF32_ST_TYPE(s->st_info)));
}

void OElf::set_st_type(Elf32_Word i, unsigned char type) {
  if (Elf32_Sym* s = symbol(i))
    s->st_info = static_cast<unsigned char>(ELF32_ST_INFO(ELF32_ST_BIND(s->st_info), type));
}

void OElf::set_ei_data(unsigned char eiData) {
  mEncoding = getQVEncoding(eiData);
  ehdr.e_ident[EI_DATA] = eiData;
}

// The tables that accomplish appends.

// The header's 52 bytes count as written even before the header is: a file
// whose caller wrote no data must not get its tables at offset 0.
Elf32_Off OElf::endOfFile() {
  const Elf32_Off end = static_cast<Elf32_Off>(std::max<uint64_t>(mEnd, kEhdrSize));
  moveTo(end);
  return end;
}

// Serialises one ELF record in the file's byte order at the current position.
template <typename Record>
static IOElfBase::errc writeRecord(OElf& elf, Encoding encoding, const Record& record) {
  Buffer buf(encoding, sizeof(Record));
  buf << record;
  return elf.addRawData(buf.constData(), buf.getDataSize());
}

IOElfBase::errc OElf::writeSymbolTable() {
  if (ste.size() <= 1) return NONE_ERROR;

  Elf32_Off strOffset = endOfFile();
  Elf32_Word strSize = static_cast<Elf32_Word>(ststrtab.size());
  Elf32_Word strIndex = addSHEntry(".strtab", SHT_STRTAB, 0, 0, strOffset, strSize, 0, 0, 1, 0);
  if (errc e = writeAt(strOffset, ststrtab.data(), strSize)) return e;

  // sh_info of a symbol table: one past the last local symbol.
  Elf32_Word lastLocal = 0;
  for (size_t i = 0; i < ste.size(); ++i)
    if (ELF32_ST_BIND(ste[i]->st_info) == STB_LOCAL) lastLocal = static_cast<Elf32_Word>(i);

  Elf32_Off symOffset = strOffset + strSize;
  const Elf32_Word symSize = kSymSize * static_cast<Elf32_Word>(ste.size());
  const Elf32_Word symIndex =
      addSHEntry(".symtab", SHT_SYMTAB, 0, 0, symOffset, symSize, strIndex, lastLocal + 1, 4, kSymSize);
  moveTo(symOffset);
  for (const auto& sym : ste)
    if (errc e = writeRecord(*this, mEncoding, *sym)) return e;
  if (steSection.empty()) return NONE_ERROR;

  // The section indexes of the symbols whose st_shndx is SHN_XINDEX, one
  // word per symbol, 0 for the others.
  const Elf32_Word shndxSize = kShndxSize * static_cast<Elf32_Word>(ste.size());
  addSHEntry(".symtab_shndx", SHT_SYMTAB_SHNDX, 0, 0, symOffset + symSize, shndxSize, symIndex, 0, 4, kShndxSize);
  steSection.resize(ste.size(), 0);
  for (Elf32_Word section : steSection)
    if (errc e = writeRecord(*this, mEncoding, section)) return e;
  return NONE_ERROR;
}

IOElfBase::errc OElf::writeProgramHeaders() {
  if (phdr.size() >= PN_XNUM) return INDEX_ERROR;
  ehdr.e_phnum = static_cast<Elf32_Half>(phdr.size());
  if (phdr.empty()) return NONE_ERROR;
  if (ehdr.e_phoff == 0) ehdr.e_phoff = endOfFile();
  moveTo(ehdr.e_phoff);
  for (const auto& ph : phdr)
    if (errc e = writeRecord(*this, mEncoding, *ph)) return e;
  return NONE_ERROR;
}

IOElfBase::errc OElf::writeSectionHeaders() {
  if (shdr.size() <= 1) return NONE_ERROR;
  if (shdr.size() >= UINT32_MAX / kShdrSize) return INDEX_ERROR;

  Elf32_Word index = addSHEntry(".shstrtab", SHT_STRTAB, 0, 0, 0, 0, 0, 0, 1, 0);
  Elf32_Shdr& strHeader = *shdr[index];
  strHeader.sh_size = static_cast<Elf32_Word>(shstrtab.size());
  // Numbers from SHN_LORESERVE on mean SHN_ABS, SHN_XINDEX and the like:
  // larger ones go into the null section's header.
  const Elf32_Word count = static_cast<Elf32_Word>(shdr.size());
  ehdr.e_shstrndx = static_cast<Elf32_Half>(index < SHN_LORESERVE ? index : SHN_XINDEX);
  ehdr.e_shnum = static_cast<Elf32_Half>(count < SHN_LORESERVE ? count : 0);
  shdr[0]->sh_size = count < SHN_LORESERVE ? 0 : count;
  shdr[0]->sh_link = index < SHN_LORESERVE ? 0 : index;

  Elf32_Off fileEnd = endOfFile();
  if (ehdr.e_shoff == 0) ehdr.e_shoff = fileEnd;
  Elf32_Off tableEnd = ehdr.e_shoff + kShdrSize * static_cast<Elf32_Word>(shdr.size());
  strHeader.sh_offset = std::max(fileEnd, tableEnd);

  moveTo(ehdr.e_shoff);
  for (const auto& sh : shdr)
    if (errc e = writeRecord(*this, mEncoding, *sh)) return e;
  return writeAt(strHeader.sh_offset, shstrtab.data(), strHeader.sh_size);
}

IOElfBase::errc OElf::writeElfHeader() {
  moveTo(0);
  return writeRecord(*this, mEncoding, ehdr);
}

}  // namespace qv
