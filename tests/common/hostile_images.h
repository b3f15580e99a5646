// Hostile ELF32 images for the debugger's tests, made from bytes: program
// headers that name the same file bytes, a linked image rewritten to number
// its sections the extended way, a section's size or a compressed
// section's claimed size patched; and small images whose debug tables
// would cost far out of proportion to their bytes: many functions naming
// one long range list, many range-list tables, many compressed section
// headers over one zlib stream that lies about its size.
//
//   std::string image = qv_test::readFile("sum.bin");
//   std::string ext = hostile::withExtendedNumbering(image, true, true);
//   std::string bad = hostile::withSectionSize(image, ".debug_abbrev", 0);
//   std::string many = hostile::overlappingHeaders(500, 2000000);
//   std::string shared = hostile::sharedRangeList(1000, 10000, false);
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace hostile {

inline uint32_t get(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
  return v;
}

inline void put(std::string& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.at(at + static_cast<size_t>(i)) = static_cast<char>(v >> (8 * i));
}

// Offsets of the ELF32 header fields used here.
constexpr size_t kPhoff = 28, kShoff = 32, kShnum = 48, kShstrndx = 50;
constexpr size_t kShdrSize = 40;

// The offset of the section header of section `name`, or 0 when there is
// none (the image numbers its sections the plain way).
inline size_t sectionHeader(const std::string& image, const std::string& name) {
  const size_t shoff = get(image, kShoff, 4);
  const size_t count = get(image, kShnum, 2);
  const size_t names = get(image, shoff + get(image, kShstrndx, 2) * kShdrSize + 16, 4);
  for (size_t i = 1; i < count; ++i) {
    const size_t header = shoff + i * kShdrSize;
    if (image.compare(names + get(image, header, 4), name.size() + 1, name.c_str(), name.size() + 1) == 0)
      return header;
  }
  return 0;
}

// The image with e_shnum 0 and the count in section 0's sh_size, and/or
// e_shstrndx SHN_XINDEX and the index in section 0's sh_link.
inline std::string withExtendedNumbering(std::string image, bool count, bool names) {
  const size_t zero = get(image, kShoff, 4);
  if (count) {
    put(image, zero + 20, get(image, kShnum, 2), 4);
    put(image, kShnum, 0, 2);
  }
  if (names) {
    put(image, zero + 24, get(image, kShstrndx, 2), 4);
    put(image, kShstrndx, 0xFFFF, 2);
  }
  return image;
}

inline uint32_t sectionSize(const std::string& image, const std::string& name) {
  const size_t header = sectionHeader(image, name);
  return header != 0 ? get(image, header + 20, 4) : 0;
}

inline std::string withSectionSize(std::string image, const std::string& name, uint32_t size) {
  if (size_t header = sectionHeader(image, name)) put(image, header + 20, size, 4);
  return image;
}

// A compressed section (SHF_COMPRESSED) with another inflated size in its
// header.
inline std::string withCompressedClaim(std::string image, const std::string& name, uint32_t claim) {
  if (size_t header = sectionHeader(image, name)) put(image, get(image, header + 16, 4) + 4, claim, 4);
  return image;
}

// An executable of `count` PT_LOAD headers that all name the same `size`
// zero bytes of the file, the i-th at address (i % 8) * 4096.
inline std::string overlappingHeaders(uint32_t count, uint32_t size) {
  const uint32_t data = 52 + 32 * count;
  std::string image(data + size, '\0');
  image.replace(0, 7, "\x7F" "ELF\x01\x01\x01");
  put(image, 16, 2, 2);  // ET_EXEC
  put(image, 18, 0x8200, 2);
  put(image, 20, 1, 4);
  put(image, kPhoff, 52, 4);
  put(image, 40, 52, 2);  // e_ehsize
  put(image, 42, 32, 2);  // e_phentsize
  put(image, 44, count, 2);
  put(image, 46, 40, 2);  // e_shentsize
  for (uint32_t i = 0; i < count; ++i) {
    const size_t h = 52 + 32 * size_t{i};
    const uint32_t address = (i % 8) * 4096;
    const uint32_t fields[] = {1, data, address, address, size, size, 5, 4};
    for (int k = 0; k < 8; ++k) put(image, h + 4 * k, fields[k], 4);
  }
  return image;
}

// ---------------------------------------------------------------------------
// Debug sections of one unit, x.c, behind one paragraph of code.

// `n` bytes of `v`, little endian, appended.
inline void append(std::string& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b += static_cast<char>(v >> (8 * i));
}

inline void appendUleb(std::string& b, uint64_t v) {
  do {
    const uint8_t byte = v & 0x7F;
    v >>= 7;
    b += static_cast<char>(v != 0 ? byte | 0x80 : byte);
  } while (v != 0);
}

// A section of an image: its bytes, or those of the section `sharesWith`
// (an index into the same list) when that is not -1.
struct Section {
  std::string name;
  std::string bytes;
  uint32_t flags = 0;
  int sharesWith = -1;
};

// An ELF32 executable for the D6: one PT_LOAD of one paragraph at address
// 0, the sections, then .shstrtab; numbered the extended way when there are
// too many sections for e_shnum.
// `memory` bytes follow the paragraph (from address 64) in the same
// segment.
inline std::string imageWithSections(const std::vector<Section>& sections, const std::string& memory = "") {
  const size_t count = sections.size() + 2;  // the null section and .shstrtab
  const bool extended = count >= 0xFF00;
  std::string image(52 + 32, '\0');
  const uint32_t code = static_cast<uint32_t>(image.size());
  image.append(60, '\0');
  append(image, 0x40000, 4);  // a command that ends its paragraph
  image += memory;
  std::vector<uint32_t> offsets;
  for (const Section& s : sections) {
    offsets.push_back(s.sharesWith >= 0 ? offsets.at(static_cast<size_t>(s.sharesWith))
                                        : static_cast<uint32_t>(image.size()));
    if (s.sharesWith < 0) image += s.bytes;
  }
  std::string names(1, '\0');
  std::map<std::string, uint32_t> nameAt;  // sections of one name share it
  auto nameOffset = [&](const std::string& name) {
    auto found = nameAt.emplace(name, static_cast<uint32_t>(names.size()));
    if (found.second) names += name + '\0';
    return found.first->second;
  };
  std::string headers(40, '\0');
  if (extended) {
    put(headers, 20, static_cast<uint32_t>(count), 4);
    put(headers, 24, static_cast<uint32_t>(count - 1), 4);
  }
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    const std::string& bytes = s.sharesWith >= 0 ? sections.at(static_cast<size_t>(s.sharesWith)).bytes : s.bytes;
    const uint32_t fields[] = {nameOffset(s.name), 1, s.flags, 0, offsets[i], static_cast<uint32_t>(bytes.size()), 0, 0, 1, 0};
    for (uint32_t f : fields) append(headers, f, 4);
  }
  const uint32_t shstrtab = nameOffset(".shstrtab");
  const uint32_t namesAt = static_cast<uint32_t>(image.size());
  image += names;
  while (image.size() % 4 != 0) image += '\0';
  const uint32_t fields[] = {shstrtab, 3, 0, 0, namesAt, static_cast<uint32_t>(names.size()), 0, 0, 1, 0};
  for (uint32_t f : fields) append(headers, f, 4);
  const uint32_t shoff = static_cast<uint32_t>(image.size());
  image += headers;
  image.replace(0, 7, "\x7F" "ELF\x01\x01\x01");
  put(image, 16, 2, 2);  // ET_EXEC
  put(image, 18, 0x8200, 2);
  put(image, 20, 1, 4);
  put(image, kPhoff, 52, 4);
  put(image, kShoff, shoff, 4);
  put(image, 40, 52, 2);  // e_ehsize
  put(image, 42, 32, 2);  // e_phentsize
  put(image, 44, 1, 2);
  put(image, 46, 40, 2);  // e_shentsize
  put(image, kShnum, extended ? 0 : static_cast<uint32_t>(count), 2);
  put(image, kShstrndx, extended ? 0xFFFF : static_cast<uint32_t>(count - 1), 2);
  const uint32_t loaded = static_cast<uint32_t>(64 + memory.size());
  const uint32_t load[] = {1, code, 0, 0, loaded, loaded, 5, 4};
  for (int k = 0; k < 8; ++k) put(image, 52 + 4 * static_cast<size_t>(k), load[k], 4);
  return image;
}

// DWARF numbers the shapes below use.
constexpr uint32_t kTagCompileUnit = 0x11, kTagSubprogram = 0x2E;
constexpr uint32_t kAtName = 0x03, kAtStmtList = 0x10, kAtLowPc = 0x11, kAtProducer = 0x25, kAtDeclFile = 0x3A,
                   kAtRanges = 0x55, kAtRnglistsBase = 0x74;
constexpr uint32_t kFormAddr = 0x01, kFormData1 = 0x0B, kFormString = 0x08, kFormSecOffset = 0x17,
                   kFormRnglistx = 0x23;
constexpr uint32_t kRleEndOfList = 0, kRleOffsetPair = 4, kRleStartLength = 7;

// .debug_info, .debug_abbrev and .debug_line of the unit x.c (low_pc 0,
// DWARF `version`, DW_AT_rnglists_base `rnglistsBase` unless 0) with
// `functions` subprograms "f", each with DW_AT_ranges of `rangesForm` whose
// value for function i is rangesOf(i); without them when `rangesForm` is 0.
template <typename Value>
std::vector<Section> unitSections(unsigned version, uint32_t rnglistsBase, size_t functions, uint32_t rangesForm,
                                  Value rangesOf) {
  std::string abbrev;
  for (uint32_t v : {1u, kTagCompileUnit, 1u, kAtName, kFormString, kAtProducer, kFormString, kAtStmtList,
                     kFormSecOffset, kAtLowPc, kFormAddr})
    appendUleb(abbrev, v);
  if (rnglistsBase != 0) {
    appendUleb(abbrev, kAtRnglistsBase);
    appendUleb(abbrev, kFormSecOffset);
  }
  abbrev.append(2, '\0');
  for (uint32_t v : {2u, kTagSubprogram, 0u, kAtName, kFormString, kAtDeclFile, kFormData1}) appendUleb(abbrev, v);
  if (rangesForm != 0) {
    appendUleb(abbrev, kAtRanges);
    appendUleb(abbrev, rangesForm);
  }
  abbrev.append(3, '\0');
  std::string entries;
  appendUleb(entries, 1);
  entries += std::string("x.c\0p\0", 6);
  append(entries, 0, 4);  // stmt_list
  append(entries, 0, 4);  // low_pc
  if (rnglistsBase != 0) append(entries, rnglistsBase, 4);
  for (size_t i = 0; i < functions; ++i) {
    appendUleb(entries, 2);
    entries += std::string("f\0\x01", 3);
    if (rangesForm == kFormSecOffset) append(entries, rangesOf(i), 4);
    if (rangesForm == kFormRnglistx) appendUleb(entries, rangesOf(i));
  }
  entries += '\0';
  std::string header;
  append(header, version, 2);
  if (version >= 5) {
    append(header, 1, 1);  // DW_UT_compile
    append(header, 4, 1);  // address size
    append(header, 0, 4);  // abbreviations
  } else {
    append(header, 0, 4);
    append(header, 4, 1);
  }
  std::string info;
  append(info, header.size() + entries.size(), 4);
  info += header + entries;
  // A version 4 line table that lists x.c and has no rows.
  const std::string lineHeader("\x01\x01\x01\xFB\x0E\x0D\x00\x01\x01\x01\x01\x00\x00\x00\x01\x00\x00\x01\x00x.c\x00\x00\x00\x00\x00",
                               27);
  std::string lineBody;
  append(lineBody, 4, 2);
  append(lineBody, lineHeader.size(), 4);
  lineBody += lineHeader;
  std::string line;
  append(line, lineBody.size(), 4);
  line += lineBody;
  return {{".debug_info", info}, {".debug_abbrev", abbrev}, {".debug_line", line}};
}

// `functions` functions whose DW_AT_ranges all name one list of `pairs`
// ranges of 4 bytes, 8 bytes apart: in .debug_ranges (DWARF 4), or in a
// table of .debug_rnglists (DWARF 5) as offset pairs.
inline std::string sharedRangeList(size_t functions, size_t pairs, bool dwarf5) {
  std::string list;
  for (size_t i = 0; i < pairs; ++i) {
    const uint64_t start = 0x100 + 8 * i;
    if (dwarf5) {
      list += static_cast<char>(kRleOffsetPair);
      appendUleb(list, start);
      appendUleb(list, start + 4);
    } else {
      append(list, start, 4);
      append(list, start + 4, 4);
    }
  }
  std::vector<Section> sections;
  if (dwarf5) {
    std::string table;
    append(table, 5, 2);
    append(table, 4, 1);  // address size
    append(table, 0, 1);
    append(table, 0, 4);  // no offsets
    table += list + static_cast<char>(kRleEndOfList);
    std::string rnglists;
    append(rnglists, table.size(), 4);
    sections = unitSections(5, 0, functions, kFormSecOffset, [](size_t) { return 12; });
    sections.push_back({".debug_rnglists", rnglists + table});
  } else {
    sections = unitSections(4, 0, functions, kFormSecOffset, [](size_t) { return 0; });
    sections.push_back({".debug_ranges", list + std::string(8, '\0')});
  }
  return imageWithSections(sections);
}

// `tables` tables of .debug_rnglists, each of one list, and `functions`
// functions naming by index each a list of its own of the last table, which
// holds one list for each.
inline std::string manyRangeListTables(size_t tables, size_t functions) {
  auto table = [](size_t lists, size_t first) {
    std::string body, offsets, entries;
    append(body, 5, 2);
    append(body, 4, 1);
    append(body, 0, 1);
    append(body, lists, 4);
    for (size_t i = 0; i < lists; ++i) {
      append(offsets, 4 * lists + entries.size(), 4);
      entries += static_cast<char>(kRleStartLength);
      append(entries, 0x100 + 4 * (first + i), 4);
      appendUleb(entries, 4);
      entries += static_cast<char>(kRleEndOfList);
    }
    std::string out;
    append(out, body.size() + offsets.size() + entries.size(), 4);
    return out + body + offsets + entries;
  };
  std::string rnglists;
  for (size_t t = 1; t < tables; ++t) rnglists += table(1, t);
  const uint32_t base = static_cast<uint32_t>(rnglists.size() + 12);  // the last table's offsets
  rnglists += table(functions, 0);
  std::vector<Section> sections = unitSections(5, base, functions, kFormRnglistx, [](size_t i) { return i; });
  sections.push_back({".debug_rnglists", rnglists});
  return imageWithSections(sections);
}

// zlib's stream of `plain` followed by `zeros` zero bytes, made a piece at
// a time (a stream of gigabytes costs its compressed size).
inline std::string zlibStream(const std::string& plain, uint64_t zeros = 0) {
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  std::string out, piece(1 << 16, '\0');
  const std::string zero(1 << 20, '\0');
  auto feed = [&](const char* bytes, size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(&piece[0]);
      z.avail_out = static_cast<uInt>(piece.size());
      deflate(&z, flush);
      out.append(piece, 0, piece.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(plain.data(), plain.size(), Z_NO_FLUSH);
  for (; zeros > zero.size(); zeros -= zero.size()) feed(zero.data(), zero.size(), Z_NO_FLUSH);
  feed(zero.data(), static_cast<size_t>(zeros), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// The unit x.c without functions, and `count` compressed (SHF_COMPRESSED)
// section headers .debug_x over the same bytes: ELF32's compression header
// claiming `claim` bytes, then `stream`.
inline std::string compressedHeadersOverOneStream(size_t count, const std::string& stream, uint32_t claim) {
  std::vector<Section> sections = unitSections(4, 0, 0, 0, [](size_t) { return 0; });
  std::string compressed;
  append(compressed, 1, 4);  // ELFCOMPRESS_ZLIB
  append(compressed, claim, 4);
  append(compressed, 1, 4);
  const int first = static_cast<int>(sections.size());
  sections.push_back({".debug_x", compressed + stream, 0x800});  // SHF_COMPRESSED
  for (size_t i = 1; i < count; ++i) sections.push_back({".debug_x", "", 0x800, first});
  return imageWithSections(sections);
}


// ---------------------------------------------------------------------------
// Debug tables that name the same bytes many times, in a unit x.c with a
// variable `v` of type int at address 64, which holds 3.

// The bytes of one unit as its entries are written: abbreviations by code,
// entries appended, offsets of entries from the unit's start (what
// DW_FORM_ref4 names).
class UnitWriter {
 public:
  explicit UnitWriter(unsigned version) : version_(version) {}
  // Abbreviation `code`: `tag`, children or not, then (attribute, form)
  // pairs.
  void abbrev(uint32_t code, uint32_t tag, bool children, std::initializer_list<uint32_t> pairs) {
    appendUleb(abbrevs_, code);
    appendUleb(abbrevs_, tag);
    abbrevs_ += static_cast<char>(children ? 1 : 0);
    for (uint32_t v : pairs) appendUleb(abbrevs_, v);
    abbrevs_.append(2, '\0');
  }
  // The offset the next entry gets.
  uint32_t next() const { return static_cast<uint32_t>(headerSize() + entries.size()); }
  std::string entries;
  std::string abbrevSection() const { return abbrevs_ + '\0'; }
  std::string infoSection() const {
    std::string header;
    append(header, version_, 2);
    if (version_ >= 5) {
      append(header, 1, 1);  // DW_UT_compile
      append(header, 4, 1);
      append(header, 0, 4);
    } else {
      append(header, 0, 4);
      append(header, 4, 1);
    }
    std::string info;
    append(info, header.size() + entries.size(), 4);
    return info + header + entries;
  }

 private:
  uint32_t headerSize() const { return version_ >= 5 ? 12 : 11; }
  unsigned version_;
  std::string abbrevs_;
};

constexpr uint32_t kTagBaseType = 0x24, kTagVariable = 0x34, kTagLabel = 0x0A, kTagStructure = 0x13,
                   kTagMember = 0x0D;
constexpr uint32_t kAtByteSize = 0x0B, kAtEncoding = 0x3E, kAtType = 0x49, kAtLocation = 0x02,
                   kAtMemberLocation = 0x38, kAtAbstractOrigin = 0x31;
constexpr uint32_t kFormRef4 = 0x13, kFormExprloc = 0x18, kFormFlagPresent = 0x19, kAtExternal = 0x3F;
constexpr uint8_t kOpNop = 0x96;
constexpr uint32_t kVariableAddress = 64;

// Abbreviations 1 (the unit: name, producer, stmt_list, low_pc; with
// children), 2 (int) and 3 (an external variable: name, type, location), and the
// unit's entry, int and v: the start of every unit below. Returns int's
// offset.
inline uint32_t startUnit(UnitWriter& u) {
  u.abbrev(1, kTagCompileUnit, true, {kAtName, kFormString, kAtProducer, kFormString, kAtStmtList, kFormSecOffset,
                                      kAtLowPc, kFormAddr});
  u.abbrev(2, kTagBaseType, false, {kAtName, kFormString, kAtByteSize, kFormData1, kAtEncoding, kFormData1});
  u.abbrev(3, kTagVariable, false,
           {kAtName, kFormString, kAtType, kFormRef4, kAtLocation, kFormExprloc, kAtExternal, kFormFlagPresent});
  appendUleb(u.entries, 1);
  u.entries += std::string("x.c\0p\0", 6);
  append(u.entries, 0, 4);
  append(u.entries, 0, 4);
  const uint32_t type = u.next();
  appendUleb(u.entries, 2);
  u.entries += std::string("int\0\x04\x05", 6);
  appendUleb(u.entries, 3);
  u.entries += std::string("v\0", 2);
  append(u.entries, type, 4);
  u.entries += std::string("\x05\x03", 2);  // DW_OP_addr 64
  append(u.entries, kVariableAddress, 4);
  return type;
}

// The line program's standard header fields after the version (and, in
// DWARF 5, the address and selector sizes): minimum instruction length 1,
// one operation per instruction, default is_stmt, line base -5, line
// range 14, opcode base 13 and the standard opcodes' lengths.
inline std::string lineParameters() {
  return std::string("\x01\x01\x01\xFB\x0E\x0D\x00\x01\x01\x01\x01\x00\x00\x00\x01\x00\x00\x01", 18);
}

// A program of `rows` rows at address 0, each a basic block one line
// below the last, then the end of the sequence at address 4.
inline std::string linePrograms(size_t rows) {
  std::string program("\x00\x05\x02\x00\x00\x00\x00", 7);  // DW_LNE_set_address 0
  for (size_t i = 0; i < rows; ++i) program += std::string("\x07\x13", 2);  // basic block; line + 1
  program += std::string("\x02\x04\x00\x01\x01", 5);  // advance_pc 4; DW_LNE_end_sequence
  return program;
}

// A whole line table of `version` (4 or 5) from its header's tables (what
// follows the parameters) and its program.
inline std::string lineTable(unsigned version, const std::string& tables, const std::string& program) {
  std::string header = lineParameters() + tables;
  std::string body;
  append(body, version, 2);
  if (version >= 5) body += std::string("\x04\x00", 2);
  append(body, header.size(), 4);
  body += header + program;
  std::string out;
  append(out, body.size(), 4);
  return out + body;
}

inline std::string valueThree() {
  std::string memory;
  append(memory, 3, 4);
  return memory;
}

// A DWARF 5 line table listing `files` distinct files (x.c first, then
// f1.c, f2.c, ...) and one row.
inline std::string manyLineTableFiles(size_t files) {
  UnitWriter u(5);
  startUnit(u);
  u.entries += '\0';
  std::string tables("\x01\x01\x08\x01/\x00\x02\x01\x08\x02\x0F", 11);  // directory "/"; path, dir index
  appendUleb(tables, files);
  tables += std::string("x.c\0\0", 5);
  for (size_t i = 1; i < files; ++i) tables += "f" + std::to_string(i) + ".c" + std::string("\0\0", 2);
  const std::string line = lineTable(5, tables, linePrograms(1));
  return imageWithSections({{".debug_info", u.infoSection()}, {".debug_abbrev", u.abbrevSection()},
                            {".debug_line", line}},
                           valueThree());
}

// `entries` labels of the unit, none a unit, each with a DW_AT_stmt_list
// naming the unit's table of `rows` rows.
inline std::string stmtListOnEntries(size_t entries, size_t rows) {
  UnitWriter u(4);
  startUnit(u);
  u.abbrev(4, kTagLabel, false, {kAtName, kFormString, kAtLowPc, kFormAddr, kAtStmtList, kFormSecOffset});
  for (size_t i = 0; i < entries; ++i) {
    appendUleb(u.entries, 4);
    u.entries += std::string("l\0", 2);
    append(u.entries, 0, 4);
    append(u.entries, 0, 4);
  }
  u.entries += '\0';
  const std::string tables("\x00x.c\x00\x00\x00\x00\x00", 9);
  return imageWithSections({{".debug_info", u.infoSection()}, {".debug_abbrev", u.abbrevSection()},
                            {".debug_line", lineTable(4, tables, linePrograms(rows))}},
                           valueThree());
}

// DW_OP_addr 64 then `nops` DW_OP_nop: a location that is no single
// operation, as an exprloc.
inline std::string longExpression(size_t nops) {
  std::string ops("\x03", 1);
  append(ops, kVariableAddress, 4);
  ops.append(nops, static_cast<char>(kOpNop));
  std::string out;
  appendUleb(out, ops.size());
  return out + ops;
}

inline std::string oneUnitImage(UnitWriter& u, std::vector<Section> more = {}) {
  u.entries += '\0';
  const std::string tables("\x00x.c\x00\x00\x00\x00\x00", 9);
  std::vector<Section> sections{{".debug_info", u.infoSection()},
                                {".debug_abbrev", u.abbrevSection()},
                                {".debug_line", lineTable(4, tables, linePrograms(1))}};
  sections.insert(sections.end(), more.begin(), more.end());
  return imageWithSections(sections, valueThree());
}

// `variables` variables w0, w1, ... at address 64 whose type, a 4-byte
// signed integer, has a DW_AT_location of DW_OP_addr and `nops` operations
// more (DWARF `version`).
inline std::string typeOfLongExpression(size_t variables, size_t nops, unsigned version) {
  UnitWriter u(version);
  startUnit(u);
  u.abbrev(4, kTagBaseType, false,
           {kAtName, kFormString, kAtByteSize, kFormData1, kAtEncoding, kFormData1, kAtLocation, kFormExprloc});
  const uint32_t type = u.next();
  appendUleb(u.entries, 4);
  u.entries += std::string("t\0\x04\x05", 4);
  u.entries += longExpression(nops);
  for (size_t i = 0; i < variables; ++i) {
    appendUleb(u.entries, 3);
    u.entries += "w" + std::to_string(i) + '\0';
    append(u.entries, type, 4);
    u.entries += std::string("\x05\x03", 2);
    append(u.entries, kVariableAddress, 4);
  }
  return oneUnitImage(u);
}

// A variable w0 of int whose location is DW_OP_addr and `nops` operations
// more, and `variables` more variables at address 64 that take their name
// and type from it through DW_AT_abstract_origin.
inline std::string originsOfLongExpression(size_t variables, size_t nops) {
  UnitWriter u(4);
  const uint32_t integer = startUnit(u);
  u.abbrev(4, kTagVariable, false,
           {kAtName, kFormString, kAtType, kFormRef4, kAtLocation, kFormExprloc, kAtExternal, kFormFlagPresent});
  u.abbrev(5, kTagVariable, false, {kAtAbstractOrigin, kFormRef4, kAtLocation, kFormExprloc});
  const uint32_t origin = u.next();
  appendUleb(u.entries, 4);
  u.entries += std::string("w0\0", 3);
  append(u.entries, integer, 4);
  u.entries += longExpression(nops);
  for (size_t i = 0; i < variables; ++i) {
    appendUleb(u.entries, 5);
    append(u.entries, origin, 4);
    u.entries += std::string("\x05\x03", 2);
    append(u.entries, kVariableAddress, 4);
  }
  return oneUnitImage(u);
}

// `variables` variables w0, w1, ... at address 64, each of a structure of
// its own whose member m (an int) DW_AT_data_member_location places by one
// .debug_loc list of `entries` entries (DW_OP_plus_uconst 0x78 each).
inline std::string sharedMemberLocationList(size_t variables, size_t entries) {
  UnitWriter u(4);
  const uint32_t integer = startUnit(u);
  u.abbrev(4, kTagStructure, true, {kAtByteSize, kFormData1});
  u.abbrev(5, kTagMember, false, {kAtName, kFormString, kAtType, kFormRef4, kAtMemberLocation, kFormSecOffset});
  for (size_t i = 0; i < variables; ++i) {
    const uint32_t structure = u.next();
    u.entries += std::string("\x04\x04\x05m\x00", 5);
    append(u.entries, integer, 4);
    append(u.entries, 0, 4);  // the list
    u.entries += '\0';
    appendUleb(u.entries, 3);
    u.entries += "w" + std::to_string(i) + '\0';
    append(u.entries, structure, 4);
    u.entries += std::string("\x05\x03", 2);
    append(u.entries, kVariableAddress, 4);
  }
  std::string list;
  for (size_t i = 0; i < entries; ++i) {
    append(list, 4 * i, 4);
    append(list, 4 * i + 4, 4);
    list += std::string("\x02\x00\x23\x78", 4);  // 2 bytes: DW_OP_plus_uconst 0x78
  }
  list.append(8, '\0');
  return oneUnitImage(u, {{".debug_loc", list}});
}

}  // namespace hostile
