// What qv-ld says about archives and script symbols: a member stored with a
// path or a long name keeps its whole name; a symbol index that names the
// archive's own tables or a member that is no object, and a thin archive,
// are refused with the archive's name and what is wrong; symbols defined
// through each other are named with the loop and its place in the script;
// a negative script value shows in the map as a 32-bit address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ld_link_support.h"

#if defined(QV_LD_PATH) && defined(QV_AS_PATH)

namespace {

using qvld_test::LdRun;
using qvld_test::LinkDir;

const char* const kScript = "SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) *(.bss) } }\n";

// Every offset of the archive's symbol index (the member "/" right after the
// magic, big-endian words: a count, then the offsets) set to `offset`.
std::string withIndexOffsets(std::string archive, uint32_t offset) {
  const size_t start = 8 + 60;
  const uint32_t count = uint32_t(uint8_t(archive[start])) << 24 | uint32_t(uint8_t(archive[start + 1])) << 16 |
                         uint32_t(uint8_t(archive[start + 2])) << 8 | uint8_t(archive[start + 3]);
  for (uint32_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) archive[start + 4 + 4 * i + b] = char(offset >> (24 - 8 * b));
  return archive;
}

class LdMessages : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(std::system(("mkdir -p " + d.path("d2")).c_str()), 0);
    d.assemble("base", ".text\n.globl start\nstart: .long ext\n");
    d.assemble("d2/ext", ".text\n.globl ext\next: .long 2\n");
    d.assemble("d2/a_member_name_longer_than_sixteen", ".text\n.globl ext\next: .long 3\n");
    d.write(kNote, "not an object\n");
    d.write("s.ld", kScript);
  }
  const char* const kNote = "note.txt";
  LinkDir d{"ld_messages_"};
};

// The map names a member by its whole name, its path too: "ar P" stores it
// whole, in the table of long names when it does not fit the header.
TEST_F(LdMessages, MembersStoredWithAPathKeepTheirWholeName) {
  struct Case {
    const char* archive;
    const char* member;
  };
  const Case cases[] = {
      {"libp.a", "d2/ext.o"},
      {"libq.a", "d2/a_member_name_longer_than_sixteen.o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ASSERT_EQ(std::system(("cd " + d.dir() + " && ar rcP " + c.archive + " " + c.member).c_str()), 0);
    const std::string lib = std::string(c.archive).substr(3, 1);
    LdRun r = d.ld("-M -T s.ld base.o -L. -l" + lib);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\nFile ") + c.archive + ":" + c.member + "\n"), std::string::npos) << r.out;
    qvld_test::writeLinkSeed(std::string("member_with_a_path_") + lib, kScript,
                             {qv_test::readFile(d.path("base.o")), qv_test::readFile(d.path(c.archive))});
  }
}

// Archives refused: the message names the archive and what is wrong with it.
TEST_F(LdMessages, BrokenAndThinArchives) {
  d.archive("libgood.a", "base.o d2/ext.o note.txt");
  const std::string good = qv_test::readFile(d.path("libgood.a"));
  const size_t note = good.find("note.txt/");
  ASSERT_NE(note, std::string::npos);
  d.write("libself.a", withIndexOffsets(good, 8));
  d.write("libinside.a", withIndexOffsets(good, 70));
  d.write("libnote.a", withIndexOffsets(good, static_cast<uint32_t>(note)));
  ASSERT_EQ(std::system(("cd " + d.dir() + " && ar rcT libthin.a d2/ext.o").c_str()), 0);
  struct Case {
    const char* lib;
    std::string err;
  };
  const Case cases[] = {
      {"self", "qv-ld: fatal error: libself.a: malformed archive: its symbol index names offset 8, which lies inside "
               "the symbol index itself\n"},
      {"inside", "qv-ld: fatal error: libinside.a: malformed archive: its symbol index names offset 70, which lies "
                 "inside the symbol index itself\n"},
      {"note", "qv-ld: fatal error: libnote.a: malformed archive: its symbol index names member 'note.txt' at offset " +
                   std::to_string(note) + ", which is not an ELF object\n"},
      {"thin", "qv-ld: fatal error: libthin.a: thin archives are not supported\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lib);
    d.write("image.bin", "earlier");
    LdRun r = d.ld(std::string("-T s.ld base.o -L. -l") + c.lib);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(qv_test::readFile(d.path("image.bin")), "earlier");
    qvld_test::writeLinkSeed(std::string("archive_") + c.lib, kScript,
                             {qv_test::readFile(d.path("base.o")), qv_test::readFile(d.path(std::string("lib") + c.lib + ".a"))});
  }
}

// Symbols defined through each other: the message has the program's name,
// the place of the reference that closes the loop, and the loop.
TEST_F(LdMessages, DefinitionLoopsAreNamed) {
  struct Case {
    const char* script;
    std::string err;
  };
  const Case cases[] = {
      {"a = b;\nb = a;\n", "qv-ld: error: link.ld:3:5: symbol 'a' is defined through itself: a -> b -> a\n"},
      {"a = b + 4;\nb = c;\nc = ALIGN(a, 8);\n",
       "qv-ld: error: link.ld:4:11: symbol 'a' is defined through itself: a -> b -> c -> a\n"},
      // No loop: the a on the right is the value a had before, here none.
      {"a = a + 1;\n", "qv-ld: error: link.ld:2:5: undefined symbol 'a'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string script = std::string(kScript) + c.script;
    d.write("link.ld", script);
    LdRun r = d.ld("-T link.ld base.o d2/ext.o");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
  }
  qvld_test::writeLinkSeed("definition_loop", std::string(kScript) + cases[0].script,
                           {qv_test::readFile(d.path("base.o")), qv_test::readFile(d.path("d2/ext.o"))});
}

// A message of the calculator, the layout or the memory map that a script
// causes is one line: "qv-ld: ", its kind, the place in the script, the
// text. The place is that of the reference or the operator at fault where
// there is one, else that of the expression or statement.
TEST_F(LdMessages, ScriptMessagesNameTheProgramAndThePlace) {
  struct Case {
    const char* script;  // after the line of kScript
    std::string err;
  };
  const Case cases[] = {
      {"x = nosuch + 4;\n", "qv-ld: error: link.ld:2:5: undefined symbol 'nosuch'\n"},
      // Failures inside another symbol's value are reported where they are.
      {"x = y * 2;\ny = 1 / 0;\n", "qv-ld: error: link.ld:3:5: division by zero\n"},
      {"x = ADDR(.nosuch);\n", "qv-ld: error: link.ld:2:5: undefined section '.nosuch' referenced in expression\n"},
      {"x = ALIGN(., 3);\n", "qv-ld: error: link.ld:2:5: alignment value is not a power of 2\n"},
      {"x = SIZEOF(.text) + LENGTH(nosuch);\n", "qv-ld: error: link.ld:2:5: memory region 'nosuch' not declared\n"},
      {"x = NEXT(4);\n", "qv-ld: error: link.ld:2:5: builtin function 'next' not implemented yet\n"},
      {"ASSERT(. < 0x10, \"data too high\")\n", "qv-ld: error: link.ld:2:1: data too high\n"},
      {"MEMORY { rom : ORIGIN = nosuch, LENGTH = 4 }\n",
       "qv-ld: error: link.ld:2:25: nonconstant expression 'nosuch'\n"},
      // GNU ld words the scripts do not take.
      {"MEMORY { rom : ORIGIN = 0, LENGTH = 4K  ram : ORIGIN = ORIGIN(rom) + 4K, LENGTH = 4 }\n",
       "qv-ld: error: link.ld:2:56: nonconstant expression\n"},
      {"MEMORY { rom : ORIGIN = 0, LENGTH = 4K  ram : ORIGIN = 0x8000, LENGTH = LENGTH(rom) }\n",
       "qv-ld: error: link.ld:2:73: nonconstant expression\n"},
      {"SECTIONS { . = SIZEOF_HEADERS; .h : { LONG(1) } }\n", "qv-ld: error: link.ld:2:16: undefined symbol 'SIZEOF_HEADERS'\n"},
      // The note on the first definition stays a line of its own.
      {"MEMORY { rom : ORIGIN = 0, LENGTH = 4\n rom : ORIGIN = 8, LENGTH = 4 }\n",
       "qv-ld: error: link.ld:3:2: redeclaration of memory region 'rom'\nlink.ld:2:10: note: first defined here\n"},
      {"REGION_ALIAS(code, nosuch)\n",
       "qv-ld: error: link.ld:2:1: memory region 'nosuch' for alias 'code' doesn't exist\n"},
      {"SECTIONS { .extra 0x200 : { LONG(1) . = 0; } }\n",
       "qv-ld: error: link.ld:2:41: cannot move location counter backwards (from 00000004 to 00000000)\n"},
      {"SECTIONS { .extra 0x200 : ALIGN(12) { LONG(1) } }\n",
       "qv-ld: error: link.ld:2:33: align value 12 is not a power of 2\n"},
      {"SECTIONS { .extra 0x200 : SUBALIGN(6) { LONG(1) } }\n",
       "qv-ld: error: link.ld:2:36: subAlign value 6 is not a power of 2\n"},
      // Sizes and alignments not known before the addresses that need them:
      // a size that needs the section's own address, which follows from the
      // size asked; an ALIGN that is no power of 2; sizes that need each other.
      {"SECTIONS { .a 0x200 + SIZEOF(.b) : { LONG(1) } .b : { LONG(2) . = ALIGN(0x10); } }\n",
       "qv-ld: error: link.ld:2:15: undefined size of '.b' section in expression\n"},
      {"SECTIONS { .a ALIGNOF(.b) : { LONG(1) } .b 0x400 : ALIGN(3) { LONG(2) } }\n",
       "qv-ld: error: link.ld:2:15: undefined align of '.b' section in expression\n"},
      {"SECTIONS { .a 0x200 : { LONG(1) . = . + SIZEOF(.b); } .b : { LONG(2) . = . + SIZEOF(.a); } }\n",
       "qv-ld: error: link.ld:2:37: undefined size of '.b' section in expression\n"},
      // Nor is the address of a later section that follows the one that
      // needs it (it once put .s at 0x210, taking t_sym's offset for its
      // address).
      {"SECTIONS { .a 0x200 : { a_sym = .; LONG(0) } .s a_sym + t_sym + 0x10 : { LONG(1) }\n"
       "  .t : { t_sym = .; LONG(2) } }\n",
       "qv-ld: error: link.ld:2:49: undefined vma of '.t' section in expression\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    d.write("link.ld", std::string(kScript) + c.script);
    LdRun r = d.ld("-T link.ld base.o d2/ext.o");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

// An address that needs one no stage knows yet, or knows only as a made-up
// one, is refused where the script asks for it, naming the section it
// needs: a later section without an address of its own follows the one
// that needs it (`. = t_sym;` at the top), an address needs itself, an
// object's label lies after the move of "." that names it. A region's or
// a segment's start from a value relative to a section is no constant.
// (The old reading linked most of these at offsets taken for addresses,
// or refused them without a place or naming another section.)
TEST_F(LdMessages, AddressesNotKnownYetAreRefusedWhereTheScriptNeedsThem) {
  struct Case {
    const char* script;
    std::string err;
  };
  const Case cases[] = {
      {"SECTIONS { . = t_sym; .a : { LONG(1) } .t : { t_sym = .; LONG(2) } }\n",
       "qv-ld: error: link.ld:1:16: undefined vma of '.t' section in expression\n"},
      {"SECTIONS { . = ext + 0x10; .a : { LONG(1) } .text : { *(.text) } }\n",
       "qv-ld: error: link.ld:1:16: undefined vma of '.text' section in expression\n"},
      {"SECTIONS { .a t_sym : { LONG(1) } .t : { t_sym = .; LONG(2) } }\n",
       "qv-ld: error: link.ld:1:15: undefined vma of '.t' section in expression\n"},
      {"SECTIONS { .a 0x100 + t_sym : { LONG(1) } .t ADDR(.a) + 0x100 : { t_sym = .; LONG(2) } }\n",
       "qv-ld: error: link.ld:1:15: undefined vma of '.t' section in expression\n"},
      {"SECTIONS { .a ext : { LONG(1) } .rom : { *(.text) } }\n",
       "qv-ld: error: link.ld:1:15: undefined vma of '.rom' section in expression\n"},
      {"SECTIONS { .a 0x100 : { LONG(1) } .rom : { LONG(0) . = ext; *(.text) } }\n",
       "qv-ld: error: link.ld:1:56: undefined vma of '.rom' section in expression\n"},
      {"MEMORY { rom : ORIGIN = a_sym, LENGTH = 0x100 }\n"
       "SECTIONS { .a 0x200 : { LONG(0) a_sym = .; } .b : { LONG(1) *(.text) } >rom }\n",
       "qv-ld: error: link.ld:1:25: nonconstant expression\n"},
      {"PHDRS { p PT_LOAD AT(a_sym); q PT_LOAD; }\n"
       "SECTIONS { .a 0x200 : { LONG(0) a_sym = .; } :q .b 0x300 : { LONG(1) *(.text) } :p }\n",
       "qv-ld: error: link.ld:1:22: nonconstant expression\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    d.write("link.ld", c.script);
    LdRun r = d.ld("-T link.ld base.o d2/ext.o");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

// The messages that already said where they come from keep their own form:
// those of the script parser and lexer with the place in front, the
// program-header redeclaration after its place, the two lines of a multiple
// definition, the option errors after the program's name, and those that
// begin with "qv-ld: ". A script that cannot be opened has no place.
TEST_F(LdMessages, MessagesWithTheirOwnFormKeepIt) {
  struct Case {
    const char* script;  // after the line of kScript, for "-T link.ld"
    const char* args;
    std::string err;
  };
  const char* const link = "-T link.ld base.o d2/ext.o";
  const Case cases[] = {
      {"x = 1 +;\n", link, "link.ld:2:8: syntax error: unexpected token ';'\n"},
      {"INCLUDE nosuch.ld\n", link, "link.ld:2:9: fatal error: can't open 'nosuch.ld' for reading: no such file\n"},
      {"PHDRS { p PT_LOAD; p PT_NOTE; }\n", link, "link.ld:2:20:  error: redeclaration of PHDR 'p'\n"},
      {"SECTIONS { .extra 0x200 : { LONG(1) } > nosuch }\n", link,
       "qv-ld: error: memory region 'nosuch' not declared\n"},
      // Warnings alone: the link goes on.
      {"x = 99999999999999999999;\n/* open", link,
       "link.ld:2:5: warning: number too large; truncated\n"
       "link.ld:3: warning: end of file in multiline comment; '*/' inserted.\n"},
      // GNU ld words the scripts do not take.
      {"OUTPUT_FORMAT(\"elf32-littlearm\")\n", link, "link.ld:2:14: syntax error: unexpected token '('\n"},
      {"SECTIONS { .c 0x200 (COPY) : { LONG(1) } }\n", link,
       "link.ld:2:22: syntax error: expected output section type, got 'COPY'\n"},
      {"SECTIONS { .c 0x200 : { *(SORT(.text.*)) } }\n", link, "link.ld:2:31: syntax error: unexpected token1 '('\n"},
      {"SECTIONS { .c 0x200 : { *(SORT_BY_NAME(.t)) } }\n", link,
       "link.ld:2:39: syntax error: unexpected token1 '('\n"},
      {"SECTIONS { .c 0x200 : { *(SORT_BY_ALIGNMENT(.t)) } }\n", link,
       "link.ld:2:44: syntax error: unexpected token1 '('\n"},
      {"OUTPUT(a.bin)\nOUTPUT(b.bin)\n", link, "link.ld:3:1: warning: redefenition OUTPUT; ignore\n"},
      {"", "-T s.ld base.o d2/ext.o d2/a_member_name_longer_than_sixteen.o",
       "d2/a_member_name_longer_than_sixteen.o: (.text+0x0): multiple definition of 'ext'\n"
       "d2/ext.o: (.text+0x0): first defined here\n"},
      {"", "-T s.ld -T s.ld base.o d2/ext.o", "qv-ld: reuse '-T' option\n"},
      {"", "-T nosuch.ld base.o d2/ext.o", "qv-ld: fatal error: can't open script file 'nosuch.ld' for reading\n"},
      {"", "-T fifo base.o d2/ext.o",
       "qv-ld: fatal error: can't open script file 'fifo' for reading: no regular file\n"},
      {"", "-T d2 base.o d2/ext.o", "qv-ld: fatal error: can't open script file 'd2' for reading: no regular file\n"},
  };
  ASSERT_EQ(::mkfifo(d.path("fifo").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " " + c.script);
    d.write("link.ld", std::string(kScript) + c.script);
    LdRun r = d.ld(c.args);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(r.status, c.err.find("warning") != std::string::npos ? 0 : 1);
  }
}

// Script values in the map are 32-bit addresses, eight digits, negative ones
// too.
TEST_F(LdMessages, NegativeScriptValuesShowAsAddresses) {
  const std::string script = std::string(kScript) + "neg = -4;\nlow = 0x10;\nbig = 0x123456789;\n";
  d.write("link.ld", script);
  LdRun r = d.ld("-M -T link.ld base.o d2/ext.o");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string padding(56, ' ');
  EXPECT_NE(r.out.find("\tGLOBAL neg" + padding + "0xFFFFFFFC\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tGLOBAL low" + padding + "0x00000010\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tGLOBAL big" + padding + "0x23456789\n"), std::string::npos) << r.out;
  qvld_test::writeLinkSeed("negative_script_value", script,
                           {qv_test::readFile(d.path("base.o")), qv_test::readFile(d.path("d2/ext.o"))});
}

}  // namespace

#endif
