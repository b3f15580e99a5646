// Images of the real qv-as and qv-ld read by the host's ELF tools, on a copy
// that says i386 (e_machine 3, e_flags 0), since they know no D6:
//
//   eu-elflint --gnu-ld copy                  -> "No errors"
//   llvm-dwarfdump --debug-line copy          -> each unit's rows at its code
//
// and an i386 twin of data-only sources (as --32, ld -m elf_i386 -T the same
// script): the same section addresses, sizes and symbol values.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ld_link_support.h"

#if defined(QV_LD_PATH) && defined(QV_AS_PATH)

using qvld_test::LdRun;
using qvld_test::LinkDir;

namespace {

// A copy of `image` with e_machine 3 (EM_386) and e_flags 0.
std::string asI386(const LinkDir& d, const std::string& image) {
  std::string bytes = qv_test::readFile(d.path(image));
  if (bytes.size() < 52) return "";
  bytes[18] = 3;
  bytes[19] = 0;
  for (int i = 36; i < 40; ++i) bytes[i] = 0;
  const std::string copy = "i386_" + image;
  d.write(copy, bytes);
  return d.path(copy);
}

TEST(LdOutsideChecks, ElfLintFindsNoErrors) {
  QVLD_SKIP_WITHOUT("eu-elflint");
  LinkDir d("ld_elflint_");
  d.assemble("a", ".text\n.globl start\nstart:\n.long 1, 2, start\n.data\nd: .long 1, d\n.byte 3\n"
                  ".section .rodata,\"a\"\n.long 9\n.bss\n.skip 8\n");
  d.assemble("b", ".data\n.long 5\n.bss\n.skip 20\n");
  const char* const scripts[] = {
      "",  // the built-in script
      "MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 0x1000  ram (w) : ORIGIN = 0x8000, LENGTH = 0x1000 }\n"
      "SECTIONS { .text : { *(.text) } >rom .rodata : { *(.rodata) } >rom\n"
      "  .data : { *(.data) } >ram AT>rom .bss : { *(.bss) } >ram AT>rom }\n",
      // (elflint refuses a segment of NOBITS sections alone, GNU ld's too.)
      "PHDRS { t PT_LOAD; d PT_LOAD; }\n"
      "SECTIONS { .text 0 : { *(.text) } :t .data 0x100 : { *(.data) *(.rodata) } :d .bss 0x180 : { *(.bss) } :d }\n",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    d.write("s.ld", script);
    LdRun r = d.ld(std::string(*script ? "-T s.ld " : "") + "a.o b.o");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string copy = asI386(d, "image.bin");
    EXPECT_EQ(qv_test::run("eu-elflint --gnu-ld " + copy + " 2>&1"), "No errors\n");
  }
}

// Rows of `llvm-dwarfdump --debug-line`: "name: address line" per row.
std::string lineRows(const std::string& image) {
  std::istringstream in(qv_test::run("llvm-dwarfdump --debug-line " + image + " 2>/dev/null"));
  std::string line, name, rows;
  while (std::getline(in, line)) {
    const size_t at = line.find("name: \"");
    if (at != std::string::npos) name = line.substr(at + 7, line.find('"', at + 7) - at - 7);
    if (line.rfind("0x", 0) != 0) continue;
    std::istringstream fields(line);
    std::string address, row;
    fields >> address >> row;
    rows += name + ": " + address.substr(address.size() - 8) + " " + row +
            (line.find("end_sequence") != std::string::npos ? " end" : "") + "\n";
  }
  return rows;
}

// The second unit's line rows move by the offset of its .text in the output.
TEST(LdOutsideChecks, DebugLineOfTwoUnits) {
  QVLD_SKIP_WITHOUT("llvm-dwarfdump");
  LinkDir d("ld_debugline_");
  d.assemble("a", "  .file 1 \"a.s\"\n  .text\n  .globl start\nstart:\n  .loc 1 5\n  setrg_q #GPR0, 0\n"
                  "  complete\nnext:\n  .loc 1 8\n  setrg_q #GPR1, 1\n  complete\n");
  d.assemble("b", "  .file 1 \"b.s\"\n  .text\n  .globl g\ng:\n  .loc 1 3\n  setrg_q #GPR2, 2\n  complete\n");
  LdRun r = d.ld("a.o b.o");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lineRows(asI386(d, "b.o")), "b.s: 00000000 3\nb.s: 00000008 3 end\n");
  EXPECT_EQ(lineRows(asI386(d, "image.bin")),
            "a.s: 00000000 5\na.s: 00000008 8\na.s: 00000010 8 end\n"
            "b.s: 00000010 3\nb.s: 00000018 3 end\n");
}

// name -> "vma=... lma=... size=..." of the non-empty allocated sections,
// from readelf -lS -W (the LMA through the segment that holds the section).
std::map<std::string, std::string> placements(const std::string& image) {
  struct Segment {
    uint64_t vaddr, paddr, memsz;
  };
  std::vector<Segment> segments;
  std::map<std::string, std::string> result;
  std::istringstream in(qv_test::run("readelf -lS -W " + image));
  std::string line;
  std::vector<std::vector<std::string>> sections;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() >= 6 && f[0] == "LOAD") {
      segments.push_back({std::stoull(f[2], nullptr, 16), std::stoull(f[3], nullptr, 16),
                          std::stoull(f[5], nullptr, 16)});
    } else if (line.find("] .") != std::string::npos) {
      const size_t close = line.find(']');
      std::istringstream rest(line.substr(close + 1));
      std::vector<std::string> g;
      for (std::string w; rest >> w;) g.push_back(w);
      // name type addr off size es flags...
      if (g.size() >= 7 && g[6].find('A') != std::string::npos && std::stoull(g[4], nullptr, 16) != 0) sections.push_back(g);
    }
  }
  for (const auto& g : sections) {
    const uint64_t vma = std::stoull(g[2], nullptr, 16);
    uint64_t lma = vma;
    for (const Segment& s : segments)
      if (vma >= s.vaddr && vma < s.vaddr + s.memsz) {
        lma = s.paddr + (vma - s.vaddr);
        break;
      }
    result[g[0]] = "vma=" + qvld_test::hex8(vma) + " lma=" + qvld_test::hex8(lma) +
                   " size=" + qvld_test::hex8(std::stoull(g[4], nullptr, 16));
  }
  return result;
}

// name -> value of the map's symbol lines ("\t<BIND  ><name padded>0x<value>").
std::map<std::string, uint64_t> mapSymbols(const std::string& map) {
  std::map<std::string, uint64_t> result;
  std::istringstream in(map);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '\t') continue;
    std::istringstream fields(line.substr(8));
    std::string name, value;
    if (fields >> name >> value && value.rfind("0x", 0) == 0) result[name] = std::stoull(value, nullptr, 16);
  }
  return result;
}

// name -> value of the named NOTYPE/OBJECT symbols of readelf -s.
std::map<std::string, uint64_t> elfSymbols(const std::string& image) {
  std::map<std::string, uint64_t> result;
  std::istringstream in(qv_test::run("readelf -s -W " + image));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(fields >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
    if (type == "NOTYPE" || type == "OBJECT") result[name] = std::stoull(value, nullptr, 16);
  }
  return result;
}

// The i386 twin, linked by GNU ld with the same script: every non-empty
// allocated section at the same VMA and LMA with the same size, and every
// symbol of the map at the value GNU ld gives it.
TEST(LdOutsideChecks, TwinLinkOfGnuLd) {
  QVLD_SKIP_WITHOUT("as");
  QVLD_SKIP_WITHOUT("ld");
  QVLD_SKIP_WITHOUT("readelf");
  const char* const a = ".text\n.globl t1\nt1: .long 1, 2, 3\nt2: .long 4\n"
                        ".data\n.globl d1\nd1: .long 8, 9\nd2: .byte 1\n.p2align 2\nd3: .long 10\n"
                        ".section .rodata,\"a\"\nr1: .long 11, 12, 13\n.bss\nb1: .skip 6\n";
  const char* const b = ".text\nu1: .long 21\n.data\n.globl e1\ne1: .long 22, 23\n.bss\n.globl b2\nb2: .skip 10\n";
  LinkDir d("ld_twin_tools_");
  d.assemble("a", a);
  d.assemble("b", b);
  d.write("a386.s", a);
  d.write("b386.s", b);
  ASSERT_EQ(std::system(("cd " + d.dir() + " && as --32 -o a386.o a386.s && as --32 -o b386.o b386.s").c_str()), 0);
  const char* const scripts[] = {
      "SECTIONS { .text 0 : { *(.text) } .data ALIGN(8) : { *(.data) *(.bss) } .rodata : { *(.rodata) } }\n",
      "MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 0x1000  ram (w) : ORIGIN = 0x8000, LENGTH = 0x1000 }\n"
      "SECTIONS { .text : { *(.text) } >rom .rodata : { *(.rodata) } >rom\n"
      "  .data : { *(.data) } >ram AT>rom .bss : { *(.bss) } >ram AT>rom }\n",
      "SECTIONS { .text 0x100 : { *(.text) } .data 0x200 : AT(0x400) { *(.data) LONG(7) . = ALIGN(16); }\n"
      "  .rodata : { *(.rodata) } .bss : { *(.bss) } }\n",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    d.write("s.ld", script);
    LdRun r = d.ld("-M -T s.ld a.o b.o");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string gnu = qv_test::run("cd " + d.dir() + " && ld -m elf_i386 -nostdlib -T s.ld -o gnu.bin a386.o b386.o 2>&1");
    ASSERT_EQ(gnu.find("error"), std::string::npos) << gnu;
    const auto ours = placements(d.path("image.bin"));
    const auto theirs = placements(d.path("gnu.bin"));
    EXPECT_GE(ours.size(), 3u);
    EXPECT_EQ(ours, theirs);
    const auto symbols = mapSymbols(r.out);
    const auto gnuSymbols = elfSymbols(d.path("gnu.bin"));
    EXPECT_EQ(symbols.size(), 10u) << r.out;
    for (const auto& symbol : symbols) {
      auto it = gnuSymbols.find(symbol.first);
      ASSERT_NE(it, gnuSymbols.end()) << symbol.first;
      EXPECT_EQ(symbol.second, it->second) << symbol.first;
    }
  }
}

// "offset symbol" of each relocation of `object`, from readelf -r -W.
std::string relocationTargets(const std::string& object) {
  std::istringstream in(qv_test::run("readelf -r -W " + object));
  std::string line, targets;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() >= 5 && f[0].size() == 8 && f[0].find_first_not_of("0123456789abcdef") == std::string::npos)
      targets += f[0] + " " + f.back() + "\n";
  }
  return targets;
}

// A reference to a weak symbol, a label or a .set alias, names the symbol,
// as GNU as has it; linked, a strong definition of another object wins in
// either order, and without one the weak symbol answers, as GNU ld links the
// i386 twin.
TEST(LdOutsideChecks, WeakReferencesOfTheGnuTwin) {
  QVLD_SKIP_WITHOUT("as");
  QVLD_SKIP_WITHOUT("ld");
  QVLD_SKIP_WITHOUT("readelf");
  QVLD_SKIP_WITHOUT("objcopy");
  const std::map<std::string, std::string> sources = {
      {"weak", ".data\n.long 0\n.weak w\nw: .long 7\n.long w, w + 4\n"},
      {"strong", ".data\n.globl w\nw: .long 9\n"},
      // The default handler of a vector table.
      {"vector", ".text\nDefault_Handler: .long 0\n.weak Handler\n.set Handler, Default_Handler\n"
                 ".data\n.long Handler\n"},
      {"handler", ".text\n.long 0\n.globl Handler\nHandler: .long 1\n"},
  };
  LinkDir d("ld_weak_twin_");
  for (const auto& source : sources) {
    d.assemble(source.first, source.second);
    d.write(source.first + "386.s", source.second);
    ASSERT_EQ(qv_test::run("cd " + d.dir() + " && as --32 -o " + source.first + "386.o " + source.first + "386.s 2>&1"),
              "");
  }
  EXPECT_EQ(relocationTargets(d.path("weak.o")), "00000008 w\n0000000c w\n");
  EXPECT_EQ(relocationTargets(d.path("vector.o")), "00000000 Handler\n");
  for (const char* name : {"weak", "vector"})
    EXPECT_EQ(relocationTargets(d.path(std::string(name) + ".o")), relocationTargets(d.path(std::string(name) + "386.o")))
        << name;

  d.write("s.ld", "SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) } }\n");
  const std::vector<std::vector<std::string>> links = {
      {"weak"}, {"weak", "strong"}, {"strong", "weak"}, {"vector"}, {"vector", "handler"}};
  for (const auto& objects : links) {
    std::string ours, theirs;
    for (const std::string& object : objects) {
      ours += " " + object + ".o";
      theirs += " " + object + "386.o";
    }
    SCOPED_TRACE(ours);
    LdRun r = d.ld("-T s.ld" + ours);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string gnu =
        qv_test::run("cd " + d.dir() + " && ld -m elf_i386 -nostdlib -T s.ld -o gnu.bin" + theirs + " 2>&1");
    ASSERT_EQ(gnu.find("error"), std::string::npos) << gnu;
    EXPECT_EQ(d.sectionBytes("image.bin", ".data"), d.sectionBytes("gnu.bin", ".data"));
  }
  // The words themselves: w of strong.o at 0x110, Handler of handler.o at 8.
  d.ld("-T s.ld weak.o strong.o");
  EXPECT_EQ(d.sectionBytes("image.bin", ".data").substr(8, 8), std::string("\x10\x01\0\0\x14\x01\0\0", 8));
  d.ld("-T s.ld vector.o handler.o");
  EXPECT_EQ(d.sectionBytes("image.bin", ".data"), std::string("\x08\0\0\0", 4));
}

}  // namespace

#endif
