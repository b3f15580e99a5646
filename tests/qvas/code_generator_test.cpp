// Tests of the relocatable object writer: section, symbol and relocation
// tables read back with readelf, section bytes with objcopy.
#include <elf.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include <gtest/gtest.h>

#include "object_output_support.h"

namespace output_test {
namespace {

// Returns an all-zero header when the file is shorter than 52 bytes, so a missing or cut-off
// object fails the field checks that follow instead of being read past its end.
Elf32_Ehdr elfHeader(const std::string& bytes) {
  Elf32_Ehdr h{};
  if (bytes.size() >= sizeof h) std::memcpy(&h, bytes.data(), sizeof h);
  return h;
}

// The object of an empty unit: three empty sections, their three local
// section symbols and nothing else.
void expectMinimalObject(const std::string& path) {
  // The sizes checked below add up to the whole file: 52 for the ELF header, 18 for .strtab, 64
  // for .symtab, 7 * 40 = 280 for the section headers and 44 for .shstrtab make 458. The header
  // table starts at 52 + 18 + 64 = 134, with no padding to a multiple of 4.
  std::string bytes = readFile(path);
  EXPECT_EQ(458u, bytes.size());
  Elf32_Ehdr h = elfHeader(bytes);
  // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
  // the E of ELF is one. The three bytes after the magic stand for 32-bit, little-endian and ELF
  // version 1.
  EXPECT_EQ(0, std::memcmp(h.e_ident, "\x7f" "ELF\x01\x01\x01", 7));
  EXPECT_EQ(ET_REL, h.e_type);
  EXPECT_EQ(0x8200, h.e_machine);
  EXPECT_EQ(134u, h.e_shoff);
  EXPECT_EQ(7, h.e_shnum);
  EXPECT_EQ(6, h.e_shstrndx);
  EXPECT_EQ(0u, h.e_flags);
  EXPECT_EQ(0, h.e_phnum);

  std::vector<SectionRow> s = readSections(path);
  EXPECT_EQ((std::vector<std::string>{"", ".text", ".data", ".bss", ".strtab", ".symtab",
                                      ".shstrtab"}),
            sectionNames(path));
  // The asserts on the count stop the function before s[4] to s[6] are read from a shorter table.
  // The expectation above only records a mismatch and carries on.
  ASSERT_EQ(7u, s.size());
  // One leading NUL plus ".text", ".data" and ".bss" with their terminators: 1 + 6 + 6 + 5 = 18.
  // The section symbols therefore have their names in .strtab, and a change there moves every
  // later offset.
  EXPECT_EQ(18u, s[4].size);
  // Four entries of 16 bytes: the null symbol that ELF demands at index 0 and the three section
  // symbols.
  EXPECT_EQ(64u, s[5].size);
  EXPECT_EQ(4u, s[5].info);  // every symbol is local
  EXPECT_EQ(4u, s[5].link);
  EXPECT_EQ(44u, s[6].size);

  std::vector<SymbolRow> sym = readSymbols(path);
  ASSERT_EQ(4u, sym.size());
  for (const char* name : {".text", ".data", ".bss"}) {
    const SymbolRow* r = findSymbol(sym, name);
    ASSERT_NE(nullptr, r) << name;
    EXPECT_EQ("SECTION", r->type);
    EXPECT_EQ("LOCAL", r->bind);
    // SymbolRow keeps the section column as text, since it can also read "UND", "ABS" or "COM", so
    // the index is turned into a string for the comparison.
    EXPECT_EQ(std::to_string(indexOf(s, name)), r->ndx);
  }
}

TEST(CodeGeneratorTest, EmptyUnitHasTheMinimalLayout) {
  TestUnit u;
  std::string path = outputPath("empty.o");
  // writeObject returns the error text, and an empty string means success. Asserting on it puts
  // the writer's own message into the test log and skips the reads of an object that was not
  // written.
  ASSERT_EQ("", u.writeObject(path));
  expectMinimalObject(path);
}

TEST(CodeGeneratorTest, UndefinedSymbolIsGlobalAndRelocatedByName) {
  TestUnit u;
  u.longData(".data", u.symbol("ext"));
  std::string path = outputPath("undef.o");
  ASSERT_EQ("", u.writeObject(path));

  std::vector<SymbolRow> sym = readSymbols(path);
  const SymbolRow* ext = findSymbol(sym, "ext");
  ASSERT_NE(nullptr, ext);
  EXPECT_EQ("NOTYPE", ext->type);
  EXPECT_EQ("GLOBAL", ext->bind);
  EXPECT_EQ("UND", ext->ndx);

  std::vector<RelocationRow> rel = readRelocations(path);
  ASSERT_EQ(1u, rel.size());
  EXPECT_EQ(".rel.data", rel[0].section);
  EXPECT_EQ(0u, rel[0].offset);
  // ELF32 packs the symbol index above the low 8 bits and the relocation type into them. Globals
  // follow the locals, so "ext", the only global, is the last entry; behind the four entries of a
  // minimal object it has index 4, giving 0x400 + 3 = 0x403.
  EXPECT_EQ((static_cast<uint32_t>(sym.size() - 1) << 8) + 3, rel[0].info);
  EXPECT_EQ("ext", rel[0].symbol);
}

TEST(CodeGeneratorTest, LabelsRelocateAgainstTheirSectionSymbol) {
  TestUnit u;
  // Offsets in .data after these calls: 8 bytes of space, the number at 8, the word for "here" at
  // 12 and the word for "there" at 16, 20 bytes in all. The plain number needs no relocation,
  // which is why only two are expected.
  u.space(".data", 8);
  u.label("here", ".data");
  u.longData(".data", u.number(0x11223344));
  u.label("there", ".text");
  u.longData(".data", u.symbol("here"));
  u.longData(".data", u.symbol("there"));
  std::string path = outputPath("labels.o");
  ASSERT_EQ("", u.writeObject(path));

  std::vector<SymbolRow> sym = readSymbols(path);
  const SymbolRow* here = findSymbol(sym, "here");
  ASSERT_NE(nullptr, here);
  EXPECT_EQ("LOCAL", here->bind);
  EXPECT_EQ(8u, here->value);

  std::vector<RelocationRow> rel = readRelocations(path);
  ASSERT_EQ(2u, rel.size());
  EXPECT_EQ(12u, rel[0].offset);
  EXPECT_EQ(".data", rel[0].symbol);
  EXPECT_EQ(16u, rel[1].offset);
  EXPECT_EQ(".text", rel[1].symbol);

  // The addend stays in the bytes: "here" is 8 bytes into .data.
  std::string data = sectionBytes(path, ".data");
  ASSERT_EQ(20u, data.size());
  // The length 12 is passed explicitly because the literal contains NUL bytes and would otherwise
  // end at the first one. The three little-endian words are the number, the addend 8 for "here"
  // and the addend 0 for "there", which sits at the start of .text.
  EXPECT_EQ(std::string("\x44\x33\x22\x11\x08\x00\x00\x00\x00\x00\x00\x00", 12), data.substr(8));
}

TEST(CodeGeneratorTest, LeaveOutRules) {
  TestUnit u;
  u.label(".Lhidden", ".data");
  u.label("shown", ".data");
  // This symbol gets a binding but no value, and nothing refers to it. Being global is not enough
  // to enter the table, whereas "ext" in the earlier test is written because a relocation needs
  // it.
  u.unit.symtab->getSymbol(u.unit.wordMap.get("onlyGlobl"))->setBind(sbGLOBAL);
  u.label(".Lused", ".data");
  // An explicit local binding does not keep a ".L" label in the table either, even though .data
  // refers to it.
  u.unit.symtab->getSymbol(u.unit.wordMap.get(".Lused"))->setBind(sbLOCAL);
  u.longData(".data", u.symbol(".Lused"));
  std::string path = outputPath("leaveout.o");
  ASSERT_EQ("", u.writeObject(path));

  std::vector<SymbolRow> sym = readSymbols(path);
  EXPECT_EQ(nullptr, findSymbol(sym, ".Lhidden"));
  EXPECT_EQ(nullptr, findSymbol(sym, "onlyGlobl"));
  EXPECT_NE(nullptr, findSymbol(sym, "shown"));
  // .Lused folds into a .data number: the relocation names .data, not it.
  EXPECT_EQ(nullptr, findSymbol(sym, ".Lused"));
  // The name must be gone from the string table too, not just from the symbol entries.
  std::string strtab = sectionBytes(path, ".strtab");
  EXPECT_EQ(std::string::npos, strtab.find(".Lhidden"));
}

TEST(CodeGeneratorTest, AbsoluteAndCommonSymbols) {
  TestUnit u;
  u.equ("answer", 42);
  Symbol* c = u.unit.symtab->getSymbol(u.unit.wordMap.get("buf"));
  // For a common symbol ELF uses the value field for the required alignment, not an address. The
  // 16 set here is thus expected back as the value, and the 64 bytes to reserve as the size.
  c->setValue(u.numberIn(u.get("*COMMON*")->currentDataBlock(), 16));
  c->setSize(u.number(64));
  c->setBind(sbGLOBAL);
  c->setType(SymbolType::stOBJECT);
  c->setIsConstant(true);
  std::string path = outputPath("abscommon.o");
  ASSERT_EQ("", u.writeObject(path));

  std::vector<SymbolRow> sym = readSymbols(path);
  const SymbolRow* answer = findSymbol(sym, "answer");
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ("LOCAL", answer->bind);
  EXPECT_EQ("ABS", answer->ndx);
  EXPECT_EQ(42u, answer->value);
  const SymbolRow* buf = findSymbol(sym, "buf");
  ASSERT_NE(nullptr, buf);
  EXPECT_EQ("GLOBAL", buf->bind);
  EXPECT_EQ("COM", buf->ndx);
  EXPECT_EQ("OBJECT", buf->type);
  EXPECT_EQ(16u, buf->value);
  EXPECT_EQ(64u, buf->size);
}

TEST(CodeGeneratorTest, BssTakesNoBytesAndAlignmentOnlyInHeader) {
  TestUnit u;
  u.space(".bss", 100);
  u.longData(".data", u.number(1));
  // The first number ends at offset 4, so aligning to 8 inserts 4 bytes and puts the second number
  // at 8. That makes the 12 bytes checked below.
  u.section(".data")->setAlignment(8, 0, nullptr);
  u.longData(".data", u.number(2));
  std::string path = outputPath("bss.o");
  ASSERT_EQ("", u.writeObject(path));

  std::vector<SectionRow> s = readSections(path);
  const SectionRow* bss = findSection(s, ".bss");
  const SectionRow* data = findSection(s, ".data");
  const SectionRow* strtab = findSection(s, ".strtab");
  ASSERT_TRUE(bss && data && strtab);
  EXPECT_EQ("NOBITS", bss->type);
  EXPECT_EQ(100u, bss->size);
  EXPECT_EQ(strtab->offset, bss->offset);  // no bytes in the file
  EXPECT_EQ(8u, data->align);
  // The offset 52 is directly behind the ELF header, as .text is empty. It is not a multiple of 8,
  // so the alignment of 8 is recorded in the section header only.
  EXPECT_EQ(52u, data->offset);  // not padded in the file
  EXPECT_EQ(12u, data->size);    // the padding inside the section stays
}

TEST(CodeGeneratorTest, RelocationSectionFollowsItsSection) {
  TestUnit u;
  u.section(".rodata", SectionType::stPROGBITS, sfA);
  u.longData(".rodata", u.symbol("ext"));
  u.longData(".data", u.symbol("ext"));
  std::string path = outputPath("relorder.o");
  ASSERT_EQ("", u.writeObject(path));

  // A relocation section takes the index right after its target and shifts what comes later: .bss
  // moves from 3 to 4 here. Code that stores section indices must therefore use the final
  // numbering, which the info and link checks below compare by name.
  std::vector<SectionRow> s = readSections(path);
  EXPECT_EQ((std::vector<std::string>{"", ".text", ".data", ".rel.data", ".bss", ".rodata",
                                      ".rel.rodata", ".strtab", ".symtab", ".shstrtab"}),
            sectionNames(path));
  size_t symtab = indexOf(s, ".symtab");
  for (const char* name : {".data", ".rodata"}) {
    const SectionRow* rel = findSection(s, std::string(".rel") + name);
    ASSERT_NE(nullptr, rel);
    EXPECT_EQ("REL", rel->type);
    // The "I" flag says that sh_info holds a section index, here that of the section being
    // relocated. The link field names the symbol table the entries refer to, and each entry is two
    // 32-bit words, offset and info.
    EXPECT_EQ("I", rel->flags);
    EXPECT_EQ(indexOf(s, name), rel->info);
    EXPECT_EQ(symtab, rel->link);
    EXPECT_EQ(8u, rel->entsize);
  }
}

// A relocation that names a ".L" section keeps that section's symbol.
TEST(CodeGeneratorTest, SectionSymbolKeptWhileARelocationNamesIt) {
  TestUnit u;
  u.section(".Lconst", SectionType::stPROGBITS, sfA);
  // A reference to "k" becomes .Lconst plus an offset, so the relocation needs the section's
  // symbol. Dropping that symbol for its ".L" prefix, as happens to labels, would leave the
  // relocation with nothing to point at.
  u.label("k", ".Lconst");
  u.longData(".Lconst", u.number(7));
  u.longData(".data", u.symbol("k"));
  std::string path = outputPath("lsection.o");
  ASSERT_EQ("", u.writeObject(path));

  std::vector<RelocationRow> rel = readRelocations(path);
  ASSERT_EQ(1u, rel.size());
  EXPECT_EQ(".Lconst", rel[0].symbol);
  std::vector<SymbolRow> sym = readSymbols(path);
  const SymbolRow* section = findSymbol(sym, ".Lconst");
  ASSERT_NE(nullptr, section);
  EXPECT_EQ("SECTION", section->type);
}

TEST(CodeGeneratorTest, SourceSectionNamedLikeARelocationSectionIsRefused) {
  TestUnit u;
  u.section(".rel.data", SectionType::stPROGBITS, sfA);
  // The reference to "ext" gives .data a relocation, so the writer needs the name .rel.data for
  // its own section. The refusal must also leave no file behind.
  u.longData(".data", u.symbol("ext"));
  std::string path = outputPath("relclash.o");
  EXPECT_EQ("section '.rel.data' clashes with the relocation section of '.data'",
            u.writeObject(path));
  EXPECT_FALSE(fileExists(path));
}

TEST(CodeGeneratorTest, UnopenableOutputIsReported) {
  TestUnit u;
  // The parent directory does not exist, so opening fails, and the message must carry the system's
  // reason after the path.
  std::string path = outputPath("no-such-dir") + "/x.o";
  EXPECT_EQ("error occurred while initializing output file '" + path + "': can't open file: No such file or directory",
            u.writeObject(path));
}

// Writes a 4 KiB object under a 1 KiB file-size limit; exit status 0 when
// the writer reports the failed write and leaves no file behind.
void writeUnderSizeLimit(const std::string& path) {
  TestUnit u;
  u.space(".data", 4096);
  // Growing a file past the limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored the write call fails with EFBIG instead, and the writer gets the chance to
  // report it and clean up.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  // Lowering the hard limit cannot be undone by an unprivileged process, so this function must run
  // in a child of its own. The 4096 bytes of .data alone exceed the 1024 allowed.
  limit.rlim_cur = limit.rlim_max = 1024;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::string error = u.writeObject(path);
  // The message names the file and the system's reason.
  exit(error == "can't write into specified file '" + path + "': File too large" && !fileExists(path) ? 0 : 1);
}

// A write that fails part way removes the object.
TEST(CodeGeneratorTest, FailedWriteLeavesNoObject) {
  std::string path = outputPath("truncated.o");
  // EXPECT_EXIT runs the function in a child process, which keeps the file-size limit and the
  // ignored signal away from the other tests. Only the exit status comes back, so the parent looks
  // for the file itself afterwards.
  EXPECT_EXIT(writeUnderSizeLimit(path), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fileExists(path));
}

TEST(CodeGeneratorTest, SameInputGivesByteIdenticalObjects) {
  auto build = [](const std::string& path) {
    TestUnit u;
    u.section(".rodata", SectionType::stPROGBITS, sfA);
    // The names are deliberately out of alphabetical order: a writer that sorted them would give
    // alpha, mid, zeta and fail the last check.
    for (const char* name : {"zeta", "alpha", "mid"}) u.longData(".data", u.symbol(name));
    u.label("start", ".text");
    u.longData(".rodata", u.symbol("start"));
    u.file(1, "prog.s");
    u.loc(".text", 1, 3);
    return u.writeObject(path);
  };
  std::string a = outputPath("same-a.o"), b = outputPath("same-b.o");
  ASSERT_EQ("", build(a));
  ASSERT_EQ("", build(b));
  std::string first = readFile(a);
  // Two empty results would compare equal, so the first object must have content before the
  // comparison means anything.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, readFile(b));
  // Undefined symbols keep the order in which the source named them.
  std::vector<std::string> globals;
  for (const SymbolRow& r : readSymbols(a))
    if (r.bind == "GLOBAL") globals.push_back(r.name);
  EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "mid"}), globals);
}

// ---------------------------------------------------------------------------
// Objects of assembled sources

const std::string kLinesSource = std::string(QV_FIXTURES_DIR) + "/output/lines.s";

// Parse messages and writer errors come back through the same string, so callers compare with ""
// to cover both stages, and a failure shows its text in the log. Each call uses a new TestUnit, so
// no unit state passes from one assembly to the next.
std::string assemble(const std::string& source, const std::string& object) {
  TestUnit u;
  if (!u.parse(source)) return u.messages();
  return u.writeObject(object, source);
}

TEST(ObjectFromSourceTest, TablesOfAnAssembledSource) {
  std::string path = outputPath("lines.o");
  ASSERT_EQ("", assemble(kLinesSource, path));

  EXPECT_EQ((std::vector<std::string>{"", ".text", ".data", ".rel.data", ".bss", ".text.init",
                                      ".debug_info", ".rel.debug_info", ".debug_abbrev",
                                      ".debug_line", ".rel.debug_line", ".strtab", ".symtab",
                                      ".shstrtab"}),
            sectionNames(path));
  std::vector<SectionRow> s = readSections(path);
  EXPECT_EQ(24u, findSection(s, ".text")->size);
  EXPECT_EQ(8u, findSection(s, ".text.init")->size);
  EXPECT_EQ("AX", findSection(s, ".text.init")->flags);

  std::vector<SymbolRow> sym = readSymbols(path);
  struct Expected {
    const char* name;
    const char* bind;
    const char* section;
    uint32_t value;
  };
  // A null section marks a symbol that is expected to be undefined, for which the loop below
  // compares with "UND" instead of a section index.
  const Expected expected[] = {
      {"start", "GLOBAL", ".text", 0}, {"next", "LOCAL", ".text", 16},
      {"init", "LOCAL", ".text.init", 0}, {"table", "LOCAL", ".data", 0},
      {"ext", "GLOBAL", nullptr, 0},
  };
  for (const Expected& e : expected) {
    const SymbolRow* r = findSymbol(sym, e.name);
    ASSERT_NE(nullptr, r) << e.name;
    EXPECT_EQ(e.bind, r->bind) << e.name;
    EXPECT_EQ(e.section ? std::to_string(indexOf(s, e.section)) : "UND", r->ndx) << e.name;
    EXPECT_EQ(e.value, r->value) << e.name;
  }
  // Locals first: .symtab's sh_info is the index of the first global.
  size_t firstGlobal = 0;
  while (firstGlobal < sym.size() && sym[firstGlobal].bind == "LOCAL") ++firstGlobal;
  EXPECT_EQ(firstGlobal, findSection(s, ".symtab")->info);

  // All three words are zero because each addend is 0. The relocations below supply the section or
  // symbol that the linker adds to them.
  EXPECT_EQ(std::string(12, '\0'), sectionBytes(path, ".data"));
  std::vector<std::string> data;
  for (const RelocationRow& r : readRelocations(path))
    if (r.section == ".rel.data")
      data.push_back(std::to_string(r.offset) + " " + std::to_string(r.info & 0xFF) + " " +
                     r.symbol);
  // Each text is offset, type and symbol name. The first word resolves to .text + 0, which is the
  // address of "start", yet the relocation names the section although "start" is global; only the
  // undefined "ext" is named itself.
  EXPECT_EQ((std::vector<std::string>{"0 3 .text", "4 3 .text.init", "8 3 ext"}), data);
}

TEST(ObjectFromSourceTest, RepeatedAssemblyIsByteIdentical) {
  std::string a = outputPath("lines-a.o"), b = outputPath("lines-b.o");
  ASSERT_EQ("", assemble(kLinesSource, a));
  ASSERT_EQ("", assemble(kLinesSource, b));
  std::string first = readFile(a);
  // More than 52 bytes means more than a bare ELF header, so two empty or header-only files cannot
  // pass as identical.
  EXPECT_GT(first.size(), 52u);
  EXPECT_TRUE(first == readFile(b));
}

#ifdef QV_AS_PATH
// The assembler itself, run twice on one source: the same object each time,
// with the sections of the stages above.
TEST(ObjectFromSourceTest, AssemblerProgramWritesTheSameObjectTwice) {
  std::string a = outputPath("prog-a.o"), b = outputPath("prog-b.o");
  // The assembler's own output is discarded, so the text that run returns is just the exit status
  // printed by echo, without a newline.
  for (const std::string& out : {a, b})
    EXPECT_EQ("0", run(std::string(QV_AS_PATH) + " -o '" + out + "' '" + kLinesSource +
                       "' >/dev/null 2>&1; echo -n $?"));
  std::string first = readFile(a);
  EXPECT_GT(first.size(), 52u);
  EXPECT_TRUE(first == readFile(b));
  std::string mine = outputPath("prog-stages.o");
  ASSERT_EQ("", assemble(kLinesSource, mine));
  // Only the section names are compared with the object built inside the test; byte identity is
  // required just between the two runs of the program.
  EXPECT_EQ(sectionNames(mine), sectionNames(a));
}

// "*ABS*" and "*COMMON*" have no section symbol, so the assembler's own
// predefined sections leave the minimal object as it is.
TEST(ObjectFromSourceTest, AssemblerProgramWritesTheMinimalObjectOfAnEmptySource) {
  std::string source = outputPath("empty.s"), object = outputPath("empty.o");
  // Opening the stream creates the file, and closing it at once leaves it empty.
  std::ofstream(source).close();
  ASSERT_EQ("0", run(std::string(QV_AS_PATH) + " -o '" + object + "' '" + source +
                     "' >/dev/null 2>&1; echo -n $?"));
  expectMinimalObject(object);
}
#endif

TEST(CodeGeneratorDeathTest, NullUnitIsAnInvariant) {
  // The constructor has to end the process, and the text must appear on its error output. The
  // check runs in a child process, so the test program itself survives.
  EXPECT_DEATH(CodeGenerator(nullptr, nullptr), "null pointer");
}

}  // namespace
}  // namespace output_test
