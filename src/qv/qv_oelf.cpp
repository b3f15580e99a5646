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

// Builds a 32-bit ELF file in two phases. Between init and accomplish, section, symbol and program
// headers only collect in vectors, while data goes straight to the buffered writer. Data and
// tables alike end in addRawData, which keeps mPos and mEnd up to date, and endOfFile uses mEnd to
// place the tables. accomplish then appends the tables, each step filling in header fields that a
// later step writes out. Names added as text stay string-table numbers until just before their
// table is serialised, when they become offsets.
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

// Flushes and closes but writes no tables: without a call to accomplish the file has no ELF
// header.
OElf::~OElf() { close(); }

// Starts a new file: an output still open is flushed and closed first. If the open fails, the
// entries of an earlier run are still in place, since they are reset only further down.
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
  // Leaves the first 52 bytes free for the ELF header, which is written last, so the caller's
  // first data lands at offset 52.
  moveTo(kEhdrSize);

  // Zeroing matters beyond tidiness: e_phoff and e_shoff of 0 later mean that the writer chooses
  // the place of those tables, and the identification bytes after the seven set here must be 0.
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

  shstrtab.clear();
  ststrtab.clear();
  // ELF reserves index 0 of the section and symbol tables for an empty entry, so the first section
  // or symbol added gets index 1. Program headers have no such entry and start at 0.
  shdr.assign(1, Elf32_Shdr{});
  shdrName.assign(1, kNoName);
  ste.assign(1, Elf32_Sym{});
  steName.assign(1, kNoName);
  phdr.clear();
  return NONE_ERROR;
}

// The order is fixed. The symbol step adds section headers, so it must precede the section table,
// and the ELF header takes the offsets and counts that the other steps set. NONE_ERROR is 0, so
// each test stops at the first failure.
IOElfBase::errc OElf::accomplish() {
  if (errc e = writeSymbolTable()) return e;
  if (errc e = writeProgramHeaders()) return e;
  if (errc e = writeSectionHeaders()) return e;
  if (errc e = writeElfHeader()) return e;
  // Buffered bytes may fail only now (a full disk, say).
  return out.flush() ? NONE_ERROR : WRITE_ERROR;
}

// The flush must come first, while the descriptor is still attached and open. Only a descriptor
// opened by name is closed, and resetting it to -1 lets init and the destructor call this
// repeatedly.
void OElf::close() {
  if (out.isAttached()) out.flush();
  out.attach(-1);
  if (mOwnFd >= 0) ::close(mOwnFd);
  mOwnFd = -1;
}

Elf32_Off OElf::tellp() { return static_cast<Elf32_Off>(mPos); }

void OElf::seekp(Elf32_Off pos) { moveTo(pos); }

// Keeps the writer's position and mPos in step. mEnd stays as it is, because seeking alone does
// not lengthen the file.
void OElf::moveTo(uint64_t offset) {
  out.seek(offset);
  mPos = offset;
}

// Entries.

Elf32_Word OElf::addSHEntry(const std::string& name, Elf32_Word sh_type, Elf32_Word sh_flags,
                            Elf32_Addr sh_addr, Elf32_Off sh_offset, Elf32_Word sh_size,
                            Elf32_Word sh_link, Elf32_Word sh_info, Elf32_Word sh_addralign,
                            Elf32_Word sh_entsize) {
  shdr.push_back(Elf32_Shdr{0, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link, sh_info, sh_addralign,
                            sh_entsize});
  shdrName.push_back(shstrtab.add(name));
  return static_cast<Elf32_Word>(shdr.size() - 1);
}

// Copies the record, so later changes to *sh do not reach the file. Its own sh_name is replaced
// when the offset of `name` is settled.
Elf32_Word OElf::addSHEntry(const std::string& name, const std::shared_ptr<Elf32_Shdr>& sh) {
  shdr.push_back(*sh);
  shdrName.push_back(shstrtab.add(name));
  return static_cast<Elf32_Word>(shdr.size() - 1);
}

Elf32_Word OElf::addSTEntry(const std::string& name, Elf32_Addr st_value, Elf32_Word st_size,
                            unsigned char st_info, unsigned char st_other,
                            Elf32_Section st_shndx) {
  ste.push_back(Elf32_Sym{0, st_value, st_size, st_info, st_other, st_shndx});
  steName.push_back(ststrtab.add(name));
  // Once a symbol with an extended section index exists, steSection must keep one word per symbol,
  // 0 meaning no extended index.
  if (!steSection.empty()) steSection.push_back(0);
  return static_cast<Elf32_Word>(ste.size() - 1);
}

Elf32_Word OElf::addSTEntry(const std::string& name, Elf32_Addr st_value, Elf32_Word st_size,
                            unsigned char bind, unsigned char type, unsigned char st_other,
                            Elf32_Section st_shndx) {
  return addSTEntry(name, st_value, st_size, static_cast<unsigned char>(ELF32_ST_INFO(bind, type)),
                    st_other, st_shndx);
}

Elf32_Word OElf::addSTEntry(const std::string& name, const std::shared_ptr<Elf32_Sym>& st) {
  ste.push_back(*st);
  steName.push_back(ststrtab.add(name));
  if (!steSection.empty()) steSection.push_back(0);
  return static_cast<Elf32_Word>(ste.size() - 1);
}

// An index from 0xff00 on collides with the reserved numbers of st_shndx. Section 0xff05, for
// example, gets st_shndx SHN_XINDEX, and 0xff05 itself goes into steSection.
Elf32_Word OElf::addSectionSymbol(const std::string& name, Elf32_Addr value, Elf32_Word section) {
  const bool extended = section >= SHN_LORESERVE;
  const Elf32_Word index = addSTEntry(name, value, 0, STB_LOCAL, STT_SECTION, 0,
                                      static_cast<Elf32_Section>(extended ? SHN_XINDEX : section));
  if (extended) {
    // The first extended symbol creates the list here, with zeros for all symbols before it; for
    // later ones addSTEntry has already grown it.
    steSection.resize(ste.size(), 0);
    steSection[index] = section;
  }
  return index;
}

Elf32_Half OElf::addPHEntry(Elf32_Word p_type, Elf32_Off p_offset, Elf32_Addr p_vaddr,
                            Elf32_Addr p_paddr, Elf32_Word p_filesz, Elf32_Word p_memsz,
                            Elf32_Word p_flags, Elf32_Word p_align) {
  phdr.push_back(Elf32_Phdr{p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_flags, p_align});
  return static_cast<Elf32_Half>(phdr.size() - 1);
}

Elf32_Half OElf::addPHEntry(const std::shared_ptr<Elf32_Phdr>& ph) {
  phdr.push_back(*ph);
  return static_cast<Elf32_Half>(phdr.size() - 1);
}

// Data.

IOElfBase::errc OElf::addRawData(const char* data, Elf32_Word size) {
  // Refused before anything changes, so the position and length stay as they were.
  if (!fitsInFile(mPos, size)) return WRITE_ERROR;
  const bool written = out.write(data, size);
  mPos += size;
  // Overwriting earlier bytes, as the ELF header does at offset 0, must not shorten the recorded
  // length.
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
  // Checked before the move, so a refused write leaves the put position alone.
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
  // The condition on mEnd is essential: over bytes already written, a skipped run would keep the
  // old contents. With mEnd at 1000, filling 10000 zeros at 1000 seeks to 10999 and writes one
  // byte, which makes both mPos and mEnd 11000.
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

// Appends where the section now ends: with sh_offset 52 and sh_size 8, four bytes go to offset 60
// and sh_size becomes 12. Nothing moves other sections, so finish one before placing the next at
// tellp().
IOElfBase::errc OElf::addSectionData(const char* data, Elf32_Word size, Elf32_Word index) {
  Elf32_Shdr* h = section(index);
  if (!h) return INDEX_ERROR;
  // The sum is formed in 64 bits so that the limit check sees its true value. A write that passes
  // also proves that the grown sh_size fits 32 bits.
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

// Grows p_filesz only; p_memsz stays as the caller set it, and ELF requires it to be no smaller
// than p_filesz for a loadable segment.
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

Elf32_Word OElf::sh_name(Elf32_Word i) {
  if (i >= shdr.size()) return 0;
  return shdrName[i] == kNoName ? shdr[i].sh_name : shstrtab.offset(shdrName[i]);
}

void OElf::set_sh_name(Elf32_Word i, Elf32_Word v) {
  if (i >= shdr.size()) return;
  shdr[i].sh_name = v;
  // Drops the link to the string table; otherwise settleSectionNames would overwrite the offset
  // set here.
  shdrName[i] = kNoName;
}

std::string OElf::sh_stringName(Elf32_Word i) {
  return i < shdr.size() ? getName(shstrtab.bytes(), sh_name(i)) : std::string();
}

void OElf::set_sh_stringName(Elf32_Word i, const std::string& name) {
  if (i < shdr.size()) shdrName[i] = shstrtab.add(name);
}

Elf32_Word OElf::st_name(Elf32_Word i) {
  if (i >= ste.size()) return 0;
  return steName[i] == kNoName ? ste[i].st_name : ststrtab.offset(steName[i]);
}

void OElf::set_st_name(Elf32_Word i, Elf32_Word v) {
  if (i >= ste.size()) return;
  ste[i].st_name = v;
  steName[i] = kNoName;
}

std::string OElf::st_stringName(Elf32_Word i) {
  return i < ste.size() ? getName(ststrtab.bytes(), st_name(i)) : std::string();
}

void OElf::set_st_stringName(Elf32_Word i, const std::string& name) {
  if (i < ste.size()) steName[i] = ststrtab.add(name);
}

void OElf::settleSectionNames() {
  for (size_t i = 0; i < shdr.size(); ++i)
    if (shdrName[i] != kNoName) shdr[i].sh_name = shstrtab.offset(shdrName[i]);
}

void OElf::settleSymbolNames() {
  for (size_t i = 0; i < ste.size(); ++i)
    if (steName[i] != kNoName) ste[i].st_name = ststrtab.offset(steName[i]);
}

// st_info packs the binding into the high four bits and the type into the low four, so the type is
// read back and kept: STB_GLOBAL (1) with STT_FUNC (2) gives 0x12.
void OElf::set_st_bind(Elf32_Word i, unsigned char bind) {
  if (Elf32_Sym* s = symbol(i))
    s->st_info = static_cast<unsigned char>(ELF32_ST_INFO(bind, ELF32_ST_TYPE(s->st_info)));
}

void OElf::set_st_type(Elf32_Word i, unsigned char type) {
  if (Elf32_Sym* s = symbol(i))
    s->st_info = static_cast<unsigned char>(ELF32_ST_INFO(ELF32_ST_BIND(s->st_info), type));
}

// The encoding and the identification byte must change together, or readers would decode the
// records in the wrong byte order. Data already written is not converted.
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

// The records in the file's byte order at the current position, a block of
// them at a time through one buffer.
template <typename Record>
IOElfBase::errc OElf::writeRecords(const std::vector<Record>& records) {
  // 600 symbols, for instance, go out as blocks of 256, 256 and 88 records, so memory use does not
  // grow with the table.
  constexpr size_t kBlock = 256;
  Buffer buf(mEncoding, static_cast<uint32_t>(kBlock * sizeof(Record)));
  for (size_t i = 0; i < records.size(); i += kBlock) {
    buf.reset(0);
    for (size_t k = i; k < records.size() && k < i + kBlock; ++k) buf << records[k];
    if (errc e = addRawData(buf.constData(), buf.getDataSize())) return e;
  }
  return NONE_ERROR;
}

IOElfBase::errc OElf::writeSymbolTable() {
  // The empty entry 0 alone does not count as a symbol table, so no sections are added for it.
  if (ste.size() <= 1) return NONE_ERROR;

  settleSymbolNames();
  const std::string& strings = ststrtab.bytes();
  Elf32_Off strOffset = endOfFile();
  Elf32_Word strSize = static_cast<Elf32_Word>(strings.size());
  // Added before .symtab, whose sh_link needs this index. The new name goes into shstrtab, not
  // ststrtab, so `strings` is unaffected.
  Elf32_Word strIndex = addSHEntry(".strtab", SHT_STRTAB, 0, 0, strOffset, strSize, 0, 0, 1, 0);
  if (errc e = writeAt(strOffset, strings.data(), strSize)) return e;

  // sh_info of a symbol table: one past the last local symbol.
  Elf32_Word lastLocal = 0;
  // The symbols are written in the order they were added, and ELF wants the local ones first, so
  // callers must add them that way. Entry 0 counts as local: one local and one global after it
  // give sh_info 2.
  for (size_t i = 0; i < ste.size(); ++i)
    if (ELF32_ST_BIND(ste[i].st_info) == STB_LOCAL) lastLocal = static_cast<Elf32_Word>(i);

  Elf32_Off symOffset = strOffset + strSize;
  const Elf32_Word symSize = kSymSize * static_cast<Elf32_Word>(ste.size());
  const Elf32_Word symIndex =
      addSHEntry(".symtab", SHT_SYMTAB, 0, 0, symOffset, symSize, strIndex, lastLocal + 1, 4, kSymSize);
  moveTo(symOffset);
  if (errc e = writeRecords(ste)) return e;
  if (steSection.empty()) return NONE_ERROR;

  // The section indexes of the symbols whose st_shndx is SHN_XINDEX, one
  // word per symbol, 0 for the others.
  const Elf32_Word shndxSize = kShndxSize * static_cast<Elf32_Word>(ste.size());
  // Its sh_link names the symbol table it extends. The words follow the symbols directly, and the
  // put position is already there after writeRecords.
  addSHEntry(".symtab_shndx", SHT_SYMTAB_SHNDX, 0, 0, symOffset + symSize, shndxSize, symIndex, 0, 4, kShndxSize);
  steSection.resize(ste.size(), 0);
  if (errc e = writeRecords(steSection)) return e;
  return NONE_ERROR;
}

IOElfBase::errc OElf::writeProgramHeaders() {
  // e_phnum has 16 bits and PN_XNUM is reserved in it as an escape value, so a count that large is
  // refused.
  if (phdr.size() >= PN_XNUM) return INDEX_ERROR;
  ehdr.e_phnum = static_cast<Elf32_Half>(phdr.size());
  if (phdr.empty()) return NONE_ERROR;
  if (ehdr.e_phoff == 0) ehdr.e_phoff = endOfFile();
  moveTo(ehdr.e_phoff);
  if (errc e = writeRecords(phdr)) return e;
  return NONE_ERROR;
}

IOElfBase::errc OElf::writeSectionHeaders() {
  if (shdr.size() <= 1) return NONE_ERROR;
  // Keeps the table's byte size within 32 bits, with room for the .shstrtab header added next.
  if (shdr.size() >= UINT32_MAX / kShdrSize) return INDEX_ERROR;

  // Added before the names are settled, since .shstrtab holds its own name too. Its offset stays 0
  // until the table's place is known.
  Elf32_Word index = addSHEntry(".shstrtab", SHT_STRTAB, 0, 0, 0, 0, 0, 0, 1, 0);
  settleSectionNames();
  const std::string& strings = shstrtab.bytes();
  // Taken after the last addSHEntry, because growing the vector could move the headers and leave
  // the reference dangling.
  Elf32_Shdr& strHeader = shdr[index];
  strHeader.sh_size = static_cast<Elf32_Word>(strings.size());
  // Numbers from SHN_LORESERVE on mean SHN_ABS, SHN_XINDEX and the like:
  // larger ones go into the null section's header.
  const Elf32_Word count = static_cast<Elf32_Word>(shdr.size());
  ehdr.e_shstrndx = static_cast<Elf32_Half>(index < SHN_LORESERVE ? index : SHN_XINDEX);
  // The two fields switch one section apart: with 0xff00 sections the count moves to section 0,
  // while the last index, 0xfeff, still fits e_shstrndx.
  ehdr.e_shnum = static_cast<Elf32_Half>(count < SHN_LORESERVE ? count : 0);
  shdr[0].sh_size = count < SHN_LORESERVE ? 0 : count;
  shdr[0].sh_link = index < SHN_LORESERVE ? 0 : index;

  Elf32_Off fileEnd = endOfFile();
  if (ehdr.e_shoff == 0) ehdr.e_shoff = fileEnd;
  Elf32_Off tableEnd = ehdr.e_shoff + kShdrSize * static_cast<Elf32_Word>(shdr.size());
  // Set before the headers are written, as this header is among them. With data ending at 400 and
  // three headers there, the strings go to 520; if the caller placed the table at 52, it ends at
  // 172 and they go to 400.
  strHeader.sh_offset = std::max(fileEnd, tableEnd);

  moveTo(ehdr.e_shoff);
  if (errc e = writeRecords(shdr)) return e;
  return writeAt(strHeader.sh_offset, strings.data(), strHeader.sh_size);
}

IOElfBase::errc OElf::writeElfHeader() {
  moveTo(0);
  return writeRecord(*this, mEncoding, ehdr);
}

}  // namespace qv
