// Orphan output sections, as builds with one section per function make them
// by the thousand: each goes after the last statement of like flags, the
// first match in script order takes a section (an orphan before a written
// statement too), an orphan named with wildcard characters takes the
// sections its name matches; and an image of more sections than 16-bit
// numbers can count takes the extended numbering of the ELF format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ld_link_support.h"
#include "objmodel_support.h"
#include "qv_oelf.h"

namespace {

using qvld_test::Layout;
using qvld_test::LdRun;
using qvld_test::LinkDir;

// Sections of every kind of flags, twice, and two that a patch names "wa*"
// and "wab"; each section holds its number.
const char* const kMixed =
    ".text\n.long 0\n"
    ".section .text.a, \"ax\"\n.long 1\n.section .rodata.a, \"a\"\n.long 2\n"
    ".section .data.a, \"aw\"\n.long 3\n.section .note.a\n.byte 4\n"
    ".section .text.b, \"ax\"\n.long 5\n.section .rodata.b, \"a\"\n.long 6\n"
    ".section .data.b, \"aw\"\n.long 7\n.section .note.b\n.byte 8\n"
    ".section wa1, \"a\"\n.long 9\n.section wab, \"a\"\n.long 10\n";

// The script order of the output sections, with their sizes.
std::string order(const Layout& l) {
  std::string names;
  for (size_t at = 0; at < l.sections.size();) {
    const size_t end = l.sections.find('\n', at);
    const std::string line = l.sections.substr(at, end - at);
    names += line.substr(0, line.find(' ')) + "/" + line.substr(line.find("size=") + 5 + 6) + " ";
    at = end + 1;
  }
  return names;
}

TEST(LdOrphans, EachGoesAfterTheLastStatementOfLikeFlags) {
  LinkDir d("ld_orphans_");
  d.assemble("mix", kMixed);
  objmodel::Elf32File mix(d.path("mix.o"));
  const size_t name = mix.bytes.rfind(std::string("wa1\0", 4));  // in .shstrtab, the last table
  mix.bytes.replace(name, 3, "wa*");
  mix.save(d.path("mixw.o"));
  struct Case {
    const char* what;
    std::string script;  // empty: the built-in one
    std::string order;
  };
  const Case cases[] = {
      {"the built-in script", "",
       ".text/04 .text.a/04 .text.b/04 .data/00 .data.a/04 .data.b/04 .rodata.a/04 .rodata.b/04 wa*/08 "
       ".debug_info/00 .debug_line/00 .debug_abbrev/00 .note.a/01 .note.b/01 "},
      // .data finds no writable statement and no read-only one: it goes to
      // the beginning of the last SECTIONS command; .rodata.a, met before
      // .ro has received anything, goes after the last writable orphan, and
      // wa* after .rodata.a, the last read-only one by then.
      {"read-only data taken late, two SECTIONS commands",
       "SECTIONS { .ro : { *(.rodata.b) } }\nSECTIONS { .text 0x1000 : { *(.text) } .dbg 0 : { *(.nothing) } }\n",
       ".ro/04 .data/00 .bss/00 .data.a/04 .data.b/04 .rodata.a/04 wa*/08 .text/04 .text.a/04 .text.b/04 .dbg/00 "
       ".note.a/01 .note.b/01 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Layout l = d.link(c.script, {"mixw.o"});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(order(l), c.order);
    if (c.script.empty()) qvld_test::writeLinkSeed("orphans_of_every_kind", "SECTIONS { .text 0 : { *(.text) } }\n",
                                                   {qv_test::readFile(d.path("mixw.o"))});
  }
}

// The first match in script order wins, an orphan made for another file's
// section of that name too: b.o's .text.k goes to the statement written for
// it only when no orphan .text.k stands before that statement.
TEST(LdOrphans, AnOrphanBeforeAWrittenStatementTakesItsSections) {
  LinkDir d("ld_orphan_first_");
  d.assemble("a", ".section .text.k, \"ax\"\n.long 1\n");
  d.assemble("b", ".section .text.k, \"ax\"\n.long 2, 3\n");
  const std::string script =
      "SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) *(.bss) } .keep : { b.o(.text.k) } }\n";
  struct Case {
    std::vector<std::string> objects;
    std::string order;
  };
  const Case cases[] = {
      {{"a.o", "b.o"}, ".text/00 .text.k/0C .data/00 .keep/00 "},  // the orphan of a.o's comes first
      {{"b.o", "a.o"}, ".text/00 .data/00 .keep/08 .text.k/04 "},  // after .keep, executable by then
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objects.front());
    const Layout l = d.link(script, c.objects);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(order(l), c.order);
  }
}

// An object of `count` sections .text.f<first> and on, four bytes each,
// written as qv-as writes objects; one global symbol, so it has a symbol
// table.
void writeFunctionSections(const std::string& path, int first, int count) {
  qv::OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_REL, 0x8200, 0, 0), qv::OElf::NONE_ERROR);
  const Elf32_Word text = elf.addSHEntry(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0, elf.tellp(), 0, 0, 0, 1, 0);
  elf.addSHEntry(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 0, elf.tellp(), 0, 0, 0, 1, 0);
  elf.addSHEntry(".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 0, elf.tellp(), 0, 0, 0, 1, 0);
  for (int i = first; i < first + count; ++i) {
    const Elf32_Word index = elf.addSHEntry(".text.f" + std::to_string(i), SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR,
                                            0, elf.tellp(), 0, 0, 0, 1, 0);
    const uint32_t word = static_cast<uint32_t>(i);
    elf.addSectionData(reinterpret_cast<const char*>(&word), 4, index);
  }
  elf.addSTEntry("f" + std::to_string(first), 0, 0, STB_GLOBAL, STT_FUNC, 0, static_cast<Elf32_Section>(text));
  ASSERT_EQ(elf.accomplish(), qv::OElf::NONE_ERROR);
}

// Some 65,400 orphans: an image of more than 65,279 sections numbers them
// the extended way, which readelf reads without a warning; every section is
// where the layout put it, four bytes after the one before.
TEST(LdOrphans, ImagesOfMoreSectionsThanSixteenBitsCount) {
#if defined(__SANITIZE_ADDRESS__)
  // Half a minute of a sanitized Debug build; the writer's part of it runs
  // there in OElfTest.ManySectionsTakeTheExtendedNumbering.
  GTEST_SKIP() << "65,000 sections take too long under the sanitizers";
#endif
  LinkDir d("ld_orphans_many_");
  const int half = 32700;
  writeFunctionSections(d.path("f0.o"), 0, half);
  writeFunctionSections(d.path("f1.o"), half, half);
  LdRun r = d.ld("-o image.bin f0.o f1.o");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string image = d.path("image.bin");
  const std::string header = qv_test::run("readelf -h " + image);
  EXPECT_NE(header.find("Number of section headers:         0 (65407)"), std::string::npos) << header;
  EXPECT_NE(header.find("Section header string table index: 65535 (65406)"), std::string::npos) << header;
  EXPECT_EQ(qv_test::run("readelf -a -W " + image + " 2>&1 >/dev/null"), "");
  const std::string sections = qv_test::run("readelf -S -W " + image + " | grep -E ' \\.text\\.f(0|65399) '");
  EXPECT_NE(sections.find(".text.f0          PROGBITS        00000000 "), std::string::npos) << sections;
  EXPECT_NE(sections.find(".text.f65399      PROGBITS        0003fddc "), std::string::npos) << sections;
  const std::string symbols = qv_test::run("readelf -s -W " + image + " | grep ' .text.f65399$'");
  EXPECT_NE(symbols.find("0003fddc     0 SECTION LOCAL  DEFAULT 65401 .text.f65399"), std::string::npos) << symbols;
  EXPECT_EQ(d.sectionBytes("image.bin", ".text.f65399"), std::string("\x77\xff\0\0", 4));
}

}  // namespace
