// Memory regions, aliases, the memory layout and program headers, with
// their -v listings.
#include <gtest/gtest.h>

#include "objmodel_support.h"
#include "qvld_expression_calculator.h"
#include "qvld_inputfile.h"
#include "qvld_memory.h"
#include "qvld_memorylayout.h"
#include "qvld_phdrs.h"
#include "script_harness.h"

namespace {

using namespace qvld;

// Gives each test a freshly assembled and loaded main object. The base Trees is built before the
// members below, so they can take the address of its word table.
class MemoryTest : public testing::Test, public objmodel::Trees {
protected:
  void SetUp() override {
    const std::string dir = qv_test::makeTempDir("qvld_memory_");
    file = std::make_unique<InputFile>(objmodel::assemble(dir, "main"));
    // A fatal failure in SetUp keeps the test body from running, so tests use object without a
    // null check.
    ASSERT_TRUE(file->openFile());
    object = file->load(0, symtab, &words);
    ASSERT_NE(object, nullptr);
  }

  // The line number is the only thing that varies, so a message such as "script.ld:4:3" tells
  // which call it is about.
  LocationSPtr at(uint32_t line) { return std::make_shared<qv::Location>(line, script.file, line, 3); }
  uint32_t section(const char* name) {
    // Index 0 is the null section of every ELF file, so the search starts at 1 and 0 can mean "not
    // found".
    for (uint32_t i = 1; i < object->e_shnum(); ++i)
      if (object->getSectionName(i) == name) return i;
    return 0;
  }
  // An allocated output section of `size` bytes at `lma` (VMA the same),
  // holding the input section `input` of main.o when given.
  OutSecFullDataSPtr placed(const char* name, uint64_t lma, int64_t size, const char* input = nullptr) {
    auto s = std::make_shared<OutSecFullData>(words.get(name), ELFDATA2LSB);
    // The input section gives the output its type and flags: with .bss the output is NOBITS and
    // writable.
    if (input) s->addData(object, section(input), SIZE_MAX);
    // The gap makes up the size: in ProgramHeaders a .bss placed at 0x200 with size 0x80 ends at
    // 0x280.
    s->addGap(expr(num(size)));
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_TRUE(s->allocate(&calculator, nullptr)) << s->lastError();
    s->setVMA(lma);
    s->setLMA(lma);
    s->setLMADefined();
    return s;
  }

  qv::Location script{"script.ld"};
  GlobalSymtabSPtr symtab = std::make_shared<GlobalSymtab>(&words);
  // Members are initialised in the order of declaration, so symtab must stay above the calculator
  // that takes it.
  ExpressionCalculator calculator{symtab, abs, false};
  std::unique_ptr<InputFile> file;
  ElfObject* object = nullptr;
};

TEST_F(MemoryTest, RegionsInOriginOrder) {
  MemoryMap map;
  ASSERT_TRUE(map.addMemoryRegion(words.get("a"), "rx", 0x1000, 0x100, at(1)));
  ASSERT_TRUE(map.addMemoryRegion(words.get("b"), "", 0x0, 0x100, at(2)));
  ASSERT_TRUE(map.addMemoryRegion(words.get("c"), "", 0x1000, 0x100, at(3)));
  std::string order;
  // Sorted by origin, with equal origins in the order added: b at 0, then a and c, both at 0x1000.
  // The overlap of a and c is accepted.
  for (auto it = map.cbegin(); it != map.cend(); ++it) order += (*it)->memoryRegion()->strName();
  EXPECT_EQ(order, "bac");
  EXPECT_EQ(map.getMemoryRegionCount(), 3u);

  // A refused region leaves the map as it was, which the count of 4 below confirms: a, b, c and
  // all.
  EXPECT_FALSE(map.addMemoryRegion(words.get("a"), "", 0, 1, at(4)));
  EXPECT_EQ(map.lastError(), "qv-ld: error: script.ld:4:3: redeclaration of memory region 'a'\nscript.ld:1:3: note: first defined here");
  EXPECT_FALSE(map.addMemoryRegion(words.get("big"), "", 0, 0x100000000, at(5)));
  EXPECT_EQ(map.lastError(),
            "qv-ld: error: script.ld:5:3: length of memory region 'big' is out of range (0..0xFFFFFFFF)");
  EXPECT_TRUE(map.addMemoryRegion(words.get("all"), "", 0, 0xFFFFFFFF, at(6)));

  ASSERT_TRUE(map.addMemoryRegionAlias(words.get("code"), at(7), words.get("a")));
  // An alias leads to the same region object but keeps its own definition, with its own location.
  // It shares the names of the regions, yet is not counted as one.
  EXPECT_EQ(map.getMemoryRegion(words.get("code")), map.getMemoryRegion(words.get("a")));
  EXPECT_TRUE(map.getMemoryRegionDefinition(words.get("code"))->isAlias());
  EXPECT_FALSE(map.addMemoryRegionAlias(words.get("x"), at(8), words.get("nosuch")));
  EXPECT_EQ(map.lastError(), "qv-ld: error: script.ld:8:3: memory region 'nosuch' for alias 'x' doesn't exist");
  EXPECT_FALSE(map.addMemoryRegionAlias(words.get("code"), at(9), words.get("b")));
  EXPECT_EQ(map.lastError(), "qv-ld: error: script.ld:9:3: redeclaration of memory region 'code'\nscript.ld:7:3: note: first defined here");
  EXPECT_EQ(map.getMemoryRegionCount(), 4u);
  EXPECT_EQ(map.getMemoryRegion(words.get("nosuch")), nullptr);

  // A region ends at 2^32 at the most.
  EXPECT_TRUE(map.addMemoryRegion(words.get("top"), "", 0xFFFFFFFF, 1, at(10)));
  // 0xFFFFFFFE + 0x100 is 0x1000000FE, past 2^32. An origin of 2^32 itself is refused below even
  // with length 0.
  EXPECT_FALSE(map.addMemoryRegion(words.get("wraps"), "", 0xFFFFFFFE, 0x100, at(11)));
  EXPECT_EQ(map.lastError(), "qv-ld: error: script.ld:11:3: memory region 'wraps' does not fit below 4 GiB");
  EXPECT_FALSE(map.addMemoryRegion(words.get("beyond"), "", 0x100000000, 0, at(12)));
  EXPECT_EQ(map.getMemoryRegionCount(), 5u);
}

TEST_F(MemoryTest, ContainmentNeverWraps) {
  MemoryRegion low(words.get("low"), "", 0, 0x1000);
  // 0xFF8 + 0x10 is 0x1008, past the end at 0x1000; the block at 0xFF0 ends exactly there and
  // fits.
  EXPECT_FALSE(low.containBlock(0xFF8, 0x10));
  EXPECT_TRUE(low.containBlock(0xFF0, 0x10));
  // Built directly, since a MemoryMap would refuse an origin this high.
  MemoryRegion top(words.get("top"), "", 0xFFFFFFFFFFFFF000, 0xFFFFFFFF);
  // The end of this block is 2^64, which is 0 in 64 bits, so a plain comparison of end addresses
  // would go wrong.
  EXPECT_TRUE(top.containBlock(0xFFFFFFFFFFFFF000, 0x1000));
  EXPECT_FALSE(top.containBlock(0xFFFFFFFFFFFFF000, 0xFFFFFFFFFFFFFFFF));
  EXPECT_FALSE(top.containBlock(0x10, 0x10));
  // 0x800 plus this size wraps to 0x100, which would look as if it lay inside the region.
  EXPECT_FALSE(low.containBlock(0x800, 0xFFFFFFFFFFFFF900));
}

TEST_F(MemoryTest, AttributeMatch) {
  // One matching letter is enough, in either case. Letters after "!" exclude: "a!w" refuses a
  // writable section although "a" matches it, and "!x" alone takes what is not executable.
  const struct {
    const char* attr;
    uint64_t flags;
    bool match;
  } cases[] = {
      {"wx", SHF_ALLOC, false},
      {"wx", SHF_ALLOC | SHF_EXECINSTR, true},
      {"a!w", SHF_WRITE | SHF_ALLOC, false},
      {"a!w", SHF_ALLOC, true},
      {"", SHF_WRITE, true},
      {"!x", SHF_ALLOC | SHF_WRITE, true},
      {"!x", SHF_ALLOC | SHF_EXECINSTR, false},
      {"r", SHF_ALLOC | SHF_WRITE | SHF_EXECINSTR, false},
      {"RWX", SHF_WRITE, true},
  };
  for (const auto& c : cases) {
    MemoryRegion region(words.get("r"), c.attr, 0, 0x100);
    EXPECT_EQ(region.match(c.flags), c.match) << c.attr << " " << c.flags;
  }
}

TEST_F(MemoryTest, SearchByAttributes) {
  MemoryMap map;
  // The character code sets the origin: 'x' is 0x78, giving 0x7800, then 0x7900 and 0x7A00. The
  // search therefore meets them in the order x, y, z.
  for (const char* name : {"x", "y", "z"}) map.addMemoryRegion(words.get(name), "a", 0x100 * name[0], 0x100, at(1));
  map.addMemoryRegion(words.get("n"), "!a", 0, 0x100, at(1));
  // The map remembers where the last search stopped: true goes on from there, false starts again.
  // Region n comes first by origin but is passed over, as "!a" excludes allocated sections.
  EXPECT_EQ(map.getMemoryRegion(SHF_ALLOC, true), nullptr);  // no search yet
  EXPECT_EQ(map.getMemoryRegion(SHF_ALLOC, false)->strName(), "x");
  EXPECT_EQ(map.getMemoryRegion(SHF_ALLOC, true)->strName(), "y");
  EXPECT_EQ(map.getMemoryRegion(SHF_ALLOC, true)->strName(), "z");
  EXPECT_EQ(map.getMemoryRegion(SHF_ALLOC, true), nullptr);
  EXPECT_EQ(map.getMemoryRegion(SHF_ALLOC, false)->strName(), "x");
}

TEST_F(MemoryTest, SectionsInRegions) {
  MemoryRegion region(words.get("ram"), "", 0x1000, 0x1000);
  EXPECT_EQ(region.nextAddress(), 0x1000u);
  // Added in the reverse of their address order, to show that the region sorts them.
  OutSecFullDataSPtr second = placed(".b", 0x1100, 0x80), first = placed(".a", 0x1000, 0x40);
  ASSERT_TRUE(region.addSection(second, true));
  ASSERT_TRUE(region.addSection(first, false));
  // 0x1FF8 + 0x10 is 0x2008, past the end of the region at 0x2000.
  EXPECT_FALSE(region.addSection(placed(".c", 0x1FF8, 0x10), true));
  EXPECT_EQ(region.front()->section(), first);
  // Counted from the highest section, 0x1100 + 0x80, not from .a, which was added last. An empty
  // region gives its origin, as checked above.
  EXPECT_EQ(region.nextAddress(), 0x1180u);
  EXPECT_EQ(region.loadableSectionCount(), 1u);
  // Only .b was added as loadable, so .a takes no part in the data address and size.
  EXPECT_EQ(region.dataLMA(), 0x1100u);
  EXPECT_EQ(region.dataSize(), 0x80u);

  MemoryLayout layout;
  layout.addMemoryBlock(second, nullptr);  // nothing without a region
  auto shared = std::make_shared<MemoryRegion>(words.get("ram"), "", 0x1000, 0x1000);
  layout.addMemoryBlock(second, shared);
  layout.addMemoryBlock(first, shared);
  std::string order;
  for (auto it = layout.cbegin(); it != layout.cend(); ++it) order += it->section()->strName();
  EXPECT_EQ(order, ".a.b");
}

TEST_F(MemoryTest, ProgramHeaders) {
  // The two flags after the type are FILEHDR and PHDRS, as the listing test shows.
  PHDR header(PT_LOAD, false, false);
  EXPECT_FALSE(header.lmaDefined());
  ASSERT_TRUE(header.addSection(placed(".text", 0x0, 0x100, ".text")));
  // Refused because it starts at 0x80, before the end of .text at 0x100; a header does not sort
  // its sections as a region does.
  EXPECT_FALSE(header.addSection(placed(".early", 0x80, 0x10)));
  ASSERT_TRUE(header.addSection(placed(".bss", 0x200, 0x80, ".bss")));
  // The hole from 0x100 to 0x200 counts as well: the size runs from the first address to the end
  // of .bss.
  EXPECT_EQ(header.memorySize(), 0x280u);
  EXPECT_EQ(header.fileSize(), 0x280u);
  EXPECT_EQ(header.count(), 2u);
  // The union over the sections: execute comes from .text, write from .bss.
  EXPECT_EQ(header.flags(), uint32_t(PF_R | PF_W | PF_X));

  PHDR bssOnly(PT_LOAD, false, false);
  ASSERT_TRUE(bssOnly.addSection(placed(".bss", 0x0, 0x80, ".bss")));
  EXPECT_EQ(bssOnly.fileSize(), 0u);  // NOBITS output holds no file bytes
  EXPECT_EQ(bssOnly.flags(), uint32_t(PF_R | PF_W));

  PHDR fixed(PT_LOAD, true, false);
  // Explicit flags replace those of the sections, so the writable .data below adds no PF_W.
  fixed.setExplicitFlags(PF_R);
  fixed.setExplicitLMA(0x4000);
  ASSERT_TRUE(fixed.addSection(placed(".data", 0x4000, 0x10, ".data")));
  EXPECT_EQ(fixed.flags(), uint32_t(PF_R));
  uint64_t lma = 0;
  EXPECT_TRUE(fixed.explicitLMA(&lma));
  EXPECT_EQ(lma, 0x4000u);

  PHDRS headers;
  EXPECT_NE(headers.add(words.get("late"), PT_LOAD, false, false), nullptr);
  EXPECT_NE(headers.add(words.get("early"), PT_LOAD, false, false), nullptr);
  // A name already in use gives null and adds nothing, so the count below is 3.
  EXPECT_EQ(headers.add(words.get("late"), PT_LOAD, false, false), nullptr);
  headers.add(words.get("empty"), PT_NOTE, false, false);
  headers.get(words.get("late"))->addSection(placed(".b", 0x2000, 0x10));
  headers.get(words.get("early"))->addSection(placed(".a", 0x1000, 0x10));
  std::string order;
  // The order is that of the load addresses, not of the names added. The header without sections
  // is counted but not visited, so front() has a section to return.
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) order += (*it)->front()->strName();
  EXPECT_EQ(order, ".a.b");
  EXPECT_EQ(headers.count(), 3u);
}

TEST_F(MemoryTest, Listings) {
  PHDRS none;
  {
    qvld_test::CoutCapture out;
    none.print();
    EXPECT_EQ(out.text(), "PHDRS: <NOT DEFINED>\n");
  }
  MemoryMap map;
  // The default region has no location and no alias line in the listing.
  map.setDefaultMemoryRegion(words.get("*DEFAULT*"));
  map.addMemoryRegion(words.get("ram"), "rwx", 0x1000, 0x800, at(2));
  map.addMemoryRegionAlias(words.get("data"), at(3), words.get("ram"));
  // Added through ram only, yet listed under data too, because the alias shares the region.
  map.getMemoryRegion(words.get("ram"))->addSection(placed(".data", 0x1010, 0x20), true);
  PHDRS headers;
  auto text = headers.add(words.get("text"), PT_LOAD, true, false);
  text->setExplicitLMA(0x1000);
  text->addSection(placed(".text", 0x1000, 0x10));
  qvld_test::CoutCapture out;
  map.print();
  headers.print();
  // The whole text is compared, so tabs and trailing blanks count. The lma of a program header is
  // hexadecimal without a prefix.
  EXPECT_EQ(out.text(),
            "Memory regions:\n"
            "\t*DEFAULT*:\n"
            "\t\tattr:       \n"
            "\t\torigin:     0x00000000\n"
            "\t\tlength:     0xFFFFFFFF\n"
            "\tram:\n"
            "\t\tlocation:   script.ld:2:3: \n"
            "\t\tisAlias:    FALSE\n"
            "\t\tattr:       rwx\n"
            "\t\torigin:     0x00001000\n"
            "\t\tlength:     0x00000800\n"
            "\t\tmemory region sections:\n"
            "\t\t\tLMA = 0x00001010, SIZE = 0x00000020: .data\n"
            "\tdata:\n"
            "\t\tlocation:   script.ld:3:3: \n"
            "\t\tisAlias:    TRUE\n"
            "\t\tattr:       rwx\n"
            "\t\torigin:     0x00001000\n"
            "\t\tlength:     0x00000800\n"
            "\t\tmemory region sections:\n"
            "\t\t\tLMA = 0x00001010, SIZE = 0x00000020: .data\n"
            "PHDRS:\n"
            "\ttext:\n"
            "\t\ttype:    1\n"
            "\t\tFILEHDR: TRUE\n"
            "\t\tPHDRS:   FALSE\n"
            "\t\tlma:     1000\n"
            "\t\tflags:   <NOT DEFINED>\n"
            "\t\toutput section list:   \n"
            "\t\t\t\t.text\n");
  // Base, letter case and fill stay set on std::cout, so they are put back for whatever this
  // process prints later.
  std::cout << std::dec << std::nouppercase << std::setfill(' ');
}

}  // namespace
