// Debug tables of hand-made DWARF: the attribute rules the C compiler does
// not show, and hostile input (truncated, malformed, cyclic, huge or deeply
// nested, compressed past reason, small but naming the same bytes many
// times), which must load without a crash into a defined table, in time
// and memory in proportion to its bytes.
#include <fstream>
#include <functional>
#include <sstream>

#include "dwarf_test_support.h"
#include "hostile_images.h"
#include "memory_budget.h"

namespace dwarf_test {
namespace {

class HandMadeDwarfTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = qv_test::makeTempDir("qvdbg_hostile_"); }
  std::unique_ptr<LoadedTree> load(const std::vector<ImageSection>& sections) {
    writeImage(dir + "image.bin", sections);
    return std::make_unique<LoadedTree>(dir + "image.bin");
  }
  std::string dir;
};

int unitEntry(DwarfUnit& u) {
  return u.add(-1, DW_TAG_compile_unit, {name("x.c"), producer(), stmtList(0)});
}

TEST_F(HandMadeDwarfTest, AttributeRules) {
  DwarfUnit u;
  int cu = unitEntry(u);
  // high_pc of constant class before low_pc; high_pc as an address.
  u.add(cu, DW_TAG_subprogram, {name("sized"), declFile(1), highPcSize(0x10), lowPc(0x100)});
  int anon = u.add(cu, DW_TAG_subprogram, {lowPc(0x200), highPc(0x240)});
  // An enumerator-like entry inherits the current code label's address.
  u.add(cu, DW_TAG_enumerator, {name("RED")});
  u.add(anon, DW_TAG_variable, {name("local"), declFile(1), location(0x50)});
  // Register operands: DW_OP_bregx register offset.
  Bytes bregx{DW_OP_bregx};
  uleb(bregx, 33);
  sleb(bregx, 8);
  u.add(cu, DW_TAG_variable, {name("inreg"), declFile(1), expression(DW_AT_location, bregx)});
  // A location without any operation still counts as a location, one that
  // says nothing of where the variable is.
  u.add(cu, DW_TAG_variable, {name("empty"), declFile(1), expression(DW_AT_location, {})});
  // A named subprogram without low_pc; a declaration, which is no label.
  u.add(cu, DW_TAG_subprogram, {name("declared"), declFile(1), external()});
  u.add(cu, DW_TAG_subprogram,
        {name("elsewhere"), declFile(1), external(), num(DW_AT_declaration, DW_FORM_flag_present, 0)});
  // A byte size empties the name: no label.
  u.add(cu, DW_TAG_variable, {name("sized_var"), byteSize(4), location(0x60)});
  // A structure named like a built-in type.
  int fake = u.add(cu, DW_TAG_structure_type, {name("int"), byteSize(12)});
  u.add(fake, DW_TAG_member, {name("x"), memberOffset(0)});
  u.add(cu, DW_TAG_variable, {name("fake"), typeRef(fake), location(0x70)});
  std::unique_ptr<LoadedTree> t = load(dwarfSections({&u}, {oneFileLineTable()}));
  EXPECT_EQ(t->output, "");
  EXPECT_EQ(t->tree->Types.count("int"), 2u);
  bool notFound = false;
  DataLableType found = dwarf_lookup::TypeByName(*t->tree, "int", &notFound);
  EXPECT_EQ(found.Size, 4u);  // the built-in one, entered first
  EXPECT_TRUE(found.Members.empty());

  std::vector<const TMeshOfDatalines*> code = records(t->tree->CodeLabels);
  ASSERT_EQ(code.size(), 3u);
  EXPECT_EQ(code[0]->Name, "sized");
  EXPECT_EQ(code[0]->LowAddress, 0x100u);
  EXPECT_EQ(code[0]->HighAddress, 0x10Fu);
  EXPECT_EQ(code[1]->Name, "RED");
  EXPECT_EQ(code[1]->LowAddress, 0x100u);
  EXPECT_EQ(code[1]->UnitIndex, 1u);
  EXPECT_EQ(code[2]->Name, "declared");
  EXPECT_EQ(code[2]->LowAddress, 0xFFFFFFFFu);
  std::vector<const TMeshOfDatalines*> blocks = records(t->tree->Blocks);
  ASSERT_EQ(blocks.size(), 4u);  // the unnamed one is a block, not a label; so is the declaration
  EXPECT_EQ(blocks[1]->LowAddress, 0x200u);
  EXPECT_EQ(blocks[1]->HighAddress, 0x23Fu);

  std::vector<const TMeshOfDatalines*> data = records(t->tree->DataLabels);
  ASSERT_EQ(data.size(), 5u);
  EXPECT_EQ(data[4]->Type->Size, 12u);
  EXPECT_EQ(data[4]->Type->Members.size(), 1u);
  EXPECT_EQ(data[0]->Name, "local");
  EXPECT_EQ(data[0]->LowAddress, 0x200u);
  EXPECT_EQ(data[0]->HighAddress, 0x23Fu);
  EXPECT_EQ(data[1]->Name, "inreg");
  EXPECT_EQ(data[1]->LocationRegister, 33);
  EXPECT_EQ(data[1]->LocationValue, 8u);
  EXPECT_EQ(data[2]->Name, "empty");
  EXPECT_TRUE(data[2]->HasLocation);
  EXPECT_EQ(data[2]->LocationValue, 0u);
  EXPECT_EQ(data[2]->LocationRegister, -1);
  EXPECT_EQ(data[2]->LocationRefusal, "it is optimised out (its location is empty)");
  EXPECT_EQ(data[3]->Name, "");
  EXPECT_EQ(data[3]->LocationValue, 0x60u);
}

TEST_F(HandMadeDwarfTest, CyclicTypesStayBounded) {
  DwarfUnit u;
  int cu = unitEntry(u);
  // A pointer typed by itself, twice over.
  int self = static_cast<int>(u.size()) + 0;
  u.add(cu, DW_TAG_pointer_type, {byteSize(4), typeRef(self), typeRef(self)});
  // A structure whose member has the structure's own type.
  int node = u.add(cu, DW_TAG_structure_type, {name("loop"), byteSize(8)});
  u.add(node, DW_TAG_member, {name("again"), typeRef(node), memberOffset(4)});
  // An anonymous structure, read once for all its uses, whose two members
  // have its own type.
  int anon = u.add(cu, DW_TAG_structure_type, {byteSize(8)});
  u.add(anon, DW_TAG_member, {name("l"), typeRef(anon), memberOffset(0)});
  u.add(anon, DW_TAG_member, {name("r"), typeRef(anon), memberOffset(4)});
  u.add(cu, DW_TAG_variable, {name("p"), typeRef(self), location(0x10)});
  u.add(cu, DW_TAG_variable, {name("s"), typeRef(node), location(0x20)});
  for (int i = 0; i < 300; ++i) u.add(cu, DW_TAG_variable, {name("a"), typeRef(anon), location(0x30)});
  std::unique_ptr<LoadedTree> t = load(dwarfSections({&u}, {oneFileLineTable()}));
  EXPECT_EQ(t->output, "");
  std::vector<const TMeshOfDatalines*> data = records(t->tree->DataLabels);
  ASSERT_EQ(data.size(), 302u);
  EXPECT_EQ(data[2]->Type->Members.size(), 2u);
  EXPECT_TRUE(data[2]->Type->Members.SameList(data[301]->Type->Members));
  EXPECT_EQ(t->tree->Types.count(""), 0u);
  // A loop of pointers describes no type: the variable is refused.
  EXPECT_EQ(data[0]->Type->Refusal, "its type refers to itself");
  // A structure inside itself holds itself by reference.
  const DataLableType& s = *data[1]->Type;
  EXPECT_EQ(s.Name, "loop");
  ASSERT_EQ(s.Members.size(), 1u);
  EXPECT_EQ(s.Members[0].Name, "again");
  ASSERT_EQ(s.Members[0].StructNames.size(), 1u);
  bool notFound = false;
  EXPECT_FALSE(dwarf_lookup::TypeByName(*t->tree, s.Members[0].StructNames[0], &notFound) != s);
  EXPECT_FALSE(notFound);
  EXPECT_EQ(t->tree->ExpandedStructs.count("loop"), 1u);
}

TEST_F(HandMadeDwarfTest, ManySiblingsAndDeepNesting) {
  DwarfUnit u;
  int cu = unitEntry(u);
  for (int i = 0; i < 100000; ++i)
    u.add(cu, DW_TAG_variable, {name("v"), location(static_cast<uint32_t>(i))});
  int parent = cu;
  for (int i = 0; i < 5000; ++i)
    parent = u.add(parent, DW_TAG_lexical_block, {lowPc(0), highPc(0x1000)});
  u.add(parent, DW_TAG_variable, {name("deep"), location(1)});
  std::unique_ptr<LoadedTree> t = load(dwarfSections({&u}, {oneFileLineTable()}));
  EXPECT_EQ(t->output, "");
  EXPECT_EQ(t->tree->DataLabels.Count, 100000u);
  EXPECT_EQ(t->tree->DataLabelsByName.count("v"), 100000u);
  // Past the nesting bound the entries are left unread.
  EXPECT_EQ(t->tree->DataLabelsByName.count("deep"), 0u);
  auto range = t->tree->DataLabelsByName.equal_range("v");
  uint32_t expected = 0;
  for (auto it = range.first; it != range.second; ++it, ++expected)
    if (it->second->LocationValue != expected) break;
  EXPECT_EQ(expected, 100000u);  // equal names keep their reading order
}

// Malformed images: the message printed and what the tables then hold.
TEST_F(HandMadeDwarfTest, MalformedImagesTable) {
  struct Case {
    const char* what;
    std::function<std::vector<ImageSection>()> sections;
    std::string output;
    size_t units;
    bool loaded = true;
  };
  auto unitWithVariable = [] {
    static DwarfUnit u;
    if (u.size() == 0) {
      int cu = unitEntry(u);
      u.add(cu, DW_TAG_variable, {name("g"), declFile(1), location(0x40)});
    }
    return &u;
  };
  const std::string unitError = "Error occurred while reading compilation unit\n";
  const Case cases[] = {
      {"sound", [&] { return dwarfSections({unitWithVariable()}, {oneFileLineTable()}); }, "", 1},
      {"truncated .debug_info",
       [&] {
         std::vector<ImageSection> s = dwarfSections({unitWithVariable()}, {oneFileLineTable()});
         s[0].data.resize(s[0].data.size() / 2);
         return s;
       },
       unitError, 0},
      {"unit length past the section",
       [&] {
         std::vector<ImageSection> s = dwarfSections({unitWithVariable()}, {oneFileLineTable()});
         s[0].data[0] = 0xF0;
         return s;
       },
       unitError, 0},
      {"unknown abbreviation code",
       [&] {
         std::vector<ImageSection> s = dwarfSections({unitWithVariable()}, {oneFileLineTable()});
         s[0].data[11] = 0x7F;
         return s;
       },
       unitError, 0},
      {"abbreviation table cut off",
       [&] {
         std::vector<ImageSection> s = dwarfSections({unitWithVariable()}, {oneFileLineTable()});
         s[1].data.resize(3);
         return s;
       },
       unitError, 0},
      // A linked image's relocations were applied by the linker: read as
      // llvm-dwarfdump and gdb read it (a relocatable file's are refused).
      {"relocation section left in the image",
       [&] {
         std::vector<ImageSection> s = dwarfSections({unitWithVariable()}, {oneFileLineTable()});
         ImageSection rel;
         rel.name = ".rel.debug_info";
         rel.type = SHT_REL;
         rel.data = {0x10, 0, 0, 0, 0x03, 0, 0, 0};
         rel.info = 1;  // applies to .debug_info
         s.push_back(rel);
         return s;
       },
       "", 1},
      {"file list past .debug_line",
       [&] {
         std::vector<ImageSection> s = dwarfSections({unitWithVariable()}, {oneFileLineTable()});
         s[2].data.resize(8);
         return s;
       },
       "Can`t read included files information\n", 0},
      {"empty .debug_info",
       [&] {
         std::vector<ImageSection> s = dwarfSections({}, {oneFileLineTable()});
         return s;
       },
       "Error occurred while opening dwarf part of file\n", 0, false},
      {"no debug sections",
       [&] {
         ImageSection text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0, Bytes(8, 0)};
         return std::vector<ImageSection>{text};
       },
       "There is no dwarf entry in file\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<LoadedTree> t = load(c.sections());
    EXPECT_EQ(t->output, c.output);
    EXPECT_EQ(t->loaded, c.loaded);
    EXPECT_EQ(t->tree->Units.Count, c.units);
    EXPECT_EQ(t->tree->Types.size(), kBuiltinTypeEntries);
  }
}

TEST_F(HandMadeDwarfTest, SiblingPointersBackwardsEndTheChain) {
  DwarfUnit u;
  int cu = unitEntry(u);
  int first = static_cast<int>(u.size());
  const int st = first + 2;
  u.add(cu, DW_TAG_variable, {name("a"), location(0x10), typeRef(st)});
  u.add(cu, DW_TAG_variable,
        {name("b"), location(0x14), num(DW_AT_sibling, DW_FORM_ref4, uint64_t(first))});
  ASSERT_EQ(u.add(cu, DW_TAG_structure_type, {name("st"), byteSize(8)}), st);
  int x = static_cast<int>(u.size());
  u.add(st, DW_TAG_member, {name("x"), memberOffset(0)});
  u.add(st, DW_TAG_member,
        {name("y"), memberOffset(4), num(DW_AT_sibling, DW_FORM_ref4, uint64_t(x))});
  std::unique_ptr<LoadedTree> t = load(dwarfSections({&u}, {oneFileLineTable()}));
  EXPECT_EQ(t->output, "");
  // libdwarf refuses a sibling before the entry: the chain of the unit's
  // children ends at "b", that of the members at "y".
  std::vector<const TMeshOfDatalines*> data = records(t->tree->DataLabels);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[1]->Name, "b");
  ASSERT_EQ(data[0]->Type->Members.size(), 2u);
  EXPECT_EQ(data[0]->Type->Members[1].Name, "y");
}

TEST_F(HandMadeDwarfTest, SiblingPointersBackwardsInsideSubtrees) {
  DwarfUnit u;
  int cu = unitEntry(u);
  int f = u.add(cu, DW_TAG_subprogram, {name("f"), declFile(1), lowPc(0x10), highPc(0x20)});
  int p = static_cast<int>(u.size());
  u.add(f, DW_TAG_formal_parameter, {name("p"), location(0x20)});
  u.add(f, DW_TAG_formal_parameter,
        {name("q"), location(0x24), num(DW_AT_sibling, DW_FORM_ref4, uint64_t(p))});
  u.add(f, DW_TAG_formal_parameter, {name("r"), location(0x28)});
  int s = u.add(cu, DW_TAG_structure_type, {name("st"), byteSize(8)});
  int x = static_cast<int>(u.size());
  u.add(s, DW_TAG_member, {name("x"), memberOffset(0)});
  u.add(s, DW_TAG_member,
        {name("y"), memberOffset(4), num(DW_AT_sibling, DW_FORM_ref4, uint64_t(x))});
  u.add(cu, DW_TAG_variable, {name("c"), location(0x18), typeRef(s)});
  std::unique_ptr<LoadedTree> t = load(dwarfSections({&u}, {oneFileLineTable()}));
  EXPECT_EQ(t->output, "");
  // The parameters' chain ends at "q"; skipping past the subtree of "f" is
  // refused by libdwarf, which ends the unit's chain there.
  std::vector<const TMeshOfDatalines*> data = records(t->tree->DataLabels);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0]->Name, "p");
  EXPECT_EQ(data[1]->Name, "q");
  EXPECT_EQ(t->tree->CodeLabels.Count, 1u);
}

TEST_F(HandMadeDwarfTest, UnreadableFileListLeavesEntriesWithThePreviousUnitIndex) {
  DwarfUnit first, second;
  int cu = unitEntry(first);
  first.add(cu, DW_TAG_variable, {name("a"), declFile(1), location(0x40)});
  int cu2 = second.add(-1, DW_TAG_compile_unit, {name("y.c"), producer(), stmtList(0x1000)});
  second.add(cu2, DW_TAG_variable, {name("b"), declFile(1), location(0x44)});
  std::unique_ptr<LoadedTree> t = load(dwarfSections({&first, &second}, {oneFileLineTable()}));
  EXPECT_EQ(t->output, "Can`t read included files information\n");
  EXPECT_EQ(t->tree->Units.Count, 1u);
  EXPECT_EQ(t->tree->DataLabelsByName.find("b")->second->UnitIndex, 1u);
}

// A unit is what its entry's tag says, and keeps what can be read of it:
// one without a producer (optional in DWARF); one without a line table
// (none named, or no .debug_line in the image), with no files and no
// lines; one whose name cannot be read (its .debug_str offset past the
// section, or a string without its end), said once, with no files and no
// lines where libdwarf then refuses its line table too. Each keeps its
// function f at 0x10, its variable g and f's static local s. Each line
// table holds one row, line 1 at 0x10.
TEST_F(HandMadeDwarfTest, UnitsKeepWhatCanBeRead) {
  auto strp = [](uint32_t offset) { return num(DW_AT_name, DW_FORM_strp, offset); };
  ImageSection str;
  str.name = ".debug_str";
  str.data = {'u', '.', 'c', 0, 'c', 'u', 't'};  // "cut" has no end
  const ImageSection lines = oneFileLineTable(oneRowProgram(0x10));
  const std::string noFiles = "; its files and lines are not read\n";
  const struct {
    const char* what;
    std::vector<Attr> unit;
    std::vector<ImageSection> extra;
    std::string output, name;
    std::vector<std::string> files;
    size_t lines;
  } cases[] = {
      {"sound", {name("u.c"), producer(), stmtList(0)}, {lines}, "", "u.c", {"x.c"}, 1},
      {"no producer", {name("u.c"), stmtList(0)}, {lines}, "", "u.c", {"x.c"}, 1},
      {"no .debug_line", {name("u.c"), producer(), stmtList(0)}, {}, "", "u.c", {}, 0},
      {"no stmt_list", {name("u.c"), producer()}, {lines}, "", "u.c", {}, 0},
      {"name by offset", {strp(0), producer(), stmtList(0)}, {lines, str}, "", "u.c", {"x.c"}, 1},
      {"name past .debug_str", {strp(8), producer(), stmtList(0)}, {lines, str},
       "Can`t read the name of unit 1: it lies past .debug_str" + noFiles, "", {}, 0},
      {"name without its end", {strp(4), producer(), stmtList(0)}, {lines, str},
       "Can`t read the name of unit 1: it has no end in .debug_str" + noFiles, "", {}, 0},
      // libdwarf reads the line table when there is no .debug_str at all.
      {"name in a missing .debug_str", {strp(0), producer(), stmtList(0)}, {lines},
       "Can`t read the name of unit 1: it lies past .debug_str\n", "x.c", {"x.c"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DwarfUnit u;
    int cu = u.add(-1, DW_TAG_compile_unit, c.unit);
    u.add(cu, DW_TAG_variable, {name("g"), declFile(1), external(), location(0x40)});
    int f = u.add(cu, DW_TAG_subprogram, {name("f"), declFile(1), lowPc(0x10), highPc(0x20)});
    u.add(f, DW_TAG_variable, {name("s"), declFile(1), location(0x44)});
    std::unique_ptr<LoadedTree> t = load(dwarfSections({&u}, c.extra));
    EXPECT_EQ(t->output, c.output);
    std::vector<const TMeshOfDatalines*> units = records(t->tree->Units);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0]->Name, c.name);
    EXPECT_EQ(units[0]->UnitIndex, 1u);
    EXPECT_EQ(units[0]->SourceFiles, c.files);
    EXPECT_EQ(t->tree->LinesByNumber.size(), c.lines);
    for (const char* label : {"g", "s"}) {
      ASSERT_EQ(t->tree->DataLabelsByName.count(label), 1u) << label;
      EXPECT_EQ(t->tree->DataLabelsByName.find(label)->second->UnitIndex, 1u) << label;
    }
    ASSERT_EQ(t->tree->CodeLabelsByName.count("f"), 1u);
    EXPECT_EQ(t->tree->CodeLabelsByName.find("f")->second->UnitIndex, 1u);
  }
}

// How deep each variable's scope lies, and where it is in sight: f
// (0x100 to 0x13F) holds a lexical block (0x110 to 0x11F), a block that
// holds no code (part of f, as GDB reads it) and an inlined copy of g
// (0x120 to 0x127); g's abstract instance, which holds no code, declares a
// static and a parameter without a location, in sight in the copy only;
// an entry of no attributes at all (clang's home of an inlined function's
// statics) is a function that holds no code.
TEST_F(HandMadeDwarfTest, ScopesOfVariables) {
  DwarfUnit u;
  int cu = unitEntry(u);
  u.add(cu, DW_TAG_variable, {name("global"), declFile(1), external(), location(0x40)});
  int f = u.add(cu, DW_TAG_subprogram, {name("f"), declFile(1), lowPc(0x100), highPc(0x140)});
  u.add(f, DW_TAG_variable, {name("inF"), declFile(1), location(0x44)});
  int block = u.add(f, DW_TAG_lexical_block, {lowPc(0x110), highPc(0x120)});
  u.add(block, DW_TAG_variable, {name("inBlock"), declFile(1), location(0x48)});
  int noCode = u.add(f, DW_TAG_lexical_block, {});
  u.add(noCode, DW_TAG_variable, {name("inNoCode"), declFile(1), location(0x4C)});
  const int g = static_cast<int>(u.size()) + 1;  // the abstract instance, after the copy
  u.add(f, DW_TAG_inlined_subroutine,
        {num(DW_AT_abstract_origin, DW_FORM_ref4, uint64_t(g)), lowPc(0x120), highPc(0x128)});
  ASSERT_EQ(u.add(cu, DW_TAG_subprogram, {name("g"), declFile(1), num(DW_AT_inline, DW_FORM_data1, 1)}), g);
  u.add(g, DW_TAG_variable, {name("inG"), declFile(1), location(0x50)});
  u.add(g, DW_TAG_formal_parameter, {name("gone"), declFile(1)});
  int bare = u.add(cu, DW_TAG_subprogram, {});
  u.add(bare, DW_TAG_variable, {name("inBare"), declFile(1), location(0x54)});
  std::unique_ptr<LoadedTree> t = load(dwarfSections({&u}, {oneFileLineTable()}));
  EXPECT_EQ(t->output, "");
  const struct {
    const char* name;
    uint32_t address;
    int depth;
  } cases[] = {
      {"global", 0x10, 0},        {"inF", 0x100, 1},          {"inF", 0x13F, 1},
      {"inF", 0x140, -1},         {"inBlock", 0x110, 2},      {"inBlock", 0x120, -1},
      {"inNoCode", 0x130, 1},     {"inG", 0x120, 2},          {"inG", 0x127, 2},
      {"inG", 0x128, -1},         {"inG", 0xFFFFFFFF, -1},    {"gone", 0x124, 2},
      {"gone", 0x130, -1},        {"inBare", 0xFFFFFFFF, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.address));
    auto found = t->tree->DataLabelsByName.find(c.name);
    ASSERT_NE(found, t->tree->DataLabelsByName.end());
    EXPECT_EQ(found->second->ScopeDepthAt(c.address), c.depth);
  }
  EXPECT_EQ(t->tree->DataLabelsByName.find("gone")->second->LocationRefusal,
            "it is optimised out (it has no location)");
  EXPECT_EQ(dwarf_lookup::InlinedDepthAt(*t->tree, 0x124), 2);
  EXPECT_EQ(dwarf_lookup::InlinedDepthAt(*t->tree, 0x130), 0);
}

// zlib's stream of `plain` followed by `zeros` zero bytes.
Bytes zlibStream(const Bytes& plain, uint64_t zeros = 0) {
  const std::string stream = hostile::zlibStream(std::string(plain.begin(), plain.end()), zeros);
  return Bytes(stream.begin(), stream.end());
}

// A compressed .debug_line: SHF_COMPRESSED with its header, or GNU's
// .zdebug_line; `claim` is the inflated size it states.
ImageSection compressedLines(const Bytes& stream, uint64_t claim, bool gnu = false) {
  ImageSection s;
  if (gnu) {
    s.name = ".zdebug_line";
    s.data = {'Z', 'L', 'I', 'B'};
    for (int i = 7; i >= 0; --i) s.data.push_back(static_cast<uint8_t>(claim >> (8 * i)));
  } else {
    s.name = ".debug_line";
    s.flags = SHF_COMPRESSED;
    u32(s.data, ELFCOMPRESS_ZLIB);
    u32(s.data, static_cast<uint32_t>(claim));
    u32(s.data, 1);  // ch_addralign
  }
  s.data.insert(s.data.end(), stream.begin(), stream.end());
  return s;
}

// A compressed section is read only when its stream gives exactly what it
// claims, and a claim that zlib cannot make of its bytes (over 1032 to 1)
// or past the budget of the image's sections is refused before anything is
// allocated; the buffer grows with what the stream gives. Each image loads
// in a child under limits, with room enough that a 1 GiB bomb inflated
// would show in its memory, which may grow by little.
// Loads dir/image.bin in a child under limits of time and address space;
// *result: the unit count and what the tables printed.
qv_test::LimitedRun loadInAChild(const std::string& dir, std::string* result) {
  const std::string file = dir + "result";
  const qv_test::LimitedRun run = qv_test::runLimited(
      [&] {
        LoadedTree t(dir + "image.bin");
        std::ofstream(file) << t.tree->Units.Count << "\n" << t.output;
        return 0;
      },
      120, size_t(1536) << 20);
  *result = qv_test::readFile(file);
  return run;
}

TEST_F(HandMadeDwarfTest, CompressedSectionsAreInflatedWithinTheirClaims) {
  DwarfUnit u;
  unitEntry(u);
  const Bytes plain = oneFileLineTable().data;
  const Bytes stream = zlibStream(plain);
  const uint64_t budget = DebugSection::kMaxInflatedBytes;
  const std::string refused = "Can`t read included files information\n";
  const struct {
    const char* what;
    ImageSection lines;
    std::string output;
    size_t units;
  } cases[] = {
      {"sound", compressedLines(stream, plain.size()), "", 1},
      {"sound, GNU's form", compressedLines(stream, plain.size(), true), "", 1},
      {"claims more than zlib makes of its bytes", compressedLines(stream, stream.size() * 1033), refused, 0},
      {"claims past the image's budget", compressedLines(stream, budget + 1), refused, 0},
      {"GNU's form claiming 2^63 bytes", compressedLines(stream, uint64_t(1) << 63, true), refused, 0},
      {"a bomb: 1 GiB of zeros behind the table", compressedLines(zlibStream(plain, 1u << 30), plain.size() + (1u << 30)),
       refused, 0},
      {"gives less than it claims", compressedLines(stream, budget), refused, 0},
      {"gives more than it claims", compressedLines(zlibStream(plain, 16u << 20), plain.size() + (8u << 20)),
       refused, 0},
      {"no zlib stream", compressedLines(Bytes(64, 0x55), 100), refused, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ImageSection> sections = dwarfSections({&u}, {});
    sections.push_back(c.lines);
    writeImage(dir + "image.bin", sections);
    std::string result;
    const qv_test::LimitedRun run = loadInAChild(dir, &result);
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.grownKiB, 48 * 1024);
    EXPECT_EQ(result, std::to_string(c.units) + "\n" + c.output);
  }
}

// The image's sections inflate from one budget: twenty sections of 100 MiB
// each (2 GB in all) cost one section's bytes, and the others are refused.
TEST_F(HandMadeDwarfTest, CompressedSectionsShareOneBudget) {
  DwarfUnit u;
  unitEntry(u);
  std::vector<ImageSection> sections = dwarfSections({&u}, {oneFileLineTable()});
  const uint64_t size = uint64_t(100) << 20;
  ImageSection big = compressedLines(zlibStream({}, size), size);
  for (int i = 0; i < 20; ++i) {
    big.name = ".debug_x" + std::to_string(i);
    sections.push_back(big);
  }
  writeImage(dir + "image.bin", sections);
  std::string result;
  const qv_test::LimitedRun run = loadInAChild(dir, &result);
  EXPECT_EQ(run.status, 0);
  // One section's bytes, the buffers it grew through and (with
  // AddressSanitizer) their shadow and quarantine: well under 2 GB.
  EXPECT_LT(run.grownKiB, 3 * static_cast<long>(DebugSection::kMaxInflatedBytes >> 10));
  EXPECT_EQ(result, "1\n");
}

// What the tables of an image hold, in short: units, code labels, blocks,
// entries of BlocksByEnd, the last code label's addresses, what was printed.
std::string summary(const LoadedTree& t) {
  std::ostringstream out;
  out << "units " << t.tree->Units.Count << " code " << t.tree->CodeLabels.Count << " blocks "
      << t.tree->Blocks.Count << " ends " << t.tree->BlocksByEnd.size() << std::hex;
  if (t.tree->CodeLabels.Last != &t.tree->CodeLabels)
    out << " last 0x" << t.tree->CodeLabels.Last->LowAddress << "..0x" << t.tree->CodeLabels.Last->HighAddress;
  out << "\n" << t.output;
  return out.str();
}

// Images of a few hundred kilobytes that cost minutes and gigabytes when
// each function read its own copy of a shared list (and entered every
// range of it into BlocksByEnd), each list's table was found by walking
// the tables, or each compressed header inflated the stream they all name
// in full: each loads in a child under 10 s of processor time and 512 MB
// of address space past what the test holds.
TEST_F(HandMadeDwarfTest, SmallImagesLoadInProportionToTheirBytes) {
  const std::string lying = hostile::zlibStream("", (uint64_t(100) << 20) + 1);
  const uint32_t claim = 100u << 20;
  const struct {
    const char* what;
    std::string image;
    std::string result;
  } cases[] = {
      {"1,000 functions naming one list of 10,000 pairs of .debug_ranges",
       hostile::sharedRangeList(1000, 10000, false), "units 1 code 1000 blocks 1000 ends 10000 last 0x100..0x103\n"},
      {"1,000 functions naming one list of 10,000 offset pairs of .debug_rnglists",
       hostile::sharedRangeList(1000, 10000, true), "units 1 code 1000 blocks 1000 ends 10000 last 0x100..0x103\n"},
      {"40,000 range-list tables, 40,000 functions naming lists of the last",
       hostile::manyRangeListTables(40000, 40000), "units 1 code 40000 blocks 40000 ends 40000 last 0x271fc..0x271ff\n"},
      {"200 compressed headers over one stream of 100 MiB and a byte, claiming 100 MiB",
       hostile::compressedHeadersOverOneStream(200, lying, claim), "units 1 code 0 blocks 0 ends 0\n"},
      {"65,534 such headers", hostile::compressedHeadersOverOneStream(65534, lying, claim),
       "units 1 code 0 blocks 0 ends 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LT(c.image.size(), size_t(4) << 20);
    std::ofstream(dir + "image.bin", std::ios::binary) << c.image;
    const std::string file = dir + "result";
    const qv_test::LimitedRun run = qv_test::runLimited(
        [&] {
          LoadedTree t(dir + "image.bin");
          std::ofstream(file) << summary(t);
          return 0;
        },
        10, size_t(512) << 20);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(qv_test::readFile(file), c.result);
  }
}

// What the tables of an image hold of a shape whose entries name the same
// bytes many times: units and their files, data labels, line records; v's
// place and size and w0's (or why it is refused); what was printed.
std::string namedTablesSummary(const LoadedTree& t) {
  std::ostringstream out;
  const TDWarfTree& tree = *t.tree;
  size_t files = 0;
  for (const TMeshOfDatalines* unit : records(tree.Units)) files += unit->SourceFiles.size();
  out << "units " << tree.Units.Count << " files " << files << " data " << tree.DataLabels.Count << " lines "
      << tree.Lines.Count << std::hex;
  for (const char* name : {"v", "w0"}) {
    auto found = tree.DataLabelsByName.find(name);
    if (found == tree.DataLabelsByName.end()) continue;
    const TMeshOfDatalines& r = *found->second;
    out << "; " << name;
    if (!r.LocationRefusal.empty())
      out << ": " << r.LocationRefusal;
    else if (!r.Type->Refusal.empty())
      out << ": " << r.Type->Refusal;
    else
      out << " at 0x" << r.LocationValue << " size " << r.Type->Size;
  }
  out << "\n" << t.output;
  return out.str();
}

// Images of a hundred kilobytes to a megabyte whose entries name the same
// bytes many times: a line table's files looked for one by one (100,000
// files), every entry with DW_AT_stmt_list filing the unit's whole table
// again (2,000 and 10,000 of them), one expression of 100,000 operations
// or one list of 10,000 entries decoded again for each variable that
// reaches it. Each cost seconds to minutes and gigabytes; each loads in a
// child within 10 s of processor time and 512 MB, its table's rows filed
// once, and v (and w0, where it is read) answers.
TEST_F(HandMadeDwarfTest, BytesNamedManyTimesLoadInProportion) {
  const std::string v = "; v at 0x40 size 4";
  const struct {
    const char* what;
    std::string image;
    std::string result;
  } cases[] = {
      {"a DWARF 5 line table of 100,000 distinct files", hostile::manyLineTableFiles(100000),
       "units 1 files 100000 data 1 lines 1" + v + "\n"},
      {"2,000 labels with DW_AT_stmt_list of a table of 2,000 rows", hostile::stmtListOnEntries(2000, 2000),
       "units 1 files 1 data 1 lines 2000" + v + "\n"},
      {"10,000 labels with DW_AT_stmt_list of a table of 10,000 rows", hostile::stmtListOnEntries(10000, 10000),
       "units 1 files 1 data 1 lines 10000" + v + "\n"},
      {"1,000 variables of a type whose location is 100,000 operations, DWARF 4",
       hostile::typeOfLongExpression(1000, 100000, 4), "units 1 files 1 data 1002 lines 1" + v + "; w0 at 0x40 size 4\n"},
      {"the same, DWARF 5", hostile::typeOfLongExpression(1000, 100000, 5),
       "units 1 files 1 data 1002 lines 1" + v + "; w0 at 0x40 size 4\n"},
      {"3,000 variables whose origin's location is 100,000 operations", hostile::originsOfLongExpression(3000, 100000),
       "units 1 files 1 data 3002 lines 1" + v +
           "; w0: its location is an expression that is not read (DW_OP_addr, DW_OP_nop, DW_OP_nop, ...)\n"},
      {"10,000 variables of structures whose member names one .debug_loc list of 10,000 entries",
       hostile::sharedMemberLocationList(10000, 10000),
       "units 1 files 1 data 10001 lines 1" + v +
           "; w0: a member's place in its structure changes as the program runs (a location list)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LT(c.image.size(), size_t(1) << 20);
    std::ofstream(dir + "image.bin", std::ios::binary) << c.image;
    const std::string file = dir + "result";
    std::remove(file.c_str());
    const qv_test::LimitedRun run = qv_test::runLimited(
        [&] {
          LoadedTree t(dir + "image.bin");
          std::ofstream(file) << namedTablesSummary(t);
          return 0;
        },
        10, size_t(512) << 20);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(qv_test::readFile(file), c.result);
  }
}

// What cannot be read for certain is refused with the reason, never read
// another way: a member placed by a location list (once read from the
// list's first expression), and a copy of a variable of an inlined
// function that neither it nor its origin places (once filed as a code
// label at its function's address).
TEST_F(HandMadeDwarfTest, PlacesThatCannotBeReadForCertainAreRefused) {
  // A .debug_loc list of one entry, [0, 4): DW_OP_plus_uconst 0x78.
  Bytes list;
  for (uint32_t v : {0u, 4u}) u32(list, v);
  list.insert(list.end(), {2, 0, DW_OP_plus_uconst, 0x78});
  list.insert(list.end(), 8, 0);
  const ImageSection loc{".debug_loc", SHT_PROGBITS, 0, 0, list};
  const std::string refused = "a member's place in its structure changes as the program runs (a location list)";
  const struct {
    const char* what;
    uint8_t version;
    Attr place;
    std::string refusal;
    uint32_t offset;
  } members[] = {
      {"DWARF 4, sec_offset: a list", 4, num(DW_AT_data_member_location, DW_FORM_sec_offset, 0), refused, 0},
      {"DWARF 3, data4: a list", 3, num(DW_AT_data_member_location, DW_FORM_data4, 0), refused, 0},
      {"DWARF 4, data4: a constant", 4, num(DW_AT_data_member_location, DW_FORM_data4, 8), "", 8},
      {"DWARF 4, an expression", 4, expression(DW_AT_data_member_location, {DW_OP_plus_uconst, 4}), "", 4},
  };
  for (const auto& m : members) {
    SCOPED_TRACE(m.what);
    DwarfUnit u(m.version);
    const int cu = unitEntry(u);
    const int integer = u.add(cu, DW_TAG_base_type, {name("int"), byteSize(4), encoding(DW_ATE_signed)});
    const int structure = u.add(cu, DW_TAG_structure_type, {name("s"), byteSize(12)});
    u.add(structure, DW_TAG_member, {name("m"), typeRef(integer), m.place});
    u.add(cu, DW_TAG_variable, {name("w0"), typeRef(structure), location(0x78)});
    std::unique_ptr<LoadedTree> t = load(dwarfSections({&u}, {oneFileLineTable(), loc}));
    EXPECT_EQ(t->output, "");
    auto found = t->tree->DataLabelsByName.find("w0");
    ASSERT_NE(found, t->tree->DataLabelsByName.end());
    const DataLableType& type = *found->second->Type;
    EXPECT_EQ(type.Refusal, m.refusal);
    ASSERT_EQ(type.Members.size(), 1u);
    EXPECT_EQ(type.Members[0].Offset, m.offset);
    EXPECT_EQ(type.Members[0].Refusal, m.refusal);
  }

  // An inlined function's abstract instance declares o, without a place
  // or a declaration file, and p at 0x40; its out-of-line copy g holds
  // code and copies of o and p without places of their own (one of o's a
  // constant).
  DwarfUnit u;
  const int cu = unitEntry(u);
  const int integer = u.add(cu, DW_TAG_base_type, {name("int"), byteSize(4), encoding(DW_ATE_signed)});
  const int abstract = u.add(cu, DW_TAG_subprogram, {name("inl"), declFile(1), num(DW_AT_inline, DW_FORM_data1, 1)});
  const int o = u.add(abstract, DW_TAG_variable, {name("o"), typeRef(integer)});
  const int placed = u.add(abstract, DW_TAG_variable, {name("p"), typeRef(integer), location(0x40)});
  const int g = u.add(cu, DW_TAG_subprogram,
                      {num(DW_AT_abstract_origin, DW_FORM_ref4, uint64_t(abstract)), lowPc(0), highPcSize(0x20)});
  u.add(g, DW_TAG_variable, {num(DW_AT_abstract_origin, DW_FORM_ref4, uint64_t(o))});
  u.add(g, DW_TAG_variable, {num(DW_AT_abstract_origin, DW_FORM_ref4, uint64_t(o)), num(DW_AT_const_value, DW_FORM_data1, 7)});
  u.add(g, DW_TAG_variable, {num(DW_AT_abstract_origin, DW_FORM_ref4, uint64_t(placed))});
  const ImageSection text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0, Bytes(0x20)};
  std::unique_ptr<LoadedTree> t = load(dwarfSections({&u}, {oneFileLineTable(), text}));
  EXPECT_EQ(t->output, "");
  EXPECT_EQ(t->tree->CodeLabelsByName.count("o"), 0u);
  EXPECT_EQ(t->tree->CodeLabelsByName.count("p"), 0u);
  // p is its origin's, which has a place: that record answers in g.
  ASSERT_EQ(t->tree->DataLabelsByName.count("p"), 1u);
  const TMeshOfDatalines& p = *t->tree->DataLabelsByName.find("p")->second;
  EXPECT_EQ(p.LocationValue, 0x40u);
  EXPECT_EQ(p.ScopeDepthAt(0x10), 1);
  std::vector<std::string> refusals;
  auto copies = t->tree->DataLabelsByName.equal_range("o");
  for (auto it = copies.first; it != copies.second; ++it)
    if (it->second->ScopeDepth == 1 && it->second->Holds(0x10)) refusals.push_back(it->second->LocationRefusal);
  EXPECT_EQ(refusals, (std::vector<std::string>{"it is optimised out (neither it nor its origin has a location)",
                                                "it has no address: its value is a constant"}));
}

// Functions sharing one list answer as if each had read its own: the
// range that holds each one's entry (the last such in the list, where
// ranges overlap), and BlockAt the first range that ends at or after an
// address and holds it. A short list is looked through, a long one (here
// with 20 ranges more, far above) through an index: both answer alike.
TEST_F(HandMadeDwarfTest, SharedListsAnswerAsTheirOwn) {
  for (uint32_t more : {0u, 20u}) {
    SCOPED_TRACE(more);
    // [0x100, 0x120) [0x110, 0x118) [0x200, 0x210) [0x300, 0x301) and the
    // ranges more; then a function's own list [0x400, 0x404).
    Bytes ranges;
    for (uint32_t v : {0x100u, 0x120u, 0x110u, 0x118u, 0x200u, 0x210u, 0x300u, 0x301u}) u32(ranges, v);
    for (uint32_t i = 0; i < more; ++i) {
      u32(ranges, 0x10000 + 0x10 * i);
      u32(ranges, 0x10004 + 0x10 * i);
    }
    const uint32_t own = static_cast<uint32_t>(ranges.size()) + 8;
    for (uint32_t v : {0u, 0u, 0x400u, 0x404u, 0u, 0u}) u32(ranges, v);
    ImageSection list{".debug_ranges", SHT_PROGBITS, 0, 0, ranges};
    DwarfUnit u;
    const int cu = u.add(-1, DW_TAG_compile_unit, {name("x.c"), producer(), stmtList(0), lowPc(0)});
    const struct {
      const char* name;
      uint32_t entry;  // 0: none given
      uint32_t low, high;
    } functions[] = {
        {"first", 0, 0x100, 0x11F},     {"inside", 0x104, 0x104, 0x11F}, {"overlap", 0x112, 0x112, 0x117},
        {"third", 0x208, 0x208, 0x20F}, {"gap", 0x280, 0x280, 0x11F},    {"last", 0x300, 0x300, 0x300},
    };
    for (const auto& f : functions) {
      std::vector<Attr> attrs{name(f.name), declFile(1), num(DW_AT_ranges, DW_FORM_sec_offset, 0)};
      if (f.entry != 0) attrs.push_back(num(DW_AT_entry_pc, DW_FORM_addr, f.entry));
      u.add(cu, DW_TAG_subprogram, attrs);
    }
    u.add(cu, DW_TAG_subprogram, {name("own"), declFile(1), num(DW_AT_ranges, DW_FORM_sec_offset, own)});
    std::unique_ptr<LoadedTree> t = load(dwarfSections({&u}, {oneFileLineTable(), list}));
    EXPECT_EQ(t->output, "");
    const TDWarfTree& tree = *t->tree;
    const TMeshOfDatalines* shared = nullptr;
    for (const auto& f : functions) {
      SCOPED_TRACE(f.name);
      auto found = tree.CodeLabelsByName.find(f.name);
      ASSERT_NE(found, tree.CodeLabelsByName.end());
      EXPECT_EQ(found->second->LowAddress, f.low);
      EXPECT_EQ(found->second->HighAddress, f.high);
      ASSERT_NE(found->second->Ranges, nullptr);
      if (shared == nullptr) shared = found->second;
      EXPECT_EQ(found->second->Ranges, shared->Ranges);  // read once
    }
    // One entry under each end of the shared list, one for the other list.
    EXPECT_EQ(tree.BlocksByEnd.size(), 5u + more);
    const struct {
      uint32_t address;
      bool found;
      uint32_t low, high;
    } blocks[] = {{0x100, true, 0x100, 0x11F}, {0x112, true, 0x110, 0x117}, {0x118, true, 0x100, 0x11F},
                  {0x1FF, false, 0, 0},        {0x20F, true, 0x200, 0x20F}, {0x300, true, 0x300, 0x300},
                  {0x402, true, 0x400, 0x403}, {0x404, false, 0, 0}};
    for (const auto& b : blocks) {
      SCOPED_TRACE(b.address);
      uint64_t low = 0, high = 0;
      EXPECT_EQ(dwarf_lookup::BlockAt(tree, b.address, &low, &high), b.found);
      if (b.found) {
        EXPECT_EQ(low, b.low);
        EXPECT_EQ(high, b.high);
      }
    }
  }
}

// A list is shared only where it reads alike: units of other base
// addresses, or (DWARF 5) of other .debug_addr tables, read the same list
// each to their own addresses.
TEST_F(HandMadeDwarfTest, ListsAreSharedOnlyByUnitsThatReadThemAlike) {
  Bytes pairs;
  for (uint32_t v : {0x10u, 0x20u, 0u, 0u}) u32(pairs, v);
  // Two tables of .debug_addr, whose entries start at 8 and at 24.
  Bytes addr;
  for (uint32_t first : {0x500u, 0x700u}) {
    u32(addr, 12);
    addr.insert(addr.end(), {5, 0, 4, 0});
    u32(addr, first);
    u32(addr, first + 0x100);
  }
  // A table of one list: from .debug_addr entry 1, 0x10 bytes.
  Bytes table{5, 0, 4, 0, 0, 0, 0, 0, DW_RLE_startx_length, 1, 0x10, DW_RLE_end_of_list};
  Bytes rnglists;
  u32(rnglists, static_cast<uint32_t>(table.size()));
  rnglists.insert(rnglists.end(), table.begin(), table.end());
  const struct {
    uint8_t version;
    std::vector<Attr> unit;
    std::pair<uint32_t, uint32_t> range;
  } units[] = {
      {4, {lowPc(0x1000)}, {0x1010, 0x101F}},
      {4, {lowPc(0x2000)}, {0x2010, 0x201F}},
      {4, {lowPc(0x1000)}, {0x1010, 0x101F}},
      {5, {lowPc(0), num(DW_AT_addr_base, DW_FORM_sec_offset, 8)}, {0x600, 0x60F}},
      {5, {lowPc(0), num(DW_AT_addr_base, DW_FORM_sec_offset, 24)}, {0x800, 0x80F}},
  };
  std::vector<DwarfUnit> made;
  for (const auto& unit : units) {
    made.emplace_back(unit.version);
    std::vector<Attr> attrs{name("x.c"), producer(), stmtList(0)};
    attrs.insert(attrs.end(), unit.unit.begin(), unit.unit.end());
    const int cu = made.back().add(-1, DW_TAG_compile_unit, attrs);
    made.back().add(cu, DW_TAG_subprogram,
                    {name("f"), declFile(1), num(DW_AT_ranges, DW_FORM_sec_offset, unit.version >= 5 ? 12 : 0)});
  }
  std::vector<const DwarfUnit*> all;
  for (const DwarfUnit& u : made) all.push_back(&u);
  std::unique_ptr<LoadedTree> t = load(dwarfSections(
      all, {oneFileLineTable(), {".debug_ranges", SHT_PROGBITS, 0, 0, pairs}, {".debug_addr", SHT_PROGBITS, 0, 0, addr},
            {".debug_rnglists", SHT_PROGBITS, 0, 0, rnglists}}));
  EXPECT_EQ(t->output, "");
  auto found = t->tree->CodeLabelsByName.equal_range("f");
  std::vector<std::pair<uint32_t, uint32_t>> read;
  std::vector<const TAddressRanges*> lists;
  for (auto it = found.first; it != found.second; ++it) {
    lists.push_back(it->second->Ranges.get());
    if (it->second->Ranges && it->second->Ranges->size() == 1)
      read.push_back({it->second->Ranges->front().Low, it->second->Ranges->front().High});
  }
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (const auto& unit : units) expected.push_back(unit.range);
  EXPECT_EQ(read, expected);
  ASSERT_EQ(lists.size(), 5u);
  EXPECT_EQ(lists[0], lists[2]);  // the first and third units read it alike
  EXPECT_NE(lists[0], lists[1]);
}

// Memory running out while the tables are read: the constructor gives
// libdwarf's memory back (LeakSanitizer would see it left) and throws,
// wherever it ran out.
TEST_F(HandMadeDwarfTest, RunningOutOfMemoryThrowsAndLeavesNothingBehind) {
  std::ofstream(dir + "image.bin", std::ios::binary) << hostile::sharedRangeList(2000, 50, true);
  for (size_t budget : {size_t(0), size_t(4) << 10, size_t(64) << 10, size_t(512) << 10}) {
    SCOPED_TRACE(budget);
    OpenImage image(dir + "image.bin");
    testing::internal::CaptureStdout();
    bool thrown = false, failed = false;
    {
      memory_budget::AllocationFailure failure(budget);
      try {
        bool loaded = true;
        TDWarfTree tree(image.elf(), 0, nullptr, &loaded);
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      failed = failure.happened();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failed);
    EXPECT_TRUE(thrown);
  }
}

TEST(NameHelpersTest, ShortFileNamesAndBufferCopies) {
  const std::pair<const char*, const char*> names[] = {{"/dir/sum.s", "sum.s"},
                                                       {"sum.s", "sum.s"},
                                                       {"//host/dir//sum.s", "sum.s"},
                                                       {"dir/", ""},
                                                       {"", ""},
                                                       {"C:/work/a.c", "a.c"}};
  for (const auto& [name, expected] : names) EXPECT_EQ(RemoveFilePath(name), expected) << name;
  char buffer[kNameBufferSize + 8];
  std::memset(buffer, 'x', sizeof buffer);
  CopyName(buffer, std::string(5000, 'a'));
  EXPECT_EQ(std::strlen(buffer), 1023u);
  EXPECT_EQ(buffer[1024], 'x');
  CopyName(buffer, "main");
  EXPECT_STREQ(buffer, "main");
}

}  // namespace
}  // namespace dwarf_test
