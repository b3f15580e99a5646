// The real qv-as on hostile and huge inputs: what used to give a wrong
// object with status 0, hang, or run out of memory now gives an error at
// the directive (or a "qv-as: error:" line), a counted exit status and no
// object. Large inputs are generated here, never stored.
//
//   .bss
//   .long 5          ->  prog.s:2:7: error: data in NOBITS section '.bss'
#ifdef QV_AS_PATH

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "qv_test_support.h"
#include "qvas_run.h"

namespace {

using namespace qvas_run;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number of `.section` lines that fill the header table up to `headers`:
// the null header, .text, .data, .bss, .strtab, .symtab and .shstrtab are
// always there.
std::string manySections(size_t headers, const std::string& last) {
  std::string text;
  for (size_t i = 0; i + 7 < headers; ++i) text += ".section s" + std::to_string(i) + ", \"a\"\n";
  return text + last;
}

struct RefusedCase {
  const char* what;
  std::string source;
  std::vector<std::string> messages;  // each must be on stderr
  int status;
};

// Each source fails with its messages and leaves no object.
TEST(HostileInputTest, RefusedSourcesLeaveNoObject) {
  const std::vector<RefusedCase> cases = {
      {"data in .bss", ".bss\n.long 5, x, ext\n.ascii \"ab\"\nx: .long 0\n",
       {"prog.s:2:7: error: data in NOBITS section '.bss'", "prog.s:2:10: error: data in NOBITS section '.bss'",
        "prog.s:2:13: error: data in NOBITS section '.bss'", "prog.s:3:8: error: data in NOBITS section '.bss'"},
       4},
      {"data in @nobits", ".section z, \"aw\", @nobits\n.fill 2, 1, 7\n.byte 0, 1\n",
       {"prog.s:2:1: error: data in NOBITS section 'z'", "prog.s:3:10: error: data in NOBITS section 'z'"},
       2},
      {"reserved names", ".section .symtab\n.section .strtab\n.section .shstrtab\n.section .rel.data\n",
       {"prog.s:1:1: error: section name '.symtab' is reserved", "prog.s:2:1: error: section name '.strtab' is reserved",
        "prog.s:3:1: error: section name '.shstrtab' is reserved",
        "prog.s:4:1: error: section name '.rel.data' is reserved"},
       4},
      {".set name as section", ".set foo, 5\n.section foo\n.long foo\n",
       {"prog.s:2:1: error: failed to add section symbol: symbol 'foo' is already defined at line 1"},
       1},
      {"register past 32 bits", ".text\np:\nsetrg_q #4294967297, 1\ncomplete\n",
       {"prog.s:3:10: error: no such register  number '4294967297'"},
       1},
      {"switchboard past 32 bits", ".text\np:\nadd_l @4294967297, 1\ncomplete\n",
       {"prog.s:3:1: error: switchboard reference is out of range"},
       1},
      {"include of non-regular files", ".include \"fifo\"\n.include \"/dev/zero\"\n.include \"a\\0b\"\n",
       {"error: can't open file 'fifo' for reading: no regular file",
        "error: can't open file '/dev/zero' for reading: no regular file",
        "error: can't open file 'a\\0b' for reading: the name holds a NUL character"},
       3},
      {".file name with NUL", ".file 1 \"a\\0b\"\n", {"prog.s:1:9: error: file name holds a NUL character"}, 1},
      {".file numbers with a gap or below 1",
       ".file 2 \"b.s\"\n.file -1 \"c.s\"\n.text\np:\n.loc 2 1\nsetrg_q #GPR0, 1\ncomplete\n",
       {"prog.s:1:7: error: dwarf file index 2 leaves index 1 unassigned",
        "prog.s:2:7: error: dwarf file index less than one"},
       2},
      {"object past 4 GiB", ".data\n.space 0xFFFFFFFF\n",
       {"qv-as-d6: error: the sections of the object hold 4294967347 bytes; an object file cannot exceed "
        "4294967295 bytes"},
       1},
      {"padding past 4 GiB", ".byte 1\n.p2align 31\n.byte 2\n.p2align 31\n.byte 3\n",
       {"prog.s:4:1: error: size of section '.text' exceeds 4294967295 bytes"},
       1},
      {"65,281 section headers", manySections(65281, ""),
       {"qv-as-d6: error: the object needs 65281 section headers; at most 65280 can be written"},
       1},
  };
  for (const RefusedCase& c : cases) {
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ws.shell("mkfifo fifo");
    ws.write("prog.s", c.source);
    const Outcome r = ws.run({"prog.s"});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    for (const std::string& m : c.messages) EXPECT_TRUE(contains(r.err, m + "\n")) << c.what << ": " << m << "\n" << r.err;
    EXPECT_FALSE(ws.exists("prog.o")) << c.what;
  }
}

// Zeros stay in a NOBITS section, which never gets bytes in the object,
// whatever its flags or size.
TEST(HostileInputTest, NobitsSectionsHoldZerosWithoutBytes) {
  Workspace ws;
  ws.write("prog.s", ".bss\n.space 8\n.skip 4\n.fill 3, 4, 0\n.long 0, 1-1\n.section x, \"a\", @nobits\n"
                     ".space 0xFFFFFFFF\n");
  const Outcome r = ws.run({"prog.s"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string sections = ws.shell("readelf -S -W prog.o");
  EXPECT_TRUE(contains(sections, " .bss              NOBITS          00000000 000034 000020 ")) << sections;
  EXPECT_TRUE(contains(sections, " x                 NOBITS          00000000 000034 ffffffff ")) << sections;
  struct stat st {};
  ASSERT_EQ(::stat(ws.path("prog.o").c_str(), &st), 0);
  EXPECT_LT(st.st_size, 4096);
}

// 65,280 headers are the most: indexes stay below SHN_LORESERVE, so a label
// of the last section is not taken for an absolute symbol. Their number is
// SHN_LORESERVE itself, which the header gives in section 0's sh_size.
TEST(HostileInputTest, MostSectionsKeepTheirIndexes) {
  Workspace ws;
  ws.write("prog.s", manySections(65279, ".section last, \"a\"\n.globl lab\nlab: .byte 1\n"));
  const Outcome r = ws.run({"prog.s"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(ws.shell("readelf -h prog.o"), "Number of section headers:         0 (65280)"));
  const std::string symbols = ws.shell("readelf -s -W prog.o | grep ' lab$'");
  EXPECT_TRUE(contains(symbols, "GLOBAL DEFAULT 65276 lab")) << symbols;
}

// A lone CR ends a line: the comment on the first line of an old Mac file
// no longer swallows the file.
TEST(HostileInputTest, LoneCarriageReturnsEndLines) {
  Workspace ws;
  ws.write("prog.s", "; comment\r.data\r.long 1, 2\r");
  const Outcome r = ws.run({"prog.s"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(ws.shell("readelf -S -W prog.o"), " .data             PROGBITS        00000000 000034 000008 "));
}

// Line-table file numbers may come in any order; rows name the file by number.
TEST(HostileInputTest, FileNumbersInAnyOrder) {
  Workspace ws;
  ws.write("prog.s", ".file 2 \"b.s\"\n.file 1 \"a.s\"\n.text\np:\n.loc 2 5\nsetrg_q #GPR0, 1\ncomplete\n");
  const Outcome r = ws.run({"prog.s"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lines = ws.shell("readelf --debug-dump=rawline prog.o 2>/dev/null");
  EXPECT_TRUE(contains(lines, "  1\t0\t0\t0\ta.s\n  2\t0\t0\t0\tb.s\n")) << lines;
  EXPECT_TRUE(contains(lines, "Set File Name to entry 2 in the File Name Table")) << lines;
}

TEST(HostileInputTest, NumberPast64BitsWarnsAndKeepsTheLowBits) {
  Workspace ws;
  ws.write("prog.s", ".data\n.long 0x10000000000000007\n");
  const Outcome r = ws.run({"prog.s"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "prog.s:2:7: warning: number too large; truncated\n");
  EXPECT_EQ(ws.shell("objcopy -I elf32-little -O binary -j .data prog.o d.bin && od -An -tx1 d.bin"), " 07 00 00 00\n");
}

// Aliases that each use the previous one twice double the line at every
// level; its expansion stops at 1 MiB with one error.
TEST(HostileInputTest, ExponentialAliasesStopAtTheLineBound) {
  std::string source = ".alias A0 1\n";
  for (int i = 1; i <= 40; ++i)
    source += ".alias A" + std::to_string(i) + " A" + std::to_string(i - 1) + "+A" + std::to_string(i - 1) + "\n";
  source += ".long A40\n";
  Workspace ws;
  ws.write("prog.s", source);
  const Outcome r = ws.run({"prog.s"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "error: alias expansion of this line exceeds 1048576 bytes at 'A")) << r.err;
  EXPECT_FALSE(ws.exists("prog.o"));
}

// Output that cannot be written fails the run, and the object goes.
TEST(HostileInputTest, StandardOutputWriteErrorsFailTheRun) {
  Workspace ws;
  ws.write("prog.s", ".print \"hello\"\n.data\n.long 1\n");
  const std::string as = "'" QV_AS_PATH "' ";
  for (const std::string args : {"-V", "-h", "prog.s", "-v prog.s"}) {
    const std::string out = ws.shell(as + args + " 2>&1 >/dev/full; echo status $?");
    EXPECT_EQ(out, "qv-as: error: can't write to the standard output\nstatus 1\n") << args;
    EXPECT_FALSE(ws.exists("prog.o")) << args;
  }
}

// A write that fails names the file and the reason.
TEST(HostileInputTest, WriteErrorNamesFileAndReason) {
  Workspace ws;
  ws.write("prog.s", ".data\n.space 8192\n");
  const std::string out =
      ws.shell("trap '' XFSZ; ulimit -f 4; '" QV_AS_PATH "' prog.s 2>&1; echo status $?");
  EXPECT_EQ(out, "qv-as-d6: error: can't write into specified file './prog.o': File too large\nstatus 1\n");
  EXPECT_FALSE(ws.exists("prog.o"));
}

// Running out of memory is reported, not an abort. The object's sections go
// straight to the file; a text image (-t) keeps its 2 GiB section in memory.
TEST(HostileInputTest, OutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
  Workspace ws;
  ws.write("prog.s", ".byte 1\n.p2align 38\n.byte 2\n");
  const std::string out = ws.shell("ulimit -v 1000000; '" QV_AS_PATH "' -t prog.s 2>&1; echo status $?");
  EXPECT_EQ(out, "qv-as: error: out of memory\nstatus 1\n");
  EXPECT_FALSE(ws.exists("prog.o"));
#endif
}

}  // namespace

#endif  // QV_AS_PATH
