// Output sections that are not plain allocated content, and the addresses
// of everything around them:
// - sections that are not allocated (comments, notes, debug tables), named
//   by a statement or not: they take no part in the allocated layout and
//   "." after them is what it was before them;
// - reservations, made only of assignments (". = . + 0x200;", "_top = .;"):
//   allocated, writable memory of no file bytes, in their region and their
//   segment, overlapped by nothing;
// - statements that receive nothing and hold no assignment or data: neither
//   their address nor their region moves anything after them.
// Each case is linked by qv-ld and, from an i386 twin of the same source,
// by GNU ld, which must give the same section addresses, types, segments and
// symbol values. In these cases GNU ld differs only where a statement reads
// "." right after a section that is not allocated or that receives nothing;
// those values are compared with lld instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ld_link_support.h"

#if defined(QV_LD_PATH) && defined(QV_AS_PATH)

namespace {

using qvld_test::LdRun;
using qvld_test::LinkDir;

// .comment and .note.y are not allocated; cl lies 2 bytes into .comment.
const char* const kSource =
    ".text\n.globl start\nstart: .long 1, 2, 3\n"
    ".data\n.long 4\n.globl dl\ndl: .long 5\n"
    ".bss\n.globl bl\nbl: .long 0\n"
    ".section .comment, \"\"\n.byte 1, 2\n.globl cl\ncl: .byte 3, 4, 5, 6, 7\n"
    ".section .note.y, \"\"\n.byte 9\n";

const char* const kRegions =
    "MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 0x1000  ram (rw!x) : ORIGIN = 0x8000, LENGTH = 0x1000 }\n";

// Section name -> address, "type <name>" -> its type and flags, "loaded
// <name>" -> whether a loadable segment's memory holds it; symbol -> value.
// Numbers as eight upper-case digits.
using Values = std::map<std::string, std::string>;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

struct Range {
  uint64_t from, to;
};

void addImage(const std::string& image, Values& values) {
  std::istringstream sections(qv_test::run("readelf -S -W " + image + " 2>&1"));
  for (std::string line; std::getline(sections, line);) {
    const size_t bracket = line.find("] ");
    if (line.find("  [") != 0 || bracket == std::string::npos) continue;
    std::istringstream in(line.substr(bracket + 2));
    std::vector<std::string> f;
    for (std::string field; in >> field;) f.push_back(field);
    // name type addr off size es [flags] lk inf al
    if (f.size() < 9 || f[0][0] != '.') continue;
    values[f[0]] = upper(f[2]);
    values["type " + f[0]] = f[1] + (f.size() == 10 ? " " + f[6] : "");
    values["loaded " + f[0]] = "no";
  }
  // The sections of each loadable segment, in readelf's mapping.
  std::istringstream segments(qv_test::run("readelf -l -W " + image + " 2>&1"));
  std::vector<bool> load;
  bool mapping = false;
  for (std::string line; std::getline(segments, line);) {
    std::istringstream fields(line);
    std::string first, second;
    fields >> first;
    if (!mapping) {
      mapping = first == "Section";
      if (fields >> second && second.compare(0, 2, "0x") == 0) load.push_back(first == "LOAD");
      continue;
    }
    if (first.empty() || !isdigit(static_cast<unsigned char>(first[0]))) continue;
    const size_t segment = std::stoul(first);
    for (std::string name; fields >> name;)
      if (segment < load.size() && load[segment]) values["loaded " + name] = "yes";
  }
}

// Global symbol -> value, from qv-ld's -M map.
void addMapSymbols(const std::string& map, Values& values) {
  std::istringstream in(map);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string binding, name, value;
    if (fields >> binding >> name >> value && binding == "GLOBAL" && value.compare(0, 2, "0x") == 0)
      values[name] = value.substr(2);
  }
}

// Symbol -> value, from nm.
void addNmSymbols(const std::string& image, Values& values) {
  std::istringstream in(qv_test::run("nm " + image + " 2>&1"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string value, kind, name;
    if (fields >> value >> kind >> name) values[name] = upper(value);
  }
}

// The values of an i386 link by `linker` (ld or ld.lld) of the script s.ld.
Values peerLink(const LinkDir& d, const std::string& linker, std::string* out) {
  std::remove(d.path("peer.bin").c_str());
  *out = qv_test::run("cd " + d.dir() + " && " + linker + " -m elf_i386 -nostdlib -T s.ld -o peer.bin a386.o 2>&1");
  Values values;
  addImage(d.path("peer.bin"), values);
  addNmSymbols(d.path("peer.bin"), values);
  return values;
}

struct Case {
  const char* what;
  std::string script;
  Values expected;
  std::set<std::string> notAsGnu;  // compared with lld instead
};

TEST(LdLayoutShapes, NotAllocatedReservedAndEmptySectionsAsGnuLd) {
  const bool gnu = qvld_test::haveTool("as") && qvld_test::haveTool("ld") && qvld_test::haveTool("nm");
  const bool lld = gnu && qvld_test::haveTool("ld.lld");
  LinkDir d("ld_shapes_");
  d.assemble("a", kSource);
  d.write("a386.s", kSource);
  if (gnu) {
    ASSERT_EQ(std::system(("cd " + d.dir() + " && as --32 -o a386.o a386.s").c_str()), 0);
  }
  const std::string text = "  .text 0x1000 : { *(.text) }\n";
  const std::string tail = "  .data : { *(.data) }\n  .bss : { *(.bss) }\n  _end = .;\n}\n";
  const Case cases[] = {
      // Not allocated, named by no statement: after the last statement of
      // no allocated section (here the empty .rodata, or .stack), at 0.
      {"orphans after an empty statement",
       "SECTIONS {\n" + text + "  .rodata : { *(.rodata) }\n" + tail,
       {{".comment", "00000000"}, {".note.y", "00000000"}, {".data", "0000100C"}, {"dl", "00001010"},
        {"bl", "00001014"}, {"_end", "00001018"}, {"cl", "00000002"}},
       {}},
      {"orphans after a stack",
       "SECTIONS {\n" + text + "  .stack : { . = . + 0x400; }\n  stack_top = .;\n" + tail,
       {{".comment", "00000000"}, {".stack", "0000100C"}, {"stack_top", "0000140C"}, {".data", "0000140C"},
        {"_end", "00001418"}},
       {}},
      {"orphans in a script of regions",
       std::string(kRegions) + "SECTIONS {\n  .text : { *(.text) } >rom\n  .rodata : { *(.rodata) } >rom\n"
                               "  ro_end = .;\n  .data : { *(.data) } >ram\n  .bss : { *(.bss) } >ram\n  _end = .;\n}\n",
       {{".comment", "00000000"}, {".text", "00001000"}, {"ro_end", "0000100C"}, {".data", "00008000"},
        {"bl", "00008008"}, {"_end", "0000800C"}},
       {}},
      {"orphans in a script of program headers",
       "PHDRS { text PT_LOAD; data PT_LOAD; }\nSECTIONS {\n  .text 0x1000 : { *(.text) } :text\n"
       "  .rodata : { *(.rodata) }\n  .data : { *(.data) } :data\n  .bss : { *(.bss) }\n  _end = .;\n}\n",
       {{".comment", "00000000"}, {".data", "0000100C"}, {"dl", "00001010"}, {"_end", "00001018"},
        {"loaded .bss", "yes"}},
       {}},

      // Named by a statement: at its address, else where GNU ld puts it;
      // "." after it is what it was before it.
      {"named, at 0",
       "SECTIONS {\n" + text + "  .comment 0 : { *(.comment) }\n" + tail,
       {{".comment", "00000000"}, {"cl", "00000002"}, {".data", "0000100C"}, {"_end", "00001018"},
        {"type .comment", "PROGBITS"}, {"loaded .comment", "no"}},
       {}},
      {"named, at another address",
       "SECTIONS {\n" + text + "  .comment 0x50 : { *(.comment) }\n" + tail,
       {{".comment", "00000050"}, {"cl", "00000052"}, {".data", "0000100C"}, {"_end", "00001018"}},
       {}},
      {"named, without an address: at \".\"",
       "SECTIONS {\n" + text + "  .comment : { *(.comment) }\n  .note.y : { *(.note.y) }\n" + tail,
       {{".comment", "0000100C"}, {"cl", "0000100E"}, {".note.y", "0000100C"}, {".data", "0000100C"},
        {"_end", "00001018"}},
       {}},
      {"named, read by a statement after it",
       "SECTIONS {\n" + text + "  .comment : { *(.comment) }\n  after = .;\n" + tail,
       {{".comment", "0000100C"}, {"after", "0000100C"}, {".data", "0000100C"}, {"dl", "00001010"},
        {"_end", "00001018"}},
       {"after", ".data", "dl", "_end"}},
      {"named, in a region",
       std::string(kRegions) + "SECTIONS {\n  .text : { *(.text) } >rom\n  .comment : { *(.comment) } >ram\n"
                               "  .data : { *(.data) } >ram\n  .bss : { *(.bss) } >ram\n  _end = .;\n}\n",
       {{".comment", "00008000"}, {"cl", "00008002"}, {".data", "00008000"}, {"_end", "0000800C"},
        {"loaded .comment", "no"}},
       {}},
      {"named, without a region in a script of regions: at 0",
       std::string(kRegions) + "SECTIONS {\n  .text : { *(.text) } >rom\n  .comment : { *(.comment) }\n"
                               "  .data : { *(.data) } >ram\n  .bss : { *(.bss) } >ram\n  _end = .;\n}\n",
       {{".comment", "00000000"}, {"cl", "00000002"}, {".data", "00008000"}, {"_end", "0000800C"}},
       {}},
      {"named, after a statement in a script of regions: at \".\" there",
       std::string(kRegions) + "SECTIONS {\n  .text : { *(.text) } >rom\n  _etext = .;\n"
                               "  .comment : { *(.comment) }\n  .data : { *(.data) } >ram AT>rom\n  .bss : { *(.bss) } >ram\n"
                               "  _end = .;\n}\n",
       {{".comment", "0000100C"}, {"_etext", "0000100C"}, {".data", "00008000"}, {"_end", "0000800C"}},
       {}},

      // Reservations.
      {"heap and stack in a region, after .bss",
       std::string(kRegions) + "SECTIONS {\n  .text : { *(.text) } >rom\n  .data : { *(.data) } >ram AT>rom\n"
                               "  .bss : { *(.bss) } >ram\n  .heap : { _heap = .; . = . + 0x200; } >ram\n"
                               "  .stack : { . = . + 0x100; _stack_top = .; } >ram\n}\n",
       {{".heap", "0000800C"}, {".stack", "0000820C"}, {"bl", "00008008"}, {"_heap", "0000800C"},
        {"_stack_top", "0000830C"}, {"type .heap", "NOBITS WA"}, {"type .stack", "NOBITS WA"},
        {"loaded .heap", "yes"}, {"loaded .stack", "yes"}},
       {}},
      {"heap and stack with program headers, before .data",
       std::string(kRegions) + "PHDRS { text PT_LOAD; data PT_LOAD; }\nSECTIONS {\n  .text : { *(.text) } >rom :text\n"
                               "  .bss : { *(.bss) } >ram :data\n  .heap : { _heap = .; . = . + 0x200; } >ram\n"
                               "  .stack : { . = . + 0x100; _stack_top = .; } >ram\n  .data : { *(.data) } >ram\n}\n",
       {{".bss", "00008000"}, {".heap", "00008004"}, {".stack", "00008204"}, {"_stack_top", "00008304"},
        {".data", "00008304"}, {"dl", "00008308"}, {"type .stack", "NOBITS WA"}, {"loaded .heap", "yes"},
        {"loaded .stack", "yes"}, {"loaded .data", "yes"}},
       {}},
      {"a stack without regions, before .data",
       "SECTIONS {\n" + text + "  .bss : { *(.bss) }\n  .stack ALIGN(0x10) : { . = . + 0x100; }\n  top = .;\n" + tail,
       {{".bss", "0000100C"}, {".stack", "00001010"}, {"top", "00001110"}, {".data", "00001110"},
        {"type .stack", "NOBITS WA"}, {"loaded .stack", "yes"}},
       {}},
      {"a reservation found its region by its flags",
       std::string(kRegions) + "SECTIONS {\n  .text : { *(.text) } >rom\n  .data : { *(.data) } >ram\n"
                               "  .heap : { . = . + 0x20; }\n  .bss : { *(.bss) } >ram\n}\n",
       {{".heap", "00008008"}, {".bss", "00008028"}, {"bl", "00008028"}, {"loaded .heap", "yes"}},
       {}},

      {"a reservation of no bytes at an address",
       "SECTIONS {\n" + text + "  .mark 0x5000 : { _m = .; }\n  after = .;\n" + tail,
       {{"_m", "00005000"}, {"after", "00005000"}, {".data", "00005000"}, {"type .mark", ""}},
       {}},
      {"a reservation of no bytes in a region",
       std::string(kRegions) + "SECTIONS {\n  .text : { *(.text) } >rom\n  .data : { *(.data) } >ram\n"
                               "  .mark : { _m = .; } >ram\n  .bss : { *(.bss) } >ram\n}\n",
       {{"_m", "00008008"}, {".bss", "00008008"}, {"type .mark", ""}},
       {}},

      // Statements that receive nothing.
      {"empty at 0 at the end",
       "SECTIONS {\n" + text + "  .data : { *(.data) }\n  .bss : { *(.bss) }\n  .debug_info 0 : { *(.debug_info) }\n"
                               "  _end = .;\n}\n",
       {{"_end", "00001018"}},
       {}},
      {"empty at 0 before allocated sections",
       "SECTIONS {\n" + text + "  .mydbg 0 : { *(.mydbg) }\n" + tail,
       {{".data", "0000100C"}, {".bss", "00001014"}, {"_end", "00001018"}},
       {}},
      {"empty at an address, then a symbol",
       "SECTIONS {\n" + text + "  .e 0x5000 : { *(.nothing) }\n  after = .;\n" + tail,
       {{"after", "0000100C"}, {".data", "0000100C"}, {"_end", "00001018"}},
       {".data", "_end"}},
      {"empty in a region, at an address outside it",
       std::string(kRegions) + "SECTIONS {\n  .text : { *(.text) } >rom\n  .e 0x9800 : { *(.nothing) } >ram\n"
                               "  .data : { *(.data) } >ram\n  .bss : { *(.bss) } >ram\n  _end = .;\n}\n",
       {{".data", "00008000"}, {"_end", "0000800C"}},
       {}},
      {"empty with program headers",
       "PHDRS { text PT_LOAD; data PT_LOAD; }\nSECTIONS {\n  .text 0x1000 : { *(.text) } :text\n"
       "  .e 0x5000 : { *(.nothing) } :data\n  .data : { *(.data) }\n  .bss : { *(.bss) }\n  _end = .;\n}\n",
       {{".data", "0000100C"}, {"_end", "00001018"}, {"loaded .data", "yes"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + "\n" + c.script);
    d.write("s.ld", c.script);
    qvld_test::writeLinkSeed("layout_shape_" + std::to_string(&c - cases), c.script,
                             {qv_test::readFile(d.path("a.o"))});
    LdRun r = d.ld("-M -T s.ld -o qv.bin a.o");
    ASSERT_EQ(r.status, 0) << r.err;
    Values qv;
    addImage(d.path("qv.bin"), qv);
    addMapSymbols(r.out, qv);
    for (const auto& value : c.expected) EXPECT_EQ(qv[value.first], value.second) << value.first;
    if (!gnu) continue;
    std::string out;
    Values other = peerLink(d, "ld", &out);
    for (const auto& value : c.expected) {
      if (c.notAsGnu.count(value.first)) continue;
      EXPECT_EQ(other[value.first], value.second) << value.first << " (GNU ld)\n" << out;
    }
    if (c.notAsGnu.empty() || !lld) continue;
    other = peerLink(d, "ld.lld", &out);
    for (const std::string& key : c.notAsGnu) EXPECT_EQ(other[key], c.expected.at(key)) << key << " (lld)\n" << out;
  }
}

// A reservation is held by its region like any section: one that passes the
// region's end is refused.
TEST(LdLayoutShapes, AReservationPastTheEndOfItsRegionIsRefused) {
  LinkDir d("ld_shapes_full_");
  d.assemble("a", kSource);
  d.write("s.ld", std::string(kRegions) +
                      "SECTIONS {\n  .text : { *(.text) } >rom\n  .data : { *(.data) } >ram\n"
                      "  .stack : { . = . + 0x1000; } >ram\n  .bss : { *(.bss) } >ram\n}\n");
  LdRun r = d.ld("-T s.ld -o qv.bin a.o");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qv-ld: error: image section '.stack' will not fit in region 'ram'\n");
}

}  // namespace

#endif
