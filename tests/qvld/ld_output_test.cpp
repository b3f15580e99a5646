// End-to-end tests of qv-ld's outputs: final values, relocation, the image,
// the text images and the link map, from objects of the real qv-as and from
// tiny objects written with OElf (relocation types qv-as never emits).
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ld_link_support.h"
#include "qv_oelf.h"

#if defined(QV_LD_PATH) && defined(QV_AS_PATH)

using qvld_test::LdRun;
using qvld_test::LinkDir;

namespace {

std::string sectionBytes(const LinkDir& d, const std::string& image, const std::string& section) {
  return d.sectionBytes(image, section);
}

// Existence is judged by whether the path opens for reading, so a file that is there but cannot be
// read counts as absent.
bool fileExists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Each value is narrowed to one char, so callers keep to 0 through 255. Zeros are kept, because
// the string grows by appending and does not end at a first zero as a C string would.
std::string bytes(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s += static_cast<char>(b);
  return s;
}

// The value column is reached by padding the name to 59 characters: "main" gets 55 spaces, and a
// name of 59 or more gets none and runs straight into the value. The binding is not padded here,
// so callers pass it seven characters wide, "LOCAL  " or "GLOBAL ".
std::string mapLine(const std::string& binding, const std::string& name, const std::string& value) {
  return "\t" + binding + name + std::string(name.size() < 59 ? 59 - name.size() : 0, ' ') + value + "\n";
}

// One relocation of a tiny object: .data holds `field` (the addend), the
// symbol table holds `sym` (index 1) defined in .data at `symValue`.
struct TinyRel {
  // The defaults describe a valid relocation against a global symbol at the start of .data, with
  // no size. A case spells out arguments from the left as far as the one it needs to change, so a
  // new parameter belongs at the end or shifts the meaning of the case rows.
  TinyRel(std::string data, uint32_t r_offset, uint32_t symIndex, uint8_t type, uint8_t symBind = STB_GLOBAL,
          uint16_t symShndx = 2, uint32_t symValue = 0, uint32_t symSize = 0, std::string spareRelBytes = "",
          uint32_t relLink = 6)
      : data(std::move(data)), r_offset(r_offset), symIndex(symIndex), type(type), symBind(symBind),
        symShndx(symShndx), symValue(symValue), symSize(symSize), spareRelBytes(std::move(spareRelBytes)),
        relLink(relLink) {}

  std::string data;           // bytes of .data
  // Offset of the patched field within .data, not an address; the case with 3 and a four-byte
  // field runs past a four-byte section.
  uint32_t r_offset;
  // 1 names `sym`, 0 is the null symbol of ELF, and 9 lies past the end of this small table.
  uint32_t symIndex;
  uint8_t type;
  uint8_t symBind;
  uint16_t symShndx;          // 2 is .data
  // An offset into .data when symShndx is 2, but the value itself when symShndx is 0xFFF1
  // (SHN_ABS).
  uint32_t symValue;
  // Matters to the SIZE_32 case, where the size takes the place of the address in the result.
  uint32_t symSize;
  std::string spareRelBytes;  // appended to .rel.data
  uint32_t relLink;           // 6 is .symtab
};

// The ASSERT macros return from this helper alone. After a failure here the calling test goes on
// and runs the linker on whatever was written, so read the first failure in the log before those
// that follow it.
void writeTiny(const std::string& path, const TinyRel& t) {
  qv::OElf out(path);
  ASSERT_EQ(out.init(ELFDATA2LSB, ET_REL, 0x8200, 0, 0), 0u);
  // The order of the addSHEntry calls fixes the section numbers, after the null section 0: .text
  // is 1, .data 2, .bss 3 and .rel.data 4. The default symShndx of 2 relies on it, so a section
  // added before .data would move the symbol into another one.
  out.addSHEntry(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0, out.tellp(), 0, 0, 0, 4, 0);
  const Elf32_Half data = out.addSHEntry(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 0, out.tellp(), 0, 0, 0, 1, 0);
  out.addSectionData(t.data.data(), static_cast<Elf32_Word>(t.data.size()), data);
  out.addSHEntry(".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 0, out.tellp(), 0, 0, 0, 1, 0);
  // sh_info names .data as the section to patch and the entry size is 8. sh_link comes from the
  // case, so that a wrong symbol table index can be tried.
  const Elf32_Half rel = out.addSHEntry(".rel.data", SHT_REL, SHF_INFO_LINK, 0, out.tellp(), 0, t.relLink, data, 4, 8);
  // ELF32 keeps the symbol index in the upper 24 bits and the type in the low 8: index 1 with type
  // 3 gives 0x103, stored as 03 01 00 00.
  const uint32_t info = t.symIndex << 8 | t.type;
  // The entry is laid out byte by byte, least significant first, to match ELFDATA2LSB whatever the
  // byte order of the host.
  const char entry[8] = {char(t.r_offset), char(t.r_offset >> 8), char(t.r_offset >> 16), char(t.r_offset >> 24),
                         char(info), char(info >> 8), char(info >> 16), char(info >> 24)};
  out.addSectionData(entry, 8, rel);
  // Three spare bytes after the one entry make the section 11 bytes long, which is no multiple of
  // 8.
  if (!t.spareRelBytes.empty())
    out.addSectionData(t.spareRelBytes.data(), static_cast<Elf32_Word>(t.spareRelBytes.size()), rel);
  out.addSTEntry("sym", t.symValue, t.symSize, t.symBind, STT_OBJECT, 0, t.symShndx);
  ASSERT_EQ(out.accomplish(), 0u);
  out.close();
}

// .data stands away from 0 so that a result which leaves out the section's address, or adds it
// twice, differs from the expected one.
const char* const kDataAt100 = "SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) } .bss : { *(.bss) } }\n";

}  // namespace

// The values of script symbols are addresses: a VMA is added once.
TEST(LdOutput, ScriptSymbolValuesAndMap) {
  LinkDir d("ldout_values_");
  // In .data, d0 takes offset 0, d starts at 4 with three words, and the byte 5 sits at 0x10. The
  // section is therefore 0x11 bytes long, and its odd end shows whether anything gets rounded up.
  d.assemble("a", ".text\n.global main\nmain:\n.data\n.global d\nd0: .long 1\nd: .long main, d, x\n.byte 5\n"
                  ".bss\nb: .skip 8\n");
  // .end uses x and n before the script assigns them, so its words must be filled in from final
  // values. With .data at 0x200, s is 0x200, z and e are 0x211, n is 0x11, and x and y both follow
  // d to 0x204.
  d.write("s.ld",
          "SECTIONS {\n  .text 0 : { *(.text) }\n  .data 0x200 : { s = .; *(.data) z = .; e = .; }\n"
          "  .bss : { *(.bss) }\n  .end : { LONG(z) LONG(x) LONG(n) }\n  x = d;\n  y = x;\n  n = e - s;\n"
          "  stack_top = 0x8000;\n}\n");
  LdRun r = d.ld("-M -T s.ld a.o");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sectionBytes(d, "image.bin", ".data"),
            bytes({1, 0, 0, 0, 0, 0, 0, 0, 4, 2, 0, 0, 4, 2, 0, 0, 5}));
  // The words are z = 0x211, x = 0x204 and n = 0x11, least significant byte first.
  EXPECT_EQ(sectionBytes(d, "image.bin", ".end"), bytes({0x11, 2, 0, 0, 4, 2, 0, 0, 0x11, 0, 0, 0}));
  // Script symbols are expected in name order, each under a heading of its own even when the one
  // before has the same heading. Those assigned inside .data are listed under .data; x, y, n and
  // stack_top, assigned outside an output section, come under *ABS*. The b of .bss starts at
  // 0x211, right after .data, with no alignment.
  const std::string map = "File a.o\n    section .text\n" + mapLine("GLOBAL ", "main", "0x00000000") +
                          "\n    section .data\n" + mapLine("LOCAL  ", "d0", "0x00000200") +
                          mapLine("GLOBAL ", "d", "0x00000204") + "\n    section .bss\n" +
                          mapLine("LOCAL  ", "b", "0x00000211") + "\n\nlinker script symbols:\n.data\n" +
                          mapLine("GLOBAL ", "e", "0x00000211") + "*ABS*\n" + mapLine("GLOBAL ", "n", "0x00000011") +
                          ".data\n" + mapLine("GLOBAL ", "s", "0x00000200") + "*ABS*\n" +
                          mapLine("GLOBAL ", "stack_top", "0x00008000") + "*ABS*\n" +
                          mapLine("GLOBAL ", "x", "0x00000204") + "*ABS*\n" + mapLine("GLOBAL ", "y", "0x00000204") +
                          ".data\n" + mapLine("GLOBAL ", "z", "0x00000211");
  EXPECT_EQ(r.out, map);
  // A second run in another process gives the same bytes.
  const std::string first = qv_test::readFile(d.path("image.bin"));
  // This run overwrites image.bin, which is why the first image had to be read before it.
  LdRun again = d.ld("-M -T s.ld a.o");
  EXPECT_EQ(again.out, r.out);
  EXPECT_EQ(qv_test::readFile(d.path("image.bin")), first);
}

// The built-in script: segments, section headers, one section symbol each,
// and the text images.
TEST(LdOutput, BuiltInScriptImageAndTextImages) {
  LinkDir d("ldout_image_");
  // .text has a label but no bytes, and .data holds nine bytes, one more than a line of the text
  // image.
  d.assemble("a", ".text\nmain:\n.data\n.long 1, 2\n.byte 3\n.bss\n.skip 4\n");
  LdRun r = d.ld("-t a.o");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string sections =
      qv_test::run("readelf -S -W " + d.path("image.bin") + " | grep -E '\\] \\.(text|data|bss)'");
  EXPECT_NE(sections.find(".data             PROGBITS"), std::string::npos) << sections;
  EXPECT_EQ(qv_test::run("readelf -h " + d.path("image.bin") + " | grep -E 'Type|Flags'"),
            "  Type:                              EXEC (Executable file)\n"
            "  Flags:                             0x80000000\n");
  // An empty .text still gives a program image file, with nothing in it.
  EXPECT_EQ(qv_test::readFile(d.path("tcom.ipm.txt")), "");
  // Each line shows eight bytes in address order. The ninth byte of .data opens the second line,
  // zeros complete it, and no newline follows the last line.
  EXPECT_EQ(qv_test::readFile(d.path("tcom.idm.txt")), "0100000002000000\n0300000000000000");
  const std::string symbols = qv_test::run("readelf -s -W " + d.path("image.bin") + " | grep -c SECTION");
  const std::string headers = qv_test::run("readelf -S -W " + d.path("image.bin") +
                                           " | grep -cE '\\] \\.(text|data|bss)'");
  // The two counts are compared with each other as printed, so the test fixes no number of
  // sections; a section without its symbol makes them differ.
  EXPECT_EQ(symbols, headers);
}

// -t -r: one text image, the gap between program and data zero-filled.
TEST(LdOutput, RamTextImageFillsTheGap) {
  LinkDir d("ldout_ram_");
  d.assemble("a", ".data\n.long 0x04030201\n");
  // .text fills 0x00 to 0x0B and .data begins at 0x10, which leaves a gap of four bytes at 0x0C.
  d.write("s.ld", "SECTIONS { .text 0 : { LONG(0x11) LONG(0x22) LONG(0x33) } .data 0x10 : { *(.data) } }\n");
  LdRun r = d.ld("-t -r -T s.ld a.o");
  ASSERT_EQ(r.status, 0) << r.err;
  // The second line is 0x33 followed by the four gap bytes. The third is .data, whose word
  // 0x04030201 reads 01 02 03 04 in memory order, filled up to eight bytes.
  EXPECT_EQ(qv_test::readFile(d.path("tcom.ram.txt")),
            "1100000022000000\n3300000000000000\n0102030400000000");
}

// The relocation types, their range checks and the entries refused.
TEST(LdOutput, RelocationTypes) {
  struct Case {
    const char* what;
    TinyRel rel;
    int status;
    std::string data;  // .data after the link (when status is 0)
    // The whole of stderr, compared exactly. It is independent of `status`: the 16-bit case
    // against an absolute symbol prints its truncation message and still links with status 0.
    std::string err;
  };
  // The offset counts from the start of the object's own .data, so it reads 0 although the output
  // section lies at 0x100.
  const std::string loc = "t.o:(.data+0x00000000): ";
  // The field's old content is the addend. 0x10 with 0xFE (-2) gives 0x0E; a symbol at 0x100 plus
  // 0x7F is 0x17F, too wide for 8 bits; 0x20000 - 0x8000 is 0x18000, of which 16 bits keep 0x8000.
  // PC32 subtracts the address of the field: 0x1200 - (0x100 + 0x10) = 0x10F0. SIZE_32 adds the
  // symbol's size instead of its address, 12 + 1 = 13. Symbols that read 0 leave the addend 5 as
  // it was.
  const Case cases[] = {
      {"8 bits, addend -2", {bytes({0xFE}), 0, 1, 1, STB_GLOBAL, 0xFFF1, 0x10}, 0, bytes({0x0E}), ""},
      {"8 bits accept -200 and 255",
       {bytes({0x38}), 0, 1, 1, STB_GLOBAL, 0xFFF1, 0}, 0, bytes({0x38}), ""},
      {"16 bits, -1 fits", {bytes({0xFF, 0xFF}), 0, 1, 2, STB_GLOBAL, 0xFFF1, 0}, 0, bytes({0xFF, 0xFF}), ""},
      {"8 bits truncated", {bytes({0x7F}), 0, 1, 1, STB_GLOBAL, 2, 0}, 1, "",
       loc + "relocation truncated to fit: R_VOSTREL_8 against '.data'\n"},
      {"16 bits truncated against an absolute symbol is not counted",
       {bytes({0, 0x80}), 0, 1, 2, STB_GLOBAL, 0xFFF1, 0x20000}, 0, bytes({0, 0x80}),
       loc + "relocation truncated to fit: R_VOSTREL_16 against '*ABS*'\n"},
      {"64 bits", {bytes({8, 0, 0, 0, 0, 0, 0, 0}), 0, 1, 4, STB_GLOBAL, 0xFFF1, 0x1234}, 0,
       bytes({0x3C, 0x12, 0, 0, 0, 0, 0, 0}), ""},
      {"PC32: P is the field's address",
       {std::string(0x14, '\0'), 0x10, 1, 7, STB_GLOBAL, 0xFFF1, 0x1200}, 0,
       std::string(0x10, '\0') + bytes({0xF0, 0x10, 0, 0}), ""},
      {"SIZE_32", {bytes({1, 0, 0, 0}), 0, 1, 10, STB_GLOBAL, 2, 0, 12}, 0, bytes({13, 0, 0, 0}), ""},
      {"symbol index 0 reads 0", {bytes({5, 0, 0, 0}), 0, 0, 3}, 0, bytes({5, 0, 0, 0}), ""},
      {"NONE", {bytes({5, 0, 0, 0}), 0, 0, 0}, 0, bytes({5, 0, 0, 0}), ""},
      {"weak undefined reads 0", {bytes({5, 0, 0, 0}), 0, 1, 3, STB_WEAK, 0}, 0, bytes({5, 0, 0, 0}), ""},
      {"undefined", {bytes({5, 0, 0, 0}), 0, 1, 3, STB_GLOBAL, 0}, 1, "", loc + "undefined reference to 'sym'\n"},
      {"type 11", {bytes({5, 0, 0, 0}), 0, 1, 11, STB_GLOBAL, 2}, 1, "",
       "qv-ld: fatal error: t.o: unknown relocation type in relocation entry\n"},
      {"field past the section", {bytes({5, 0, 0, 0}), 3, 1, 3, STB_GLOBAL, 2}, 1, "",
       "qv-ld: fatal error: t.o: invalid offset in relocation entry for section '.data'\n"},
      {"symbol index past the table", {bytes({5, 0, 0, 0}), 0, 9, 3, STB_GLOBAL, 2}, 1, "",
       "qv-ld: fatal error: t.o: symbol index in relocation entry is out of range\n"},
      {"spare bytes", {bytes({5, 0, 0, 0}), 0, 1, 3, STB_GLOBAL, 2, 0, 0, "abc", 6}, 1, "",
       "qv-ld: fatal error: t.o: relocation section '.rel.data' holds 11 bytes, not a whole number of entries\n"},
      {"wrong sh_link", {bytes({5, 0, 0, 0}), 0, 1, 3, STB_GLOBAL, 2, 0, 0, "", 5}, 1, "",
       "qv-ld: fatal error: t.o: invalid symtab index in relocation section header\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case keeps the image of an earlier success from being mistaken
    // for output of a failed link.
    LinkDir d("ldout_rel_");
    d.write("s.ld", kDataAt100);
    writeTiny(d.path("t.o"), c.rel);
    // -t asks for the text images too, which gives the check below that tcom.idm.txt is absent
    // something to prove.
    LdRun r = d.ld("-t -T s.ld t.o");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) {
      EXPECT_EQ(sectionBytes(d, "image.bin", ".data"), c.data);
    } else {
      EXPECT_FALSE(fileExists(d.path("image.bin")));
      EXPECT_FALSE(fileExists(d.path("tcom.idm.txt")));
    }
  }
}

// An object's reference to a name only PROVIDE defines takes the provided
// value; the map lists provided names with the other script symbols.
TEST(LdOutput, ObjectReferenceToProvidedName) {
  LinkDir d("ldout_provide_");
  d.assemble("a", ".data\n.long p, q\n");
  // Neither name is defined by the object, so both PROVIDEs take effect. q becomes 0x100 + 8 =
  // 0x108, stored as 08 01 00 00.
  d.write("s.ld", "SECTIONS { .data 0x100 : { *(.data) } }\nPROVIDE(p = 0x40);\nPROVIDE(q = ADDR(.data) + 8);\n");
  LdRun r = d.ld("-M -T s.ld a.o");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sectionBytes(d, "image.bin", ".data"), bytes({0x40, 0, 0, 0, 8, 1, 0, 0}));
  // Although q is computed from the address of .data, it is listed under *ABS* like p. The file's
  // entry is bare, since a.o defines no symbol of its own.
  EXPECT_EQ(r.out,
            "File a.o\n\nlinker script symbols:\n"
            "*ABS*\n\tGLOBAL p                                                          0x00000040\n"
            "*ABS*\n\tGLOBAL q                                                          0x00000108\n");
}

// DEBUG lines and ASSERT.
TEST(LdOutput, DebugAndAssert) {
  LinkDir d("ldout_debug_");
  d.assemble("a", ".data\n.long 1\n");
  d.write("s.ld",
          "SECTIONS { .data 0x200 : { *(.data) } }\nDEBUG(\"sp=%x1 %d1 %X2 %o1 %u2 %5 %% %q\\t.\", 255, 0x2a)\n");
  LdRun r = d.ld("-T s.ld a.o");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sp=0xff 255 0x2A 0377 42 ??? % %q\t.\n");
  // .data holds one word, so SIZEOF gives 4 and the assertion is false.
  d.write("f.ld", "SECTIONS { .data 0x200 : { *(.data) } }\nASSERT(SIZEOF(.data) == 8, \"too small\")\n");
  // The output has a name of its own because the link above already left an image.bin in this
  // directory.
  LdRun failed = d.ld("-T f.ld -o f.bin a.o");
  EXPECT_NE(failed.status, 0);
  EXPECT_NE(failed.err.find("too small"), std::string::npos) << failed.err;
  EXPECT_FALSE(fileExists(d.path("f.bin")));
}

// A text image that cannot be written is a counted error; nothing is left.
TEST(LdOutput, TextImageThatCannotBeWritten) {
  LinkDir d("ldout_tcom_");
  d.assemble("a", ".data\n.long 1\n");
  // A directory of that name makes opening the file for writing fail even for root, which taking
  // away write permission would not.
  ASSERT_EQ(std::system(("mkdir " + d.path("tcom.idm.txt")).c_str()), 0);
  LdRun r = d.ld("-t a.o");
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 tests for a prefix; the text after it gives the cause and is left
  // unchecked.
  EXPECT_EQ(r.err.rfind("qv-ld: fatal error: can't open 'tcom.idm.txt' for writing: ", 0), 0u) << r.err;
  EXPECT_FALSE(fileExists(d.path("image.bin")));
  EXPECT_FALSE(fileExists(d.path("tcom.ipm.txt")));
}

// Segments over the sections: a section in two program headers is written
// once and both headers start at it; a segment of NOBITS sections only has
// file size 0, while NOBITS zeros in a segment holding data stay in the file.
TEST(LdOutput, SegmentShapes) {
  struct Case {
    const char* what;
    const char* script;
    // The first case keeps address distances inside segment b: .data at 0x100 lies at file offset
    // 0x34 + 0x100 = 0x134, and b ends at 0x20c in file and memory alike. In the second each
    // section has its own segment, so .data follows the eight bytes of .text directly, at 0x3c.
    std::string layout;  // readelf -lS -W: section rows, LOAD rows, mapping rows
  } cases[] = {
      {"a section in two program headers",
       "PHDRS { a PT_LOAD; b PT_LOAD; }\n"
       "SECTIONS { .text 0 : { *(.text) } :a :b .data 0x100 : { *(.data) } :b .bss 0x200 : { *(.bss) } }\n",
       "  [ 1] .text             PROGBITS        00000000 000034 000008 00  AX  0   0  0\n"
       "  [ 2] .data             PROGBITS        00000100 000134 000004 00  WA  0   0  0\n"
       "  [ 3] .bss              NOBITS          00000200 000234 00000c 00  WA  0   0  0\n"
       "  LOAD           0x000034 0x00000000 0x00000000 0x00008 0x00008 R E 0\n"
       "  LOAD           0x000034 0x00000000 0x00000000 0x0020c 0x0020c RWE 0\n"
       "   00     .text \n"
       "   01     .text .data .bss \n"},
      {"a segment of NOBITS only",
       "PHDRS { t PT_LOAD; d PT_LOAD; b PT_LOAD; }\n"
       "SECTIONS { .text 0 : { *(.text) } :t .data 0x100 : { *(.data) } :d .bss 0x200 : { *(.bss) } :b }\n",
       "  [ 1] .text             PROGBITS        00000000 000034 000008 00  AX  0   0  0\n"
       "  [ 2] .data             PROGBITS        00000100 00003c 000004 00  WA  0   0  0\n"
       "  [ 3] .bss              NOBITS          00000200 000040 00000c 00  WA  0   0  0\n"
       "  LOAD           0x000034 0x00000000 0x00000000 0x00008 0x00008 R E 0\n"
       "  LOAD           0x00003c 0x00000100 0x00000100 0x00004 0x00004 RW  0\n"
       "  LOAD           0x000040 0x00000200 0x00000200 0x00000 0x0000c RW  0\n"
       "   00     .text \n"
       "   01     .data \n"
       "   02     .bss \n"},
  };
  LinkDir d("ldout_segments_");
  // .text is 8 bytes, .data 4 and .bss 12 (0xc), the sizes in the expected rows.
  d.assemble("c", ".text\n.long 1, 2\n.data\n.long 3\n.bss\n.skip 12\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases share the directory, so script and image are overwritten; the ASSERT on the
    // status stops the test before a stale image could be read.
    d.write("s.ld", c.script);
    LdRun r = d.ld("-T s.ld c.o");
    ASSERT_EQ(r.status, 0) << r.err;
    // The last pattern picks the rows of the section to segment mapping, which begin with three
    // spaces and a number such as 00.
    EXPECT_EQ(qv_test::run("readelf -lS -W " + d.path("image.bin") +
                           " | grep -E '\\] \\.(text|data|bss)|LOAD|^   0'"),
              c.layout);
  }
}

// -r without -t writes no text image.
TEST(LdOutput, RamAloneWritesNoTextImage) {
  LinkDir d("ldout_ramonly_");
  d.assemble("a", ".text\n.long 1\n.data\n.long 2\n");
  LdRun r = d.ld("-r a.o");
  ASSERT_EQ(r.status, 0) << r.err;
  // The link itself must have produced its image, or the absence of the text images would prove
  // nothing.
  EXPECT_TRUE(fileExists(d.path("image.bin")));
  for (const char* name : {"tcom.ram.txt", "tcom.ipm.txt", "tcom.idm.txt"}) EXPECT_FALSE(fileExists(d.path(name)));
}

// Two processes over the same inputs write the same image, text images and map.
TEST(LdOutput, TwoRunsWriteTheSameFiles) {
  LinkDir d("ldout_twice_");
  // The objects refer to each other's symbols and to their own, so the compared bytes include
  // relocated values and not just copied data.
  d.assemble("a", ".text\n.global main\nmain: .long 1, d\n.data\n.global d\nd: .long main, e\n.bss\ne: .skip 4\n");
  d.assemble("b", ".data\n.global e2\ne2: .long d, main\n");
  d.write("s.ld", "SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) *(.bss) } top = .; }\n");
  const char* const files[] = {"image.bin", "tcom.ipm.txt", "tcom.idm.txt"};
  std::vector<std::string> first;
  LdRun one = d.ld("-M -t -T s.ld a.o b.o");
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* name : files) first.push_back(qv_test::readFile(d.path(name)));
  // The first run's files are removed so that the second has to write them anew; left in place,
  // they would compare equal even if it wrote nothing.
  for (const char* name : files) std::remove(d.path(name).c_str());
  LdRun two = d.ld("-M -t -T s.ld a.o b.o");
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, one.out);
  for (size_t i = 0; i < first.size(); ++i) {
    // Two empty contents would also be equal, so each file must first be shown to hold something.
    EXPECT_FALSE(first[i].empty()) << files[i];
    EXPECT_EQ(qv_test::readFile(d.path(files[i])), first[i]) << files[i];
  }
}

#endif
