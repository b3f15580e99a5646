// Helpers of the debug-table tests: images written with OElf (from a qv-as
// object, or from DWARF bytes made here), and the tables loaded from an image
// with the messages they print.
//
//   DwarfUnit u;                                   // one compile unit
//   int cu = u.add(-1, DW_TAG_compile_unit, {name("a.c"), producer()});
//   u.add(cu, DW_TAG_variable, {name("g"), location(0x40)});
//   writeImage(dir + "img", u.sections());
//   LoadedTree t(dir + "img");                     // t.tree, t.output, t.loaded
#pragma once

#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>
#include <libdwarf/dwarf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qv_oelf.h"
#include "qv_test_support.h"
#include "qvdbg_dwarf_lookup.h"
#include "qvdbg_dwarf_tree.h"

namespace dwarf_test {

using Bytes = std::vector<uint8_t>;

// Entries of the built-in types table (every image has them): 85 keys, some
// entered twice (dwarf_types_test works them out from the type words).
constexpr size_t kBuiltinTypeEntries = 102;

// One section of an image: name, type, flags, address and contents.
struct ImageSection {
  std::string name;
  Elf32_Word type = SHT_PROGBITS;
  Elf32_Word flags = 0;
  Elf32_Addr address = 0;
  Bytes data;
  Elf32_Word link = 0, info = 0;
};

// Writes an executable ELF32 image holding `sections`, in order.
inline void writeImage(const std::string& path, const std::vector<ImageSection>& sections,
                       Elf32_Half machine = 0x8200) {
  qv::OElf out(path);
  out.init(ELFDATA2LSB, ET_EXEC, machine, 0, 0);
  for (const ImageSection& s : sections) {
    Elf32_Half index = out.addSHEntry(s.name, s.type, s.flags, s.address, out.tellp(), 0, s.link,
                                      s.info, 1, s.type == SHT_REL ? 8 : 0);
    if (!s.data.empty())
      out.addSectionData(reinterpret_cast<const char*>(s.data.data()),
                         static_cast<Elf32_Word>(s.data.size()), index);
  }
  out.accomplish();
  out.close();
}

// An open libelf handle of a file, closed with the object.
class OpenImage {
 public:
  explicit OpenImage(const std::string& path) {
    elf_version(EV_CURRENT);
    fd_ = open(path.c_str(), O_RDONLY);
    if (fd_ >= 0) elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
  }
  ~OpenImage() {
    if (elf_ != nullptr) elf_end(elf_);
    if (fd_ >= 0) close(fd_);
  }
  OpenImage(const OpenImage&) = delete;
  OpenImage& operator=(const OpenImage&) = delete;
  Elf* elf() const { return elf_; }

 private:
  int fd_ = -1;
  Elf* elf_ = nullptr;
};

// The sections of an ELF file (all but the null section and the ELF
// bookkeeping tables), with their bytes.
inline std::vector<ImageSection> readSections(const std::string& path) {
  std::vector<ImageSection> out;
  OpenImage image(path);
  if (image.elf() == nullptr) return out;
  size_t stringIndex = 0;
  elf_getshdrstrndx(image.elf(), &stringIndex);
  for (Elf_Scn* scn = elf_nextscn(image.elf(), nullptr); scn != nullptr;
       scn = elf_nextscn(image.elf(), scn)) {
    GElf_Shdr header;
    if (gelf_getshdr(scn, &header) == nullptr) continue;
    if (header.sh_type == SHT_SYMTAB || header.sh_type == SHT_STRTAB) continue;
    ImageSection s;
    s.name = elf_strptr(image.elf(), stringIndex, header.sh_name);
    s.type = header.sh_type;
    s.flags = static_cast<Elf32_Word>(header.sh_flags);
    s.address = static_cast<Elf32_Addr>(header.sh_addr);
    Elf_Data* data = header.sh_type == SHT_NOBITS ? nullptr : elf_getdata(scn, nullptr);
    if (data != nullptr && data->d_buf != nullptr) {
      const uint8_t* bytes = static_cast<const uint8_t*>(data->d_buf);
      s.data.assign(bytes, bytes + data->d_size);
    }
    out.push_back(s);
  }
  return out;
}

// The sections of a qv-as object without its relocation sections: with .text
// at address 0 the unrelocated debug sections are already right.
inline std::vector<ImageSection> imageSectionsOfObject(const std::string& object) {
  std::vector<ImageSection> out;
  for (ImageSection& s : readSections(object))
    if (s.type != SHT_REL) out.push_back(s);
  return out;
}

inline const ImageSection* findSection(const std::vector<ImageSection>& sections,
                                       const std::string& name) {
  for (const ImageSection& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

// The tables of an image, with what their construction printed.
struct LoadedTree {
  explicit LoadedTree(const std::string& path, int processorCode = 0) : image(path) {
    testing::internal::CaptureStdout();
    tree = std::make_unique<TDWarfTree>(image.elf(), processorCode, nullptr, &loaded);
    output = testing::internal::GetCapturedStdout();
  }
  OpenImage image;
  bool loaded = true;
  std::unique_ptr<TDWarfTree> tree;
  std::string output;
};

// The records of a list, in order.
inline std::vector<const TMeshOfDatalines*> records(const TMeshOfDatalines& head) {
  std::vector<const TMeshOfDatalines*> out;
  for (const TMeshOfDatalines* r = head.Next; r != nullptr; r = r->Next) out.push_back(r);
  return out;
}

// ---------------------------------------------------------------------------
// DWARF 4 (or 5) bytes of one or more compile units (32-bit addresses).
// Every entry gets an abbreviation of its own; references are DW_FORM_ref4
// to the index of an entry of the same unit.

inline void uleb(Bytes& b, uint64_t v) {
  do {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    b.push_back(v != 0 ? byte | 0x80 : byte);
  } while (v != 0);
}

inline void sleb(Bytes& b, int64_t v) {
  for (bool more = true; more;) {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    more = !((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40)));
    b.push_back(more ? byte | 0x80 : byte);
  }
}

inline void u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Attr {
  uint16_t at = 0;
  uint16_t form = 0;
  uint64_t value = 0;  // constants (DW_FORM_implicit_const's in the abbreviation),
                       // addresses; entry index for DW_FORM_ref4
  std::string text;    // DW_FORM_string
  Bytes block;         // DW_FORM_exprloc
};

inline Attr num(uint16_t at, uint16_t form, uint64_t value) {
  Attr a;
  a.at = at;
  a.form = form;
  a.value = value;
  return a;
}
inline Attr name(const std::string& n) {
  Attr a = num(DW_AT_name, DW_FORM_string, 0);
  a.text = n;
  return a;
}
inline Attr producer() {
  Attr a = num(DW_AT_producer, DW_FORM_string, 0);
  a.text = "test producer";
  return a;
}
inline Attr stmtList(uint32_t offset = 0) {
  return num(DW_AT_stmt_list, DW_FORM_sec_offset, offset);
}
inline Attr lowPc(uint32_t a) { return num(DW_AT_low_pc, DW_FORM_addr, a); }
inline Attr highPc(uint32_t a) { return num(DW_AT_high_pc, DW_FORM_addr, a); }
inline Attr highPcSize(uint32_t n) { return num(DW_AT_high_pc, DW_FORM_data4, n); }
inline Attr declFile(uint32_t f) { return num(DW_AT_decl_file, DW_FORM_data1, f); }
inline Attr declLine(uint32_t l) { return num(DW_AT_decl_line, DW_FORM_data2, l); }
inline Attr external() { return num(DW_AT_external, DW_FORM_flag_present, 0); }
inline Attr byteSize(uint32_t n) { return num(DW_AT_byte_size, DW_FORM_data1, n); }
inline Attr encoding(uint32_t e) { return num(DW_AT_encoding, DW_FORM_data1, e); }
inline Attr typeRef(int entry) { return num(DW_AT_type, DW_FORM_ref4, uint64_t(entry)); }
inline Attr memberOffset(uint32_t n) { return num(DW_AT_data_member_location, DW_FORM_data1, n); }
// A DWARF 5 constant held by the abbreviation.
inline Attr implicitConst(uint16_t at, int64_t value) {
  return num(at, DW_FORM_implicit_const, static_cast<uint64_t>(value));
}
inline Attr expression(uint16_t at, Bytes ops) {
  Attr a = num(at, DW_FORM_exprloc, 0);
  a.block = std::move(ops);
  return a;
}
// DW_OP_addr a.
inline Attr location(uint32_t a) {
  Bytes ops{DW_OP_addr};
  u32(ops, a);
  return expression(DW_AT_location, ops);
}
// DW_OP_bregN offset: operand 1 is the offset, operand 2 none.
inline Attr bregLocation(int reg, int64_t offset) {
  Bytes ops{static_cast<uint8_t>(DW_OP_breg0 + reg)};
  sleb(ops, offset);
  return expression(DW_AT_location, ops);
}

class DwarfUnit {
 public:
  explicit DwarfUnit(uint8_t version = 4) : version_(version) {}

  // Adds an entry under `parent` (-1: top level); returns its index.
  int add(int parent, uint16_t tag, std::vector<Attr> attrs) {
    entries_.push_back({tag, std::move(attrs), {}});
    int index = static_cast<int>(entries_.size()) - 1;
    if (parent >= 0)
      entries_[parent].children.push_back(index);
    else
      roots_.push_back(index);
    return index;
  }

  // The unit's .debug_info bytes (abbreviations start at `abbrevOffset`
  // and their codes at `firstCode`); appends its abbreviations to `abbrev`.
  Bytes info(Bytes& abbrev, uint32_t abbrevOffset = 0, uint32_t firstCode = 1) const {
    std::vector<uint32_t> offsets(entries_.size(), 0);
    Bytes body;
    for (int pass = 0; pass < 2; ++pass) {
      body.clear();
      Bytes scratch;
      uint32_t code = firstCode;
      for (int root : roots_) emit(root, body, pass == 0 ? scratch : abbrev, offsets, code);
      body.push_back(0);
    }
    Bytes out;
    u32(out, static_cast<uint32_t>(body.size() + headerSize() - 4));
    out.push_back(version_);
    out.push_back(0);
    if (version_ >= 5) {
      out.push_back(DW_UT_compile);
      out.push_back(4);  // address size
      u32(out, abbrevOffset);
    } else {
      u32(out, abbrevOffset);
      out.push_back(4);  // address size
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint16_t tag;
    std::vector<Attr> attrs;
    std::vector<int> children;
  };

  void emit(int index, Bytes& body, Bytes& abbrev, std::vector<uint32_t>& offsets,
            uint32_t& code) const {
    const Entry& e = entries_[index];
    offsets[index] = static_cast<uint32_t>(body.size() + headerSize());
    uint32_t own = code++;
    uleb(abbrev, own);
    uleb(abbrev, e.tag);
    abbrev.push_back(e.children.empty() ? DW_CHILDREN_no : DW_CHILDREN_yes);
    for (const Attr& a : e.attrs) {
      uleb(abbrev, a.at);
      uleb(abbrev, a.form);
      if (a.form == DW_FORM_implicit_const) sleb(abbrev, static_cast<int64_t>(a.value));
    }
    abbrev.push_back(0);
    abbrev.push_back(0);
    uleb(body, own);
    for (const Attr& a : e.attrs) value(a, body, offsets);
    if (e.children.empty()) return;
    for (int child : e.children) emit(child, body, abbrev, offsets, code);
    body.push_back(0);
  }

  static void value(const Attr& a, Bytes& body, const std::vector<uint32_t>& offsets) {
    switch (a.form) {
      case DW_FORM_string:
        body.insert(body.end(), a.text.begin(), a.text.end());
        body.push_back(0);
        break;
      case DW_FORM_addr:
      case DW_FORM_data4:
      case DW_FORM_sec_offset:
      case DW_FORM_strp:
        u32(body, static_cast<uint32_t>(a.value));
        break;
      case DW_FORM_ref4:
        u32(body, a.value < offsets.size() ? offsets[a.value] : static_cast<uint32_t>(a.value));
        break;
      case DW_FORM_data1:
      case DW_FORM_flag:
        body.push_back(static_cast<uint8_t>(a.value));
        break;
      case DW_FORM_data2:
        body.push_back(static_cast<uint8_t>(a.value));
        body.push_back(static_cast<uint8_t>(a.value >> 8));
        break;
      case DW_FORM_sdata:
        sleb(body, static_cast<int64_t>(a.value));
        break;
      case DW_FORM_udata:
      case DW_FORM_rnglistx:
      case DW_FORM_loclistx:
        uleb(body, a.value);
        break;
      case DW_FORM_data8:
        u32(body, static_cast<uint32_t>(a.value));
        u32(body, static_cast<uint32_t>(a.value >> 32));
        break;
      case DW_FORM_exprloc:
        uleb(body, a.block.size());
        body.insert(body.end(), a.block.begin(), a.block.end());
        break;
      default:  // DW_FORM_flag_present, DW_FORM_implicit_const: no bytes here
        break;
    }
  }

  // The unit header's size: where its first entry begins.
  uint32_t headerSize() const { return version_ >= 5 ? 12 : 11; }

  uint8_t version_;
  std::vector<Entry> entries_;
  std::vector<int> roots_;
};

// A line table whose header lists one file, x.c, with the rows of
// `program` (none by default): a unit with stmt_list 0 then has a readable
// file list and is filed.
inline ImageSection oneFileLineTable(const Bytes& program = {}) {
  Bytes body{4, 0};  // version 4
  Bytes header{1, 1, 1, 0xFB, 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  header.push_back(0);  // no include directories
  for (char c : std::string("x.c")) header.push_back(static_cast<uint8_t>(c));
  header.insert(header.end(), {0, 0, 0, 0, 0});  // dir, time, size; end of files
  u32(body, static_cast<uint32_t>(header.size()));
  body.insert(body.end(), header.begin(), header.end());
  body.insert(body.end(), program.begin(), program.end());
  ImageSection s;
  s.name = ".debug_line";
  u32(s.data, static_cast<uint32_t>(body.size()));
  s.data.insert(s.data.end(), body.begin(), body.end());
  return s;
}

// A line program of one row, line 1 of file 1 at `address`, that begins a
// basic block (so that it becomes a line record).
inline Bytes oneRowProgram(uint32_t address) {
  Bytes program{0, 5, DW_LNE_set_address};
  u32(program, address);
  program.insert(program.end(), {DW_LNS_set_basic_block, DW_LNS_copy, DW_LNS_advance_pc, 4,
                                 0, 1, DW_LNE_end_sequence});
  return program;
}

// .debug_info and .debug_abbrev of several units, each with its own
// abbreviations; then `extra` sections (a .debug_line, code) after them.
inline std::vector<ImageSection> dwarfSections(const std::vector<const DwarfUnit*>& units,
                                               const std::vector<ImageSection>& extra = {}) {
  ImageSection info, abbrev;
  info.name = ".debug_info";
  abbrev.name = ".debug_abbrev";
  for (const DwarfUnit* u : units) {
    uint32_t abbrevOffset = static_cast<uint32_t>(abbrev.data.size());
    Bytes unitAbbrev;
    Bytes bytes = u->info(unitAbbrev, abbrevOffset);
    unitAbbrev.push_back(0);
    abbrev.data.insert(abbrev.data.end(), unitAbbrev.begin(), unitAbbrev.end());
    info.data.insert(info.data.end(), bytes.begin(), bytes.end());
  }
  std::vector<ImageSection> out{info, abbrev};
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

}  // namespace dwarf_test
