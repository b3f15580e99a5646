// What qv-ld takes from its inputs: an object or member read again by name
// when the image is written must still be the file first read (a file
// replaced or rewritten meanwhile is refused, never mixed into the image);
// a COMMON gives way to a definition in an archive member however the
// member came in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ld_link_support.h"
#include "qvld_inputfile.h"

#if defined(QV_LD_PATH) && defined(QV_AS_PATH)

namespace {

using qvld_test::LdRun;
using qvld_test::LinkDir;
using namespace qvld;

// A .data of `words` words, each its own index: an object past the 16 KiB
// whose section bytes are kept from the first read.
std::string dataWords(int words, int base) {
  std::string source = ".text\n.long 0\n.data\n.globl w" + std::to_string(base) + "\nw" + std::to_string(base) + ":\n";
  for (int i = 0; i < words; ++i) source += ".long " + std::to_string(base + i) + "\n";
  return source;
}

// Between the first read of an input (headers, symbols) and the reading of
// its section bytes while the image is written, the file is replaced by a
// rebuild or written to. The object read again is refused with the file's
// name; one that was not touched, or whose bytes were kept from the first
// read, reads as before.
TEST(LdInputs, AFileChangedSinceItWasReadIsRefused) {
  LinkDir d("ld_changed_");
  d.assemble("big", dataWords(5000, 0));
  d.assemble("other", dataWords(5000, 1000000));
  d.assemble("small", dataWords(4, 0));
  d.archive("libbig.a", "big.o");
  const std::string big = qv_test::readFile(d.path("big.o"));
  ASSERT_GT(big.size(), 16u << 10);
  struct Case {
    const char* what;
    std::string file;  // opened and released
    bool member;
    std::function<void()> change;
    std::string error;  // empty: read as first read
  };
  const std::vector<Case> cases = {
      {"untouched", "big.o", false, [] {}, ""},
      {"replaced by a rename", "big.o", false,
       [&] { ASSERT_EQ(std::rename(d.path("other.o").c_str(), d.path("big.o").c_str()), 0); },
       "'" + d.path("big.o") + "' changed during the link"},
      {"rewritten in place", "big.o", false, [&] { d.write("big.o", big + "x"); },
       "'" + d.path("big.o") + "' changed during the link"},
      {"its archive replaced", "libbig.a", true,
       [&] {
         std::remove(d.path("libbig.a").c_str());
         d.archive("libbig.a", "small.o");
       },
       "'" + d.path("libbig.a") + "' changed during the link"},
      {"small, its bytes kept", "small.o", false, [&] { d.write("small.o", "gone"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.write("big.o", big);
    d.assemble("other", dataWords(5000, 1000000));
    std::remove(d.path("libbig.a").c_str());
    d.archive("libbig.a", "big.o");
    qv::WordMap words;
    GlobalSymtabSPtr symtab = std::make_shared<GlobalSymtab>(&words);
    InputFile file(d.path(c.file));
    ASSERT_TRUE(file.openFile()) << file.getLastError();
    std::string name;
    const uint64_t offset = c.member ? file.loadArSymbols()->getNextSymbol(name) : 0;
    ElfObject* object = file.load(offset, symtab, &words);
    ASSERT_NE(object, nullptr) << file.getLastError() << " at " << offset;
    ASSERT_TRUE(object->checkShdr() && object->loadSymtab() == 1) << object->getLastError();
    const std::string expected = d.sectionBytes(c.file == "small.o" ? "small.o" : "big.o", ".data");
    file.release();
    c.change();
    const uint64_t data = object->findSection(1, SHT_PROGBITS, SHF_WRITE | SHF_ALLOC);
    std::string bytes(object->getShdr(data)->sh_size, '\0');
    const bool read = object->getRawSectionData(data, &bytes[0]);
    EXPECT_EQ(read, c.error.empty());
    EXPECT_EQ(read ? "" : object->getLastError(), c.error);
    if (read) {
      EXPECT_TRUE(bytes == expected);
    }
    ElfObject::closeFileAgain();
  }
}

// The Size column readelf gives a section of an image.
std::string sectionSize(const std::string& image, const std::string& name) {
  std::istringstream lines(qv_test::run("readelf -S -W " + image));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line.substr(std::min(line.size(), line.find(']') + 1)));
    std::string section, type, address, offset, size;
    if (fields >> section >> type >> address >> offset >> size && section == name) return size;
  }
  return "none";
}

// A COMMON symbol of an object and a definition of it in an archive member:
// the definition replaces the COMMON, whether the member came in for that
// name, for another name, or was named as an object; a larger COMMON in a
// member takes the place of a smaller one the same way.
TEST(LdInputs, ACommonGivesWayToADefinitionInAMember) {
  LinkDir d("ld_common_");
  d.assemble("obj", ".text\n.globl start\nstart: .long f, s1\n.comm s1, 8, 4\n");
  d.assemble("mem", ".text\n.globl f\nf: .long 1\n.data\n.globl s1\ns1: .long 7\n");
  d.assemble("big", ".text\n.globl f\nf: .long 1\n.comm s1, 64, 4\n");
  d.archive("libm.a", "mem.o");
  d.archive("libbig.a", "big.o");
  d.write("s.ld", "SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) } .bss 0x200 : { *(.bss) } }\n");
  struct Case {
    const char* args;
    std::string owner;  // the file whose part of the map lists s1
    std::string bss;    // the size of .bss, from readelf
  };
  const Case cases[] = {
      {"obj.o mem.o", "File mem.o\n", "000000"},
      {"obj.o -L. -lm", "File libm.a:mem.o\n", "000000"},
      {"obj.o -L. -lbig", "File libbig.a:big.o\n", "000040"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    LdRun r = d.ld(std::string("-M -T s.ld ") + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const size_t owner = r.out.find(c.owner);
    EXPECT_NE(owner, std::string::npos) << r.out;
    EXPECT_GT(r.out.find("\tGLOBAL s1 "), owner) << r.out;
    EXPECT_EQ(r.out.find("\tGLOBAL s1 "), r.out.rfind("\tGLOBAL s1 ")) << r.out;
    EXPECT_EQ(r.out.find("*COM*"), std::string::npos) << r.out;
    EXPECT_EQ(sectionSize(d.path("image.bin"), ".bss"), c.bss);
  }
  qvld_test::writeLinkSeed("common_and_a_member_definition", qv_test::readFile(d.path("s.ld")),
                           {qv_test::readFile(d.path("obj.o")), qv_test::readFile(d.path("libm.a"))});
  // The word at start + 4 holds s1's address: in the member's .data.
  LdRun r = d.ld("-T s.ld obj.o -L. -lm");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.sectionBytes("image.bin", ".text").substr(4, 4), std::string("\x00\x01\x00\x00", 4));
}

}  // namespace

#endif
