// qv-ld against hostile inputs: objects of the real qv-as damaged byte by
// byte, archives with broken member headers, and inputs that are no regular
// files. Each is refused at once with the file (and the sections) named,
// status 1 and no image.
//
//   .rel.text applies to .bss  ->  "qv-ld: fatal error: bad.o: relocation section '.rel.text' applies
//                                   to section '.bss', which is a section without data (NOBITS), ..."
//
// With QVLD_LINK_SEEDS=<dir> in the environment, every damaged object and
// archive is also written to <dir> as a seed of the link fuzz target
// (fuzz/qvld_link_corpus holds them).
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ld_link_support.h"
#include "objmodel_support.h"

#if defined(QV_LD_PATH) && defined(QV_AS_PATH)

namespace {

using objmodel::Elf32File;
using qvld_test::LdRun;
using qvld_test::LinkDir;

const char* const kScript = "SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) *(.bss) } }\n";
// One input of the link fuzz target: the script, then each file.
void writeSeed(const std::string& name, const std::vector<std::string>& files) {
  qvld_test::writeLinkSeed(name, kScript, files);
}

std::string seedName(std::string what) {
  for (char& c : what)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return "hostile_" + what;
}

// The index of the symbol `name` in the object's symbol table.
size_t symbolIndex(Elf32File& f, const char* name) {
  const size_t symtab = f.index(".symtab");
  const size_t names = f.shdr(f.shdr(symtab)->sh_link)->sh_offset;
  const size_t count = f.shdr(symtab)->sh_size / sizeof(Elf32_Sym);
  for (size_t i = 1; i < count; ++i)
    if (f.bytes.compare(names + f.sym(i)->st_name, std::string(name).size() + 1,
                        std::string(name).c_str(), std::string(name).size() + 1) == 0)
      return i;
  return 0;
}

// The last byte of a section, which a string table must hold as 0.
char& lastByte(Elf32File& f, const char* section) {
  const size_t i = f.index(section);
  return f.bytes[f.shdr(i)->sh_offset + f.shdr(i)->sh_size - 1];
}

TEST(LdHostileInput, DamagedObjectsAreRefusedNamingFileAndSections) {
  LinkDir d("ld_hostile_obj_");
  d.assemble("good", ".text\n.globl start\nstart: .long d\n.data\nd: .long 1\n.comm buf, 4, 4\n");
  struct Case {
    const char* what;
    std::function<void(Elf32File&)> damage;
    std::string err;  // after "qv-ld: fatal error: bad.o: "
  };
  const std::string rel = "relocation section '.rel.text' ";
  const Case cases[] = {
      {"relocations for .bss", [](Elf32File& f) { f.shdr(f.index(".rel.text"))->sh_info = f.index(".bss"); },
       rel + "applies to section '.bss', which is a section without data (NOBITS), not program data"},
      {"relocations for the symbol table",
       [](Elf32File& f) { f.shdr(f.index(".rel.text"))->sh_info = f.index(".symtab"); },
       rel + "applies to section '.symtab', which is the symbol table, not program data"},
      {"relocations for a string table",
       [](Elf32File& f) { f.shdr(f.index(".rel.text"))->sh_info = f.index(".strtab"); },
       rel + "applies to section '.strtab', which is a string table, not program data"},
      {"relocation entries of 0 bytes", [](Elf32File& f) { f.shdr(f.index(".rel.text"))->sh_entsize = 0; },
       rel + "has entries of 0 bytes, not 8"},
      {"relocation entries of 12 bytes", [](Elf32File& f) { f.shdr(f.index(".rel.text"))->sh_entsize = 12; },
       rel + "has entries of 12 bytes, not 8"},
      {"part of a relocation entry", [](Elf32File& f) { f.shdr(f.index(".rel.text"))->sh_size = 12; },
       rel + "holds 12 bytes, not a whole number of entries"},
      {"symbol names without a final zero byte", [](Elf32File& f) { lastByte(f, ".strtab") = 'x'; },
       "string table '.strtab' does not end with a zero byte"},
      {"section names without a final zero byte", [](Elf32File& f) { lastByte(f, ".shstrtab") = 'x'; },
       "string table of section names does not end with a zero byte"},
      {"section alignment 3", [](Elf32File& f) { f.shdr(f.index(".data"))->sh_addralign = 3; },
       "section '.data' has alignment 3, which is not a power of two"},
      {"COMMON alignment 12", [](Elf32File& f) { f.sym(symbolIndex(f, "buf"))->st_value = 12; },
       "COMMON symbol 'buf' has alignment 12, which is not a power of two"},
  };
  d.write("s.ld", kScript);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Elf32File bad(d.path("good.o"));
    c.damage(bad);
    bad.save(d.path("bad.o"));
    writeSeed(seedName(c.what), {bad.bytes});
    std::remove(d.path("bad.bin").c_str());
    LdRun r = d.ld("-T s.ld -o bad.bin bad.o");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qv-ld: fatal error: bad.o: " + c.err + "\n");
    EXPECT_EQ(qv_test::run("ls -A " + d.dir() + " | grep bad.bin"), "");
  }
}

// A FIFO would block open() until a writer came; a directory or a device is
// no object either. Refused at once, whether named on the command line, by
// the script or by -l:.
TEST(LdHostileInput, InputsThatAreNoRegularFiles) {
  LinkDir d("ld_hostile_kind_");
  d.assemble("main", ".text\n.globl start\nstart: .long f\n");
  ASSERT_EQ(std::system(("cd " + d.dir() + " && mkfifo pipe.o && mkdir dir.o && ln -s /dev/null null.o").c_str()), 0);
  d.write("input.ld", std::string(kScript) + "INPUT(pipe.o)\n");
  struct Case {
    const char* args;
    std::string err;
  } cases[] = {
      {"pipe.o", "qv-ld: fatal error: pipe.o: 'pipe.o' is not a regular file\n"},
      {"dir.o", "qv-ld: fatal error: dir.o: 'dir.o' is not a regular file\n"},
      {"null.o", "qv-ld: fatal error: null.o: 'null.o' is not a regular file\n"},
      {"-T input.ld main.o", "qv-ld: fatal error: can't open 'pipe.o' for reading: no regular file\n"},
      {"main.o -l:pipe.o", "qv-ld: fatal error: can't open 'pipe.o' for reading: no regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    LdRun r = d.ld(c.args, "timeout 20");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// The offset of member `name`'s header in an archive made by GNU ar (short
// names end with '/').
size_t memberHeader(const std::string& archive, const std::string& name) {
  for (size_t at = 8; at + 60 <= archive.size();) {
    if (archive.compare(at, name.size() + 1, name + "/") == 0) return at;
    const size_t size = std::stoul(archive.substr(at + 48, 10));
    at += 60 + size + (size & 1);
  }
  return std::string::npos;
}

void setMemberSize(std::string& archive, size_t header, size_t size) {
  std::string field = std::to_string(size);
  field.resize(10, ' ');
  archive.replace(header + 48, 10, field);
}

TEST(LdHostileInput, MalformedArchivesAreRefusedNamingTheArchive) {
  LinkDir d("ld_hostile_ar_");
  d.assemble("main", ".text\n.globl start\nstart: .long f\n");
  d.assemble("f", ".data\n.globl f\nf: .long 2\n");
  d.assemble("g", ".data\n.globl g\ng: .long 3\n");
  d.archive("libgood.a", "g.o f.o");
  const std::string good = qv_test::readFile(d.path("libgood.a"));
  const size_t f = memberHeader(good, "f.o");
  ASSERT_NE(f, std::string::npos);
  const size_t fSize = std::stoul(good.substr(f + 48, 10));
  const std::string at = " at offset " + std::to_string(f);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::string err;  // after "qv-ld: fatal error: libbad.a: malformed archive: "
  };
  const Case cases[] = {
      {"member size past the end of the file", [&](std::string& a) { setMemberSize(a, f, fSize + 1000); },
       "member 'f.o'" + at + " has " + std::to_string(fSize + 1000) + " bytes, which run past the end of the file"},
      {"archive cut inside the member", [&](std::string& a) { a.resize(f + 60 + fSize / 2); },
       "member 'f.o'" + at + " has " + std::to_string(fSize) + " bytes, which run past the end of the file"},
      {"member header without its end mark", [&](std::string& a) { a.replace(f + 58, 2, "xx"); },
       "the member header" + at + " is damaged"},
      {"size that is no number", [&](std::string& a) { a.replace(f + 48, 3, "4x0"); },
       "the member header" + at + " is damaged"},
      // The index "/": count 2, two offsets, then "g\0f\0"; the last name
      // loses its zero byte.
      {"symbol index name without its zero byte", [&](std::string& a) { a[8 + 60 + 12 + 3] = 'x'; },
       "its symbol index names more symbols than it holds names for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.damage(bad);
    d.write("libbad.a", bad);
    writeSeed(seedName(c.what), {qv_test::readFile(d.path("main.o")), bad});
    std::remove(d.path("bad.bin").c_str());
    LdRun r = d.ld("-o bad.bin main.o -lbad");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qv-ld: fatal error: libbad.a: malformed archive: " + c.err + "\n");
    EXPECT_EQ(qv_test::run("ls -A " + d.dir() + " | grep bad.bin"), "");
  }
}

}  // namespace

#endif
