// End-to-end checks of what small linker scripts make of the layout: "."
// after statements that place nothing, ALIGN and comparisons against
// addresses, assignments inside output sections, FILL, sections that need
// no region, the 4 GiB limit, and the script's messages and map lines. The
// real qv-as and qv-ld run on tiny sources; readelf and objcopy read the
// image back.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ld_link_support.h"

#if defined(QV_LD_PATH) && defined(QV_AS_PATH)

using qvld_test::LdRun;
using qvld_test::LinkDir;

namespace {

// Writes two lowercase digits for each byte in the order the bytes lie in the section, without
// spaces, so the bytes 1, 2, 3 give "010203". The "bytes" lines of the cases must be spelled the
// same way, since check compares text.
std::string hexBytes(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    // Plain char may be signed: without the cast a byte such as 0xF0 would be negative and index
    // in front of the table.
    text += kHex[static_cast<unsigned char>(c) >> 4];
    text += kHex[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

// Little-endian 32-bit words as eight hexadecimal digits each.
std::string words(const std::string& bytes) {
  std::string text;
  // Only whole words are taken, so up to three bytes at the end are dropped: six bytes give one
  // word.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t w = 0;
    // Starts at the highest byte, which comes last in memory: for the bytes 03 20 00 00, w goes 0,
    // 0, 0x20, 0x2003.
    for (int k = 3; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(bytes[i + k]);
    char word[16];
    std::snprintf(word, sizeof word, "%s%08x", text.empty() ? "" : " ", w);
    text += word;
  }
  return text;
}

// One line per observation of a successful link, with independent tools:
//   "<section> <addr> <size>"          every section of readelf -S
//   "bytes <section> <hex>"            a small section's bytes (objcopy)
//   "words .vals <w0> <w1> ..."        the words of the sections .vals and .refs
//   "sym <name> <value>"               the script symbols of the -M map
std::string observe(const LinkDir& d, const LdRun& r) {
  std::string seen;
  // The -W keeps each section on a single row, which the split into lines below relies on.
  std::istringstream rows(qv_test::run("readelf -SW " + d.path("image.bin")));
  for (std::string line; std::getline(rows, line);) {
    // The index may be padded with a space inside its brackets, as in "[ 1]", so the fields are
    // split only after the closing bracket.
    const size_t close = line.find("] ");
    if (line.find("  [") != 0 || close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string name, type, addr, offset, size;
    // The null section has no name, so its type moves into the name field; that is why "NULL" is
    // looked for there.
    if (!(fields >> name >> type >> addr >> offset >> size) || name == "NULL") continue;
    if (type == "STRTAB" || type == "SYMTAB") continue;
    seen += name + " " + addr + " " + size + "\n";
    // The type is tested before the size is converted: the column header passes the checks above,
    // and its word in the size column would make std::stoul throw. NOBITS sections have no bytes
    // in the image to show. The size is hexadecimal and the limit decimal, so a section of 0x40
    // bytes is still dumped, while the 0x100 bytes of .stack show only in its row.
    if (type != "PROGBITS" || std::stoul(size, nullptr, 16) > 64) continue;
    const std::string bytes = d.sectionBytes("image.bin", name);
    seen += name == ".vals" || name == ".refs" ? "words " + name + " " + words(bytes) + "\n"
                                               : "bytes " + name + " " + hexBytes(bytes) + "\n";
  }
  // Starting one character into the heading is enough, as what remains of it does not begin with a
  // tab and is skipped. Without the heading, npos + 1 wraps to 0 and the whole map is read instead
  // of substr throwing.
  std::istringstream map(r.out.substr(r.out.find("linker script symbols:\n") + 1));
  for (std::string line; std::getline(map, line);) {
    std::istringstream fields(line);
    std::string binding, name, value;
    // For an empty line, line[0] is the terminating null, so blank lines fall through. Dropping
    // "0x" keeps the digits as the map prints them, in upper case, so "sym" lines expect 630FFFFF
    // where the rows of readelf have lower case.
    if (line[0] == '\t' && fields >> binding >> name >> value) seen += "sym " + name + " " + value.substr(2) + "\n";
  }
  return seen;
}

// One script and what its link must give. err is the whole of stderr, so an empty one also demands
// that there be no warning. lines is looked at only when both the expected and the actual status
// are 0.
struct Case {
  const char* what;
  const char* script;
  const char* objects;
  int status;
  const char* err;
  // Lines the observation holds; one starting with '!' must be missing.
  std::vector<std::string> lines;
};

// The tests share one directory whose objects are assembled once and then only read. Each check
// overwrites link.ld and replaces image.bin, so no case may count on the files of another.
class LdScriptValues : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    d = new LinkDir("ld_values_");
    // .text 8 bytes, .data 3 bytes with h at offset 2, an empty .bss; code.o
    // has the .text only (and the empty .data and .bss every object has).
    d->assemble("t", ".text\n.long 1, 2\n.data\n.byte 1, 2\n.globl h\nh: .byte 3\n");
    d->assemble("code", ".text\n.long 1, 2\n");
    // Links with this object need a script that defines xin and xaddr. Its words show that a
    // relocation gets the same value as LONG in the script.
    d->assemble("refs", ".section .refs,\"aw\"\n.long xin, xaddr\n");
    // The 8 bytes of .info probe the 4 GiB limit: placed at 0xFFFFFFF8 they end exactly on it, at
    // 0xFFFFFFFC they pass it by 4.
    d->assemble("info", ".text\n.long 1\n.section .info,\"\"\n.long 1, 2\n");
    // The reference is a single byte wide, so a value such as 0x1234 cannot fit.
    d->assemble("small", ".section .small,\"aw\"\n.byte big\n");
  }
  static void TearDownTestSuite() { delete d; }

  static void check(const Case& c) {
    d->write("link.ld", c.script);
    // An image left by the case before would otherwise be taken for this one's, and Refusals would
    // find a file after a link that wrote none.
    std::remove(d->path("image.bin").c_str());
    // The map is requested for every case because observe takes the script symbols from stdout.
    LdRun r = d->ld(std::string("-M -T link.ld -o image.bin ") + c.objects);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    // A refused link has no image to observe, and an unexpected failure has already been reported
    // above.
    if (c.status != 0 || r.status != 0) return;
    const std::string seen = observe(*d, r);
    for (const std::string& line : c.lines) {
      const bool missing = line[0] == '!';
      const std::string text = (missing ? line.substr(1) : line) + "\n";
      // The newlines on both sides make the match cover a whole line: ".data 00002000 000003"
      // cannot match the tail of a longer name or the start of a longer size.
      const bool found = ("\n" + seen).find("\n" + text) != std::string::npos;
      // Passes when exactly one of the two is true: a plain line that is found, or a '!' line that
      // is not.
      EXPECT_NE(found, missing) << c.what << ": " << line << "\n" << seen;
    }
  }

  static LinkDir* d;
};

LinkDir* LdScriptValues::d = nullptr;

// Values and layouts that a script gave wrong, with status 0.
TEST_F(LdScriptValues, LayoutsAndValues) {
  // The expected numbers follow from the scripts. In the ALIGN case .a ends at 0x107, so top is
  // 0x140; .c starts at 0x303, its "." moves to 0x340, and one more byte gives the size 0x341 -
  // 0x303 = 0x3e. Aligning the offset instead would put cin at 0x343. Inside .data at 0x2000, xnum
  // = 0x10 becomes 0x2010 while ABSOLUTE(0x10) stays 0x10. In .c of the comparison case "." is
  // offset 1, so MAX(., 0x10) picks 0x10 and mx is 0x313. 0x40000000000000K is 2^54 times 2^10,
  // which leaves 0 in 64 bits.
  const Case cases[] = {
      {"statements that place nothing leave \".\" where it was",
       "SECTIONS { .text 0x1000 : { *(.text) }\n"
       "  .data 0x2000 : { *(.data) *(COMMON) _edata = .; *(.nosuch) } .bss : { *(.bss) } after = .;\n"
       "  .none 0x3000 : { *(.nosuch) LONG(7) } .vals 0x8000 : { LONG(_edata) LONG(after) } }\n",
       "t.o", 0, "",
       {".data 00002000 000003", ".bss 00002003 000000", "bytes .none 07000000", "words .vals 00002003 00002003"}},
      {"ALIGN aligns the address, at the top level and inside sections",
       "SECTIONS { .text 0 : { *(.text) } .a 0x103 : { LONG(1) } . = ALIGN(0x40); top = .;\n"
       "  .b : { BYTE(2) . = ALIGN(0x20); in = .; BYTE(3) } .c 0x303 : { BYTE(1) . = ALIGN(0x40); cin = .; BYTE(4) }\n"
       "  .vals 0x8000 : { LONG(top) LONG(in) LONG(cin) LONG(ALIGN(ADDR(.a) + 1, 0x10)) } }\n",
       "code.o", 0, "",
       {".b 00000140 000021", ".c 00000303 00003e", "words .vals 00000140 00000160 00000340 00000110"}},
      {"a VMA that needs the section's own size is calculated after its placement",
       "MEMORY { ram (rw) : ORIGIN = 0x8000, LENGTH = 0x1000 }\n"
       "SECTIONS { .text 0 : { *(.text) } .stack ORIGIN(ram) + LENGTH(ram) - SIZEOF(.stack) : { LONG(1) . = . + 0xFC; top = .; } > ram\n"
       "  .vals 0x100 : { LONG(top) } }\n",
       "code.o", 0, "", {".stack 00008f00 000100", "words .vals 00009000"}},
      {"assignments inside a section move only a plain number by its address",
       "SECTIONS { .text 0x1000 : { *(.text) }\n"
       "  .data 0x2000 : { *(.data) xin = h; xaddr = ADDR(.text); xnum = 0x10; xabs = ABSOLUTE(0x10);\n"
       "                   xload = LOADADDR(.text); xsize = SIZEOF(.text); xdot = .; xsum = ADDR(.text) + 4; }\n"
       "  .vals 0x8000 : { LONG(xin) LONG(xaddr) LONG(xnum) LONG(xabs) LONG(xload) LONG(xsize) LONG(xdot) LONG(xsum) } }\n",
       "t.o refs.o", 0, "",
       {"words .refs 00002002 00001000",
        "words .vals 00002002 00001000 00002010 00000010 00001000 00002008 00002003 00001004",
        "sym xin 00002002", "sym xaddr 00001000"}},
      {"against an absolute value, \".\" after a section compares and subtracts as an address",
       "SECTIONS { .text 0 : { *(.text) } .a 0x103 : { LONG(1) } g = 0x105;\n"
       "  lo = MIN(g, .); hi = MAX(g, .); lt = . < g; ge = . >= 0x100; d = 0x200 - .; d2 = . - 0x100;\n"
       "  .c 0x303 : { BYTE(1) mx = MAX(., 0x10); }\n"
       "  .vals 0x8000 : { LONG(lo) LONG(hi) LONG(lt) LONG(ge) LONG(d) LONG(d2) LONG(mx) } }\n",
       "code.o", 0, "", {"words .vals 00000105 00000107 00000000 00000001 000000f9 00000007 00000313"}},
      {"FILL sets the pattern of the gaps after it",
       "SECTIONS { .text 0 : { *(.text) }\n"
       "  .f 0x100 : { BYTE(1) . = . + 2; FILL(0x22) . = . + 2; BYTE(3) FILL(0x44) . = ALIGN(8); } = 0x11\n"
       "  .g 0x200 : { FILL(0x55) . = . + 2; BYTE(6) } }\n",
       "code.o", 0, "", {"bytes .f 0111112222034444", "bytes .g 555506"}},
      {"an empty section that no region accepts needs none",
       "MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 0x100 }\n"
       "SECTIONS { .text : { *(.text) } > rom .data : { *(.data) } > rom }\n",
       "t.o", 0, "", {".data 00000008 000003", ".bss 0000000b 000000"}},
      {"a section may end exactly at 4 GiB",
       "SECTIONS { .text 0 : { *(.text) } .info 0xFFFFFFF8 : { *(.info) } }\n", "info.o", 0, "",
       {".info fffffff8 000008"}},
      {"the map lists what PROVIDE defined for the script",
       "SECTIONS { .text 0 : { *(.text) } .vals 0x100 : { LONG(used) } }\n"
       "PROVIDE(used = 0x40);\nPROVIDE(unused = 0x50);\n",
       "code.o", 0, "", {"sym used 00000040", "!sym unused 00000050", "words .vals 00000040"}},
      {"DEFINED of a symbol only PROVIDE defines is 1 and defines it",
       "SECTIONS { .text 0 : { *(.text) } }\nPROVIDE(p = 0x40);\nd = DEFINED(p) ? p : 7;\n", "code.o", 0, "",
       {"sym d 00000040", "sym p 00000040"}},
      {"a number too large for 64 bits is truncated with a warning",
       "SECTIONS { .text 0 : { *(.text) } }\nx = 99999999999999999999;\ny = 0xFFFFFFFFFFFFFFFF;\n"
       "z = 0x40000000000000K;\n",
       "code.o", 0,
       "link.ld:2:5: warning: number too large; truncated\nlink.ld:4:5: warning: number too large; truncated\n",
       {"sym x 630FFFFF", "sym y FFFFFFFF", "sym z 00000000"}},
  };
  for (const Case& c : cases) check(c);
}

// What such scripts are refused with: the image is not written.
TEST_F(LdScriptValues, Refusals) {
  // The messages hold the line and column in the script, so moving text or line breaks in a script
  // changes the expected error: 1:10 is where the name "top" starts. A region at 0x100000000 is
  // refused even with length 0. In the ASSERT case .a ends at 0x107, which is past 0x100.
  const Case cases[] = {
      {"a region that passes 4 GiB",
       "MEMORY { top (rw) : ORIGIN = 0xFFFFFFFE, LENGTH = 0x100 }\nSECTIONS { .text 0 : { *(.text) } }\n", "t.o", 1,
       "qv-ld: error: link.ld:1:10: memory region 'top' does not fit below 4 GiB\n", {}},
      {"a region that starts at 4 GiB",
       "MEMORY {\n  far (rw) : ORIGIN = 0x100000000, LENGTH = 0\n}\nSECTIONS { .text 0 : { *(.text) } }\n", "t.o", 1,
       "qv-ld: error: link.ld:2:3: memory region 'far' does not fit below 4 GiB\n", {}},
      {"a section no region holds that passes 4 GiB",
       "SECTIONS { .text 0 : { *(.text) } .info 0xFFFFFFFC : { *(.info) } }\n", "info.o", 1,
       "qv-ld: error: section '.info' does not fit below 4 GiB\n", {}},
      {"a section with bytes still needs a region",
       "MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 0x100 }\nSECTIONS { .text : { *(.text) } > rom }\n", "t.o", 1,
       "qv-ld: error: no memory region specified for loadable section '.data'\n", {}},
      {"ALIGN in a section whose address is calculated after its placement",
       "MEMORY { ram (rw) : ORIGIN = 0x8000, LENGTH = 0x1000 }\n"
       "SECTIONS { .text 0 : { *(.text) } .s 0x9000 - SIZEOF(.s) : { BYTE(1) . = ALIGN(8); } > ram }\n",
       "code.o", 1, "qv-ld: error: link.ld:2:74: undefined vma of '.s' section in expression\n", {}},
      {"ASSERT compares \".\" after a section as an address",
       "SECTIONS { .text 0 : { *(.text) } .a 0x103 : { LONG(1) } }\nASSERT(. <= 0x100, \"past 0x100\")\n", "code.o", 1,
       "qv-ld: error: link.ld:2:1: past 0x100\n", {}},
      {"a truncated relocation against a script symbol names it",
       "SECTIONS { .text 0 : { *(.text) } .small 0x100 : { *(.small) } }\nbig = 0x1234;\n", "small.o", 1,
       "small.o:(.small+0x00000000): relocation truncated to fit: R_VOSTREL_8 against symbol 'big' defined in "
       "linker script\n",
       {}},
  };
  for (const Case& c : cases) {
    check(c);
    // The shell echoes "left" only if the file exists. This proves something only after check,
    // which deletes the earlier image before it links.
    EXPECT_NE(qv_test::run("test -e " + d->path("image.bin") + " && echo left"), "left\n") << c.what;
  }
}

}  // namespace

#endif
