// Sections that are not allocated (comments, notes, debug tables) and the
// addresses of everything else. One that no statement names lies at address
// 0 and moves neither "." nor any region, wherever it is placed: after an
// output section that received nothing, after one made only of a move of
// ".", in a script of MEMORY regions or of PHDRS. One that a statement names
// is laid out where "." is, as GNU ld lays it out, and "." goes on after it.
// Section addresses from readelf, symbols from the -M map, program headers
// from readelf -l; each case is also linked by GNU ld from an i386 twin of
// the same source, which must give the same values.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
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
    ".section .comment, \"\"\n.byte 1, 2\n.globl cl\ncl: .byte 3, 4, 5, 6, 7\n"
    ".section .note.y, \"\"\n.byte 9\n";

const char* const kRegions =
    "MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 0x1000  ram (w) : ORIGIN = 0x8000, LENGTH = 0x1000 }\n";

using Values = std::map<std::string, std::string>;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// Section name -> address (eight upper-case digits), from readelf -S.
void addSections(const std::string& image, Values& values) {
  std::istringstream in(qv_test::run("readelf -S -W " + image + " 2>&1"));
  for (std::string line; std::getline(in, line);) {
    const size_t bracket = line.find("] ");
    if (line.find("  [") != 0 || bracket == std::string::npos) continue;
    std::istringstream fields(line.substr(bracket + 2));
    std::string name, type, address;
    if (fields >> name >> type >> address && name[0] == '.') values[name] = upper(address);
  }
}

// "LOAD <vaddr> <memsz>" of each loadable segment, from readelf -l.
std::string loadSegments(const std::string& image) {
  std::istringstream in(qv_test::run("readelf -l -W " + image + " 2>&1"));
  std::string segments;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string type, offset, vaddr, paddr, filesz, memsz;
    if (fields >> type >> offset >> vaddr >> paddr >> filesz >> memsz && type == "LOAD")
      segments += "LOAD " + qvld_test::hex8(std::stoull(vaddr, nullptr, 16)) + " " +
                  qvld_test::hex8(std::stoull(memsz, nullptr, 16)) + "; ";
  }
  return segments;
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

struct Case {
  const char* what;
  std::string script;
  Values expected;       // section addresses and symbol values
  std::string segments;  // the loadable segments, when they matter
};

TEST(LdUnallocated, SectionsNotAllocatedTakeNoPartInTheLayout) {
  const bool gnu = qvld_test::haveTool("as") && qvld_test::haveTool("ld") && qvld_test::haveTool("nm");
  LinkDir d("ld_unallocated_");
  d.assemble("a", kSource);
  d.write("a386.s", kSource);
  if (gnu) {
    ASSERT_EQ(std::system(("cd " + d.dir() + " && as --32 -o a386.o a386.s").c_str()), 0);
  }
  const std::string text = "  .text 0x1000 : { *(.text) }\n";
  const Case cases[] = {
      // The orphans go after .rodata, which received nothing.
      {"orphans after an empty statement",
       "SECTIONS {\n" + text + "  .rodata : { *(.rodata) }\n  .data : { *(.data) }\n  .bss : { *(.bss) }\n  _end = .;\n}\n",
       {{".comment", "00000000"}, {".note.y", "00000000"}, {".data", "0000100C"}, {"dl", "00001010"},
        {"_end", "00001014"}, {"cl", "00000002"}},
       ""},
      // ... and here after .stack, made only of a move of ".".
      {"orphans after a stack statement",
       "SECTIONS {\n" + text + "  .stack : { . = . + 0x400; }\n  stack_top = .;\n  .data : { *(.data) }\n  _end = .;\n}\n",
       {{".comment", "00000000"}, {".stack", "0000100C"}, {"stack_top", "0000140C"}, {".data", "0000140C"},
        {"dl", "00001410"}, {"_end", "00001414"}},
       ""},
      // Named by a statement: where "." is, and "." goes on after it; the
      // orphan .note.y after it moves nothing.
      {"a statement that names one",
       "SECTIONS {\n" + text + "  .comment : { *(.comment) }\n  after = .;\n  .data : { *(.data) }\n  _end = .;\n}\n",
       {{".comment", "0000100C"}, {"cl", "0000100E"}, {".note.y", "00000000"}, {"after", "00001013"},
        {".data", "00001013"}, {"_end", "0000101B"}},
       ""},
      {"a statement that names one at an address",
       "SECTIONS {\n" + text + "  .comment 0x50 : { *(.comment) }\n  after = .;\n  .data : { *(.data) }\n}\n",
       {{".comment", "00000050"}, {"cl", "00000052"}, {"after", "00000057"}, {".data", "00000057"}},
       ""},
      // A symbol right after the empty .rodata, where the orphans go.
      {"orphans in a script of regions",
       std::string(kRegions) + "SECTIONS {\n  .text : { *(.text) } >rom\n  .rodata : { *(.rodata) } >rom\n"
                               "  ro_end = .;\n  .data : { *(.data) } >ram\n  _end = .;\n}\n",
       {{".comment", "00000000"}, {".text", "00001000"}, {"ro_end", "0000100C"}, {".data", "00008000"},
        {"_end", "00008008"}},
       "LOAD 00001000 0000000C; LOAD 00008000 00000008; "},
      // Named and placed in ram: its address there, but ram does not hold it.
      {"a statement that names one in a region",
       std::string(kRegions) + "SECTIONS {\n  .text : { *(.text) } >rom\n  .comment : { *(.comment) } >ram\n"
                               "  after = .;\n  .data : { *(.data) } >ram\n  _end = .;\n}\n",
       {{".comment", "00008000"}, {"cl", "00008002"}, {"after", "00008007"}, {".data", "00008000"},
        {"_end", "00008008"}},
       "LOAD 00001000 0000000C; LOAD 00008000 00000008; "},
      {"orphans in a script of program headers",
       "PHDRS { text PT_LOAD; data PT_LOAD; }\nSECTIONS {\n  .text 0x1000 : { *(.text) } :text\n"
       "  .rodata : { *(.rodata) }\n  .data : { *(.data) } :data\n  _end = .;\n}\n",
       {{".comment", "00000000"}, {".data", "0000100C"}, {"dl", "00001010"}, {"_end", "00001014"}},
       "LOAD 00001000 0000000C; LOAD 0000100C 00000008; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + "\n" + c.script);
    d.write("s.ld", c.script);
    LdRun r = d.ld("-M -T s.ld -o qv.bin a.o");
    ASSERT_EQ(r.status, 0) << r.err;
    Values qv;
    addSections(d.path("qv.bin"), qv);
    addMapSymbols(r.out, qv);
    for (const auto& value : c.expected) EXPECT_EQ(qv[value.first], value.second) << value.first;
    if (!c.segments.empty()) {
      EXPECT_EQ(loadSegments(d.path("qv.bin")), c.segments);
    }
    if (!gnu) continue;
    std::remove(d.path("gnu.bin").c_str());
    const std::string out =
        qv_test::run("cd " + d.dir() + " && ld -m elf_i386 -nostdlib -T s.ld -o gnu.bin a386.o 2>&1");
    Values other;
    addSections(d.path("gnu.bin"), other);
    addNmSymbols(d.path("gnu.bin"), other);
    for (const auto& value : c.expected) EXPECT_EQ(other[value.first], value.second) << value.first << " (GNU ld)\n" << out;
    if (!c.segments.empty()) {
      EXPECT_EQ(loadSegments(d.path("gnu.bin")), c.segments) << "GNU ld";
    }
  }
}

}  // namespace

#endif
