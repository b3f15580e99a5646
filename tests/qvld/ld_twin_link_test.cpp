// Outside check: i386 twins of the same data-only sources, assembled by GNU
// as --32 and linked by GNU ld with the same script, place every non-empty
// output section at the VMA and LMA, and with the size, that qv-ld gives,
// and give the script's symbols the same values.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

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
    const std::string& script = c.script;
    Layout qv = c.withRodata ? d.link(script, {"a.o", "b.o"}) : d.link(script, {"b.o"});
    ASSERT_EQ(qv.status, 0) << script << qv.err;
    d.write("gnu.ld", script);
    const std::string out =
        qv_test::run("cd " + d.dir() + " && ld -m elf_i386 -nostdlib -T gnu.ld -o gnu.bin " +
                     (c.withRodata ? "a386.o b386.o" : "b386.o") + " 2>&1");
    std::map<std::string, std::string> gnu = gnuSections(d.path("gnu.bin"));
    ASSERT_FALSE(gnu.empty()) << script << out;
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
    EXPECT_GE(compared, c.withRodata ? 3 : 2) << script;
  }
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

// Script symbols assigned at the top level and inside an output section
// (numbers, addresses, ALIGN, MIN, MAX, comparisons and differences with
// ".") get the values GNU ld gives them in the i386 twin of the link.
TEST(LdTwinLink, ScriptSymbolValuesEqualGnuLd) {
  QVLD_SKIP_WITHOUT("as");
  QVLD_SKIP_WITHOUT("ld");
  QVLD_SKIP_WITHOUT("nm");
  LinkDir d("ld_twin_values_");
  const char* const source = ".text\n.long 1, 2, 3\n.data\n.byte 1, 2\n.globl h\nh: .byte 3\n";
  d.assemble("a", source);
  d.write("a386.s", source);
  ASSERT_EQ(std::system(("cd " + d.dir() + " && as --32 -o a386.o a386.s").c_str()), 0);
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
  d.write("s.ld", script);
  LdRun qv = d.ld("-M -T s.ld -o qv.bin a.o");
  ASSERT_EQ(qv.status, 0) << qv.err;
  const std::string gnuOut =
      qv_test::run("cd " + d.dir() + " && ld -m elf_i386 -nostdlib -T s.ld -o gnu.bin a386.o 2>&1");
  std::istringstream nm(qv_test::run("nm " + d.path("gnu.bin")));
  int compared = 0;
  for (std::string line; std::getline(nm, line);) {
    std::istringstream fields(line);
    std::string value, kind, name;
    if (!(fields >> value >> kind >> name) || name == "h") continue;
    for (char& c : value) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const std::string padded = name + std::string(name.size() < 59 ? 59 - name.size() : 0, ' ');
    EXPECT_NE(qv.out.find("\tGLOBAL " + padded + "0x" + value + "\n"), std::string::npos)
        << name << " is " << value << " in the GNU link\n" << qv.out;
    ++compared;
  }
  EXPECT_EQ(compared, 23) << gnuOut;
}

}  // namespace
