// Output sections: piece bytes, section type and entry size, offset maps,
// merging of constants and strings from objects assembled by qv-as, and
// allocation.
#include <gtest/gtest.h>

#include "objmodel_support.h"
#include "qvld_expression_calculator.h"
#include "qvld_inputfile.h"
#include "qvld_section.h"

namespace {

using namespace qvld;
using objmodel::Elf32File;

// Reads the bytes of a piece for comparison. A failed read is reported with the piece's own
// message, and a null buffer becomes an empty string so that the calling test can go on.
std::string bytesOf(OutSecData& piece) {
  bool ok = false;
  qv::Buffer* data = piece.data(&ok);
  EXPECT_TRUE(ok) << piece.lastError();
  return data ? std::string(data->constData(), data->getDataSize()) : std::string();
}

// Builds output sections from small assembled objects. Each test gets its own symbol table and
// calculator. object() hands out raw pointers, while files keeps each InputFile alive until the
// test ends.
class SectionTest : public testing::Test, public objmodel::Trees {
protected:
  void SetUp() override { dir = qv_test::makeTempDir("qvld_section_"); }

  // The loaded object of fixture `name`, optionally damaged first.
  ElfObject* object(const std::string& name, std::function<void(Elf32File&)> change = nullptr) {
    std::string path = objmodel::assemble(dir, name);
    if (change) {
      Elf32File copy(path);
      change(copy);
      // The count of files loaded so far makes the name of each changed copy unique, and the
      // assembled original stays as it was.
      path = dir + name + std::to_string(files.size()) + ".o";
      copy.save(path);
    }
    files.push_back(std::make_unique<InputFile>(path));
    // The EXPECT forms are used because the ASSERT forms return without a value and so cannot
    // stand in a function that returns one. A failed load therefore reaches the caller as a null
    // pointer.
    EXPECT_TRUE(files.back()->openFile());
    ElfObject* o = files.back()->load(0, symtab, &words);
    EXPECT_NE(o, nullptr) << files.back()->getLastError();
    return o;
  }
  uint32_t index(ElfObject* o, const char* name) {
    // Entry 0 of an ELF section table is the reserved null section, so the search starts at 1 and
    // 0 can mean "not found".
    for (uint32_t i = 1; i < o->e_shnum(); ++i)
      if (o->getSectionName(i) == name) return i;
    return 0;
  }
  OutSecFullDataSPtr section(const char* name) { return std::make_shared<OutSecFullData>(words.get(name), ELFDATA2LSB); }
  ExpressionSPtr value(int64_t v) { return expr(num(v)); }

  std::string dir;
  GlobalSymtabSPtr symtab = std::make_shared<GlobalSymtab>(&words);
  // Members are initialized in the order they are declared, so symtab has to stay above the
  // calculator that takes it.
  ExpressionCalculator calculator{symtab, abs, false};
  std::vector<std::unique_ptr<InputFile>> files;
};

TEST_F(SectionTest, GapFill) {
  // The fill acts as a repeating four-byte value, low byte first and then from the high byte down:
  // 0x11223344 gives 44, then 11 22 33 44, then 11 again. A shorter fill is widened with copies of
  // itself, so 0x112233 acts as 0x33112233 and gives 33 33 11 22 33, and 0xAABB acts as
  // 0xAABBAABB.
  struct {
    uint32_t fill;
    uint64_t size;
    std::string bytes;
  } cases[] = {
      {0x11223344, 6, "\x44\x11\x22\x33\x44\x11"},
      {0x112233, 5, "\x33\x33\x11\x22\x33"},
      {0xFF, 3, "\xFF\xFF\xFF"},
      {0xAABB, 5, "\xBB\xAA\xBB\xAA\xBB"},
      {0, 4, std::string(4, '\0')},
  };
  for (const auto& c : cases) {
    OutSecGapData gap(ELFDATA2LSB, c.size);
    gap.setFill(c.fill);
    EXPECT_EQ(bytesOf(gap), c.bytes) << std::hex << c.fill;
  }
  OutSecGapData empty(ELFDATA2LSB, uint64_t(0));
  // A gap of size zero has no buffer at all, so null here is not a failure.
  EXPECT_EQ(empty.data(), nullptr);
}

TEST_F(SectionTest, ExplicitData) {
  OutSecExplicitData little(ELFDATA2LSB, 4, value(0x11223344));
  EXPECT_EQ(bytesOf(little), "\x44\x33\x22\x11");
  // Only the low bytes that fit are kept: two bytes of 0x11223344 are 0x3344, written high byte
  // first for ELFDATA2MSB.
  OutSecExplicitData big(ELFDATA2MSB, 2, value(0x11223344));
  EXPECT_EQ(bytesOf(big), "\x33\x44");
  OutSecExplicitData odd(ELFDATA2LSB, 3, value(1));
  // ok starts as true so that the check below proves the call cleared it.
  bool ok = true;
  EXPECT_EQ(odd.data(&ok), nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(odd.lastError(), "qv-ld: internal error: invalid size of explicit data\n");
}

TEST_F(SectionTest, TypeAndEntrySize) {
  ElfObject* a = object("main");
  ElfObject* b = object("second");
  // NOBITS input only: the section is NOBITS, never a NULL-typed header.
  OutSecFullDataSPtr bss = section(".bss");
  bss->addData(a, index(a, ".bss"), SIZE_MAX);
  bss->addData(b, index(b, ".bss"), SIZE_MAX);
  EXPECT_EQ(bss->type(), uint32_t(SHT_NOBITS));
  EXPECT_EQ(bss->entsize(), 0u);
  EXPECT_EQ(bss->flags(), uint64_t(SHF_WRITE | SHF_ALLOC));
  // A single data command brings real bytes, so the section can no longer be NOBITS.
  bss->addData(4, value(0));
  EXPECT_EQ(bss->type(), uint32_t(SHT_PROGBITS));

  OutSecFullDataSPtr mixed = section(".rodata");
  mixed->addData(a, index(a, ".rodata.str"), SIZE_MAX);
  EXPECT_EQ(mixed->entsize(), 1u);
  mixed->addData(8, value(0));
  EXPECT_EQ(mixed->entsize(), 0u);  // pieces disagree for good
  // Adding a piece of entry size 1 again must not bring the old entry size back.
  mixed->addData(a, index(a, ".rodata.str"), SIZE_MAX);
  EXPECT_EQ(mixed->entsize(), 0u);
  EXPECT_EQ(mixed->addGap(nullptr), nullptr);
}

TEST_F(SectionTest, OffsetMap) {
  ElfObject* a = object("main");
  OutSecFullDataSPtr data = section(".data");
  OutSecImplicitDataSPtr piece = data->addData(a, index(a, ".data"), SIZE_MAX);
  ASSERT_TRUE(data->allocate(&calculator, nullptr));
  bool ok = false;
  EXPECT_EQ(piece->relOffset(4, &ok), 4u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(piece->relOffset(12, &ok), 12u);  // one past the end
  EXPECT_TRUE(ok);
  // The 12 bytes of .data allow offsets 0 to 12; 13 is the first one refused, and it leaves a
  // message on the piece.
  piece->relOffset(13, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(piece->lastError(), "");
  EXPECT_EQ(data->findImplicitData(a, index(a, ".data")), piece);
  // Lookup goes by object and section index together. The .text of this object was never added, so
  // nothing is found.
  EXPECT_EQ(data->findImplicitData(a, index(a, ".text")), nullptr);
}

TEST_F(SectionTest, OutSectionMap) {
  OutSectionMap map;
  OutSecFullDataSPtr first, second, other;
  EXPECT_EQ(map.add(words.get(".text"), ELFDATA2LSB, first), 0u);
  EXPECT_EQ(map.add(words.get(".data"), ELFDATA2LSB, other), 0u);
  // add() returns the number of the section among those of the same name and hands the section
  // back through its last argument, so the second .text gets 1 while .data had started at 0.
  EXPECT_EQ(map.add(words.get(".text"), ELFDATA2LSB, second), 1u);
  EXPECT_EQ(map.get(words.get(".text"), 1), second);
  EXPECT_EQ(map.get(words.get(".text"), 2), nullptr);
  EXPECT_EQ(map.get(words.get(".nosuch")), nullptr);
  map.reset();
  // The walk keeps sections of one name together: both .text sections come before .data, although
  // .data was added between them.
  EXPECT_EQ(map.nextSection(), first);
  EXPECT_EQ(map.nextSection(), second);
  EXPECT_EQ(map.nextSection(), other);
  EXPECT_EQ(map.nextSection(), nullptr);
}

TEST_F(SectionTest, ConstantsAreStoredOnce) {
  ElfObject* x = object("consts");   // A A B A
  ElfObject* y = object("consts2");  // B C
  OutSecFullDataSPtr rodata = section(".rodata");
  OutSecImplicitDataSPtr px = rodata->addData(x, index(x, ".rodata.c4"), SIZE_MAX);
  OutSecImplicitDataSPtr py = rodata->addData(y, index(y, ".rodata.c4"), SIZE_MAX);
  ASSERT_TRUE(px->isMerged());
  ASSERT_TRUE(rodata->allocate(&calculator, nullptr)) << rodata->lastError();
  // The first piece keeps A and B in the order they first occur. The second piece holds B as well,
  // but only C is new, so the section takes 8 + 4 = 12 bytes.
  EXPECT_EQ(bytesOf(*px), std::string("\x0A\0\0\0\x0B\0\0\0", 8));
  EXPECT_EQ(bytesOf(*py), std::string("\x0C\0\0\0", 4));
  EXPECT_EQ(rodata->size(), 12u);
  // Results count from the start of the output section and can lie outside the piece that is
  // asked. Offset 4 of px is the second A and maps to 0; offset 0 of py is B, which is stored in
  // px at 4.
  const struct {
    OutSecImplicitData* piece;
    uint64_t in, out;
  } maps[] = {{px.get(), 0, 0}, {px.get(), 4, 0}, {px.get(), 8, 4}, {px.get(), 12, 0},
              {py.get(), 0, 4}, {py.get(), 4, 8}};
  for (const auto& m : maps) {
    bool ok = false;
    EXPECT_EQ(m.piece->relOffset(m.in, &ok), m.out) << m.in;
    EXPECT_TRUE(ok);
  }
}

// Entries are whole: bytes past sh_size up to the next entry are zeros.
TEST_F(SectionTest, PartialLastEntryIsZeroFilled) {
  ElfObject* p = object("pattern", [](Elf32File& f) { f.shdr(f.index(".rodata.p"))->sh_size = 6; });
  OutSecFullDataSPtr rodata = section(".rodata");
  OutSecImplicitDataSPtr piece = rodata->addData(p, index(p, ".rodata.p"), SIZE_MAX);
  // The size is already rounded up from 6 to 8 before allocation.
  EXPECT_EQ(piece->size(), 8u);
  ASSERT_TRUE(rodata->allocate(&calculator, nullptr)) << rodata->lastError();
  EXPECT_EQ(bytesOf(*piece), std::string("\x44\x33\x22\x11\x44\x33\0\0", 8));
}

TEST_F(SectionTest, StringsShareTails) {
  ElfObject* a = object("main");      // "abc" "bc"
  ElfObject* b = object("consts2");  // "bc" "x" (no terminator)
  OutSecFullDataSPtr str = section(".rodata.str");
  OutSecImplicitDataSPtr pa = str->addData(a, index(a, ".rodata.str"), SIZE_MAX);
  OutSecImplicitDataSPtr pb = str->addData(b, index(b, ".rodata.str"), SIZE_MAX);
  ASSERT_TRUE(pa->isMerged() && pa->isStringData());
  ASSERT_TRUE(str->allocate(&calculator, nullptr)) << str->lastError();
  // "bc" is the tail of "abc", so neither object stores it separately. The second piece keeps only
  // "x", with the terminator its input lacked, and starts at 4.
  EXPECT_EQ(bytesOf(*pa), std::string("abc\0", 4));
  EXPECT_EQ(bytesOf(*pb), std::string("x\0", 2));
  EXPECT_EQ(pb->offset(), 4u);
  // Offsets inside a string follow it to its shared place: 5 in the first piece is the 'c' of
  // "bc", which is now byte 2 of "abc". In the second piece 0 is "bc" at 1, and 3 is "x" at 4.
  const struct {
    OutSecImplicitData* piece;
    uint64_t in, out;
  } maps[] = {{pa.get(), 0, 0}, {pa.get(), 4, 1}, {pa.get(), 5, 2}, {pb.get(), 0, 1}, {pb.get(), 3, 4}};
  for (const auto& m : maps) {
    bool ok = false;
    EXPECT_EQ(m.piece->relOffset(m.in, &ok), m.out) << m.in;
    EXPECT_TRUE(ok);
  }
}

TEST_F(SectionTest, StringPieceOfEntrySizeTwo) {
  ElfObject* a = object("main", [](Elf32File& f) {
    auto s = f.shdr(f.index(".rodata.str"));
    s.sh_entsize = 2;
    s.sh_size = 6;  // 61 62 63 00 62 63: no zero entry, so one is appended
  });
  OutSecFullDataSPtr str = section(".rodata.str");
  OutSecImplicitDataSPtr piece = str->addData(a, index(a, ".rodata.str"), SIZE_MAX);
  ASSERT_TRUE(str->allocate(&calculator, nullptr)) << str->lastError();
  // Only a whole zero entry ends a string. The pairs 61 62, 63 00 and 62 63 hold none, so the
  // single 00 does not split the data: 6 bytes plus a two-byte terminator make 8.
  EXPECT_EQ(bytesOf(*piece), std::string("abc\0bc\0\0", 8));
  EXPECT_EQ(str->size(), 8u);
}

// Mergeable pieces without bytes (empty, or NOBITS) merge as empty pieces.
TEST_F(SectionTest, MergeablePiecesWithoutBytes) {
  ElfObject* a = object("main", [](Elf32File& f) { f.shdr(f.index(".rodata.str"))->sh_type = SHT_NOBITS; });
  ElfObject* b = object("consts", [](Elf32File& f) { f.shdr(f.index(".rodata.c4"))->sh_size = 0; });
  OutSecFullDataSPtr str = section(".rodata.str");
  OutSecImplicitDataSPtr nobits = str->addData(a, index(a, ".rodata.str"), SIZE_MAX);
  OutSecFullDataSPtr c4 = section(".rodata.c4");
  OutSecImplicitDataSPtr empty = c4->addData(b, index(b, ".rodata.c4"), SIZE_MAX);
  ASSERT_TRUE(nobits->isMerged() && empty->isMerged());
  ASSERT_TRUE(str->allocate(&calculator, nullptr)) << str->lastError();
  ASSERT_TRUE(c4->allocate(&calculator, nullptr)) << c4->lastError();
  // The NOBITS piece keeps its 7 bytes of size. With no strings to read, nothing is shared, so
  // offset 4 stays 4 below, where the same section with bytes maps it to 1.
  EXPECT_EQ(str->size(), 7u);
  EXPECT_EQ(c4->size(), 0u);
  bool ok = false;
  EXPECT_EQ(nobits->relOffset(4, &ok), 4u);
  EXPECT_TRUE(ok);
  // Offset 0 is also the end of an empty piece and is accepted.
  EXPECT_EQ(empty->relOffset(0, &ok), 0u);
  EXPECT_TRUE(ok);
}

TEST_F(SectionTest, AllocationPadsAndPlaces) {
  auto aligned8 = [](Elf32File& f) { f.shdr(f.index(".data"))->sh_addralign = 8; };
  ElfObject* a = object("main", aligned8);
  for (uint64_t subAlign : {uint64_t(0), uint64_t(SIZE_MAX)}) {
    SCOPED_TRACE(subAlign);
    // A new section is made for each round, because pieces and alignment would otherwise carry
    // over.
    OutSecFullDataSPtr data = section(".data");
    for (int i = 0; i < 5; ++i) data->addData(1, value(i));
    OutSecImplicitDataSPtr piece = data->addData(a, index(a, ".data"), SIZE_MAX);
    data->setSubAlign(subAlign);
    ASSERT_TRUE(data->allocate(&calculator, nullptr)) << data->lastError();
    EXPECT_TRUE(data->sizeDefined());
    // Five one-byte pieces end at 5. With 0 the input section's alignment of 8 applies, so 3 bytes
    // of padding put it at 8 and the size is 8 + 12 = 20. With SIZE_MAX nothing is padded: it
    // stays at 5, the size is 17 and the section's alignment is 0.
    EXPECT_EQ(piece->offset(), subAlign ? 5u : 8u);
    EXPECT_EQ(data->size(), subAlign ? 17u : 20u);
    EXPECT_EQ(data->align(), subAlign ? 0u : 8u);
  }
}

TEST_F(SectionTest, AllocationSetsLocationCounterVersions) {
  ElfObject* a = object("main");
  SymbolSPtr dot = symtab->getWithAddSymbol(".");
  dot->setValue(value(0), abs, false, SIZE_MAX);
  OutSecFullDataSPtr data = section(".data");
  data->addData(2, value(0));
  // The last argument names the version of '.' that allocation sets to the place just after this
  // piece.
  data->addData(a, index(a, ".data"), 1);
  ASSERT_TRUE(data->allocate(&calculator, dot));
  EXPECT_EQ(std::dynamic_pointer_cast<ENNode>(dot->value(1)->expression()->expressionNode())->value(), 2 + 12);
}

// Data commands make a section writable data only when no input section is in it.
TEST_F(SectionTest, AllocationFlags) {
  ElfObject* a = object("main");
  OutSecFullDataSPtr text = section(".text");
  // The data command goes first, so the result shows that the flags of the input section win
  // whatever the order.
  text->addData(1, value(0));
  text->addData(a, index(a, ".text"), SIZE_MAX);
  ASSERT_TRUE(text->allocate(&calculator, nullptr));
  EXPECT_EQ(text->flags(), uint64_t(SHF_ALLOC | SHF_EXECINSTR));

  OutSecFullDataSPtr only = section(".consts");
  only->addData(4, value(0));
  ASSERT_TRUE(only->allocate(&calculator, nullptr));
  EXPECT_EQ(only->flags(), uint64_t(SHF_WRITE | SHF_ALLOC));
}

// Sizes before addresses: an allocation tried before the section has its
// address fails at a gap that needs it and takes back the padding it put
// in, keeps no message, and fixes the alignment; the allocation done once
// the address is known then gives what it gives without the try.
TEST_F(SectionTest, TriedAllocationTakesBackWhatNeedsAnAddress) {
  auto aligned8 = [](Elf32File& f) { f.shdr(f.index(".data"))->sh_addralign = 8; };
  ElfObject* a = object("main", aligned8);
  SymbolSPtr dot = symtab->getWithAddSymbol(".");
  dot->setValue(expr(nullptr), words.get(".data"), false, SIZE_MAX);  // version 1, placed after the input section
  // Lays out the same section from scratch on each call, with its own map and calculator, and
  // returns the layout as text, so that the two ways can be compared in one step.
  auto layOut = [&](bool tryFirst) {
    OutSectionMap map;
    ExpressionCalculator calc(symtab, abs, nullptr, nullptr, &map, false);
    OutSecFullDataSPtr data;
    map.add(words.get(".data"), ELFDATA2LSB, data);
    for (int i = 0; i < 5; ++i) data->addData(1, value(i));
    data->addData(a, index(a, ".data"), 1);
    // The gap depends on the address, not only on the offset. The input section ends at offset 20,
    // which is 0x1018 when the section starts at 0x1004; rounding up gives 0x1020, offset 28, so
    // the gap is 8. Rounding the bare offset would give 32 and a gap of 12.
    data->addGap(expr(fn(Token::TAG_FUNC_ALIGN, sym(".", 1), num(0x10))));  // . = ALIGN(0x10);
    data->addData(2, value(7));
    if (tryFirst) {
      // The count is taken before the try, because the padding in front of .data is a piece of its
      // own and has to be gone again afterwards.
      const size_t pieces = std::distance(data->cbegin(), data->cend());
      EXPECT_FALSE(data->tryAllocate(&calc, dot));
      EXPECT_FALSE(data->sizeDefined());
      EXPECT_TRUE(data->alignDefined());
      // The alignment comes from the input section alone, so it is known even though the sizes are
      // not.
      EXPECT_EQ(data->align(), 8u);
      EXPECT_EQ(data->lastError(), "");
      EXPECT_EQ(std::distance(data->cbegin(), data->cend()), static_cast<ptrdiff_t>(pieces));
    }
    // The address is deliberately no multiple of 0x10, so a layout computed without it would
    // differ.
    data->setVMA(0x1004);
    EXPECT_TRUE(data->allocate(&calc, dot)) << data->lastError();
    std::string layout;
    for (auto it = data->cbegin(); it != data->cend(); ++it)
      layout += std::to_string((*it)->offset()) + "+" + std::to_string((*it)->size()) + " ";
    return layout + "= " + std::to_string(data->size());
  };
  const std::string direct = layOut(false);
  // 5 bytes, 3 of padding, the 12 bytes of .data at 8, up to 0x1020 - 0x1004, 2 bytes.
  EXPECT_EQ(direct, "0+1 1+1 2+1 3+1 4+1 5+3 8+12 20+8 28+2 = 30");
  EXPECT_EQ(layOut(true), direct);
}

TEST_F(SectionTest, AllocationFailures) {
  OutSecFullDataSPtr back = section(".data");
  for (int i = 0; i < 3; ++i) back->addData(8, value(0));
  // addGap takes the new location, not a length. Three 8-byte pieces reach 0x18, so 0x10 lies
  // behind them.
  back->addGap(value(0x10));
  EXPECT_FALSE(back->allocate(&calculator, nullptr));
  EXPECT_EQ(back->lastError(), "qv-ld: error: trees.ld:1:1: cannot move location counter backwards (from 00000018 to 00000010)\n");

  OutSecFullDataSPtr huge = section(".big");
  // 0x100000000 is the first size that needs a 33rd bit.
  huge->addGap(value(0x100000000));
  EXPECT_FALSE(huge->allocate(&calculator, nullptr));
  EXPECT_EQ(huge->lastError(), "qv-ld: error: section '.big' does not fit 32 bits\n");

  OutSecFullDataSPtr undefined = section(".gap");
  undefined->addGap(expr(sym("nosuch")));
  EXPECT_FALSE(undefined->allocate(&calculator, nullptr));
  EXPECT_EQ(undefined->lastError(), "qv-ld: error: trees.ld:1:1: undefined symbol 'nosuch'\n");

  OutSecFullDataSPtr empty = section(".empty");
  // A section without pieces is no failure, and its size counts as defined.
  EXPECT_TRUE(empty->allocate(&calculator, nullptr));
  EXPECT_TRUE(empty->sizeDefined());
}

}  // namespace
