// Debug tables of hand-made DWARF: the attribute rules the C compiler does
// not show, and hostile input (truncated, malformed, cyclic, huge or deeply
// nested, compressed past reason), which must load without a crash into a
// defined table.
#include <zlib.h>

#include <fstream>
#include <functional>

#include "dwarf_test_support.h"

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
  // A pointer typed by itself, twice over (each reference adds a member).
  int self = static_cast<int>(u.size()) + 0;
  u.add(cu, DW_TAG_pointer_type, {byteSize(4), typeRef(self), typeRef(self)});
  // A structure whose member has the structure's own type.
  int node = u.add(cu, DW_TAG_structure_type, {name("loop"), byteSize(8)});
  u.add(node, DW_TAG_member, {name("again"), typeRef(node), memberOffset(4)});
  // An anonymous structure, unfolded at each use, whose two members have
  // its own type.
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
  EXPECT_EQ(t->tree->Types.count(""), 0u);
  const DataLableType* p = data[0]->Type.get();
  unsigned depth = 0;
  for (; p->IsPointer && !p->Members.empty(); p = &p->Members[0]) ++depth;
  EXPECT_GT(depth, 1u);
  EXPECT_LE(depth, 70u);
  const DataLableType& s = *data[1]->Type;
  EXPECT_EQ(s.Name, "loop");
  ASSERT_EQ(s.Members.size(), 1u);
  EXPECT_EQ(s.Members[0].Name, "again");
  EXPECT_EQ(s.Members[0].StructNames, std::vector<std::string>{"loop"});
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
  int f = u.add(cu, DW_TAG_subprogram, {name("f"), declFile(1), lowPc(0), highPc(0x10)});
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

// zlib's stream of `plain` followed by `zeros` zero bytes, made a piece at
// a time (a stream of gigabytes costs its compressed size).
Bytes zlibStream(const Bytes& plain, uint64_t zeros = 0) {
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  Bytes out, piece(1 << 16);
  const Bytes zero(1 << 20, 0);
  auto feed = [&](const uint8_t* bytes, size_t n, int flush) {
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(piece.size());
      deflate(&z, flush);
      out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  feed(plain.data(), plain.size(), Z_NO_FLUSH);
  for (; zeros > zero.size(); zeros -= zero.size()) feed(zero.data(), zero.size(), Z_NO_FLUSH);
  feed(zero.data(), static_cast<size_t>(zeros), Z_FINISH);
  deflateEnd(&z);
  return out;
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
