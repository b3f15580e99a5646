// Outside check: i386 twins of the same data-only sources, assembled by GNU
// as --32 and linked by GNU ld with the same script, place every non-empty
// output section at the VMA and LMA, and with the size, that qv-ld gives,
// and give the script's symbols the same values.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ld_link_support.h"
#include "qvld_parser.h"

namespace {

using qvld_test::Layout;
using qvld_test::LdRun;
using qvld_test::LinkDir;

const char* const kSource =
    ".text\n.long 1, 2, 3, 4, 5, 6, 7\n"
    ".data\n.long 8, 9, 10\n"
    ".section .rodata,\"a\"\n.long 11, 12, 13, 14, 15\n";

const char* const kSource2 = ".text\n.long 21\n.data\n.long 22, 23, 24, 25\n";

// name -> "vma=... lma=... size=..." from objdump -h of the GNU link.
std::map<std::string, std::string> gnuSections(const std::string& image) {
  std::map<std::string, std::string> result;
  std::istringstream in(qv_test::run("objdump -h -w " + image));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string idx, name, size, vma, lma;
    if (!(fields >> idx >> name >> size >> vma >> lma) || idx.empty() || !isdigit(static_cast<unsigned char>(idx[0])))
      continue;
    for (std::string* s : {&size, &vma, &lma})
      for (char& c : *s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    result[name] = "vma=" + vma + " lma=" + lma + " size=" + size;
  }
  return result;
}

// Links `script` by qv-ld (in this process, over `qvObjects`) and by GNU ld
// (over the i386 twins `gnuObjects`), and expects every non-empty output
// section at the same VMA and LMA and of the same size; the number compared.
int expectPlacementAsGnuLd(const LinkDir& d, const std::string& script, const std::vector<std::string>& qvObjects,
                           const std::string& gnuObjects) {
  Layout qv = d.link(script, qvObjects);
  EXPECT_EQ(qv.status, 0) << script << qv.err;
  d.write("gnu.ld", script);
  const std::string out = qv_test::run("cd " + d.dir() + " && ld -m elf_i386 -nostdlib -T gnu.ld -o gnu.bin " +
                                       gnuObjects + " 2>&1");
  std::map<std::string, std::string> gnu = gnuSections(d.path("gnu.bin"));
  EXPECT_FALSE(gnu.empty()) << script << out;
  int compared = 0;
  std::istringstream lines(qv.sections);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string name = line.substr(0, line.find(' '));
    const std::string placement = line.substr(line.find(' ') + 1);
    if (placement.find("size=00000000") != std::string::npos || !gnu.count(name)) continue;
    EXPECT_EQ(placement, gnu[name]) << name << " in\n" << script;
    ++compared;
  }
  return compared;
}

TEST(LdTwinLink, SectionPlacementEqualsGnuLd) {
  QVLD_SKIP_WITHOUT("as");
  QVLD_SKIP_WITHOUT("ld");
  QVLD_SKIP_WITHOUT("objdump");
  LinkDir d("ld_twin_");
  d.assemble("a", kSource);
  d.assemble("b", kSource2);
  d.write("a386.s", kSource);
  d.write("b386.s", kSource2);
  ASSERT_EQ(std::system(("cd " + d.dir() + " && as --32 -o a386.o a386.s && as --32 -o b386.o b386.s").c_str()), 0);

  // Scripts that leave no orphan among the allocated sections: orphans are
  // placed by other rules here.
  struct Case {
    std::string script;
    bool withRodata;
  } cases[] = {
      {std::string(qvld::defaultLinkerScript), false},
      {"MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 0x1000  ram (w) : ORIGIN = 0x8000, LENGTH = 0x1000 }\n"
      "SECTIONS { .text : { *(.text) } >rom .rodata : { *(.rodata) } >rom .data : { *(.data) *(.bss) } >ram AT>rom }\n",
      true},
      {"SECTIONS { .text 0x100 : { *(.text) } .data 0x200 : AT(0x400) { *(.data) LONG(7) . = ALIGN(16); }\n"
      "  .rodata : { *(.rodata) } .bss : { *(.bss) } }\n",
      true},
      {"SECTIONS { .text 0x40 : { b*(.text) *(.text) } .data ALIGN(0x100) : { *(.data) *(.bss) } .rodata : { *(.rodata) } }\n",
      true},
  };
  for (const Case& c : cases) {
    const int compared = c.withRodata ? expectPlacementAsGnuLd(d, c.script, {"a.o", "b.o"}, "a386.o b386.o")
                                      : expectPlacementAsGnuLd(d, c.script, {"b.o"}, "b386.o");
    EXPECT_GE(compared, c.withRodata ? 3 : 2) << c.script;
  }
}

// Every output section's size and alignment are fixed before any address:
// an address (or a move of ".") may name SIZEOF or ALIGNOF of a section
// written after it, as GNU ld takes it.
TEST(LdTwinLink, SizeAndAlignmentOfALaterSectionAsGnuLd) {
  QVLD_SKIP_WITHOUT("as");
  QVLD_SKIP_WITHOUT("ld");
  QVLD_SKIP_WITHOUT("objdump");
  LinkDir d("ld_twin_forward_");
  d.assemble("a", kSource);
  d.assemble("b", kSource2);
  d.write("a386.s", kSource);
  d.write("b386.s", kSource2);
  ASSERT_EQ(std::system(("cd " + d.dir() + " && as --32 -o a386.o a386.s && as --32 -o b386.o b386.s").c_str()), 0);
  const char* const scripts[] = {
      "SECTIONS { .text 0x100 + SIZEOF(.data) : { *(.text) } .data 0x200 : { *(.data) *(.bss) }\n"
      "  .rodata : { *(.rodata) } }\n",
      "SECTIONS { .text ALIGNOF(.data) * 0x10 : { *(.text) } .data 0x200 : ALIGN(16) { *(.data) *(.bss) }\n"
      "  .rodata : { *(.rodata) } }\n",
      // data statements and moves of "." by numbers are sized before any address
      "SECTIONS { .text 0x1000 - SIZEOF(.data) - SIZEOF(.rodata) : { *(.text) }\n"
      "  .data 0x2000 : { *(.data) LONG(1) . = . + 0x10; BYTE(2) *(.bss) } .rodata : { *(.rodata) SHORT(3) } }\n",
      // a move of "." in an earlier section, and a region that starts after the later section's size
      "MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 0x1000 }\n"
      "SECTIONS { .text : { *(.text) . = . + SIZEOF(.rodata); } >rom .data 0x8000 : { *(.data) *(.bss) }\n"
      "  .rodata : { *(.rodata) } >rom }\n",
  };
  for (const char* script : scripts)
    EXPECT_GE(expectPlacementAsGnuLd(d, script, {"a.o", "b.o"}, "a386.o b386.o"), 3) << script;
}

// A pattern with wildcards is written quoted in qv-ld's scripts: the quoted
// form that qv-ld's warning names places the sections as GNU ld places them
// for the unquoted form. The unquoted form itself still links as the same
// patterns written apart do, byte for byte, with the warning only.
TEST(LdTwinLink, QuotedWildcardPatternsPlaceAsGnuLdDoes) {
  QVLD_SKIP_WITHOUT("as");
  QVLD_SKIP_WITHOUT("ld");
  QVLD_SKIP_WITHOUT("objdump");
  LinkDir d("ld_twin_patterns_");
  const char* const hot = ".text\n.long 31\n.section .text.hot,\"ax\"\n.long 32, 33\n.data\n.long 34\n.bss\n.long 0\n";
  d.assemble("a", kSource);
  d.assemble("hot", hot);
  // The i386 twins under the same file names, for the file patterns.
  ASSERT_EQ(std::system(("mkdir -p " + d.path("gnu")).c_str()), 0);
  d.write("gnu/a.s", kSource);
  d.write("gnu/hot.s", hot);
  ASSERT_EQ(std::system(("cd " + d.path("gnu") + " && as --32 -o a.o a.s && as --32 -o hot.o hot.s").c_str()), 0);
  const std::string rest = " .data : { *(.data) } .bss : { *(.bss) } .rodata : { *(.rodata) } }\n";
  struct Case {
    std::string unquoted;  // as GNU ld reads it
    std::string quoted;    // what the warning asks for
    std::string apart;     // what qv-ld reads the unquoted form as
    std::string warnings;
  } cases[] = {
      {"SECTIONS { .text 0x1000 : { *(.text*) }" + rest, "SECTIONS { .text 0x1000 : { *(\".text*\") }" + rest,
       "SECTIONS { .text 0x1000 : { *(.text *) }" + rest,
       "u.ld:1:36: warning: '.text*' is read as the two patterns '.text' and '*', which takes every section; "
       "write a pattern with wildcards in quotes: \".text*\"\n"},
      {"SECTIONS { .text 0x1000 : { *(.text) } .hot : { *ot.o(.data) }" + rest,
       "SECTIONS { .text 0x1000 : { *(.text) } .hot : { \"*ot.o\"(.data) }" + rest,
       "SECTIONS { .text 0x1000 : { *(.text) } .hot : { * ot.o(.data) }" + rest,
       "u.ld:1:49: warning: '*ot.o' is read as the two patterns '*' and 'ot.o', which takes every section; "
       "write a pattern with wildcards in quotes: \"*ot.o\"\n"},
      {"SECTIONS { .text 0x1000 : { *(.text) } .hot : { ho*(.data) }" + rest,
       "SECTIONS { .text 0x1000 : { *(.text) } .hot : { \"ho*\"(.data) }" + rest,
       "SECTIONS { .text 0x1000 : { *(.text) } .hot : { ho *(.data) }" + rest,
       "u.ld:1:51: warning: 'ho*' is read as the two patterns 'ho' and '*', which takes every section of 'ho', "
       "and '.data' of every file; write a pattern with wildcards in quotes: \"ho*\"\n"},
  };
  for (const Case& c : cases) {
    d.write("u.ld", c.unquoted);
    d.write("q.ld", c.quoted);
    d.write("a.ld", c.apart);
    const std::string out = qv_test::run("cd " + d.path("gnu") + " && ld -m elf_i386 -nostdlib -T ../u.ld -o gnu.bin " +
                                         "a.o hot.o 2>&1");
    std::map<std::string, std::string> gnu = gnuSections(d.path("gnu/gnu.bin"));
    ASSERT_FALSE(gnu.empty()) << c.unquoted << out;

    LdRun quoted = d.ld("-T q.ld -o q.bin a.o hot.o");
    ASSERT_EQ(quoted.status, 0) << c.quoted << quoted.err;
    EXPECT_EQ(quoted.err, "") << c.quoted;
    std::map<std::string, std::string> qv = gnuSections(d.path("q.bin"));
    int compared = 0;
    for (const auto& section : gnu) {
      if (section.second.find("size=00000000") != std::string::npos) continue;
      EXPECT_EQ(qv[section.first], section.second) << section.first << " in\n" << c.quoted;
      ++compared;
    }
    EXPECT_GE(compared, 4) << c.quoted;

    LdRun unquoted = d.ld("-T u.ld -o u.bin a.o hot.o");
    LdRun apart = d.ld("-T a.ld -o apart.bin a.o hot.o");
    EXPECT_EQ(unquoted.status, 0) << unquoted.err;
    EXPECT_EQ(unquoted.err, c.warnings);
    EXPECT_EQ(apart.err, "");
    EXPECT_EQ(qv_test::readFile(d.path("u.bin")), qv_test::readFile(d.path("apart.bin"))) << c.unquoted;
  }
}

// Expects every symbol of the GNU image but `h` at the value qv-ld's map
// gives it; the number compared.
int expectMapSymbolsAsGnuLd(const std::string& map, const std::string& gnuImage) {
  std::istringstream nm(qv_test::run("nm " + gnuImage));
  int compared = 0;
  for (std::string line; std::getline(nm, line);) {
    std::istringstream fields(line);
    std::string value, kind, name;
    if (!(fields >> value >> kind >> name) || name == "h") continue;
    for (char& c : value) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const std::string padded = name + std::string(name.size() < 59 ? 59 - name.size() : 0, ' ');
    EXPECT_NE(map.find("\tGLOBAL " + padded + "0x" + value + "\n"), std::string::npos)
        << name << " is " << value << " in the GNU link\n" << map.substr(0, 2000);
    ++compared;
  }
  return compared;
}

// The 32-bit little-endian words `values`, as a section holds them.
std::string words(std::initializer_list<uint32_t> values) {
  std::string bytes;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
  return bytes;
}

// An address a script takes from a value relative to a section (a symbol
// set after a section's data, "." after a section, an object's label) is
// that section's address plus the offset: for a VMA and an AT address, also
// of a section placed later whose address its own expression gives, and
// LOADADDR of a section placed before is known. Operators other than + and
// - take such a value outside the sections by its address. qv-ld places
// each section, and computes the words, as GNU ld does from the i386 twin
// of the same link; the old reading took offsets for addresses and linked
// with status 0 (or refused LOADADDR).
TEST(LdTwinLink, AddressesFromValuesRelativeToASectionAsGnuLd) {
  QVLD_SKIP_WITHOUT("objdump");
  LinkDir d("ld_twin_addresses_");
  const char* const kLabel = ".text\n.long 7\n.globl lbl\nlbl: .long 8\n";  // lbl at offset 4 of .text
  d.assemble("empty", "");
  d.assemble("label", kLabel);
  const bool gnu = qvld_test::haveTool("as") && qvld_test::haveTool("ld");
  if (gnu) {
    d.write("empty386.s", "");
    d.write("label386.s", kLabel);
    ASSERT_EQ(std::system(("cd " + d.dir() + " && as --32 -o empty386.o empty386.s && as --32 -o label386.o label386.s")
                              .c_str()),
              0);
  }
  struct Case {
    std::string script;
    const char* object;
    std::map<std::string, std::string> sections;
  } cases[] = {
      // The initial values of .d stored in flash right after .a's data.
      {"SECTIONS { .a 0x100 : { LONG(0) LONG(1) _etext = .; } .d 0x2000 : AT(_etext) { LONG(2) } }",
       "empty",
       {{".a", "vma=00000100 lma=00000100 size=00000008"}, {".d", "vma=00002000 lma=00000108 size=00000004"}}},
      {"MEMORY { rom (rx) : ORIGIN = 0x8000000, LENGTH = 64K  ram (rwx) : ORIGIN = 0x20000000, LENGTH = 8K }\n"
       "SECTIONS { .code : { LONG(0) LONG(1) _etext = .; } > rom .vars : AT(_etext) { LONG(2) } > ram }",
       "empty",
       {{".code", "vma=08000000 lma=08000000 size=00000008"}, {".vars", "vma=20000000 lma=08000008 size=00000004"}}},
      {"SECTIONS { .a 0x100 : { LONG(0) LONG(1) } . = ALIGN(8); _etext = .; .d 0x2000 : AT(_etext) { LONG(2) } }",
       "empty",
       {{".d", "vma=00002000 lma=00000108 size=00000004"}}},
      {"SECTIONS { .a 0x200 : { LONG(0) a_sym = .; } .s a_sym : { LONG(1) } }",
       "empty",
       {{".s", "vma=00000204 lma=00000204 size=00000004"}}},
      {"SECTIONS { .a 0x200 : { LONG(0) } x = .; .s x + 4 : { LONG(1) } }",
       "empty",
       {{".s", "vma=00000208 lma=00000208 size=00000004"}}},
      {"SECTIONS { .a 0x200 : { LONG(0) a_sym = .; } .s 0x500 + a_sym : { LONG(1) } }",
       "empty",
       {{".s", "vma=00000704 lma=00000704 size=00000004"}}},
      {"SECTIONS { .a 0x200 : { LONG(0) a_sym = .; } v = 0x500 + a_sym; .s v : { LONG(1) } }",
       "empty",
       {{".s", "vma=00000704 lma=00000704 size=00000004"}}},
      {"SECTIONS { .a 0x200 : { LONG(0) a_sym = .; } .s ALIGN(a_sym, 16) : { LONG(1) } }",
       "empty",
       {{".s", "vma=00000210 lma=00000210 size=00000004"}}},
      // An object's label: in the section that holds its input section,
      // whatever that one is named, placed before or after.
      {"SECTIONS { .text 0x300 : { *(.text) } .a lbl + 0x10 : { LONG(1) } }",
       "label",
       {{".a", "vma=00000314 lma=00000314 size=00000004"}}},
      {"SECTIONS { .a lbl + 0x10 : { LONG(1) } .rom 0x300 : { LONG(0) *(.text) } }",
       "label",
       {{".a", "vma=00000318 lma=00000318 size=00000004"}, {".rom", "vma=00000300 lma=00000300 size=0000000C"}}},
      {"SECTIONS { . = lbl + 0x10; .a : { LONG(1) } .text 0x300 : { *(.text) } }",
       "label",
       {{".a", "vma=00000314 lma=00000314 size=00000004"}}},
      // A later section with an address of its own, and an LMA known once
      // its section is placed.
      {"SECTIONS { .a 0x100 + t_sym : { LONG(1) } .t 0x300 : { t_sym = .; LONG(2) } }",
       "empty",
       {{".a", "vma=00000400 lma=00000400 size=00000004"}}},
      {"SECTIONS { .a t_sym + 0x10 : { LONG(1) } .t 0x300 : { LONG(2) t_sym = .; } }",
       "empty",
       {{".a", "vma=00000314 lma=00000314 size=00000004"}}},
      {"SECTIONS { .a 0x200 : { a_sym = .; LONG(0) } .s a_sym + t_sym + 0x10 : { LONG(1) }\n"
       "  .t 0x300 : { t_sym = .; LONG(2) } }",
       "empty",
       {{".s", "vma=00000510 lma=00000510 size=00000004"}}},
      {"SECTIONS { .a 0x100 : { LONG(0) LONG(1) } .d 0x2000 : AT(LOADADDR(.a) + SIZEOF(.a)) { LONG(2) } }",
       "empty",
       {{".d", "vma=00002000 lma=00000108 size=00000004"}}},
      // The alignment idiom outside the sections aligns the address.
      {"SECTIONS { .code 0x101 : { BYTE(1) } . = (. + 0xFF) & ~0xFF; .ram : { LONG(2) } }",
       "empty",
       {{".ram", "vma=00000200 lma=00000200 size=00000004"}}},
      // The same with the object's own (empty) .text and .data, which join
      // the script's sections of their names.
      {"SECTIONS { .text 0x101 : { BYTE(1) } . = (. + 0xFF) & ~0xFF; .data : { LONG(2) } }",
       "empty",
       {{".data", "vma=00000200 lma=00000200 size=00000004"}}},
      {"MEMORY { rom (rx) : ORIGIN = 0x8000000, LENGTH = 64K  ram (rwx) : ORIGIN = 0x20000000, LENGTH = 8K }\n"
       "SECTIONS { .text : { LONG(0) LONG(1) _etext = .; } > rom .data : AT(_etext) { LONG(2) } > ram }",
       "empty",
       {{".text", "vma=08000000 lma=08000000 size=00000008"}, {".data", "vma=20000000 lma=08000008 size=00000004"}}},
  };
  // Links `script` over `object` by qv-ld into qv.bin and, when it is
  // there, by GNU ld into gnu.bin; each image's sections.
  auto link = [&](const std::string& script, const std::string& object, std::map<std::string, std::string>* qv,
                  std::map<std::string, std::string>* theirs) {
    d.write("s.ld", script);
    for (const char* image : {"qv.bin", "gnu.bin"}) std::remove(d.path(image).c_str());
    LdRun r = d.ld("-T s.ld -o qv.bin " + object + ".o");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    *qv = gnuSections(d.path("qv.bin"));
    if (!gnu) return std::string();
    const std::string out =
        qv_test::run("cd " + d.dir() + " && ld -m elf_i386 -nostdlib -T s.ld -o gnu.bin " + object + "386.o 2>&1");
    *theirs = gnuSections(d.path("gnu.bin"));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::map<std::string, std::string> qv, theirs;
    const std::string out = link(c.script, c.object, &qv, &theirs);
    for (const auto& section : c.sections) {
      EXPECT_EQ(qv[section.first], section.second) << section.first;
      if (gnu) {
        EXPECT_EQ(theirs[section.first], section.second) << section.first << out;
      }
    }
  }

  // Outside the sections . / 2 and . >> 4 halve and shift the address, ~.
  // complements it; inside one, (. + 0xF) & ~0xF aligns the offset and
  // . % 0x30 takes it.
  const std::string script =
      "SECTIONS { .code 0x08000000 : { LONG(1) LONG(2) BYTE(3) } _v = . / 2; _w = . >> 4; _c = ~.;\n"
      "  .z 0x404 : { LONG(0) . = (. + 0xF) & ~0xF; _m = . % 0x30; }\n"
      "  .ram 0x100 : { LONG(_v) LONG(_w) LONG(_c) LONG(_m) } }";
  SCOPED_TRACE(script);
  std::map<std::string, std::string> qv, theirs;
  const std::string out = link(script, "empty", &qv, &theirs);
  const std::string values = words({0x04000004, 0x00800000, 0xF7FFFFF6, 0x414});
  EXPECT_EQ(qv[".z"], "vma=00000404 lma=00000404 size=00000010");
  EXPECT_EQ(d.sectionBytes("qv.bin", ".ram"), values);
  if (!gnu) return;
  EXPECT_EQ(theirs[".z"], "vma=00000404 lma=00000404 size=00000010") << out;
  EXPECT_EQ(d.sectionBytes("gnu.bin", ".ram"), values) << out;
}

// Links `script` by qv-ld (with -M, over a.o) and by GNU ld (over a386.o)
// and expects every symbol of the GNU link but `h` at the value qv-ld's map
// gives it; the number compared.
int expectSymbolValuesAsGnuLd(const LinkDir& d, const std::string& script) {
  d.write("s.ld", script);
  LdRun qv = d.ld("-M -T s.ld -o qv.bin a.o");
  EXPECT_EQ(qv.status, 0) << qv.err;
  const std::string gnuOut =
      qv_test::run("cd " + d.dir() + " && ld -m elf_i386 -nostdlib -T s.ld -o gnu.bin a386.o 2>&1");
  const int compared = expectMapSymbolsAsGnuLd(qv.out, d.path("gnu.bin"));
  EXPECT_GT(compared, 0) << gnuOut;
  return compared;
}

const char* const kValuesSource = ".text\n.long 1, 2, 3\n.data\n.byte 1, 2\n.globl h\nh: .byte 3\n";

void assembleValuesSource(const LinkDir& d) {
  d.assemble("a", kValuesSource);
  d.write("a386.s", kValuesSource);
  ASSERT_EQ(std::system(("cd " + d.dir() + " && as --32 -o a386.o a386.s").c_str()), 0);
}

// Script symbols assigned at the top level and inside an output section
// (numbers, addresses, ALIGN, MIN, MAX, comparisons and differences with
// ".") get the values GNU ld gives them in the i386 twin of the link.
TEST(LdTwinLink, ScriptSymbolValuesEqualGnuLd) {
  QVLD_SKIP_WITHOUT("as");
  QVLD_SKIP_WITHOUT("ld");
  QVLD_SKIP_WITHOUT("nm");
  LinkDir d("ld_twin_values_");
  assembleValuesSource(d);
  const std::string script =
      "SECTIONS {\n"
      "  .text 0x1000 : { *(.text) }\n"
      "  .data 0x2003 : { *(.data) in_num = 0x10; in_addr = ADDR(.text); in_abs = ABSOLUTE(0x10);\n"
      "    in_load = LOADADDR(.text); in_size = SIZEOF(.text); in_dot = .; in_sum = ADDR(.text) + 4;\n"
      "    in_sym = h; in_diff = h - 1; . = ALIGN(0x40); in_al = .; in_max = MAX(., 0x10); in_lt = . < 0x40;\n"
      "    in_back = 0x100 - .; }\n"
      "  g = 0x2100; lo = MIN(g, .); hi = MAX(g, .); lt = . < g; ge = . >= 0x2000; d = 0x3000 - .; d2 = . - 0x100;\n"
      "  . = ALIGN(0x100); top = .; from_top = top;\n"
      "  .bss : { *(.bss) in_bss = g; }\n"
      "}\n";
  EXPECT_EQ(expectSymbolValuesAsGnuLd(d, script), 23);
}

// Chains of 5,000 operators (as generated scripts write them, on one line)
// in a symbol, a section address and a move of ".", and sizes of later
// sections, give the values GNU ld gives.
TEST(LdTwinLink, LongOperatorChainsAndLaterSizesEqualGnuLd) {
  QVLD_SKIP_WITHOUT("as");
  QVLD_SKIP_WITHOUT("ld");
  QVLD_SKIP_WITHOUT("nm");
  LinkDir d("ld_twin_chains_");
  assembleValuesSource(d);
  auto chain = [](const std::string& first, const std::string& link) {
    std::string text = first;
    for (int i = 1; i < 5000; ++i) text += link;
    return text;
  };
  const std::string script =
      "SECTIONS {\n"
      "  text_size = SIZEOF(.text); data_align = ALIGNOF(.data);\n"
      "  .text 0x1000 + SIZEOF(.data) + " + chain("1", " + 1") + " : { *(.text) t_end = .; }\n"
      "  .data 0x8000 : ALIGN(8) { *(.data) . = . + " + chain("1", " + 1") + "; d_end = .; }\n"
      "  sum = " + chain("1", " + 1") + ";\n"
      "  mixed = 0x10000 - " + chain("1", " - 1") + " * 2 + 3 * 2 << 1;\n"
      "  logic = " + chain("0", " || 0 && 1") + " | " + chain("1", " & 3") + ";\n"
      "  cmp = " + chain("5", " > 1") + " == 1;\n"
      "  dots = . - " + chain("ADDR(.data)", " + 0") + ";\n"
      "}\n";
  EXPECT_EQ(expectSymbolValuesAsGnuLd(d, script), 9);
}

// A section that no pattern takes joins the output section the script wrote
// of its name, at its end, where GNU ld puts it: the image has one section
// of that name, its bytes follow the data statements, and SIZEOF, ADDR and
// the sections after it count them.
TEST(LdTwinLink, ALeftOverSectionJoinsTheOutputSectionOfItsName) {
  QVLD_SKIP_WITHOUT("as");
  QVLD_SKIP_WITHOUT("ld");
  QVLD_SKIP_WITHOUT("nm");
  QVLD_SKIP_WITHOUT("objdump");
  QVLD_SKIP_WITHOUT("objcopy");
  const char* const sources[] = {".text\n", ".text\n.long 7, 8\n.data\n.long 9\n"};
  const char* const scripts[] = {
      "SECTIONS { .text 0x100 : { LONG(1) } .rodata : { LONG(2) _r = .; } _n = SIZEOF(.text); _a = ADDR(.text); }\n",
      // .text matches no pattern, a.o's .data is excluded from the one that would take it
      "SECTIONS { .text 0x100 : { *(.text.x) LONG(1) } .data 0x200 : { *(EXCLUDE_FILE(a.o) .data) LONG(2) }\n"
      "  _e = .; .rodata : { LONG(3) } _n = SIZEOF(.data); _t = SIZEOF(.text); }\n",
  };
  for (const char* source : sources) {
    LinkDir d("ld_twin_left_over_");
    d.assemble("a", source);
    ASSERT_EQ(std::system(("mkdir -p " + d.path("gnu")).c_str()), 0);
    d.write("gnu/a.s", source);
    ASSERT_EQ(std::system(("cd " + d.path("gnu") + " && as --32 -o a.o a.s").c_str()), 0);
    for (const char* script : scripts) {
      SCOPED_TRACE(std::string(source) + script);
      d.write("s.ld", script);
      const std::string out =
          qv_test::run("cd " + d.path("gnu") + " && ld -m elf_i386 -nostdlib -T ../s.ld -o gnu.bin a.o 2>&1");
      LdRun qv = d.ld("-M -T s.ld -o qv.bin a.o");
      ASSERT_EQ(qv.status, 0) << qv.err;
      std::map<std::string, std::string> gnu = gnuSections(d.path("gnu/gnu.bin"));
      ASSERT_FALSE(gnu.empty()) << out;
      const std::string headers = qv_test::run("objdump -h -w " + d.path("qv.bin"));
      for (const char* name : {" .text ", " .data "}) {
        const size_t first = headers.find(name);
        EXPECT_EQ(headers.find(name, first + 1), std::string::npos) << headers;
      }
      std::map<std::string, std::string> qvSections = gnuSections(d.path("qv.bin"));
      // Orphans, such as .data in the first script, are placed by other rules.
      for (const auto& section : gnu) {
        if (section.second.find("size=00000000") != std::string::npos ||
            std::string(script).find(section.first + " ") == std::string::npos)
          continue;
        EXPECT_EQ(qvSections[section.first], section.second) << section.first;
        EXPECT_EQ(d.sectionBytes("qv.bin", section.first), d.sectionBytes("gnu/gnu.bin", section.first))
            << section.first;
      }
      EXPECT_GE(expectMapSymbolsAsGnuLd(qv.out, d.path("gnu/gnu.bin")), 2);
    }
  }
}

}  // namespace
