// The -l search of qv-ld over `ar rcs` archives of qv-as objects: passes,
// weak definitions, incompatible members, namespec forms and -L order. The
// members loaded are read from the -v listing ("<archive>:<member>").
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "ld_link_support.h"
#include "objmodel_support.h"

namespace {

using qvld_test::LdRun;
using qvld_test::LinkDir;

bool loaded(const LdRun& r, const std::string& member) { return r.out.find(member + "; index") != std::string::npos; }

class LdArchiveSearch : public ::testing::Test {
protected:
  void SetUp() override {
    d.assemble("main", ".text\n.globl start\nstart:\n.data\n.long f\n");
    d.assemble("f", ".data\n.globl f\nf: .long g\n");
    d.assemble("g", ".data\n.globl g\ng: .long 2\n");
    d.assemble("h", ".data\n.globl h\nh: .long 3\n");
    d.assemble("weak", ".text\n.globl start\nstart:\n.data\n.weak w\nw: .long 1\n");
    d.assemble("w", ".data\n.globl w\nw: .long 4\n");
    // g.o before f.o: g is wanted only once f.o is loaded, in a second pass.
    d.archive("libfoo.a", "g.o f.o h.o");
    d.archive("libw.a", "w.o");
  }
  LinkDir d{"ld_ar_"};
};

TEST_F(LdArchiveSearch, MemberNeededByALaterMemberIsLoadedInAnotherPass) {
  LdRun r = d.ld("-v main.o -lfoo");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(loaded(r, "libfoo.a:f.o")) << r.out;
  EXPECT_TRUE(loaded(r, "libfoo.a:g.o")) << r.out;
  EXPECT_FALSE(loaded(r, "libfoo.a:h.o")) << r.out;
}

TEST_F(LdArchiveSearch, WeakDefinitionPullsAMember) {
  LdRun r = d.ld("-v weak.o -lw");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(loaded(r, "libw.a:w.o")) << r.out;
}

// A name only weakly defined so far keeps the search going, whichever came
// first, the reference or the weak definition: the member's definition
// wins, and the reference reads its address.
TEST_F(LdArchiveSearch, MemberDefinitionWinsOverAWeakOneInAnyOrder) {
  d.assemble("ref", ".text\n.globl start\nstart:\n.data\n.long w\n");
  d.assemble("weakw", ".data\n.weak w\nw: .long 1\n");
  d.write("s.ld", "SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) } }\n");
  const char* const orders[] = {"ref.o weakw.o -lw", "weakw.o ref.o -lw"};
  for (const char* objects : orders) {
    SCOPED_TRACE(objects);
    LdRun r = d.ld(std::string("-M -T s.ld ") + objects);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("File libw.a:w.o\n    section .data\n\tGLOBAL w"), std::string::npos) << r.out;
    // .data: ref.o's word, weakw.o's word, then the member's w at 0x108.
    const std::string data = d.sectionBytes("image.bin", ".data");
    const std::string refWord = objects[0] == 'r' ? data.substr(0, 4) : data.substr(4, 4);
    EXPECT_EQ(refWord, std::string("\x08\x01\x00\x00", 4));
    EXPECT_EQ(data.substr(8), std::string("\x04\x00\x00\x00", 4));  // read from the archive
  }
}

TEST_F(LdArchiveSearch, NamespecForms) {
  ASSERT_EQ(std::system(("mkdir " + d.path("d1") + " " + d.path("d2") + " && cp " + d.path("libfoo.a") + " " +
                         d.path("d1/libx.a") + " && cp " + d.path("libfoo.a") + " " + d.path("d2/libx.a"))
                            .c_str()),
            0);
  struct Case {
    const char* args;
    const char* member;  // expected in the listing
  } cases[] = {
      {"-v main.o -l:libfoo.a", "libfoo.a:f.o"},
      {"-v main.o -L d1 -L d2 -lx", "d2/libx.a:f.o"},   // the last -L first
      {"-v main.o -L d2 -L d1 -lx", "d1/libx.a:f.o"},
      {"-v main.o -L d1 -l: -lx", "d1/libx.a:f.o"},     // -l: alone is skipped
      {"-v main.o --library=foo", "libfoo.a:f.o"},
  };
  for (const Case& c : cases) {
    LdRun r = d.ld(c.args);
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_TRUE(loaded(r, c.member)) << c.args;
  }
}

TEST_F(LdArchiveSearch, ArchiveErrors) {
  d.write("notar.a", "not an archive\n");
  d.write("libnotar.a", "not an archive\n");
  d.write("libempty.a", "!<arch>\n");
  ASSERT_EQ(std::system(("cd " + d.dir() + " && ar rcS libnoidx.a f.o").c_str()), 0);
  // The first member offset of the symbol index (big-endian, after the
  // magic, the index member's header and the count) pointed past the end.
  std::string bogus = qv_test::readFile(d.path("libfoo.a"));
  bogus.replace(72, 4, std::string("\x00\x7f\xff\xff", 4));
  d.write("libbogus.a", bogus);
  struct Case {
    const char* args;
    std::string err;
  } cases[] = {
      {"main.o -lnone", "qv-ld: fatal error: can't open 'libnone.a' for reading: no such file\n"},
      {"main.o -l:none.a", "qv-ld: fatal error: can't open 'none.a' for reading: no such file\n"},
      {"main.o -l:.", "qv-ld: fatal error: can't open '.' for reading: no regular file\n"},
      {"main.o -l:notar.a", "qv-ld: fatal error: notar.a: not an ar file\n"},
      {"main.o -lnotar", "qv-ld: fatal error: libnotar.a: not an ar file\n"},
      {"main.o -lnoidx", "qv-ld: fatal error: libnoidx.a: getarsym() failed: no index available\n"},
      {"main.o -lempty", "qv-ld: fatal error: libempty.a: getarsym() failed: cannot read data from file\n"},
      {"main.o -lbogus",
       "qv-ld: fatal error: libbogus.a: malformed archive: its symbol index names a member at offset 8388607, "
       "past the end of the file\n"},
  };
  for (const Case& c : cases) {
    LdRun r = d.ld(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// Once every name is resolved, the archives left are never opened.
TEST_F(LdArchiveSearch, ArchiveNotOpenedOnceAllNamesResolve) {
  LdRun r = d.ld("-v main.o f.o g.o -lnone -l:none.a");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(LdArchiveSearch, IncompatibleMemberIsSkippedWithBothWarnings) {
  d.write("f386.s", ".data\n.globl f\nf: .long 7\n");
  ASSERT_EQ(std::system(("as --32 -o " + d.path("f386.o") + " " + d.path("f386.s")).c_str()), 0);
  d.archive("libbad.a", "f386.o");
  LdRun r = d.ld("-v main.o -lbad -lfoo");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "qv-ld: warning: libbad.a:f386.o: diffrent architecture of object files\n"
            "qv-ld: warning: skipping incompatible libbad.a when searching for -lbad\n");
  EXPECT_FALSE(loaded(r, "libbad.a:f386.o"));
  EXPECT_TRUE(loaded(r, "libfoo.a:f.o"));
}

#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer needs more address space
// A sound member whose section-name table of 1.5 GiB (zeros, a hole in the
// file) cannot be held under a limit of 1 GB of address space: the message
// says that memory ran out and names the archive and the member.
TEST_F(LdArchiveSearch, MemberThatMemoryDoesNotSufficeForIsNamed) {
  d.assemble("useg", ".text\n.globl start\nstart:\n.data\n.long g\n");
  d.archive("libbig.a", "g.o");
  std::string archive = qv_test::readFile(d.path("libbig.a"));
  const size_t header = archive.find("g.o/");
  ASSERT_NE(header, std::string::npos);
  const size_t data = header + 60;
  objmodel::writeFile(d.path("member.o"), archive.substr(data));
  objmodel::Elf32File member(d.path("member.o"));
  const size_t names = member.ehdr()->e_shstrndx;
  const Elf32_Off offset = member.shdr(names)->sh_offset;
  ASSERT_EQ(offset + member.shdr(names)->sh_size, member.bytes.size());  // the last bytes
  const uint64_t size = 0x60000000;
  member.shdr(names)->sh_size = static_cast<Elf32_Word>(size - offset);
  char field[11];
  std::snprintf(field, sizeof field, "%-10llu", static_cast<unsigned long long>(size));
  archive.replace(header + 48, 10, field);
  objmodel::writeFile(d.path("libbig.a"), archive.substr(0, data) + member.bytes);
  ASSERT_EQ(::truncate(d.path("libbig.a").c_str(), static_cast<off_t>(data + size)), 0);

  LdRun r = d.ld("useg.o -L. -lbig", "prlimit --as=1000000000");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qv-ld: fatal error: libbig.a: out of memory reading member 'g.o'\n");
  std::remove(d.path("libbig.a").c_str());
}
#endif

}  // namespace
