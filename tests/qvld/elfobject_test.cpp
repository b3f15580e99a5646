// Input files, archive members and ELF objects: what ElfObject reads of
// objects assembled by qv-as, checked against readelf and nm, and the
// refusal of damaged copies.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "objmodel_support.h"
#include "qvld_inputfile.h"

#ifdef QV_AS_PATH

namespace {

using namespace qvld;
using objmodel::Elf32File;

// Each test assembles two small objects into its own temporary directory and drives them through
// the loading stages: InputFile::openFile, load, then checkShdr, loadSymtab and sometimes
// mallocForCommonSymbols on the ElfObject that load returns. What is read is compared with an
// independent source: the output of readelf or nm, or Elf32File, which gives raw access to the
// same file. Objects loaded in one test enter the same symbol table, so a second object meets the
// definitions of the first. The refusal tests change a copy of the main object through Elf32File,
// save it and follow it to the stage that must reject it.
class ElfObjectTest : public testing::Test {
protected:
  void SetUp() override {
    // The directory name must end in a separator, since the tests append file names to it
    // directly. A fixture is built anew for each test, so the symbol table starts empty every
    // time.
    dir = qv_test::makeTempDir("qvld_elf_");
    mainObject = objmodel::assemble(dir, "main");
    secondObject = objmodel::assemble(dir, "second");
  }

  // Opens `path` and loads its object with headers, check and symbols.
  ElfObject* loadAll(InputFile& file, int expectedSymtab = 1) {
    // The checks here are EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value. A failed load therefore returns null, and the caller must stop on it with
    // its own ASSERT_NE.
    EXPECT_TRUE(file.openFile()) << file.getLastError();
    ElfObject* object = file.load(0, symtab, &words);
    EXPECT_NE(object, nullptr) << file.getLastError();
    if (!object) return nullptr;
    EXPECT_TRUE(object->checkShdr()) << object->getLastError();
    // loadSymtab has three outcomes in these tests: 1 when all went well, -1 when a multiple
    // definition was reported but the symbols were still entered, and 0 when the table was
    // refused.
    EXPECT_EQ(object->loadSymtab(), expectedSymtab) << object->getLastError();
    return object;
  }

  std::string dir, mainObject, secondObject;
  // Must stay above symtab: members are initialized in declaration order and destroyed in reverse,
  // and the symbol table is built with the address of this map.
  qv::WordMap words;
  GlobalSymtabSPtr symtab = std::make_shared<GlobalSymtab>(&words);
};

uint32_t sectionType(const std::string& name) {
  static const std::map<std::string, uint32_t> types = {
      {"NULL", SHT_NULL},     {"PROGBITS", SHT_PROGBITS}, {"SYMTAB", SHT_SYMTAB},
      {"STRTAB", SHT_STRTAB}, {"NOBITS", SHT_NOBITS},     {"REL", SHT_REL}};
  auto it = types.find(name);
  // An unlisted type name gives a value that differs from every type in the table, so the
  // comparison fails visibly. A default of 0 would pass for SHT_NULL.
  return it == types.end() ? 0xFFFFFFFF : it->second;
}

// Turns readelf's Ndx column into the st_shndx value: the three words stand for the reserved
// indexes SHN_UNDEF, SHN_ABS and SHN_COMMON, and the rest is a decimal number, "3" giving 3.
uint16_t sectionIndex(const std::string& ndx) {
  if (ndx == "UND") return 0;
  if (ndx == "ABS") return 0xFFF1;
  if (ndx == "COM") return 0xFFF2;
  return static_cast<uint16_t>(std::stoul(ndx));
}

TEST_F(ElfObjectTest, SectionsAndSymbolsMatchReadelf) {
  InputFile file(mainObject);
  ElfObject* object = loadAll(file);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(file.isObject());
  EXPECT_EQ(object->getLocation(), mainObject);

  const std::string sections = qv_test::run("readelf -S -W " + mainObject);
  // The groups are index, name, type, offset, size, entry size, link, info and alignment; the
  // address and the flags are matched but not kept. Offset, size and entry size are printed in
  // hexadecimal, hence base 16 for groups 4 to 6 below. The flags may be empty.
  const std::regex sectionLine(
      R"(\[\s*(\d+)\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[A-Z]*\s+(\d+)\s+(\d+)\s+(\d+))");
  size_t seen = 0;
  for (std::sregex_iterator it(sections.begin(), sections.end(), sectionLine), end; it != end; ++it, ++seen) {
    const std::smatch& m = *it;
    const uint64_t i = std::stoul(m[1]);
    const Elf64_Shdr* shdr = object->getShdr(i);
    ASSERT_NE(shdr, nullptr);
    EXPECT_EQ(object->getSectionName(i), m[2].str());
    EXPECT_EQ(shdr->sh_type, sectionType(m[3])) << m[2];
    EXPECT_EQ(shdr->sh_offset, std::stoul(m[4], nullptr, 16)) << m[2];
    EXPECT_EQ(shdr->sh_size, std::stoul(m[5], nullptr, 16)) << m[2];
    EXPECT_EQ(shdr->sh_entsize, std::stoul(m[6], nullptr, 16)) << m[2];
    EXPECT_EQ(shdr->sh_link, std::stoul(m[7])) << m[2];
    EXPECT_EQ(shdr->sh_info, std::stoul(m[8])) << m[2];
    EXPECT_EQ(shdr->sh_addralign, std::stoul(m[9])) << m[2];
  }
  // Besides comparing the numbers, this keeps the loop from passing without having matched
  // anything, for instance if readelf printed its columns differently.
  EXPECT_EQ(seen + 1, object->e_shnum());  // readelf's line of section 0 has no name

  const std::string symbols = qv_test::run("readelf -s -W " + mainObject);
  // The gaps between columns are [ ] and not \s, so that a match cannot run over the end of a
  // line. A symbol without a name would otherwise take the next line's number as its name, and
  // that next symbol would be skipped.
  const std::regex symbolLine(R"(\s+(\d+):[ ]+([0-9a-f]+)[ ]+(\d+)[ ]+\S+[ ]+(\S+)[ ]+\S+[ ]+(\S+)[ ]*(\S*))");
  seen = 0;
  for (std::sregex_iterator it(symbols.begin(), symbols.end(), symbolLine), end; it != end; ++it, ++seen) {
    const std::smatch& m = *it;
    const uint64_t i = std::stoul(m[1]);
    ASSERT_LT(i, object->mSymtab.size());
    const Symbol& symbol = *object->mSymtab[i];
    EXPECT_EQ(symbol.strName(), m[6].str());
    EXPECT_EQ(symbol.initialValue(), std::stoul(m[2], nullptr, 16)) << m[6];
    EXPECT_EQ(symbol.size(), std::stoul(m[3])) << m[6];
    const std::string bind = m[4];
    EXPECT_EQ(symbol.bind(), bind == "LOCAL" ? STB_LOCAL : bind == "WEAK" ? STB_WEAK : STB_GLOBAL) << m[6];
    EXPECT_EQ(symbol.value()->shndx(), sectionIndex(m[5])) << m[6];
  }
  EXPECT_EQ(seen, object->mSymtab.size());
  EXPECT_EQ(object->mSymtab[0]->bind(), STB_LOCAL);  // the null symbol is the first local

  // Raw bytes equal the file's bytes at the section's offset.
  const std::string bytes = qv_test::readFile(mainObject);
  // The section is asked for by type and flags, not by name. It has to be a PROGBITS one, because
  // the comparison below takes the expected bytes from the file and a NOBITS section has none
  // there.
  const uint64_t data = object->findSection(1, SHT_PROGBITS, SHF_WRITE | SHF_ALLOC);
  const Elf64_Shdr* shdr = object->getShdr(data);
  // getRawSectionData receives only a pointer, no length, so the buffer must already hold sh_size
  // bytes.
  std::string copy(shdr->sh_size, '\0');
  ASSERT_TRUE(object->getRawSectionData(data, &copy[0]));
  EXPECT_EQ(copy, bytes.substr(shdr->sh_offset, shdr->sh_size));
}

TEST_F(ElfObjectTest, Queries) {
  InputFile file(mainObject);
  ElfObject* object = loadAll(file);
  ASSERT_NE(object, nullptr);
  Elf32File raw(mainObject);
  const size_t text = raw.index(".text"), rel = raw.index(".rel.text"), data = raw.index(".data");
  const size_t bss = raw.index(".bss");
  EXPECT_EQ(object->getRelSectionIndexFor(text), rel);
  // 0 means that no relocation section applies. It cannot be mistaken for a real one, because
  // index 0 is the reserved null section.
  EXPECT_EQ(object->getRelSectionIndexFor(data), 0u);
  EXPECT_TRUE(object->isText(text));
  EXPECT_FALSE(object->isText(data));
  EXPECT_FALSE(object->isText(999));
  EXPECT_EQ(object->getSectionName(0), "*UND*");
  EXPECT_EQ(object->getSectionName(0xFFF1), "*ABS*");
  EXPECT_EQ(object->getSectionName(0xFFF2), "*COM*");
  // e_shnum is the first index past the table, the last valid one being e_shnum - 1. A name asked
  // for there is empty, unlike the reserved indexes above, which have names of their own.
  EXPECT_EQ(object->getSectionName(raw.ehdr()->e_shnum), "");
  EXPECT_EQ(object->getSectionFlags(999), 0u);
  EXPECT_EQ(object->getShdr(999), nullptr);
  // The error text belongs to the call just before it, so each of these checks has to follow its
  // failing call directly.
  EXPECT_EQ(object->getLastError(), "section index is out of range");
  ASSERT_NE(object->getSectionSymbol(text), nullptr);
  EXPECT_EQ(object->getSectionSymbol(text)->strName(), ".text");
  EXPECT_EQ(object->getSectionSymbol(999), nullptr);
  EXPECT_EQ(object->getLastError(), "symbol index is out of range");
  EXPECT_EQ(object->e_machine(), 0x8200);

  // .bss holds no bytes in the file: zeros, never libelf's null buffer.
  object->mallocForCommonSymbols();
  // Filled with 'x' so that a call that reports success without writing is noticed. The size is
  // read after mallocForCommonSymbols because that call enlarges .bss for the common symbols.
  std::string zeros(object->getShdr(bss)->sh_size, 'x');
  ASSERT_TRUE(object->getRawSectionData(bss, &zeros[0]));
  EXPECT_EQ(zeros, std::string(zeros.size(), '\0'));
}

TEST_F(ElfObjectTest, CommonsFollowBssInSymbolOrder) {
  InputFile file(mainObject), other(secondObject);
  ElfObject* object = loadAll(file);
  ASSERT_NE(object, nullptr);
  object->mallocForCommonSymbols();
  const size_t bss = Elf32File(mainObject).index(".bss");
  struct {
    const char* name;
    uint16_t shndx;
    int64_t offset;
  } expected[] = {{"buf", static_cast<uint16_t>(bss), 0}, {"buf2", static_cast<uint16_t>(bss), 8}};
  for (const auto& e : expected) {
    SymbolSPtr s = symtab->getExistingSymbol(e.name);
    ASSERT_NE(s, nullptr) << e.name;
    EXPECT_EQ(s->value()->shndx(), e.shndx) << e.name;
    EXPECT_EQ(s->value()->number(), e.offset) << e.name;
    // Once placed, a common symbol has the index of .bss and an offset in it, but its section name
    // still tells that it came from a common.
    EXPECT_EQ(s->value()->inclSection()->lexeme(), "*COM*") << e.name;
  }
  // buf2 starts at 8 and takes the last 4 bytes, which makes 12.
  EXPECT_EQ(object->getShdr(bss)->sh_size, 12u);
  EXPECT_GE(object->getShdr(bss)->sh_addralign, 4u);

  // Alignments 1 and 0 add no padding: tiny at 0 (size 3), tiny2 at 3.
  testing::internal::CaptureStderr();
  // -1 is expected because the second object defines "start" again. The message is captured only
  // to keep it out of the test output; MultipleDefinitionIsReportedAndLoadingGoesOn checks its
  // text.
  ElfObject* second = loadAll(other, -1);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(second, nullptr);
  second->mallocForCommonSymbols();
  auto offset = [&](const char* name) { return symtab->getExistingSymbol(name)->value()->number(); };
  EXPECT_EQ(offset("tiny"), 0);
  // Rounding up to a multiple of 4 would give 4 here instead of 3.
  EXPECT_EQ(offset("tiny2"), 3);
}

TEST_F(ElfObjectTest, MultipleDefinitionIsReportedAndLoadingGoesOn) {
  InputFile first(mainObject), second(secondObject);
  ASSERT_NE(loadAll(first), nullptr);
  // The first object refers to ext without defining it, which leaves one undefined global. Loading
  // the second object defines it, and the count has to fall back to 0 below.
  EXPECT_EQ(symtab->guSymbolCount(), 1);  // ext
  testing::internal::CaptureStderr();
  ElfObject* object = loadAll(second, -1);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(err, secondObject + ": (.text+0x0): multiple definition of 'start'\n" + mainObject +
                     ": (.text+0x0): first defined here\n");
  // The globals after "start" are still entered: ext is now defined here.
  SymbolSPtr ext = symtab->getExistingSymbol("ext");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->elfObject(), object);
  EXPECT_EQ(symtab->guSymbolCount(), 0);
  EXPECT_NE(symtab->getExistingSymbol("late"), nullptr);
}

TEST_F(ElfObjectTest, ArchiveWalkerMatchesNm) {
  const std::string archive = dir + "lib.a";
  // Running ar inside the directory keeps the member names bare, and its "s" writes the symbol
  // index that the walker reads.
  qv_test::run("cd " + dir + " && ar rcs lib.a main.o second.o");
  InputFile lib(archive);
  ASSERT_TRUE(lib.openFile());
  EXPECT_TRUE(lib.isLibrary());
  ArSymbols* index = lib.loadArSymbols();
  ASSERT_NE(index, nullptr);

  std::string ours;
  std::string name;
  for (int pass = 0; pass < 2; ++pass) {  // the walker is walked again after reset
    ours.clear();
    index->reset();
    // The walker returns the offset of the member that defines the symbol, and 0 at the end. No
    // member can lie at 0, since an archive begins with its magic string. At the end the name is
    // emptied too, which is checked after the loop.
    while (uint64_t offset = index->getNextSymbol(name)) {
      ElfObject* member = lib.load(offset, symtab, &words);
      ASSERT_NE(member, nullptr) << lib.getLastError();
      EXPECT_EQ(member, lib.load(offset, symtab, &words));  // loaded once
      // A member's location is the archive path, a colon and the member name. Cutting the path and
      // the colon leaves "start in main.o", the form in which nm prints its index.
      ours += name + " in " + member->getLocation().substr(archive.size() + 1) + "\n";
    }
    EXPECT_EQ(name, "");
  }
  std::string nm = qv_test::run("nm -s " + archive);
  // 15 is the length of the heading with its newline. The index ends at the first blank line, and
  // the + 1 below keeps the newline of its last entry, as every line of ours has one.
  nm = nm.substr(nm.find("Archive index:\n") + 15);
  nm = nm.substr(0, nm.find("\n\n") + 1);
  EXPECT_EQ(ours, nm);
  // The members are counted, not the symbols: two passes over the whole index still leave one
  // object for each member.
  EXPECT_EQ(lib.loadedElfObjectCount(), 2u);
  EXPECT_EQ(lib.cbegin()->second->getLocation(), archive + ":main.o");

  // Offset 0 is right for a plain object file but not for an archive, where it names no member.
  // FileKindsAndOffsets tests the opposite case, an object file asked for at offset 4.
  EXPECT_EQ(lib.load(0, symtab, &words), nullptr);
  EXPECT_EQ(lib.getLastError(), "invalid offset for ar file");
  lib.unload(lib.cbegin()->first);
  EXPECT_EQ(lib.loadedElfObjectCount(), 1u);

  ArSymbols empty(nullptr, 0);
  EXPECT_EQ(empty.getNextSymbol(name), 0u);
}

// A member's sections must lie inside the member, not merely inside the archive.
TEST_F(ElfObjectTest, MemberSectionPastItsEnd) {
  Elf32File bad(mainObject);
  // The data now starts exactly where the member ends. With second.o stored behind it, the archive
  // still has bytes at that place, so only a check against the member's own size can refuse it.
  bad.shdr(bad.index(".data"))->sh_offset = bad.bytes.size();
  bad.save(dir + "bad.o");
  qv_test::run("cd " + dir + " && ar rcs bad.a bad.o second.o");
  InputFile lib(dir + "bad.a");
  ASSERT_TRUE(lib.openFile());
  ArSymbols* index = lib.loadArSymbols();
  ASSERT_NE(index, nullptr);
  std::string name;
  const uint64_t first = index->getNextSymbol(name);
  EXPECT_EQ(lib.load(first, symtab, &words), nullptr);
  EXPECT_EQ(lib.getLastError(), "section data passes the end of the file");
  // A failed load must leave no entry behind, or a later load at this offset could find the broken
  // object.
  EXPECT_FALSE(lib.isLoaded(first));
}

TEST_F(ElfObjectTest, FileKindsAndOffsets) {
  objmodel::writeFile(dir + "plain.txt", "just some text\n");
  InputFile data(dir + "plain.txt");
  ASSERT_TRUE(data.openFile());
  EXPECT_TRUE(data.isData());
  EXPECT_EQ(data.loadArSymbols(), nullptr);
  EXPECT_EQ(data.getLastError(), "not an ar file");
  EXPECT_EQ(data.load(0, symtab, &words), nullptr);
  EXPECT_EQ(data.getLastError(), "not an elf object or ar file");

  InputFile object(mainObject);
  EXPECT_EQ(object.load(0, symtab, &words), nullptr);
  EXPECT_EQ(object.getLastError(), "file not open");
  ASSERT_TRUE(object.openFile());
  EXPECT_EQ(object.load(4, symtab, &words), nullptr);
  EXPECT_EQ(object.getLastError(), "invalid offset for elf object file");

  InputFile missing(dir + "nosuch.o");
  EXPECT_FALSE(missing.openFile());
  EXPECT_EQ(missing.getLastError(), "faild to open file '" + dir + "nosuch.o': No such file or directory");
}

// Each damaged copy fails at the stage named, with its text.
TEST_F(ElfObjectTest, DamagedObjectsAreRefused) {
  // The order is that of loading, and the loop below relies on it when it compares stages with >=.
  enum Stage { kLoad, kCheck, kSymtab };
  struct Case {
    const char* what;
    std::function<void(Elf32File&)> damage;
    Stage stage;
    std::string error;  // a prefix of the expected lastError
  };
  const Case cases[] = {
      {"section past the end", [](Elf32File& f) { f.shdr(f.index(".data"))->sh_offset = 0x7FFFFFF0; }, kLoad,
       "section data passes the end of the file"},
      {"section size past the end", [](Elf32File& f) { f.shdr(f.index(".text"))->sh_size = 0xFFFFFFFF; }, kLoad,
       "section data passes the end of the file"},
      {"names not a string table", [](Elf32File& f) { f.shdr(f.ehdr()->e_shstrndx)->sh_type = SHT_PROGBITS; }, kLoad,
       "index string table is out of range"},
      {"RELA section", [](Elf32File& f) { f.shdr(f.index(".rel.text"))->sh_type = SHT_RELA; }, kLoad,
       "relocation section with addends (SHT_RELA) is not supported"},
      {"relocation for section 0", [](Elf32File& f) { f.shdr(f.index(".rel.text"))->sh_info = 0; }, kLoad,
       "relocation section for an invalid section index"},
      {"relocation for itself", [](Elf32File& f) { f.shdr(f.index(".rel.text"))->sh_info = f.index(".rel.text"); },
       kLoad, "relocation section for an invalid section index"},
      {"relocation for no section", [](Elf32File& f) { f.shdr(f.index(".rel.text"))->sh_info = 99; }, kLoad,
       "relocation section for an invalid section index"},
      {"two relocation sections for .text",
       [](Elf32File& f) {
         auto bss = f.shdr(f.index(".bss"));
         bss.sh_type = SHT_REL;
         bss.sh_info = f.index(".text");
         bss.sh_entsize = sizeof(Elf32_Rel);
       },
       kLoad, "multiple relocation sections for one section"},
      {".text also writable", [](Elf32File& f) { f.shdr(f.index(".text"))->sh_flags |= SHF_WRITE; }, kCheck,
       "no .text section defined"},
      {"second .data",
       [](Elf32File& f) {
         auto text = f.shdr(f.index(".text"));
         text.sh_name = f.shdr(f.index(".data"))->sh_name;
         text.sh_flags = SHF_WRITE | SHF_ALLOC;
       },
       kCheck, "multiple .data section defenition"},
      {"symbol entry size 0", [](Elf32File& f) { f.shdr(f.index(".symtab"))->sh_entsize = 0; }, kSymtab,
       "invalid symbol table entry size"},
      {"symbol entry size 24", [](Elf32File& f) { f.shdr(f.index(".symtab"))->sh_entsize = 24; }, kSymtab,
       "invalid symbol table entry size"},
      {"no local symbol", [](Elf32File& f) { f.shdr(f.index(".symtab"))->sh_info = 0; }, kSymtab,
       "invalid symbol table info (first global symbol)"},
      {"first global past the end", [](Elf32File& f) { f.shdr(f.index(".symtab"))->sh_info = 12; }, kSymtab,
       "invalid symbol table info (first global symbol)"},
      {"symbol name past its table", [](Elf32File& f) { f.sym(5)->st_name = 0x10000; }, kSymtab,
       "symbol index is out of range"},
      {"symbol in no section", [](Elf32File& f) { f.sym(5)->st_shndx = 50; }, kSymtab, "symbol index is out of range"},
      {"symbol names not a string table", [](Elf32File& f) { f.shdr(f.index(".symtab"))->sh_link = 1; }, kSymtab,
       "index string table is out of range"},
      {"no symbol table", [](Elf32File& f) { f.shdr(f.index(".symtab"))->sh_type = SHT_PROGBITS; }, kSymtab,
       "no .symtab section (symbol table) defined"},
      {"huge e_shnum", [](Elf32File& f) { f.ehdr()->e_shnum = 0xFFFF; }, kLoad,
       "section header table passes the end of the file"},
      {"truncated in the section headers", [](Elf32File& f) { f.bytes.resize(f.ehdr()->e_shoff + 100); }, kLoad,
       "section header table passes the end of the file"},
      {"truncated in the last section", [](Elf32File& f) { f.bytes.resize(f.bytes.size() - 4); }, kLoad,
       "section data passes the end of the file"},
      {"extended section numbering",
       [](Elf32File& f) {
         // A real table of 0xFF00 headers at the end, counted in section 0.
         const size_t count = 0xFF00, shoff = f.bytes.size();
         // The existing headers are copied and padded with zeroed ones to 0xFF00 entries. The
         // table is really there in full, so the refusal must come from the number of sections and
         // not from a table that passes the end of the file.
         std::string table = f.bytes.substr(f.ehdr()->e_shoff, f.ehdr()->e_shnum * sizeof(Elf32_Shdr));
         table.resize(count * sizeof(Elf32_Shdr), '\0');
         f.bytes += table;
         f.ehdr()->e_shoff = shoff;
         // In ELF, an e_shnum of 0 with a section header table present means that the true count
         // stands in sh_size of section 0.
         f.ehdr()->e_shnum = 0;
         f.shdr(0)->sh_size = count;
       },
       kLoad, "too many sections (extended section numbering)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Elf32File copy(mainObject);
    c.damage(copy);
    const std::string path = dir + "damaged.o";
    copy.save(path);
    InputFile file(path);
    ASSERT_TRUE(file.openFile());
    ElfObject* object = file.load(0, symtab, &words);
    std::string error = file.getLastError();
    // A kLoad case that yields an object goes to the else branch and fails there. A later case
    // that yields none fails at the comparison of texts, since error then still holds the load
    // error.
    if (object && c.stage >= kCheck) {
      bool ok = object->checkShdr();
      error = object->getLastError();
      if (!ok) {
        // A kSymtab case has to get past checkShdr, so being stopped here already is a failure
        // even if the text happened to match.
        EXPECT_EQ(c.stage, kCheck);
      } else {
        EXPECT_EQ(object->loadSymtab(), 0);
        error = object->getLastError();
      }
    } else {
      EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    EXPECT_NE(error, "No error");
  }
}

// Other machines, classes and byte orders load, or fail, without harm.
TEST_F(ElfObjectTest, ForeignHeadersLoadWithoutHarm) {
  // Only the header is changed, so with another class or byte order the remaining fields are read
  // at wrong places or with swapped bytes. What comes out is not predictable, so the test does not
  // demand a particular result for those two.
  const std::function<void(Elf32File&)> changes[] = {
      [](Elf32File& f) { f.ehdr()->e_machine = 3; },
      [](Elf32File& f) { f.ehdr()->e_ident[EI_DATA] = ELFDATA2MSB; },
      [](Elf32File& f) { f.ehdr()->e_ident[EI_CLASS] = ELFCLASS64; },
  };
  int loaded = 0;
  for (const auto& change : changes) {
    Elf32File copy(mainObject);
    change(copy);
    copy.save(dir + "foreign.o");
    InputFile file(dir + "foreign.o");
    if (!file.openFile()) continue;
    if (ElfObject* object = file.load(0, symtab, &words)) {
      ++loaded;
      // The results are ignored on purpose, but the order is kept: symbols are loaded only after
      // the section headers have passed.
      if (object->checkShdr()) object->loadSymtab();
      // This picks out the first change, which leaves the byte order alone. With swapped bytes the
      // machine 0x8200 would read as 0x0082, not as 3.
      if (object->e_machine() == 3) {
        EXPECT_EQ(object->ei_data(), ELFDATA2LSB);
      }
    }
  }
  // Without this the test would also pass if every file were turned away before any of the loading
  // code had run.
  EXPECT_GE(loaded, 1);
}

}  // namespace

#endif  // QV_AS_PATH
