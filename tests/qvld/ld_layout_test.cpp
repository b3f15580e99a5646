// Allocation of input sections, script binding, output-section layout and
// the memory-layout check, linked in this process over small scripts and
// qv-as objects; each case reads back the output sections (script order,
// orphans included) and the program headers.
#include <gtest/gtest.h>

#include "ld_link_support.h"
#include "qvld_expression.h"

namespace {

using qvld_test::Layout;
using qvld_test::LinkDir;

// The fixture shares one directory of assembled objects among its tests, because running the
// assembler again for each test would add nothing: the sources never change. Every link uses the
// same names link.ld and image.bin in that directory, so the links must run one after another. The
// expected addresses below are worked out from the section sizes of these objects, so changing a
// source here means recalculating the tables that use it.
class LdLayout : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    d = new LinkDir("ld_layout_");
    // .text 0x14 bytes of data, .data 5 bytes, .bss 8
    d->assemble("a", ".text\n.long 1, 2, 3, 4, 5\n.data\n.byte 1, 2, 3, 4, 5\n.bss\n.skip 8\n");
    // One section for each orphan case: .data (4 bytes) has a statement in the built-in script,
    // .rodata (8 bytes) is allocated but has none, and .comment (1 byte) is given no flags, so it
    // is not allocated.
    d->assemble("ro", ".data\n.long 1\n.section .rodata,\"a\"\n.long 2, 3\n.section .comment\n.byte 1\n");
    d->assemble("ro_only", ".section .rodata,\"a\"\n.long 2, 3\n");
    // .text is 8 words, 0x20 bytes, and .data 4 words, 0x10 bytes. The object also carries an
    // empty .bss, which would become an orphan if a script did not name it; this is why most
    // scripts below write *(.bss) next to *(.data).
    d->assemble("big", ".text\n.long 1, 2, 3, 4, 5, 6, 7, 8\n.data\n.long 9, 10, 11, 12\n");
  }
  static void TearDownTestSuite() { delete d; }
  // Static because googletest constructs a new fixture object for each test, while the directory
  // has to last for the whole suite.
  static LinkDir* d;
};

LinkDir* LdLayout::d = nullptr;

TEST_F(LdLayout, BuiltInScript) {
  // With an empty script, link() sets no script file name, and that selects the built-in script.
  Layout l = d->link("", {"a.o"});
  EXPECT_EQ(l.status, 0) << l.err;
  // .text ends at 0x14 and .data starts at 0x18, so there is a gap of 4 bytes. The size 0xD of
  // .data is its own 5 bytes plus the 8 of .bss, which follow without padding. The empty debug
  // sections are listed too, since the table has a line for each output section found, whatever
  // its size.
  EXPECT_EQ(l.sections,
            ".text vma=00000000 lma=00000000 size=00000014\n"
            ".data vma=00000018 lma=00000018 size=0000000D\n"
            ".debug_info vma=00000000 lma=00000000 size=00000000\n"
            ".debug_line vma=00000000 lma=00000000 size=00000000\n"
            ".debug_abbrev vma=00000000 lma=00000000 size=00000000\n");
  // Type 1 is PT_LOAD; flags 5 are read and execute, 6 read and write. The debug sections are not
  // allocated and appear in no segment.
  EXPECT_EQ(l.segments,
            "type=1 lma=00000000 flags=5: .text\n"
            "type=1 lma=00000018 flags=6: .data\n");
}

TEST_F(LdLayout, Orphans) {
  // .rodata goes after .data, which got an input section (its fallback);
  // .comment after .debug_abbrev, the last statement without SHF_ALLOC.
  Layout l = d->link("", {"ro.o"});
  EXPECT_EQ(l.status, 0) << l.err;
  // .text has no input here, so .data also starts at 0. .rodata follows at 0 + 4, while .comment
  // stays at address 0 because it takes no memory.
  EXPECT_EQ(l.sections,
            ".text vma=00000000 lma=00000000 size=00000000\n"
            ".data vma=00000000 lma=00000000 size=00000004\n"
            ".rodata vma=00000004 lma=00000004 size=00000008\n"
            ".debug_info vma=00000000 lma=00000000 size=00000000\n"
            ".debug_line vma=00000000 lma=00000000 size=00000000\n"
            ".debug_abbrev vma=00000000 lma=00000000 size=00000000\n"
            ".comment vma=00000000 lma=00000000 size=00000001\n");
  // Without SECTIONS, every section is an orphan of a new SECTIONS command:
  // .text and .data find no statement of like flags and go to its beginning,
  // .bss after .data.
  Layout none = d->link("OUTPUT_ARCH(QVpD6)\n", {"big.o"});
  EXPECT_EQ(none.status, 0) << none.err;
  // .data ends up before .text since it is put at the beginning after .text was. The addresses
  // follow that order: .data fills 0 to 0xF, the empty .bss sits at 0x10, and .text starts there
  // as well.
  EXPECT_EQ(none.sections,
            ".data vma=00000000 lma=00000000 size=00000010\n"
            ".bss vma=00000010 lma=00000010 size=00000000\n"
            ".text vma=00000010 lma=00000010 size=00000020\n");
  // An empty section is still listed in its segment: .bss joins .data although it adds no bytes.
  EXPECT_EQ(none.segments, "type=1 lma=00000000 flags=6: .data .bss\ntype=1 lma=00000010 flags=5: .text\n");
}

TEST_F(LdLayout, PatternsAndFlags) {
  struct Case {
    const char* script;
    // The expected start of the table only. a.o has 5 bytes of .data and 0x14 of .text, so the
    // size shows which statement took which input. In the flag case .data is writable and is
    // passed over by .one, which takes .text alone; .data then falls to .two at 0x14.
    const char* sections;
  } cases[] = {
      // The first statement in script order wins.
      {"SECTIONS { .one 0 : { *(.data) } .two : { a.o(.data) } }",
       ".one vma=00000000 lma=00000000 size=00000005\n.two vma=00000005 lma=00000005 size=00000000\n"},
      // EXCLUDE_FILE guards the name patterns after it.
      {"SECTIONS { .one 0 : { *(EXCLUDE_FILE(a.o) .data) } .two : { *(.data) } }",
       ".one vma=00000000 lma=00000000 size=00000000\n.two vma=00000000 lma=00000000 size=00000005\n"},
      // A plain-object pattern ":a.o" and an archive pattern "lib.a:".
      {"SECTIONS { .one 0 : { \"lib.a:\"(.data) } .two : { \":a.o\"(.data) } }",
       ".one vma=00000000 lma=00000000 size=00000000\n.two vma=00000000 lma=00000000 size=00000005\n"},
      // Flag filter: allocated and not writable only.
      {"SECTIONS { .one 0 : { INPUT_SECTION_FLAGS(SHF_ALLOC & !SHF_WRITE) *(.data .text) } .two : { *(.data) } }",
       ".one vma=00000000 lma=00000000 size=00000014\n.two vma=00000014 lma=00000014 size=00000005\n"},
  };
  for (const Case& c : cases) {
    std::string script = c.script;
    // Gives the .text and .bss of a.o a place, so that they don't become orphans and disturb the
    // table. The statements go before the last brace, after those of the case, because the first
    // match wins and they must not take anything the case asks for.
    script.insert(script.rfind('}'), ".text 0x100 : { *(.text) } .bss 0x200 : { *(.bss) } ");
    Layout l = d->link(script + "\n", {"a.o"});
    // Holds in the flag case too, where .one has already taken .text: the statement is then empty
    // but keeps its explicit address.
    EXPECT_NE(l.sections.find(".text vma=00000100"), std::string::npos) << c.script << l.sections;
    EXPECT_EQ(l.status, 0) << c.script << l.err;
    // Cut to the expected length, as the appended .text and .bss follow. A table that is too short
    // still compares unequal.
    EXPECT_EQ(l.sections.substr(0, std::string(c.sections).size()), c.sections) << c.script;
  }
}

TEST_F(LdLayout, RegionsAndLoadAddresses) {
  struct Case {
    const char* script;
    // Compared as a prefix. In the last case .text starts at 0x10: BYTE takes offset 0, "." moves
    // from 1 to 4, LONG takes 4 to 7, and the 0x20 bytes of input bring the size to 0x28.
    const char* sections;
    // Compared whole, or null where the case is not about segments. Sections in one rwx region
    // share a segment with flags 7, while without a MEMORY command .text and .data get separate
    // segments with flags 5 and 6.
    const char* segments;
  } cases[] = {
      // Two sections in RAM, one after the other.
      {"MEMORY { ram (rwx) : ORIGIN = 0x1000, LENGTH = 0x1000 }\n"
       "SECTIONS { .text : { *(.text) } >ram .data : { *(.data) *(.bss) } >ram }",
       ".text vma=00001000 lma=00001000 size=00000020\n.data vma=00001020 lma=00001020 size=00000010\n",
       "type=1 lma=00001000 flags=7: .text .data\n"},
      // >RAM AT>ROM: VMA in ram, LMA at rom's next free address.
      {"MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 0x1000  ram (w) : ORIGIN = 0x8000, LENGTH = 0x1000 }\n"
       "SECTIONS { .text : { *(.text) } >rom .data : { *(.data) *(.bss) } >ram AT>rom }",
       ".text vma=00000000 lma=00000000 size=00000020\n.data vma=00008000 lma=00000020 size=00000010\n",
       "type=1 lma=00000000 flags=5: .text\ntype=1 lma=00000020 flags=6: .data\n"},
      // A >ram section after a >ram AT>rom one is loaded at its own address.
      {"MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 0x1000  ram (w) : ORIGIN = 0x8000, LENGTH = 0x1000 }\n"
       "SECTIONS { .text : { *(.text) } >rom .data : { *(.data) } >ram AT>rom .bss : { LONG(1) *(.bss) } >ram }",
       ".text vma=00000000 lma=00000000 size=00000020\n.data vma=00008000 lma=00000020 size=00000010\n"
       ".bss vma=00008010 lma=00008010 size=00000004\n",
       "type=1 lma=00000000 flags=5: .text\ntype=1 lma=00000020 flags=6: .data\ntype=1 lma=00008010 flags=6: .bss\n"},
      // Sections of one kind of flags share a segment however far apart.
      {"SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) *(.bss) } .far 0x100000 : { LONG(1) } }",
       ".text vma=00000000 lma=00000000 size=00000020\n.data vma=00000100 lma=00000100 size=00000010\n"
       ".far vma=00100000 lma=00100000 size=00000004\n",
       "type=1 lma=00000000 flags=5: .text\ntype=1 lma=00000100 flags=6: .data .far\n"},
      // A later unplaced section keeps the VMA-to-LMA distance of the last one in rom.
      {"MEMORY { rom (rwx) : ORIGIN = 0x400, LENGTH = 0x1000 }\n"
       "SECTIONS { .text : { *(.text) } >rom .more : { *(.data) *(.bss) } }",
       ".text vma=00000400 lma=00000400 size=00000020\n.more vma=00000420 lma=00000420 size=00000010\n",
       "type=1 lma=00000400 flags=7: .text .more\n"},
      // AT(expression).
      {"SECTIONS { .text 0 : { *(.text) } .data 0x100 : AT(0x40) { *(.data) *(.bss) } }",
       ".text vma=00000000 lma=00000000 size=00000020\n.data vma=00000100 lma=00000040 size=00000010\n",
       "type=1 lma=00000000 flags=5: .text\ntype=1 lma=00000040 flags=6: .data\n"},
      // An output section written twice makes two output sections.
      {"SECTIONS { .text 0 : { *(.text) } .text : { *(.data) *(.bss) } }",
       ".text vma=00000000 lma=00000000 size=00000020\n.text vma=00000020 lma=00000020 size=00000010\n", nullptr},
      // Data statements and "." moves inside a section.
      {"SECTIONS { .text 0x10 : { BYTE(1) . = . + 3; LONG(2) *(.text) } .data : { *(.data) *(.bss) } }",
       ".text vma=00000010 lma=00000010 size=00000028\n", nullptr},
  };
  for (const Case& c : cases) {
    Layout l = d->link(std::string(c.script) + "\n", {"big.o"});
    EXPECT_EQ(l.status, 0) << c.script << l.err;
    EXPECT_EQ(l.sections.substr(0, std::string(c.sections).size()), c.sections) << c.script;
    // The null test must come first, since comparing a std::string with a null pointer is
    // undefined.
    if (c.segments) {
      EXPECT_EQ(l.segments, c.segments) << c.script;
    }
  }
}

TEST_F(LdLayout, LayoutErrors) {
  struct Case {
    const char* script;
    // The whole of stderr, so a second message would fail the case. Columns count from 1 and point
    // at the value at fault: in the first script the 3 inside ALIGN( ) is character 28. The low 32
    // bits of 0x100000002 are 2, a power of 2, so a test of those alone would accept it. At
    // 0xFFFFFFF0 the 0x20 bytes of .text would end at 0x10 if the sum wrapped. Ranges in overlap
    // messages include their last byte.
    const char* err;
  } cases[] = {
      {"SECTIONS { .text 0 : ALIGN(3) { *(.text) } }", "qv-ld: error: link.ld:1:28: align value 3 is not a power of 2\n"},
      // All 64 bits are tested, not only the low 32.
      {"SECTIONS { .text 0 : ALIGN(0x100000002) { *(.text) } }",
       "qv-ld: error: link.ld:1:28: align value 4294967298 is not a power of 2\n"},
      {"SECTIONS { .text 0 : SUBALIGN(6) { *(.text) } }", "qv-ld: error: link.ld:1:31: subAlign value 6 is not a power of 2\n"},
      {"SECTIONS { .text 0 : { *(.text) } >nope }", "qv-ld: error: memory region 'nope' not declared\n"},
      {"SECTIONS { .text 0 : { *(.text) } .data : { *(.data) } AT>nope }",
       "qv-ld: error: memory region 'nope' not declared\n"},
      // The containment test never wraps around 2^32 or 2^64.
      {"SECTIONS { .text -16 : { *(.text) } }", "qv-ld: error: image section '.text' will not fit in region '*DEFAULT*'\n"},
      {"SECTIONS { .text 0xFFFFFFF0 : { *(.text) } }",
       "qv-ld: error: image section '.text' will not fit in region '*DEFAULT*'\n"},
      {"MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 0x10 }\nSECTIONS { .text : { *(.text) } >rom .data : { *(.data) *(.bss) } >rom }",
       "qv-ld: error: image section '.text' will not fit in region 'rom'\n"},
      {"MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 0x100000000 }\nSECTIONS { .text : { *(.text) } >rom }",
       "qv-ld: error: link.ld:1:10: length of memory region 'rom' is out of range (0..0xFFFFFFFF)\n"},
      {"MEMORY { rom (rx) : ORIGIN = start, LENGTH = 4 }\nSECTIONS { .text : { *(.text) } >rom }",
       "qv-ld: error: link.ld:1:30: nonconstant expression 'start'\n"},
      {"MEMORY { ram (w) : ORIGIN = 0x100, LENGTH = 0x100 }\nSECTIONS { .text : { *(.text) } .data : { *(.data) *(.bss) } }",
       "qv-ld: error: no memory region specified for loadable section '.text'\n"},
      {"SECTIONS { .text 0 : { *(.text) } .data 0x10 : { *(.data) *(.bss) } }",
       "qv-ld: error: section .data loaded at [00000010, 0000001F] overlaps section .text loaded at [00000000, "
       "0000001F]\n"},
      {"PHDRS { text PT_LOAD; text PT_LOAD; }\nSECTIONS { .text 0 : { *(.text) } :text }",
       "link.ld:1:23:  error: redeclaration of PHDR 'text'\n"},
  };
  for (const Case& c : cases) {
    Layout l = d->link(std::string(c.script) + "\n", {"big.o"});
    // Only nonzero is asked for; the exact value is checked in the tests with a fixed number of
    // errors.
    EXPECT_NE(l.status, 0) << c.script;
    EXPECT_EQ(l.err, c.err) << c.script;
  }
}

TEST_F(LdLayout, LoadAddressAndLoadRegionTogether) {
  Layout l = d->link("MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 0x1000 }\n"
                     "SECTIONS {\n  .text 0 : AT(0x10) { *(.text) } AT>rom\n  .data : { *(.data) *(.bss) }\n}\n",
                     {"big.o"});
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.err, "link.ld:3:3:  section '.text' has both a load address and a load region\n");
}

// Each block is checked against the furthest end of all blocks before it.
TEST_F(LdLayout, OverlapWithASectionBeforeTheNeighbour) {
  // .a is long enough, 0x100 bytes, to reach past the starts of both .b and .c.
  d->assemble("three", ".data\n.long 1\n.section .a,\"a\"\n.skip 0x100\n.section .b,\"a\"\n.skip 0x10\n"
                       ".section .c,\"a\"\n.skip 0x10\n");
  // .c at 0x30 lies clear of .b, which ends at 0x1F, so comparing neighbours alone would miss its
  // overlap with .a, which ends at 0xFF. The remaining sections go to 0x200, beyond all three.
  Layout l = d->link("SECTIONS { .a 0 : { *(.a) } .b 0x10 : { *(.b) } .c 0x30 : { *(.c) } .text 0x200 : { *(.text) *(.data) *(.bss) } }\n", {"three.o"});
  // Two overlaps, two errors: the check goes on after the first one.
  EXPECT_EQ(l.status, 2);
  EXPECT_EQ(l.err,
            "qv-ld: error: section .b loaded at [00000010, 0000001F] overlaps section .a loaded at [00000000, 000000FF]\n"
            "qv-ld: error: section .c loaded at [00000030, 0000003F] overlaps section .a loaded at [00000000, 000000FF]\n");
}

TEST_F(LdLayout, ProgramHeaders) {
  struct Case {
    const char* script;
    // Exact, because a warning alone must leave it 0, as in the first case, where AT(0x8000) of
    // the header replaces the load address 0x100 of .data.
    int status;
    const char* err;
    // Null skips the check, while an empty string demands that no header is listed. In the last
    // case .data names no header and joins that of .text, whose FLAGS(7) stands in place of the
    // flags of the sections.
    const char* segments;
  } cases[] = {
      {"PHDRS { text PT_LOAD; data PT_LOAD AT(0x8000); }\n"
       "SECTIONS { .text 0 : { *(.text) } :text .data 0x100 : { *(.data) *(.bss) } :data }",
       0, "qv-ld: warning: section '.data' lma 0x00000100 adjusted to 0x00008000\n",
       "type=1 lma=00000000 flags=5: .text\ntype=1 lma=00008000 flags=6: .data\n"},
      {"PHDRS { one PT_LOAD AT(0x100); two PT_LOAD AT(0x200); }\n"
       "SECTIONS { .text 0 : { *(.text) } :one :two }",
       1,
       "qv-ld: warning: section '.text' lma 0x00000000 adjusted to 0x00000100\n"
       "qv-ld: error: section '.text' can't be assigned to phdr 'two': invalid LMA\n",
       ""},
      {"SECTIONS { .text 0 : { *(.text) } .data : { *(.data) *(.bss) } :nowhere }", 1,
       "qv-ld: warning: section '.data' assigned to non-existent phdr 'nowhere'\n"
       "qv-ld: error: section '.text' isn't assigned to phdrs\n",
       nullptr},
      {"PHDRS { text PT_LOAD FLAGS(7); }\nSECTIONS { .text 0 : { *(.text) } :text .data : { *(.data) *(.bss) } }", 0, "",
       "type=1 lma=00000000 flags=7: .text .data\n"},
  };
  for (const Case& c : cases) {
    Layout l = d->link(std::string(c.script) + "\n", {"big.o"});
    EXPECT_EQ(l.status, c.status) << c.script;
    EXPECT_EQ(l.err, c.err) << c.script;
    // An empty string is not null, so the case of one section in two headers is compared as well.
    if (c.segments) {
      EXPECT_EQ(l.segments, c.segments) << c.script;
    }
  }
}

}  // namespace
