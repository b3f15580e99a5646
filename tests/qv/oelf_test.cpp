// ELF32 writer: file layout of the tables accomplish appends, string-table
// sharing, appended section and segment data, error codes; and an ELF32
// relocatable object checked by readelf and eu-elflint.
#include "qv_oelf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qv_helpers.h"
#include "qv_test_support.h"

namespace qv {
namespace {

// The tests drive OElf in its order of calls: init, then section, segment and symbol entries with
// their data, then accomplish, which appends the tables, then close. The file is then read back
// from disk, where Image decodes ELF records at given offsets, and readelf and eu-elflint give a
// second, independent reading. OElfTest supplies a temporary directory and one output path.
// Expected offsets are sums of the ELF32 record sizes: 52 bytes for the file header, 40 for a
// section header, 32 for a program header, 16 for a symbol.
constexpr Elf32_Half kMachineD6 = 0x8200;


// Reads ELF records from the written bytes in the given byte order.
class Image {
 public:
  Image(const std::string& bytes, Encoding encoding = eLITTLE_ENDIAN)
      : mBytes(bytes), mEncoding(encoding) {}

  size_t size() const { return mBytes.size(); }
  std::string at(size_t offset, size_t n) const { return mBytes.substr(offset, n); }

  // Copies the raw bytes into a Buffer set to the file's byte order and lets its >> operator
  // decode the fields. A record that would run past the end fails the test and comes back zeroed,
  // so the caller continues without reading outside the string.
  template <typename Record>
  Record record(size_t offset) const {
    Record r{};
    if (offset + sizeof(Record) > mBytes.size()) {
      ADD_FAILURE() << "record at " << offset << " beyond the file";
      return r;
    }
    Buffer b(mEncoding, sizeof(Record));
    std::copy_n(mBytes.data() + offset, sizeof(Record), b.setRawData(sizeof(Record)));
    b >> r;
    return r;
  }
  Elf32_Ehdr header() const { return record<Elf32_Ehdr>(0); }
  // Each call decodes the file header again for e_shoff. The 40 is the size of an ELF32 section
  // header: with e_shoff 60, section 2 is read at 60 + 80 = 140.
  Elf32_Shdr section(size_t i) const { return record<Elf32_Shdr>(header().e_shoff + 40 * i); }

 private:
  std::string mBytes;
  Encoding mEncoding;
};

using qv_test::readFile;

// Standard output and error of `command`.
std::string run(const std::string& command) { return qv_test::run(command + " 2>&1"); }

class OElfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "qv_oelf_XXXXXX";
    // mkdtemp replaces the six X characters in the string itself, so the directory's real name is
    // in tmpl only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    path = dir + "/out.o";
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the output goes first, and a test that makes
    // another file there has to remove it itself.
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  std::string dir, path;
};

TEST(IOElfBase, ErrorTexts) {
  struct {
    uint32_t code;
    const char* text;
  } const cases[] = {
      {0, "no error"},
      {1, "specified file isn't exist"},
      {3, "can't open file"},
      {8, "can't write into specified file"},
      {10, "not enough data for reading from specified file"},
      {11, "invalid index"},
      {15, "incompatible file: wrong type"},
      {16, "unknown error"},
      {0xFFFFFFFF, "unknown error"},
  };
  // The codes are plain integers cast to the enum, so values beyond the known ones, such as 16 and
  // 0xFFFFFFFF, can be tried too.
  for (const auto& c : cases)
    EXPECT_STREQ(IOElfBase::errorText(static_cast<IOElfBase::errc>(c.code)), c.text) << c.code;
}

TEST(IOElfBase, NamesFromAStringTable) {
  // The length 20 is given because the literal holds NUL bytes. Entries start at 0, 6 and 16, and
  // the last one has no NUL within the 20 bytes, so getName must stop at the table's end. Offset
  // 10 lies inside ".rel.data" and gives ".data"; 5 is a NUL, 20 is one past the end.
  const std::string table(".text\0.rel.data\0tail", 20);
  struct {
    Elf32_Word offset;
    const char* name;
  } const cases[] = {
      {0, ".text"}, {6, ".rel.data"}, {10, ".data"}, {16, "tail"}, {5, ""}, {20, ""}, {999, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(IOElfBase::getName(table, c.offset), c.name) << c.offset;
}

TEST(RelocationTypes, ElfNames) {
  // The position in this array is the relocation number, so the order matters. The eleven names
  // cover 0 to 10, which makes 11 the first number refused.
  const char* const names[] = {
      "R_VOSTREL_NONE", "R_VOSTREL_8",    "R_VOSTREL_16",     "R_VOSTREL_32",
      "R_VOSTREL_64",   "R_VOSTREL_PC8",  "R_VOSTREL_PC16",   "R_VOSTREL_PC32",
      "R_VOSTREL_PC64", "R_VOSTREL_PLT_32", "R_VOSTREL_SIZE_32",
  };
  for (uint8_t t = 0; t < std::size(names); ++t) EXPECT_STREQ(relTypeAsString(t), names[t]);
  EXPECT_STREQ(relTypeAsString(rtVOSTREL_PC32), "R_VOSTREL_PC32");
  EXPECT_DEATH(relTypeAsString(11), "unhadled relocation type");
}

TEST_F(OElfTest, BareHeaderWhenNothingWasAdded) {
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_REL, kMachineD6, 0x40, 7), OElf::NONE_ERROR);
  // After init the position is already behind the 52-byte header, which is where the first
  // section's data can go.
  EXPECT_EQ(elf.tellp(), 52u);
  ASSERT_EQ(elf.accomplish(), OElf::NONE_ERROR);
  elf.close();

  Image img(readFile(path));
  ASSERT_EQ(img.size(), 52u);
  Elf32_Ehdr h = img.header();
  // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
  // of the escape.
  EXPECT_EQ(img.at(0, 7), std::string("\x7f" "ELF\x01\x01\x01", 7));
  EXPECT_EQ(img.at(7, 9), std::string(9, '\0'));
  EXPECT_EQ(h.e_type, ET_REL);
  EXPECT_EQ(h.e_machine, kMachineD6);
  EXPECT_EQ(h.e_version, 1u);
  EXPECT_EQ(h.e_entry, 0x40u);
  EXPECT_EQ(h.e_flags, 7u);
  EXPECT_EQ(h.e_ehsize, 52);
  EXPECT_EQ(h.e_phentsize, 32);
  EXPECT_EQ(h.e_shentsize, 40);
  EXPECT_EQ(h.e_shnum, 0);
  EXPECT_EQ(h.e_shoff, 0u);
  EXPECT_EQ(h.e_phnum, 0);
  EXPECT_EQ(h.e_phoff, 0u);
  EXPECT_EQ(h.e_shstrndx, 0);
}

TEST_F(OElfTest, OneSectionLayout) {
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_REL, kMachineD6, 0, 0), OElf::NONE_ERROR);
  // The size is passed as 0 and grows to 8 when addSectionData appends the bytes. The index is 1
  // because the null header holds 0.
  Elf32_Half text = elf.addSHEntry(".text", SHT_PROGBITS, SHF_ALLOC, 0, 52, 0, 0, 0, 4, 0);
  EXPECT_EQ(text, 1);
  ASSERT_EQ(elf.addSectionData("\1\2\3\4\5\6\7\10", 8, text), OElf::NONE_ERROR);
  ASSERT_EQ(elf.accomplish(), OElf::NONE_ERROR);
  elf.close();

  Image img(readFile(path));
  Elf32_Ehdr h = img.header();
  EXPECT_EQ(h.e_shnum, 3);
  EXPECT_EQ(h.e_shstrndx, 2);
  // The data starts at 52 and is 8 bytes long, so the section headers follow at 60.
  EXPECT_EQ(h.e_shoff, 60u);
  EXPECT_EQ(img.at(52, 8), "\1\2\3\4\5\6\7\10");
  Elf32_Shdr null = img.section(0), s1 = img.section(1), s2 = img.section(2);
  EXPECT_EQ(null.sh_type, 0u);
  EXPECT_EQ(null.sh_offset, 0u);
  EXPECT_EQ(s1.sh_name, 1u);
  EXPECT_EQ(s1.sh_size, 8u);
  EXPECT_EQ(s2.sh_type, static_cast<Elf32_Word>(SHT_STRTAB));
  // Three headers of 40 bytes from 60 end at 180. The names take 1 + 6 + 10 = 17 bytes there,
  // which makes the file 197 bytes long.
  EXPECT_EQ(s2.sh_offset, 180u);
  EXPECT_EQ(s2.sh_size, 17u);
  EXPECT_EQ(s2.sh_addralign, 1u);
  EXPECT_EQ(img.at(180, 17), std::string("\0.text\0.shstrtab\0", 17));
  EXPECT_EQ(img.size(), 197u);
}

TEST_F(OElfTest, SectionNamesShareTails) {
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_REL, kMachineD6, 0, 0), OElf::NONE_ERROR);
  // This name takes offsets 1 to 9 with its NUL at 10, so ".text" is found inside it at 5. ".te"
  // also occurs there but is not followed by a NUL, so it cannot be shared and goes to the end, at
  // 11.
  Elf32_Half rel = elf.addSHEntry(".rel.text", SHT_REL, 0, 0, 0, 0, 0, 0, 4, 8);
  Elf32_Half text = elf.addSHEntry(".text", SHT_PROGBITS, 0, 0, 0, 0, 0, 0, 4, 0);
  Elf32_Half again = elf.addSHEntry(".rel.text", SHT_REL, 0, 0, 0, 0, 0, 0, 4, 8);
  Elf32_Half te = elf.addSHEntry(".te", SHT_PROGBITS, 0, 0, 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(elf.sh_name(rel), 1u);
  EXPECT_EQ(elf.sh_name(text), 5u);  // tail of ".rel.text"
  EXPECT_EQ(elf.sh_name(again), 1u);
  EXPECT_EQ(elf.sh_name(te), 11u);   // appended
  EXPECT_EQ(elf.sh_stringName(text), ".text");
  EXPECT_EQ(elf.sh_stringName(te), ".te");
  // Renaming looks for a shared tail as well: "text" begins one past the dot of ".text", at 6.
  elf.set_sh_stringName(te, "text");
  EXPECT_EQ(elf.sh_name(te), 6u);
}

// Tails are found by an index of entry endings: long names sharing their
// last characters, and names shorter than the index key, give the offset of
// the first entry that ends in them, as a search of the table would.
TEST_F(OElfTest, SectionNamesShareTailsOfManyEntries) {
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_REL, kMachineD6, 0, 0), OElf::NONE_ERROR);
  // A plain model of the string table, filled in step with the writer's own; it starts with the
  // NUL that stands for the empty name.
  std::string table(1, '\0');
  std::vector<std::string> names;
  // 37 and 5 have no common factor, so the first 185 names all differ and the remaining 115 repeat
  // earlier ones, which must get their old offsets back.
  for (int i = 0; i < 300; ++i) names.push_back(".sec" + std::to_string(i % 37) + ".common_tail_" + std::to_string(i % 5));
  for (const char* extra : {"_tail_3", "n_tail_0", "1", "x", ".common_tail_4", "0.common_tail_0", ".sec0"})
    names.push_back(extra);
  for (const std::string& name : names) {
    Elf32_Half index = elf.addSHEntry(name, SHT_PROGBITS, 0, 0, 0, 0, 0, 0, 1, 0);
    // Searching with the NUL included limits a match to the end of an entry. ".sec0" begins many
    // entries but ends none, so it is appended, while "_tail_3" is found inside an earlier name.
    size_t expected = table.find(name + '\0');
    if (expected == std::string::npos) {
      expected = table.size();
      table += name + '\0';
    }
    EXPECT_EQ(elf.sh_name(index), expected) << name;
    EXPECT_EQ(elf.sh_stringName(index), name);
  }
}

// Section numbers from SHN_LORESERVE on are reserved: a file of that many
// headers or more takes the extended numbering (e_shnum 0 and the count in
// section 0's sh_size, e_shstrndx SHN_XINDEX and the index in its sh_link),
// and a section symbol of such an index has its index in .symtab_shndx.
TEST_F(OElfTest, ManySectionsTakeTheExtendedNumbering) {
  struct Case {
    size_t headers;  // the null header and .shstrtab included
    Elf32_Half shnum, shstrndx;
  };
  // SHN_LORESERVE is 0xFF00. One header fewer still fits e_shnum. At exactly 0xFF00 the count no
  // longer fits, but the .shstrtab index 0xFEFF does. Two more headers bring that index to 0xFF01,
  // so both fields need the extended form.
  const Case cases[] = {
      {SHN_LORESERVE - 1, SHN_LORESERVE - 1, SHN_LORESERVE - 2},
      {SHN_LORESERVE, 0, SHN_LORESERVE - 1},
      {SHN_LORESERVE + 2, 0, SHN_XINDEX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    OElf elf(path);
    ASSERT_EQ(elf.init(ELFDATA2LSB, ET_EXEC, kMachineD6, 0, 0), OElf::NONE_ERROR);
    // Names of one letter: the test is about numbers, not string tables.
    for (size_t i = 1; i + 1 < c.headers; ++i) elf.addSHEntry("s", SHT_PROGBITS, 0, 0, 52, 0, 0, 0, 1, 0);
    // The loop has added headers - 2 sections; the null header and the .shstrtab that accomplish
    // appends complete the count.
    ASSERT_EQ(elf.accomplish(), OElf::NONE_ERROR);
    elf.close();
    const Image image(readFile(path));
    EXPECT_EQ(image.header().e_shnum, c.shnum);
    EXPECT_EQ(image.header().e_shstrndx, c.shstrndx);
    EXPECT_EQ(image.section(0).sh_size, c.shnum == 0 ? c.headers : 0u);
    EXPECT_EQ(image.section(0).sh_link, c.shstrndx == SHN_XINDEX ? c.headers - 1 : 0u);
    // For the extended form readelf shows the raw 0 and then the count from section 0 in brackets,
    // as in "0 (65280)".
    EXPECT_NE(run("readelf -h " + path).find("Number of section headers:         " +
                                               (c.shnum == 0 ? "0 (" + std::to_string(c.headers) + ")"
                                                             : std::to_string(c.headers))),
              std::string::npos);
  }

  // Section symbols on both sides of the reserved range.
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_EXEC, kMachineD6, 0, 0), OElf::NONE_ERROR);
  // The null header has index 0, so i is also the section's index. 70000 does not fit the 16-bit
  // st_shndx and 5 does, so the two symbols take different routes. Only these two sections get
  // names of their own.
  for (size_t i = 1; i <= 70000; ++i)
    elf.addSHEntry(i == 5 || i == 70000 ? "s" + std::to_string(i) : "s", SHT_PROGBITS, 0, 0, 52, 0, 0, 0, 1, 0);
  elf.addSectionSymbol("s5", 0x50, 5);
  elf.addSectionSymbol("s70000", 0x70000, 70000);
  ASSERT_EQ(elf.accomplish(), OElf::NONE_ERROR);
  elf.close();
  // The section index readelf gives each symbol, by name.
  std::istringstream symbols(run("readelf -W -s " + path));
  std::map<std::string, std::string> indexOf;
  for (std::string line; std::getline(symbols, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // A symbol row has eight fields split at blanks: type at 3, section index at 6, name at 7.
    // Headings and the null symbol, which is not of type SECTION, drop out here.
    if (f.size() == 8 && f[3] == "SECTION") indexOf[f[7]] = f[6];
  }
  EXPECT_EQ(indexOf["s5"], "5");
  EXPECT_EQ(indexOf["s70000"], "70000");
  EXPECT_NE(run("readelf -W -S " + path).find(".symtab_shndx"), std::string::npos);
  EXPECT_EQ(run("readelf -W -a " + path + " >/dev/null").find("Warning"), std::string::npos);
}

// Written through the caller's descriptor, which stays open: the same bytes
// as a file opened by name.
TEST_F(OElfTest, WritesThroughAGivenDescriptor) {
  // Both writers go through the same calls, so a difference between the two files can come only
  // from how the output was opened.
  auto write = [](OElf& elf) {
    EXPECT_EQ(elf.init(ELFDATA2LSB, ET_REL, kMachineD6, 0, 0), OElf::NONE_ERROR);
    const Elf32_Word text = elf.addSHEntry(".text", SHT_PROGBITS, SHF_ALLOC, 0, elf.tellp(), 0, 0, 0, 4, 0);
    elf.addSectionData("\x01\x02\x03\x04", 4, text);
    EXPECT_EQ(elf.accomplish(), OElf::NONE_ERROR);
    elf.close();
  };
  OElf byName(path);
  write(byName);
  const std::string expected = readFile(path);
  const std::string other = dir + "/fd.o";
  // O_EXCL makes the open fail if the file is already there, so the bytes compared below were
  // written by this test.
  const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  OElf byDescriptor("named in messages", fd);
  write(byDescriptor);
  // fcntl gives -1 for a closed descriptor. It is asked after elf.close() has run, which must
  // leave the caller's descriptor alone.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);  // still open
  ::close(fd);
  EXPECT_EQ(readFile(other), expected);
  ::unlink(other.c_str());
}

TEST_F(OElfTest, SectionAndSegmentDataAppend) {
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_EXEC, kMachineD6, 0, 0), OElf::NONE_ERROR);
  // Offset 60 leaves a gap of 8 bytes behind the header: data goes where the entry says, not to
  // the next free byte.
  Elf32_Half s = elf.addSHEntry(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 0, 60, 0, 0, 0, 1, 0);
  // The buffer has room for 4 bytes but holds 2, so the section grows by 2, to 3 + 2 + 2 = 7. Its
  // big-endian order gives 0A 0B although the file is little-endian.
  Buffer buf(eBIG_ENDIAN, 4);
  buf << uint16_t(0x0A0B);  // only the data bytes go out
  ASSERT_EQ(elf.addSectionData("abc", 3, s), OElf::NONE_ERROR);
  ASSERT_EQ(elf.addSectionData('z', 2, s), OElf::NONE_ERROR);
  ASSERT_EQ(elf.addSectionData(buf, s), OElf::NONE_ERROR);
  EXPECT_EQ(elf.sh_size(s), 7u);
  EXPECT_EQ(elf.addSectionData("x", 1, 9), OElf::INDEX_ERROR);
  EXPECT_EQ(elf.addSectionData('x', 1, 9), OElf::INDEX_ERROR);

  // Segments have no null entry, so the first index is 0. The file size starts at 0 and grows to 5
  // with the data, while the memory size stays at the 8 given here.
  Elf32_Half p = elf.addPHEntry(PT_LOAD, 100, 0x1000, 0x2000, 0, 8, PF_R, 4);
  EXPECT_EQ(p, 0);
  ASSERT_EQ(elf.addSegmentData("PQ", 2, p), OElf::NONE_ERROR);
  ASSERT_EQ(elf.addSegmentData('-', 3, p), OElf::NONE_ERROR);
  EXPECT_EQ(elf.addSegmentData(buf, 1), OElf::INDEX_ERROR);
  ASSERT_EQ(elf.accomplish(), OElf::NONE_ERROR);
  elf.close();

  Image img(readFile(path));
  EXPECT_EQ(img.at(60, 7), "abczz\x0a\x0b");
  EXPECT_EQ(img.at(100, 5), "PQ---");
  Elf32_Ehdr h = img.header();
  EXPECT_EQ(h.e_phnum, 1);
  EXPECT_EQ(h.e_phoff, 105u);  // the end of the data
  Elf32_Phdr ph = img.record<Elf32_Phdr>(h.e_phoff);
  EXPECT_EQ(ph.p_type, static_cast<Elf32_Word>(PT_LOAD));
  EXPECT_EQ(ph.p_offset, 100u);
  EXPECT_EQ(ph.p_vaddr, 0x1000u);
  EXPECT_EQ(ph.p_paddr, 0x2000u);
  EXPECT_EQ(ph.p_filesz, 5u);
  EXPECT_EQ(ph.p_memsz, 8u);
  // The section headers come right after the one program header of 32 bytes.
  EXPECT_EQ(h.e_shoff, 105u + 32u);
}

TEST_F(OElfTest, SymbolTableFollowsTheData) {
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_REL, kMachineD6, 0, 0), OElf::NONE_ERROR);
  Elf32_Half text = elf.addSHEntry(".text", SHT_PROGBITS, SHF_ALLOC, 0, 52, 4, 0, 0, 4, 0);
  // addRawData is given only a file position and no section, so the size of 4 had to be passed to
  // addSHEntry above.
  ASSERT_EQ(elf.addRawData("\0\0\0\0", 4, 52), OElf::NONE_ERROR);
  // The first symbol gets index 1 because the null symbol occupies 0. The local one is added
  // before the globals, as ELF requires locals to come first.
  EXPECT_EQ(elf.addSTEntry("loop", 2, 0, STB_LOCAL, STT_NOTYPE, 0, text), 1u);
  EXPECT_EQ(elf.addSTEntry("main", 0, 4, STB_GLOBAL, STT_FUNC, 0, text), 2u);
  EXPECT_EQ(elf.addSTEntry("ext", 0, 0, ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE), 0, SHN_UNDEF), 3u);
  EXPECT_EQ(elf.st_bind(2), STB_GLOBAL);
  EXPECT_EQ(elf.st_type(2), STT_FUNC);
  EXPECT_EQ(elf.st_stringName(3), "ext");
  // Bind and type share the byte st_info, bind in the upper four bits and type in the lower.
  // Setting one must keep the other, which the next checks confirm in both directions.
  elf.set_st_type(2, STT_OBJECT);
  EXPECT_EQ(elf.st_bind(2), STB_GLOBAL);
  elf.set_st_bind(2, STB_WEAK);
  EXPECT_EQ(elf.st_type(2), STT_OBJECT);
  elf.set_st_bind(2, STB_GLOBAL);
  elf.set_st_type(2, STT_FUNC);
  EXPECT_EQ(elf.st_value(99), 0u);  // no entry: 0, and setters ignore it
  elf.set_st_value(99, 5);
  ASSERT_EQ(elf.accomplish(), OElf::NONE_ERROR);
  elf.close();

  Image img(readFile(path));
  Elf32_Ehdr h = img.header();
  ASSERT_EQ(h.e_shnum, 5);  // null, .text, .strtab, .symtab, .shstrtab
  Elf32_Shdr str = img.section(2), sym = img.section(3);
  EXPECT_EQ(str.sh_type, static_cast<Elf32_Word>(SHT_STRTAB));
  // The 4 bytes of code end at 56. The strings take 1 + 5 + 5 + 4 = 15 bytes, the symbols start at
  // 71, and four of them at 16 bytes make 64.
  EXPECT_EQ(str.sh_offset, 56u);
  EXPECT_EQ(img.at(56, str.sh_size), std::string("\0loop\0main\0ext\0", 15));
  EXPECT_EQ(sym.sh_type, static_cast<Elf32_Word>(SHT_SYMTAB));
  EXPECT_EQ(sym.sh_offset, 56u + 15u);  // directly behind, no padding
  EXPECT_EQ(sym.sh_size, 64u);
  EXPECT_EQ(sym.sh_link, 2u);
  // For a symbol table sh_info is the index of the first symbol that is not local, here "main" at
  // 2.
  EXPECT_EQ(sym.sh_info, 2u);  // null and one local
  EXPECT_EQ(sym.sh_entsize, 16u);
  EXPECT_EQ(sym.sh_addralign, 4u);
  // Symbol 2 lies two records of 16 bytes in. Its name is at 6, behind the leading NUL and the
  // five bytes of "loop".
  Elf32_Sym main = img.record<Elf32_Sym>(sym.sh_offset + 32);
  EXPECT_EQ(main.st_name, 6u);
  EXPECT_EQ(main.st_size, 4u);
  EXPECT_EQ(main.st_info, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC));
  EXPECT_EQ(main.st_shndx, text);
  EXPECT_EQ(h.e_shoff, sym.sh_offset + 64);
}

TEST_F(OElfTest, PresetTableOffsetsAreKept) {
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_EXEC, kMachineD6, 0, 0), OElf::NONE_ERROR);
  elf.addSHEntry(".text", SHT_PROGBITS, SHF_ALLOC, 0, 52, 0, 0, 0, 1, 0);
  ASSERT_EQ(elf.addSectionData('\x55', 400, 1), OElf::NONE_ERROR);  // data up to 452
  elf.addPHEntry(PT_LOAD, 52, 0, 0, 400, 400, PF_R | PF_X, 0);
  // The program header is placed right behind the data, at 452, and ends at 484. The section
  // headers set to 100 end at 220, so 484 remains the end of the file and is where the section
  // names go.
  elf.set_e_phoff(52 + 400);
  elf.set_e_shoff(100);  // the header table overwrites data: the caller's choice
  ASSERT_EQ(elf.accomplish(), OElf::NONE_ERROR);
  elf.close();

  Image img(readFile(path));
  Elf32_Ehdr h = img.header();
  EXPECT_EQ(h.e_phoff, 452u);
  EXPECT_EQ(h.e_shoff, 100u);
  Elf32_Shdr str = img.section(h.e_shstrndx);
  EXPECT_EQ(str.sh_offset, 484u);  // end of the file, later than 100 + 3 * 40
  EXPECT_EQ(img.at(484, str.sh_size), std::string("\0.text\0.shstrtab\0", 17));
}

TEST_F(OElfTest, BigEndianFile) {
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2MSB, ET_REL, kMachineD6, 0, 0), OElf::NONE_ERROR);
  elf.addSHEntry(".text", SHT_PROGBITS, SHF_ALLOC, 0, 52, 0, 0, 0, 1, 0);
  // The four bytes of the value all differ, so a wrong byte order would show in the value read
  // back.
  elf.addSTEntry("s", 0x01020304, 0, STB_GLOBAL, STT_NOTYPE, 0, 1);
  ASSERT_EQ(elf.accomplish(), OElf::NONE_ERROR);
  elf.close();

  std::string bytes = readFile(path);
  EXPECT_EQ(bytes[EI_DATA], ELFDATA2MSB);
  EXPECT_EQ(bytes.substr(18, 2), std::string("\x82\x00", 2));  // e_machine, most significant first
  Image img(bytes, eBIG_ENDIAN);
  // .text is empty, so .strtab, as section 2, begins right behind the header.
  EXPECT_EQ(img.section(2).sh_offset, 52u);  // no data written: the tables follow the header
  Elf32_Shdr sym = img.section(3);
  EXPECT_EQ(img.record<Elf32_Sym>(sym.sh_offset + 16).st_value, 0x01020304u);
  EXPECT_NE(run("readelf -h " + path).find("big endian"), std::string::npos);
}

TEST_F(OElfTest, FailuresAreReportedByCode) {
  // After a failed init the object can still be used: later writes and accomplish return
  // WRITE_ERROR.
  OElf missingDir(dir + "/no/such/dir/x.o");
  EXPECT_EQ(missingDir.init(ELFDATA2LSB, ET_REL, kMachineD6, 0, 0), OElf::OPEN_ERROR);
  EXPECT_EQ(missingDir.addRawData("abc", 3, 0), OElf::WRITE_ERROR);
  EXPECT_EQ(missingDir.accomplish(), OElf::WRITE_ERROR);

  OElf never(path);  // entries and data before init: no crash
  EXPECT_EQ(never.sh_type(0), 0u);
  EXPECT_EQ(never.sh_stringName(3), "");
  // With no section entries the index is refused first, giving INDEX_ERROR; raw data has no index
  // to check, so the lack of an open output shows as WRITE_ERROR.
  EXPECT_EQ(never.addSectionData("a", 1, 0), OElf::INDEX_ERROR);
  EXPECT_EQ(never.addRawData("a", 1), OElf::WRITE_ERROR);

  // /dev/full accepts the open but refuses the bytes.
  OElf full("/dev/full");
  // init still succeeds on the full device, so the failed write has to be reported by accomplish
  // at the latest.
  ASSERT_EQ(full.init(ELFDATA2LSB, ET_REL, kMachineD6, 0, 0), OElf::NONE_ERROR);
  full.addSHEntry(".text", SHT_PROGBITS, 0, 0, 52, 0, 0, 0, 1, 0);
  EXPECT_EQ(full.accomplish(), OElf::WRITE_ERROR);
}

// ELF32 offsets are 32 bits: data that would end past 4 GiB is refused
// before anything is written, and nothing wraps around to a low offset.
TEST_F(OElfTest, DataBeyondTheOffsetRangeIsRefused) {
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_EXEC, kMachineD6, 0, 0), OElf::NONE_ERROR);
  // From 0xFFFFFFF0 only 16 bytes remain below 4 GiB, so the 0x20 bytes tried below do not fit.
  Elf32_Half high = elf.addSHEntry(".high", SHT_PROGBITS, 0, 0, 0xFFFFFFF0u, 0, 0, 0, 1, 0);
  // Offset and size add up to exactly 2^32. In 32 bits that wraps to 0, and the next appended byte
  // would land on the file header.
  Elf32_Half grown = elf.addSHEntry(".grown", SHT_NOBITS, 0, 0, 0x80000000u, 0x80000000u, 0, 0, 1, 0);
  Elf32_Half seg = elf.addPHEntry(PT_LOAD, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0);
  // The calls run while the array is being filled, in the order written, and their results are
  // compared afterwards.
  const struct {
    const char* what;
    OElf::errc result;
  } cases[] = {
      {"raw bytes at the last offsets", elf.addRawData("0123456789abcdefX", 17, 0xFFFFFFF0u)},
      {"raw fill at the last offset", elf.addRawData('x', 2, 0xFFFFFFFFu)},
      {"section data past the limit", elf.addSectionData('x', 0x20, high)},
      {"section end that wraps 32 bits", elf.addSectionData("a", 1, grown)},
      {"segment data past the limit", elf.addSegmentData("ab", 2, seg)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, OElf::WRITE_ERROR) << c.what;
  // A refused append must leave the section's size as it was, or the header would describe bytes
  // that were not written.
  EXPECT_EQ(elf.sh_size(high), 0u);
  EXPECT_EQ(elf.sh_size(grown), 0x80000000u);
  elf.close();
  // A write near the 4 GiB mark would have stretched the file to that length, so a small file
  // shows that none took place.
  EXPECT_LT(readFile(path).size(), 4096u);
}

// A D6 relocatable object: .text with code, a relocation of R_VOSTREL_32
// against an undefined global, a local label and a defined global.
void writeRelocatable(const std::string& path) {
  OElf elf(path);
  ASSERT_EQ(elf.init(ELFDATA2LSB, ET_REL, kMachineD6, 0, 0), OElf::NONE_ERROR);

  Buffer code(eLITTLE_ENDIAN, 16);
  // The second word, at offset 4, is the zero field that the relocation below refers to.
  code << uint32_t(0x12340000) << uint32_t(0) << uint32_t(0x56780000) << uint32_t(0x00040000);
  Elf32_Half text = elf.addSHEntry(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0,
                                   elf.tellp(), 0, 0, 0, 4, 0);
  ASSERT_EQ(elf.addSectionData(code, text), OElf::NONE_ERROR);

  // .rel.text begins where .text ends, 52 + 16 = 68 or 0x44. The code has to be added before this
  // line, since sh_size is still 0 until then. The info argument names .text as the section the
  // relocations apply to.
  Elf32_Half rel = elf.addSHEntry(".rel.text", SHT_REL, SHF_INFO_LINK, 0,
                                  elf.sh_offset(text) + elf.sh_size(text), 0, 0, text, 4,
                                  sizeof(Elf32_Rel));
  elf.addSTEntry(".text", 0, 0, STB_LOCAL, STT_SECTION, 0, text);
  elf.addSTEntry("loop", 8, 0, STB_LOCAL, STT_NOTYPE, 0, text);
  elf.addSTEntry("main", 0, 16, STB_GLOBAL, STT_FUNC, 0, text);
  // The index returned, 4, is needed for the relocation: with type 3 it packs to 4 * 256 + 3 =
  // 0x403, the value readelf shows.
  Elf32_Word ext = elf.addSTEntry("ext", 0, 0, STB_GLOBAL, STT_NOTYPE, 0, SHN_UNDEF);

  Buffer relocs(eLITTLE_ENDIAN, sizeof(Elf32_Rel));
  relocs << Elf32_Rel{4, ELF32_R_INFO(ext, rtVOSTREL_32)};
  ASSERT_EQ(elf.addSectionData(relocs, rel), OElf::NONE_ERROR);
  // .rel.text is section 2, so the symbol table will be section 4. The link is set before that
  // table exists and holds only while no further section is added before accomplish.
  elf.set_sh_link(rel, rel + 2);  // accomplish adds .strtab, then .symtab
  ASSERT_EQ(elf.accomplish(), OElf::NONE_ERROR);
  elf.close();
}

// Tool output with every run of blanks turned into one space, so that
// expected lines need not copy the tools' column widths.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Blanks at the very start are dropped and line breaks are kept, so an indented line still
    // begins with one space.
    bool blank = c == ' ' || c == '\t';
    if (!blank || (!out.empty() && out.back() != ' ')) out += blank ? ' ' : c;
  }
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  // Only the text is squeezed, so the part searched for must itself have single spaces.
  return squeezed(text).find(part) != std::string::npos;
}

TEST_F(OElfTest, RelocatableObjectReadByReadelf) {
  writeRelocatable(path);
  const std::string out = run("readelf -h -S -s -r -W " + path);
  SCOPED_TRACE(out);
  // The offsets follow from the sizes: .strtab at 0x44 + 8 = 0x4c, .symtab at 0x4c + 0x11 = 0x5d,
  // its five symbols of 16 bytes end at 0xad, and six section headers of 40 bytes (0xf0) put
  // .shstrtab at 0x19d.
  const char* const expected[] = {
      "Class: ELF32",
      "Data: 2's complement, little endian",
      "Type: REL (Relocatable file)",
      "Machine: <unknown>: 0x8200",
      "Number of section headers: 6",
      "Section header string table index: 5",
      "[ 1] .text PROGBITS 00000000 000034 000010 00 AX 0 0 4",
      "[ 2] .rel.text REL 00000000 000044 000008 08 I 4 1 4",
      "[ 3] .strtab STRTAB 00000000 00004c 000011 00 0 0 1",  // "ext" shares ".text"
      "[ 4] .symtab SYMTAB 00000000 00005d 000050 10 3 3 4",
      "[ 5] .shstrtab STRTAB 00000000 00019d 00002b 00 0 0 1",
      "1: 00000000 0 SECTION LOCAL DEFAULT 1 .text",
      "2: 00000008 0 NOTYPE LOCAL DEFAULT 1 loop",
      "3: 00000000 16 FUNC GLOBAL DEFAULT 1 main",
      "4: 00000000 0 NOTYPE GLOBAL DEFAULT UND ext",
      "Relocation section '.rel.text' at offset 0x44 contains 1 entry",
      "00000004 00000403 unrecognized: 3 00000000 ext",
  };
  for (const char* line : expected) EXPECT_TRUE(contains(out, line)) << line;
  EXPECT_FALSE(contains(out, "Error") || contains(out, "Warning")) << "readelf complained";
}

TEST_F(OElfTest, RelocatableObjectPassesElflint) {
  writeRelocatable(path);
  const std::string out = run("eu-elflint --gnu-ld " + path);
  // 33280 is 0x8200 in decimal. Without this check, empty output would pass, as the loop below
  // would find no line to object to.
  EXPECT_TRUE(contains(out, "unknown machine type 33280")) << out;  // elflint did run
  // Only what follows from a machine number elflint does not know may remain.
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // The first complaint is compared whole; the second is matched in two pieces, so the text
    // between them may vary.
    bool fromMachine = line == "unknown machine type 33280" ||
                       (contains(line, "'.rel.text': relocation ") && contains(line, ": invalid type"));
    EXPECT_TRUE(fromMachine) << line;
  }
}

}  // namespace
}  // namespace qv
