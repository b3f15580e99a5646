// Writer of one ELF32 file. The caller places section and segment data at
// offsets of its choice and declares headers and symbols; `accomplish` then
// appends the tables and writes the ELF header last:
//
//   OElf out("a.o");                                    // or OElf("a.o", fd)
//   out.init(ELFDATA2LSB, ET_REL, 0x8200, 0, 0);        // position 52
//   Elf32_Word text = out.addSHEntry(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR,
//                                    0, out.tellp(), 0, 0, 0, 4, 0);
//   out.addSectionData(code, text);                      // appends, grows sh_size
//   out.addSTEntry("main", 0, 0, STB_GLOBAL, STT_FUNC, 0, text);
//   out.accomplish();
//
// Resulting layout when neither e_phoff nor e_shoff was set: ELF header, the
// caller's data, .strtab and .symtab (when symbols were added), the program
// headers, the section headers (the last one is .shstrtab), the .shstrtab
// bytes. Nothing is aligned beyond what the caller does.
//
// A file of SHN_LORESERVE (0xff00) sections or more takes the extended
// numbering of the ELF format: e_shnum is 0 and section 0's sh_size holds
// the number, e_shstrndx is SHN_XINDEX and section 0's sh_link holds the
// index of .shstrtab, and a symbol of such a section has st_shndx
// SHN_XINDEX, its index being in the section .symtab_shndx written right
// after .symtab.
//
// Given a descriptor, the writer writes through it and leaves it open: an
// output made as a temporary is never opened again by its name.
#pragma once

#include <elf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qv_buffer.h"
#include "qv_file_writer.h"
#include "qv_ioelf_base.h"
#include "qv_string_table.h"

namespace qv {

class OElf : public IOElfBase {
 public:
  // `init` creates the file `path`, truncating it.
  explicit OElf(const std::string& path);
  // `init` writes through `fd`, an empty file open for writing that stays
  // the caller's; `path` names it in messages.
  OElf(const std::string& path, int fd);
  ~OElf() override;

  errc init(uint8_t eiData, Elf32_Half type, Elf32_Half machine, Elf32_Addr entry,
            Elf32_Word flags);
  // Writes .strtab/.symtab, the program headers, the section headers with
  // .shstrtab, and the ELF header; call once, after every other entry.
  errc accomplish();
  void close();

  Elf32_Off tellp();
  void seekp(Elf32_Off pos);

  // Entries; each returns the index of the new entry.
  Elf32_Word addSHEntry(const std::string& name, Elf32_Word sh_type, Elf32_Word sh_flags,
                        Elf32_Addr sh_addr, Elf32_Off sh_offset, Elf32_Word sh_size,
                        Elf32_Word sh_link, Elf32_Word sh_info, Elf32_Word sh_addralign,
                        Elf32_Word sh_entsize);
  Elf32_Word addSHEntry(const std::string& name, const std::shared_ptr<Elf32_Shdr>& sh);
  Elf32_Word addSTEntry(const std::string& name, Elf32_Addr st_value, Elf32_Word st_size,
                        unsigned char st_info, unsigned char st_other, Elf32_Section st_shndx);
  Elf32_Word addSTEntry(const std::string& name, Elf32_Addr st_value, Elf32_Word st_size,
                        unsigned char bind, unsigned char type, unsigned char st_other,
                        Elf32_Section st_shndx);
  Elf32_Word addSTEntry(const std::string& name, const std::shared_ptr<Elf32_Sym>& st);
  // The local STT_SECTION symbol of section `section`, whose index may lie
  // past the 16 bits of st_shndx (see below).
  Elf32_Word addSectionSymbol(const std::string& name, Elf32_Addr value, Elf32_Word section);
  Elf32_Half addPHEntry(Elf32_Word p_type, Elf32_Off p_offset, Elf32_Addr p_vaddr,
                        Elf32_Addr p_paddr, Elf32_Word p_filesz, Elf32_Word p_memsz,
                        Elf32_Word p_flags, Elf32_Word p_align);
  Elf32_Half addPHEntry(const std::shared_ptr<Elf32_Phdr>& ph);

  // Data at the current position or at `offset`.
  errc addRawData(const char* data, Elf32_Word size);
  errc addRawData(const char* data, Elf32_Word size, Elf32_Off offset);
  errc addRawData(char fill, Elf32_Word count, Elf32_Off offset);
  errc addRawData(const Buffer& data, Elf32_Off offset);

  // Data appended to a section (at sh_offset + sh_size, growing sh_size) or
  // to a segment (at p_offset + p_filesz, growing p_filesz).
  errc addSectionData(const char* data, Elf32_Word size, Elf32_Word index);
  errc addSectionData(char fill, Elf32_Word count, Elf32_Word index);
  errc addSectionData(const Buffer& data, Elf32_Word index);
  errc addSegmentData(const char* data, Elf32_Word size, Elf32_Half index);
  errc addSegmentData(char fill, Elf32_Word count, Elf32_Half index);
  errc addSegmentData(const Buffer& data, Elf32_Half index);

  // Section headers by index; getters give 0 (or "") and setters do nothing
  // for an index without an entry.
  // Reading a name settles the offsets of the names added so far.
  std::string sh_stringName(Elf32_Word i);
  Elf32_Word sh_name(Elf32_Word i);
  Elf32_Word sh_type(Elf32_Word i) const { return shGet(i, &Elf32_Shdr::sh_type); }
  Elf32_Word sh_flags(Elf32_Word i) const { return shGet(i, &Elf32_Shdr::sh_flags); }
  Elf32_Addr sh_addr(Elf32_Word i) const { return shGet(i, &Elf32_Shdr::sh_addr); }
  Elf32_Off sh_offset(Elf32_Word i) const { return shGet(i, &Elf32_Shdr::sh_offset); }
  Elf32_Word sh_size(Elf32_Word i) const { return shGet(i, &Elf32_Shdr::sh_size); }
  Elf32_Word sh_link(Elf32_Word i) const { return shGet(i, &Elf32_Shdr::sh_link); }
  Elf32_Word sh_info(Elf32_Word i) const { return shGet(i, &Elf32_Shdr::sh_info); }
  Elf32_Word sh_addralign(Elf32_Word i) const { return shGet(i, &Elf32_Shdr::sh_addralign); }
  Elf32_Word sh_entsize(Elf32_Word i) const { return shGet(i, &Elf32_Shdr::sh_entsize); }
  void set_sh_stringName(Elf32_Word i, const std::string& name);
  void set_sh_name(Elf32_Word i, Elf32_Word v);
  void set_sh_type(Elf32_Word i, Elf32_Word v) { shSet(i, &Elf32_Shdr::sh_type, v); }
  void set_sh_flags(Elf32_Word i, Elf32_Word v) { shSet(i, &Elf32_Shdr::sh_flags, v); }
  void set_sh_addr(Elf32_Word i, Elf32_Addr v) { shSet(i, &Elf32_Shdr::sh_addr, v); }
  void set_sh_offset(Elf32_Word i, Elf32_Off v) { shSet(i, &Elf32_Shdr::sh_offset, v); }
  void set_sh_size(Elf32_Word i, Elf32_Word v) { shSet(i, &Elf32_Shdr::sh_size, v); }
  void set_sh_link(Elf32_Word i, Elf32_Word v) { shSet(i, &Elf32_Shdr::sh_link, v); }
  void set_sh_info(Elf32_Word i, Elf32_Word v) { shSet(i, &Elf32_Shdr::sh_info, v); }
  void set_sh_addralign(Elf32_Word i, Elf32_Word v) { shSet(i, &Elf32_Shdr::sh_addralign, v); }
  void set_sh_entsize(Elf32_Word i, Elf32_Word v) { shSet(i, &Elf32_Shdr::sh_entsize, v); }

  // Symbols by index, with the same rules.
  std::string st_stringName(Elf32_Word i);
  Elf32_Word st_name(Elf32_Word i);
  Elf32_Addr st_value(Elf32_Word i) const { return stGet(i, &Elf32_Sym::st_value); }
  Elf32_Word st_size(Elf32_Word i) const { return stGet(i, &Elf32_Sym::st_size); }
  unsigned char st_info(Elf32_Word i) const { return stGet(i, &Elf32_Sym::st_info); }
  unsigned char st_bind(Elf32_Word i) const { return ELF32_ST_BIND(st_info(i)); }
  unsigned char st_type(Elf32_Word i) const { return ELF32_ST_TYPE(st_info(i)); }
  unsigned char st_other(Elf32_Word i) const { return stGet(i, &Elf32_Sym::st_other); }
  Elf32_Section st_shndx(Elf32_Word i) const { return stGet(i, &Elf32_Sym::st_shndx); }
  void set_st_stringName(Elf32_Word i, const std::string& name);
  void set_st_name(Elf32_Word i, Elf32_Word v);
  void set_st_value(Elf32_Word i, Elf32_Addr v) { stSet(i, &Elf32_Sym::st_value, v); }
  void set_st_size(Elf32_Word i, Elf32_Word v) { stSet(i, &Elf32_Sym::st_size, v); }
  void set_st_info(Elf32_Word i, unsigned char v) { stSet(i, &Elf32_Sym::st_info, v); }
  void set_st_bind(Elf32_Word i, unsigned char bind);
  void set_st_type(Elf32_Word i, unsigned char type);
  void set_st_other(Elf32_Word i, unsigned char v) { stSet(i, &Elf32_Sym::st_other, v); }
  void set_st_shndx(Elf32_Word i, Elf32_Section v) { stSet(i, &Elf32_Sym::st_shndx, v); }

  // ELF header fields. Setting e_phoff or e_shoff before accomplish chooses
  // where those tables go.
  unsigned char ei_data() const { return ehdr.e_ident[EI_DATA]; }
  Elf32_Half e_type() const { return ehdr.e_type; }
  Elf32_Half e_machine() const { return ehdr.e_machine; }
  Elf32_Addr e_entry() const { return ehdr.e_entry; }
  Elf32_Off e_phoff() const { return ehdr.e_phoff; }
  Elf32_Off e_shoff() const { return ehdr.e_shoff; }
  Elf32_Word e_flags() const { return ehdr.e_flags; }
  Elf32_Half e_phnum() const { return ehdr.e_phnum; }
  Elf32_Half e_shnum() const { return ehdr.e_shnum; }
  // Also switches the byte order of everything still to be serialised.
  void set_ei_data(unsigned char eiData);
  void set_e_type(Elf32_Half v) { ehdr.e_type = v; }
  void set_e_machine(Elf32_Half v) { ehdr.e_machine = v; }
  void set_e_entry(Elf32_Addr v) { ehdr.e_entry = v; }
  void set_e_phoff(Elf32_Off v) { ehdr.e_phoff = v; }
  void set_e_shoff(Elf32_Off v) { ehdr.e_shoff = v; }
  void set_e_flags(Elf32_Word v) { ehdr.e_flags = v; }
  void set_e_phnum(Elf32_Half v) { ehdr.e_phnum = v; }
  void set_e_shnum(Elf32_Half v) { ehdr.e_shnum = v; }

 protected:
  Encoding mEncoding = eLITTLE_ENDIAN;
  FileWriter out;
  int mGivenFd = -1;  // the caller's descriptor, or -1: the file is opened by name
  int mOwnFd = -1;    // the descriptor opened by name
  uint64_t mPos = 0;  // the put position
  uint64_t mEnd = 0;  // the file's length: one past the last byte written
  Elf32_Ehdr ehdr{};
  // The records by value: a file of a hundred thousand sections must not
  // cost an allocation per header or symbol. A record's name is its number
  // in the string table (kNoName: the field holds its offset itself) until
  // the offsets are settled.
  static constexpr uint32_t kNoName = UINT32_MAX;
  StringTable shstrtab;
  std::vector<Elf32_Shdr> shdr;
  std::vector<uint32_t> shdrName;
  StringTable ststrtab;
  std::vector<Elf32_Sym> ste;
  std::vector<uint32_t> steName;
  // By symbol, the section index of a symbol whose st_shndx is SHN_XINDEX;
  // empty while there is none.
  std::vector<Elf32_Word> steSection;
  std::vector<Elf32_Phdr> phdr;

 private:
  Elf32_Shdr* section(Elf32_Word i) { return i < shdr.size() ? &shdr[i] : nullptr; }
  const Elf32_Shdr* section(Elf32_Word i) const { return i < shdr.size() ? &shdr[i] : nullptr; }
  Elf32_Sym* symbol(Elf32_Word i) { return i < ste.size() ? &ste[i] : nullptr; }
  const Elf32_Sym* symbol(Elf32_Word i) const { return i < ste.size() ? &ste[i] : nullptr; }
  Elf32_Phdr* segment(Elf32_Half i) { return i < phdr.size() ? &phdr[i] : nullptr; }

  template <typename T>
  T shGet(Elf32_Word i, T Elf32_Shdr::*field) const {
    const Elf32_Shdr* h = section(i);
    return h ? h->*field : T();
  }
  template <typename T>
  void shSet(Elf32_Word i, T Elf32_Shdr::*field, T v) {
    if (Elf32_Shdr* h = section(i)) h->*field = v;
  }
  template <typename T>
  T stGet(Elf32_Word i, T Elf32_Sym::*field) const {
    const Elf32_Sym* s = symbol(i);
    return s ? s->*field : T();
  }
  template <typename T>
  void stSet(Elf32_Word i, T Elf32_Sym::*field, T v) {
    if (Elf32_Sym* s = symbol(i)) s->*field = v;
  }

  // Offsets are taken wide so that a sum beyond 32 bits is refused, not wrapped.
  void moveTo(uint64_t offset);
  errc writeAt(uint64_t offset, const char* data, Elf32_Word size);
  errc fillAt(uint64_t offset, char fill, Elf32_Word count);
  Elf32_Off endOfFile();
  template <typename Record>
  errc writeRecords(const std::vector<Record>& records);
  // The name offsets into the records' fields.
  void settleSectionNames();
  void settleSymbolNames();
  errc writeSymbolTable();
  errc writeProgramHeaders();
  errc writeSectionHeaders();
  errc writeElfHeader();
};

}  // namespace qv
