// ELF32 file writer (see qv_oelf.h).
#include "qv_oelf.h"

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

OElf::~OElf() { close(); }

IOElfBase::errc OElf::init(uint8_t eiData, Elf32_Half type, Elf32_Half machine, Elf32_Addr entry,
                           Elf32_Word flags) {
  mEncoding = getQVEncoding(eiData);
  close();
  out.clear();
  out.open(mLocation, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!out.is_open()) return OPEN_ERROR;
  out.seekp(kEhdrSize);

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
  out.flush();
  return out.fail() ? WRITE_ERROR : NONE_ERROR;
}

void OElf::close() {
  if (out.is_open()) out.close();
}

Elf32_Off OElf::tellp() { return static_cast<Elf32_Off>(out.tellp()); }

void OElf::seekp(Elf32_Off pos) { out.seekp(pos); }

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
  auto entry = mEndOf.find(hash);
  if (entry == mEndOf.end()) return std::string::npos;
  const size_t end = entry->second;
  if (end >= name.size() && table.compare(end - name.size(), name.size(), name) == 0 &&
      table[end] == '\0')
    return end - name.size();
  const size_t found = table.find(name + '\0');
  return found;
}

void OElf::TailIndex::add(const std::string& table, size_t end, size_t length) {
  uint64_t hash = 0;
  for (size_t k = 1; k <= std::min(length, kMaxTail); ++k) {
    hash = extendTailHash(hash, table[end - k]);
    mEndOf.emplace(hash, static_cast<Elf32_Word>(end));  // keeps the first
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

Elf32_Half OElf::addSHEntry(const std::string& name, Elf32_Word sh_type, Elf32_Word sh_flags,
                            Elf32_Addr sh_addr, Elf32_Off sh_offset, Elf32_Word sh_size,
                            Elf32_Word sh_link, Elf32_Word sh_info, Elf32_Word sh_addralign,
                            Elf32_Word sh_entsize) {
  auto sh = std::make_shared<Elf32_Shdr>(Elf32_Shdr{0, sh_type, sh_flags, sh_addr, sh_offset,
                                                    sh_size, sh_link, sh_info, sh_addralign,
                                                    sh_entsize});
  return addSHEntry(name, sh);
}

Elf32_Half OElf::addSHEntry(const std::string& name, const std::shared_ptr<Elf32_Shdr>& sh) {
  auto entry = std::make_shared<Elf32_Shdr>(*sh);
  entry->sh_name = getStrtabIndex(shstrtab, shstrIndex, name);
  shdr.push_back(entry);
  return static_cast<Elf32_Half>(shdr.size() - 1);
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
  return static_cast<Elf32_Word>(ste.size() - 1);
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
  std::streamoff at = out.tellp();
  if (at < 0 || !fitsInFile(static_cast<uint64_t>(at), size)) return WRITE_ERROR;
  out.write(data, size);
  return out.fail() ? WRITE_ERROR : NONE_ERROR;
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
  out.seekp(offset);
  return addRawData(data, size);
}

IOElfBase::errc OElf::fillAt(uint64_t offset, char fill, Elf32_Word count) {
  if (!fitsInFile(offset, count)) return WRITE_ERROR;
  // Zeros past the end of what the file holds need not be written: a hole
  // reads as zeros, costs no time and, where the file system allows, no
  // space. Only the last byte is written, so that the file has its length.
  out.seekp(0, std::ios::end);
  const std::streamoff end = out.tellp();
  if (fill == 0 && count > 1 && end >= 0 && offset >= static_cast<uint64_t>(end)) {
    out.seekp(offset + count - 1);
    out.put('\0');
    return out.fail() ? WRITE_ERROR : NONE_ERROR;
  }
  char block[4096];
  std::memset(block, fill, sizeof block);
  out.seekp(offset);
  while (count > 0 && !out.fail()) {
    Elf32_Word n = std::min<Elf32_Word>(count, sizeof block);
    out.write(block, n);
    count -= n;
  }
  return out.fail() ? WRITE_ERROR : NONE_ERROR;
}

IOElfBase::errc OElf::addSectionData(const char* data, Elf32_Word size, Elf32_Half index) {
  Elf32_Shdr* h = section(index);
  if (!h) return INDEX_ERROR;
  errc e = writeAt(uint64_t(h->sh_offset) + h->sh_size, data, size);
  if (e == NONE_ERROR) h->sh_size += size;
  return e;
}

IOElfBase::errc OElf::addSectionData(char fill, Elf32_Word count, Elf32_Half index) {
  Elf32_Shdr* h = section(index);
  if (!h) return INDEX_ERROR;
  errc e = fillAt(uint64_t(h->sh_offset) + h->sh_size, fill, count);
  if (e == NONE_ERROR) h->sh_size += count;
  return e;
}

IOElfBase::errc OElf::addSectionData(const Buffer& data, Elf32_Half index) {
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

std::string OElf::sh_stringName(Elf32_Half i) const {
  const Elf32_Shdr* h = section(i);
  return h ? getName(shstrtab, h->sh_name) : std::string();
}

void OElf::set_sh_stringName(Elf32_Half i, const std::string& name) {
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
  out.seekp(0, std::ios::end);
  Elf32_Off end = std::max(tellp(), kEhdrSize);
  out.seekp(end);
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
  Elf32_Half strIndex = addSHEntry(".strtab", SHT_STRTAB, 0, 0, strOffset, strSize, 0, 0, 1, 0);
  if (errc e = writeAt(strOffset, ststrtab.data(), strSize)) return e;

  // sh_info of a symbol table: one past the last local symbol.
  Elf32_Word lastLocal = 0;
  for (size_t i = 0; i < ste.size(); ++i)
    if (ELF32_ST_BIND(ste[i]->st_info) == STB_LOCAL) lastLocal = static_cast<Elf32_Word>(i);

  Elf32_Off symOffset = strOffset + strSize;
  addSHEntry(".symtab", SHT_SYMTAB, 0, 0, symOffset, kSymSize * static_cast<Elf32_Word>(ste.size()),
             strIndex, lastLocal + 1, 4, kSymSize);
  out.seekp(symOffset);
  for (const auto& sym : ste)
    if (errc e = writeRecord(*this, mEncoding, *sym)) return e;
  return NONE_ERROR;
}

IOElfBase::errc OElf::writeProgramHeaders() {
  if (phdr.size() >= PN_XNUM) return INDEX_ERROR;
  ehdr.e_phnum = static_cast<Elf32_Half>(phdr.size());
  if (phdr.empty()) return NONE_ERROR;
  if (ehdr.e_phoff == 0) ehdr.e_phoff = endOfFile();
  out.seekp(ehdr.e_phoff);
  for (const auto& ph : phdr)
    if (errc e = writeRecord(*this, mEncoding, *ph)) return e;
  return NONE_ERROR;
}

IOElfBase::errc OElf::writeSectionHeaders() {
  if (shdr.size() <= 1) return NONE_ERROR;
  // Indexes from SHN_LORESERVE on mean SHN_ABS, SHN_COMMON and the like, and
  // e_shnum would wrap: such a file needs extended numbering, which is not
  // written.
  if (shdr.size() + 1 > SHN_LORESERVE) return INDEX_ERROR;

  Elf32_Half index = addSHEntry(".shstrtab", SHT_STRTAB, 0, 0, 0, 0, 0, 0, 1, 0);
  Elf32_Shdr& strHeader = *shdr[index];
  strHeader.sh_size = static_cast<Elf32_Word>(shstrtab.size());
  ehdr.e_shstrndx = index;
  ehdr.e_shnum = static_cast<Elf32_Half>(shdr.size());

  Elf32_Off fileEnd = endOfFile();
  if (ehdr.e_shoff == 0) ehdr.e_shoff = fileEnd;
  Elf32_Off tableEnd = ehdr.e_shoff + kShdrSize * static_cast<Elf32_Word>(shdr.size());
  strHeader.sh_offset = std::max(fileEnd, tableEnd);

  out.seekp(ehdr.e_shoff);
  for (const auto& sh : shdr)
    if (errc e = writeRecord(*this, mEncoding, *sh)) return e;
  return writeAt(strHeader.sh_offset, shstrtab.data(), strHeader.sh_size);
}

IOElfBase::errc OElf::writeElfHeader() {
  out.seekp(0);
  return writeRecord(*this, mEncoding, ehdr);
}

}  // namespace qv
