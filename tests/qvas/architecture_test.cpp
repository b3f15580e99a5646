// The target's name tables: commands, directives, section-type and
// symbol-type words, registers; and the listing text of command records.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "qvas_arch_command.h"
#include "qvas_architecture.h"
#include "qvas_section.h"

namespace {

using namespace qvas;

// A target with two registers and one command, built like a real one.
class SampleArchitecture : public Architecture {
public:
  // The identity fields are set before init(), and init() is called from this constructor body
  // rather than from the base constructor. While the base is being constructed, virtual calls
  // still reach the base versions, so the two overrides below would be skipped and add_l and the
  // registers would be missing.
  explicit SampleArchitecture(WordMap* words) : Architecture(words) {
    mCode = 0x8200;
    mName = "sample";
    mEncoding = qv::eLITTLE_ENDIAN;
    init();
  }

protected:
  // The base version has to be called as well, because the override replaces it. The tests look up
  // both "complete", which this class never adds, and add_l in the same target.
  void initCommandTable() override {
    Architecture::initCommandTable();
    // The attributes come back from the looked-up command as code() 5, type() 3 and hasResult()
    // true. ClashingArchitecture leaves the third one out, so it has a default.
    addCommand("add_l", Instruction::CMD_ARG2, CommandAttributes(5, 3, true));
  }
  void initRegisterTable() override {
    addRegister("PSW", 0);
    addRegister("GPR1", 1);
    addRegister("GPR2", 2);
    addRegister("ALIAS2", 2);  // replaces GPR2 in the number map only
  }
};

// Adds one command under a name the test picks, so that the name can collide with one the base
// class registers itself.
class ClashingArchitecture : public Architecture {
public:
  // mClash must be set before init() runs, since init() leads to the override below, which reads
  // it. The initializer list takes care of that order.
  ClashingArchitecture(WordMap* words, const char* command) : Architecture(words), mClash(command) { init(); }

protected:
  void initCommandTable() override {
    Architecture::initCommandTable();
    addCommand(mClash, Instruction::CMD_ARG1, CommandAttributes(1, 0));
  }

private:
  // Borrowed, not copied: the string has to live as long as the object may read it. The tests pass
  // string literals.
  const char* mClash;
};

class ArchitectureTest : public ::testing::Test {
protected:
  // Goes through words.get(), which makes a word for a spelling not seen before. An unknown name
  // therefore reaches getInstruction() as a valid word without an entry, and the answer is null.
  const Instruction* lookup(const std::string& name) { return arch.getInstruction(*words.get(name)); }

  // Declared before arch because members are constructed in declaration order, and arch is given
  // the address of this map and fills its tables with words during its own construction.
  qv::WordMap words;
  SampleArchitecture arch{&words};
};

TEST_F(ArchitectureTest, BaseIdentityIsUndefinedUntilATargetSetsIt) {
  qv::WordMap local;
  // Constructed directly and without init(), so these checks see the bare defaults and the empty
  // command table.
  Architecture base(&local);
  EXPECT_EQ(base.code(), 0);
  EXPECT_EQ(base.name(), "<UNDEFINED_NAME>");
  EXPECT_EQ(base.encoding(), qv::eUNKNOWN);
  EXPECT_EQ(base.commandWidth(), 4u);
  // Tables stay empty until init().
  EXPECT_EQ(base.getInstruction(*local.get("complete")), nullptr);

  EXPECT_EQ(arch.code(), 0x8200);
  EXPECT_EQ(arch.name(), "sample");
  EXPECT_EQ(arch.encoding(), qv::eLITTLE_ENDIAN);
}

TEST_F(ArchitectureTest, CompleteIsACommandWithoutResult) {
  // dynamic_cast of a null pointer is null too, so the one assertion below covers both a missing
  // name and an entry of another class.
  const auto* complete = dynamic_cast<const Command*>(lookup("complete"));
  ASSERT_NE(complete, nullptr);
  EXPECT_EQ(complete->tag(), Instruction::CMD_COMPLETE);
  EXPECT_EQ(complete->code(), 0u);
  EXPECT_EQ(complete->type(), 0u);
  EXPECT_FALSE(complete->hasResult());

  const auto* add = dynamic_cast<const Command*>(lookup("add_l"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->tag(), Instruction::CMD_ARG2);
  EXPECT_EQ(add->code(), 5u);
  EXPECT_EQ(add->type(), 3u);
  EXPECT_TRUE(add->hasResult());
}

TEST_F(ArchitectureTest, DirectiveTable) {
  // Which directive class an entry must have. Entries marked plain must be none of the three
  // special classes, which the loop checks as well.
  enum Kind { plain, terminated, string, expression };
  // The width is compared for string and expression rows and nullTerminated for string rows only.
  // In the other rows the 0 and false are fillers.
  struct Case {
    const char* name;
    Instruction::Tag tag;
    Kind kind;
    int width;
    bool nullTerminated;
  };
  using I = Instruction;
  // Several spellings may share a tag: .globl and .global, .space and .skip, .ifndef and
  // .ifnotdef. Likewise .if has the tag of .ifne, and .data, .text and .bss have that of .section.
  // The entry still keeps its own spelling, which asString() must return.
  const Case cases[] = {
      {".include", I::DRV_INCLUDE, plain, 0, false},   {".align", I::DRV_ALIGN, plain, 0, false},
      {".p2align", I::DRV_P2ALIGN, plain, 0, false},   {".end", I::DRV_END, plain, 0, false},
      {".err", I::DRV_ERR, plain, 0, false},           {".error", I::DRV_ERROR, plain, 0, false},
      {".fail", I::DRV_FAIL, plain, 0, false},         {".warning", I::DRV_WARNING, plain, 0, false},
      {".print", I::DRV_PRINT, plain, 0, false},       {".size", I::DRV_SIZE, plain, 0, false},
      {".type", I::DRV_TYPE, plain, 0, false},         {".data", I::DRV_SECTION, plain, 0, false},
      {".text", I::DRV_SECTION, plain, 0, false},      {".bss", I::DRV_SECTION, plain, 0, false},
      {".lcomm", I::DRV_LCOMM, plain, 0, false},       {".comm", I::DRV_COMM, plain, 0, false},
      {".equ", I::DRV_EQU, plain, 0, false},           {".equiv", I::DRV_EQUIV, plain, 0, false},
      {".set", I::DRV_SET, plain, 0, false},           {".globl", I::DRV_GLOBAL, plain, 0, false},
      {".global", I::DRV_GLOBAL, plain, 0, false},     {".local", I::DRV_LOCAL, plain, 0, false},
      {".weak", I::DRV_WEAK, plain, 0, false},         {".space", I::DRV_SPACE, plain, 0, false},
      {".skip", I::DRV_SPACE, plain, 0, false},        {".fill", I::DRV_FILL, plain, 0, false},
      {".section", I::DRV_SECTION, plain, 0, false},   {".subsection", I::DRV_SUBSECTION, plain, 0, false},
      {".ascii", I::DRV_INITMEMORY, string, 1, false}, {".asciz", I::DRV_INITMEMORY, string, 1, true},
      {".string", I::DRV_INITMEMORY, string, 1, true}, {".string8", I::DRV_INITMEMORY, string, 1, true},
      {".string16", I::DRV_INITMEMORY, string, 2, true}, {".string32", I::DRV_INITMEMORY, string, 4, true},
      {".string64", I::DRV_INITMEMORY, string, 8, true}, {".byte", I::DRV_INITMEMORY, expression, 1, false},
      {".short", I::DRV_INITMEMORY, expression, 2, false}, {".long", I::DRV_INITMEMORY, expression, 4, false},
      {".quad", I::DRV_INITMEMORY, expression, 8, false}, {".float", I::DRV_INITMEMORY, expression, 4, false},
      {".double", I::DRV_INITMEMORY, expression, 8, false}, {".sleb128", I::DRV_SLEB128, plain, 0, false},
      {".uleb128", I::DRV_ULEB128, plain, 0, false},   {".if", I::DRV_IFNE, terminated, 0, false},
      {".ifdef", I::DRV_IFDEF, terminated, 0, false},  {".ifndef", I::DRV_IFNDEF, terminated, 0, false},
      {".ifnotdef", I::DRV_IFNDEF, terminated, 0, false}, {".ifb", I::DRV_IFB, terminated, 0, false},
      {".ifnb", I::DRV_IFNB, terminated, 0, false},    {".ifeq", I::DRV_IFEQ, terminated, 0, false},
      {".ifne", I::DRV_IFNE, terminated, 0, false},    {".ifeqs", I::DRV_IFEQS, terminated, 0, false},
      {".ifnes", I::DRV_IFNES, terminated, 0, false},  {".ifge", I::DRV_IFGE, terminated, 0, false},
      {".ifgt", I::DRV_IFGT, terminated, 0, false},    {".ifle", I::DRV_IFLE, terminated, 0, false},
      {".iflt", I::DRV_IFLT, terminated, 0, false},    {".else", I::DRV_ELSE, plain, 0, false},
      {".elseif", I::DRV_ELSEIF, plain, 0, false},     {".endif", I::DRV_ENDIF, plain, 0, false},
      {".file", I::DRV_FILE, plain, 0, false},         {".loc", I::DRV_LOC, plain, 0, false},
  };
  // Guards against a row lost while editing: a new directive needs both its row and a higher
  // number here.
  EXPECT_EQ(sizeof cases / sizeof cases[0], 62u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Instruction* entry = lookup(c.name);
    // An assertion rather than an expectation, as the lines below dereference the entry. The first
    // missing name ends the test, and the trace says which one it was.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->tag(), c.tag);
    EXPECT_EQ(entry->asString(), c.name);
    ASSERT_NE(dynamic_cast<const Directive*>(entry), nullptr);
    EXPECT_EQ(dynamic_cast<const Command*>(entry), nullptr);
    const auto* term = dynamic_cast<const TerminatedDirective*>(entry);
    const auto* str = dynamic_cast<const StringInitMemoryDirective*>(entry);
    const auto* expr = dynamic_cast<const ExpressionInitMemoryDirective*>(entry);
    // Comparing the cast with the expected kind works in both directions: a terminated row of
    // another class fails, and so does a plain row such as .else that turns out to be a
    // TerminatedDirective.
    EXPECT_EQ(term != nullptr, c.kind == terminated);
    EXPECT_EQ(str != nullptr, c.kind == string);
    EXPECT_EQ(expr != nullptr, c.kind == expression);
    if (term) {
      EXPECT_EQ(term->terminatingTag(), Instruction::DRV_ENDIF);
    }
    // The number in a name counts bits while width() counts bytes: .string16 gives 2 and .string64
    // gives 8. The only string directive here without a terminating zero is .ascii.
    if (str) {
      EXPECT_EQ(str->width(), c.width);
      EXPECT_EQ(str->nullTerminated(), c.nullTerminated);
    }
    if (expr) {
      EXPECT_EQ(expr->width(), c.width);
    }
  }
}

TEST_F(ArchitectureTest, UnknownAndMisspelledNamesAreNotFound) {
  // Near misses on purpose: wrong case, a prefix of add_l, a lone dot. The last two are known
  // words, but of the section-type and symbol-type tables, so a hit would mean that the tables are
  // mixed up.
  for (const char* name : {".TEXT", ".alias", "Complete", "add", ".", "", "progbits", "@notype"})
    EXPECT_EQ(lookup(name), nullptr) << name;
}

TEST_F(ArchitectureTest, SymbolAndSectionTypeWords) {
  // An unknown word gives stUNKNOWN, which is distinct from stNONE, the answer to an explicit
  // "@notype".
  const struct {
    const char* word;
    SymbolType type;
  } symbolTypes[] = {
      {"STT_NOTYPE", SymbolType::stNONE},   {"@notype", SymbolType::stNONE},     {"STT_FUNC", SymbolType::stFUNC},
      {"@function", SymbolType::stFUNC},    {"STT_OBJECT", SymbolType::stOBJECT}, {"@object", SymbolType::stOBJECT},
      {"STT_COMMON", SymbolType::stCOMMON}, {"@common", SymbolType::stCOMMON},   {"function", SymbolType::stUNKNOWN},
      {"@section", SymbolType::stUNKNOWN},
  };
  for (const auto& c : symbolTypes) EXPECT_EQ(arch.getSymbolType(*words.get(c.word)), c.type) << c.word;

  // Section types are known by the bare word only: "@progbits" is unknown here, although symbol
  // types do have spellings with "@".
  const struct {
    const char* word;
    SectionType type;
  } sectionTypes[] = {
      {"progbits", SectionType::stPROGBITS}, {"nobits", SectionType::stNOBITS},
      {"note", SectionType::stNOTE},         {"@progbits", SectionType::stUNKNOWN},
      {"PROGBITS", SectionType::stUNKNOWN},
  };
  for (const auto& c : sectionTypes) EXPECT_EQ(arch.getSectionType(*words.get(c.word)), c.type) << c.word;
}

TEST_F(ArchitectureTest, RegistersByNameAndNumber) {
  const ArchRegister* byName = arch.getRegister(*words.get("GPR1"));
  ASSERT_NE(byName, nullptr);
  // The same pointer, not just equal contents: the name map and the number map lead to one
  // register record.
  EXPECT_EQ(byName, arch.getRegister(1));
  EXPECT_EQ(byName->number(), 1u);
  // Words can be compared as pointers because a WordMap gives one word per spelling.
  EXPECT_EQ(byName->name(), words.get("GPR1"));

  // GPR2 can still be found by name with number 2, but asking for number 2 now gives ALIAS2, the
  // name registered last.
  EXPECT_EQ(arch.getRegister(*words.get("GPR2"))->number(), 2u);
  EXPECT_EQ(arch.getRegister(2)->name(), words.get("ALIAS2"));
  // GPR25 starts with the known name GPR2, and 40 lies above every registered number. Both must
  // give null, not a neighbouring register.
  EXPECT_EQ(arch.getRegister(*words.get("GPR25")), nullptr);
  EXPECT_EQ(arch.getRegister(40), nullptr);
  EXPECT_EQ(arch.getRegister(*words.get("gpr1")), nullptr);
}

TEST_F(ArchitectureTest, InstructionPrintsItsName) {
  std::ostringstream out;
  // .ifnotdef shares its tag with .ifndef, so the printed text has to come from the entry's own
  // spelling and can't be derived from the tag.
  lookup(".ifnotdef")->print(out);
  EXPECT_EQ(out.str(), ".ifnotdef");
}

TEST_F(ArchitectureTest, CommandRecordsPrintOperandsInTheirGenericForms) {
  Sectab sectab;
  // A number node needs a data block to belong to. For a plain number that is the block of the
  // *ABS* section.
  Section* abs = sectab.add(words.get("*ABS*"), SectionType::stABS, sfN, 0);
  auto where = std::make_shared<qv::Location>();
  auto value = std::make_unique<Expression>(
      where, std::make_shared<ENNode>(NumberToken::createDecimal(9, where), abs->currentDataBlock()));

  // The last two arguments are the width of the command word and the index of the command, checked
  // at the end through width() and index().
  auto first = std::make_shared<ArchCommand>(where, words.get("add_l"), 4, 0);
  first->addArgument(std::make_shared<ArchCommandNumberArgument>(3, cavDIRECT_SWITCHBOARD));
  first->addArgument(std::make_shared<ArchCommandVArgument>(std::move(value), cavDIRECT_EXP));
  auto second = std::make_shared<ArchCommand>(where, words.get("sub_l"), 4, 1);
  // A reference prints the index of the command it points to, here 0 for first, and not its name.
  second->addArgument(std::make_shared<ArchCommandRefArgument>(first, cavDM_SWITCHBOARD));
  second->addArgument(std::make_shared<ArchCommandArgument>(cavINVALID));

  std::ostringstream out;
  first->print(out) << '\n';
  second->print(out) << '\n';
  EXPECT_EQ(out.str(),
            "add_l <NUM:3; VIEW:1>, <EXP:9; VIEW:4>\n"
            "sub_l <REF:0; VIEW:2>, <INVALID_ARGUMENT>\n");
  // Only the expression operand adds to the width: 4 + 4 = 8. The reference and the invalid
  // operand leave the second command at its 4.
  EXPECT_EQ(first->width(), 8u);  // command word and one value word
  EXPECT_EQ(second->width(), 4u);
  EXPECT_EQ(first->argumentCount(), 2u);
  EXPECT_EQ(second->index(), 1u);
}

TEST(ArchitectureDeathTest, DuplicateNamesAndNullWordMapAreAssertions) {
  qv::WordMap words;
  // Each statement runs in a child process that must die, and the text is matched against its
  // error output. The unusual spellings below belong to the messages and have to stay as they are.
  EXPECT_DEATH(Architecture(nullptr), "null pointer");
  EXPECT_DEATH(ClashingArchitecture(&words, "complete"), "command redefenition");
  EXPECT_DEATH(ClashingArchitecture(&words, ".long"), "derictive redefenition");
  EXPECT_DEATH(ArchCommand(nullptr, words.get("x"), 4, 0).addArgument(nullptr), "null pointer");
}

}  // namespace
