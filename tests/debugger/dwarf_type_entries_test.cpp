// Types of hand-made DWARF by their entries: a declaration of a structure
// takes its own unit's definition, else the first unit's; each type entry
// is read once and shared; a type that cannot be read is refused with its
// reason where the evaluator meets it; a structure that shares one
// structure at every level is searched within a bound.
#include <gtest/gtest.h>

#include "dwarf_test_support.h"
#include "expr_fake_interface.h"

namespace dwarf_test {
namespace {

const Attr kDeclaration = num(DW_AT_declaration, DW_FORM_flag_present, 0);

std::unique_ptr<LoadedTree> Load(const std::string& prefix, const std::vector<const DwarfUnit*>& units) {
  const std::string path = qv_test::makeTempDir(prefix) + "image.bin";
  writeImage(path, dwarfSections(units, {oneFileLineTable()}));
  return std::make_unique<LoadedTree>(path);
}

const DataLableType& TypeOf(const LoadedTree& t, const std::string& variable) {
  static const DataLableType none;
  auto it = t.tree->DataLabelsByName.find(variable);
  if (it != t.tree->DataLabelsByName.end()) return *it->second->Type;
  ADD_FAILURE() << "no variable " << variable;
  return none;
}

// A structure "rec" of `size` bytes whose one int member is `member`.
int Rec(DwarfUnit& u, int parent, int base, uint32_t size, const char* member) {
  const int rec = u.add(parent, DW_TAG_structure_type, {name("rec"), byteSize(size)});
  u.add(rec, DW_TAG_member, {name(member), typeRef(base), memberOffset(0)});
  return rec;
}

int Int(DwarfUnit& u, int cu) {
  return u.add(cu, DW_TAG_base_type, {byteSize(4), encoding(DW_ATE_signed), name("int")});
}

// Units in this order: first defines rec (8 bytes, x); own declares rec,
// points to it, and defines it after (12 bytes, y); other only declares rec;
// nowhere declares a tag that only a function defines.
TEST(TypeEntriesTest, DeclarationTakesItsUnitsDefinitionElseTheFirstUnits) {
  DwarfUnit first, own, other, nowhere;
  int cu = first.add(-1, DW_TAG_compile_unit, {name("first.c"), producer(), stmtList(0)});
  const int firstRec = Rec(first, cu, Int(first, cu), 8, "x");
  first.add(cu, DW_TAG_variable, {name("rf"), typeRef(firstRec), location(0x100)});

  cu = own.add(-1, DW_TAG_compile_unit, {name("own.c"), producer(), stmtList(0)});
  const int ownInt = Int(own, cu);
  const int ownDeclared = own.add(cu, DW_TAG_structure_type, {name("rec"), kDeclaration});
  const int ownPointer = own.add(cu, DW_TAG_pointer_type, {byteSize(4), typeRef(ownDeclared)});
  own.add(cu, DW_TAG_variable, {name("po"), typeRef(ownPointer), location(0x200)});
  Rec(own, cu, ownInt, 12, "y");

  cu = other.add(-1, DW_TAG_compile_unit, {name("other.c"), producer(), stmtList(0)});
  const int otherDeclared = other.add(cu, DW_TAG_structure_type, {name("rec"), kDeclaration});
  const int otherPointer = other.add(cu, DW_TAG_pointer_type, {byteSize(4), typeRef(otherDeclared)});
  other.add(cu, DW_TAG_variable, {name("pt"), typeRef(otherPointer), location(0x300)});
  other.add(cu, DW_TAG_variable, {name("whole"), typeRef(otherDeclared), location(0x340)});

  cu = nowhere.add(-1, DW_TAG_compile_unit, {name("nowhere.c"), producer(), stmtList(0)});
  const int inner = nowhere.add(cu, DW_TAG_structure_type, {name("inner"), kDeclaration});
  const int innerPointer = nowhere.add(cu, DW_TAG_pointer_type, {byteSize(4), typeRef(inner)});
  nowhere.add(cu, DW_TAG_variable, {name("pn"), typeRef(innerPointer), location(0x400)});
  const int function = nowhere.add(cu, DW_TAG_subprogram, {name("f"), lowPc(0x10), highPc(0x20)});
  const int local = nowhere.add(function, DW_TAG_structure_type, {name("inner"), byteSize(4)});
  nowhere.add(local, DW_TAG_member, {name("z"), typeRef(Int(nowhere, cu)), memberOffset(0)});

  std::unique_ptr<LoadedTree> t = Load("qvdbg_declared_", {&first, &own, &other, &nowhere});
  EXPECT_EQ(t->output, "");
  const struct {
    const char* pointer;
    uint32_t size;
    const char* member;
  } rows[] = {{"po", 12, "y"}, {"pt", 8, "x"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pointer);
    const DataLableType& p = TypeOf(*t, row.pointer);
    ASSERT_TRUE(p.IsPointer);
    ASSERT_EQ(p.Members.size(), 1u);
    const DataLableType& target = p.Members[0];
    EXPECT_EQ(target.Size, row.size);  // sizeof and strides
    ASSERT_EQ(target.StructNames.size(), 1u);
    const DataLableType* definition = dwarf_lookup::ReferencedType(*t->tree, target.StructNames[0]);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->Size, row.size);
    ASSERT_EQ(definition->Members.size(), 1u);
    EXPECT_EQ(definition->Members[0].Name, row.member);
  }
  // A variable of the declared type has the definition's members.
  const DataLableType& whole = TypeOf(*t, "whole");
  EXPECT_EQ(whole.Size, 8u);
  ASSERT_EQ(whole.Members.size(), 1u);
  EXPECT_EQ(whole.Members[0].Name, "x");
  // A tag that only a function defines is no unit's: the pointer is read,
  // what it points to is refused.
  const DataLableType& pn = TypeOf(*t, "pn");
  EXPECT_EQ(pn.Refusal, "");
  ASSERT_EQ(pn.Members.size(), 1u);
  EXPECT_EQ(pn.Members[0].Size, 0u);
  ASSERT_EQ(pn.Members[0].StructNames.size(), 1u);
  const DataLableType* undefined = dwarf_lookup::ReferencedType(*t->tree, pn.Members[0].StructNames[0]);
  ASSERT_NE(undefined, nullptr);
  EXPECT_EQ(undefined->Refusal, "its type is declared, but no unit defines it");
}

// 300 variables of one typedef'd structure, and members of it, hold one list
// of its members; the entries count once, so a double after them is one.
TEST(TypeEntriesTest, EachEntryIsReadOnceAndShared) {
  DwarfUnit u;
  const int cu = u.add(-1, DW_TAG_compile_unit, {name("s.c"), producer(), stmtList(0)});
  const int i32 = Int(u, cu);
  const int s = u.add(cu, DW_TAG_structure_type, {byteSize(200)});
  for (int m = 0; m < 50; ++m)
    u.add(s, DW_TAG_member, {name("f" + std::to_string(m)), typeRef(i32), memberOffset(uint32_t(4 * m))});
  const int wide = u.add(cu, DW_TAG_typedef, {name("wide"), typeRef(s)});
  const int holder = u.add(cu, DW_TAG_structure_type, {name("holder"), byteSize(204)});
  u.add(holder, DW_TAG_member, {name("c"), typeRef(i32), memberOffset(0)});
  u.add(holder, DW_TAG_member, {name("w"), typeRef(wide), memberOffset(4)});
  for (int v = 0; v < 300; ++v)
    u.add(cu, DW_TAG_variable, {name("w" + std::to_string(v)), typeRef(wide), location(uint32_t(0x1000 + 200 * v))});
  u.add(cu, DW_TAG_variable, {name("h"), typeRef(holder), location(0x100)});
  const int f64 = u.add(cu, DW_TAG_base_type, {byteSize(8), encoding(DW_ATE_float), name("double")});
  u.add(cu, DW_TAG_variable, {name("dz"), typeRef(f64), location(0x80)});
  std::unique_ptr<LoadedTree> t = Load("qvdbg_shared_", {&u});

  const DataLableType& w0 = TypeOf(*t, "w0");
  ASSERT_EQ(w0.Members.size(), 50u);
  EXPECT_EQ(w0.Members[49].Offset, 196u);
  EXPECT_TRUE(w0.Members.SameList(TypeOf(*t, "w299").Members));
  const DataLableType& h = TypeOf(*t, "h");
  ASSERT_EQ(h.Members.size(), 2u);
  EXPECT_EQ(h.Members[1].Name, "w");
  EXPECT_EQ(h.Members[1].Offset, 4u);
  EXPECT_TRUE(h.Members[1].Members.SameList(w0.Members));
  const DataLableType& dz = TypeOf(*t, "dz");
  EXPECT_EQ(dz.Size, 8u);
  EXPECT_TRUE(dz.IsDouble);
  // A copy is a value: changing it leaves the shared list as it was.
  DataLableType copy = w0;
  copy.Members[0].Name = "changed";
  EXPECT_FALSE(copy.Members.SameList(w0.Members));
  EXPECT_EQ(w0.Members[0].Name, "f0");
}

// The evaluator on the types the tables read: a variable of a type that
// cannot be read, or a member of a structure that cannot, is refused with
// the reason, and nothing is read.
TEST(TypeEntriesTest, UnreadableTypesAreRefusedWithTheirReason) {
  DwarfUnit u;
  const int cu = u.add(-1, DW_TAG_compile_unit, {name("r.c"), producer(), stmtList(0)});
  const int i32 = Int(u, cu);
  const int self = static_cast<int>(u.size());
  u.add(cu, DW_TAG_pointer_type, {byteSize(4), typeRef(self)});
  int chain = i32;
  for (int k = 0; k < 300; ++k) chain = u.add(cu, DW_TAG_typedef, {name("t" + std::to_string(k)), typeRef(chain)});
  const int lost = u.add(cu, DW_TAG_const_type, {typeRef(100000)});  // past .debug_info
  const int holder = u.add(cu, DW_TAG_structure_type, {name("holder"), byteSize(8)});
  u.add(holder, DW_TAG_member, {name("ok"), typeRef(i32), memberOffset(0)});
  u.add(holder, DW_TAG_member, {name("bad"), typeRef(lost), memberOffset(4)});
  const int holderPointer = u.add(cu, DW_TAG_pointer_type, {byteSize(4), typeRef(holder)});
  const int opaque = u.add(cu, DW_TAG_structure_type, {name("opaque"), kDeclaration});
  const int opaquePointer = u.add(cu, DW_TAG_pointer_type, {byteSize(4), typeRef(opaque)});
  u.add(cu, DW_TAG_variable, {name("loop"), typeRef(self), location(0x10)});
  u.add(cu, DW_TAG_variable, {name("deep"), typeRef(chain), location(0x20)});
  u.add(cu, DW_TAG_variable, {name("lost"), typeRef(lost), location(0x30)});
  u.add(cu, DW_TAG_variable, {name("hold"), typeRef(holder), location(0x40)});
  u.add(cu, DW_TAG_variable, {name("ph"), typeRef(holderPointer), location(0x50)});
  u.add(cu, DW_TAG_variable, {name("po"), typeRef(opaquePointer), location(0x60)});
  std::unique_ptr<LoadedTree> t = Load("qvdbg_refused_", {&u});

  expr_test::FakeInterface f;
  for (const char* variable : {"loop", "deep", "lost", "hold", "ph", "po"}) {
    const DataLableType& type = TypeOf(*t, variable);
    f.Var(variable, 0x100, type);
    // Structures known by reference, as the tables answer for their keys.
    const DataLableType& target = type.Members.empty() ? type : type.Members[0];
    for (const std::string& key : target.StructNames)
      f.Types[key] = *dwarf_lookup::ReferencedType(*t->tree, key);
  }
  f.Put(0x100, 0x100, 4);
  const struct {
    const char* expression;
    std::string reason;
  } rows[] = {
      {"loop", "Can`t read loop: its type refers to itself"},
      {"*loop", "Can`t read loop: its type refers to itself"},
      {"deep", "Can`t read deep: its type nests more than 256 entries deep"},
      {"sizeof(deep)", "Can`t read deep: its type nests more than 256 entries deep"},
      {"lost", "Can`t read lost: its type entry can`t be read"},
      {"hold.ok", "Can`t read hold: its type entry can`t be read"},
      {"ph->ok", "Can`t read holder: its type entry can`t be read"},
      {"po->x", "Can`t read opaque: its type is declared, but no unit defines it"},
      {"*po", "Can`t read opaque: its type is declared, but no unit defines it"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expression);
    TStringResolver r(&f);
    EXPECT_FALSE(r.SolveStringOfElements(row.expression));
    EXPECT_TRUE(r.ResolverRefused);
    EXPECT_EQ(r.ResolverError, row.reason);
  }
  // The pointers themselves are read.
  for (const char* pointer : {"ph", "po"}) {
    TStringResolver r(&f);
    EXPECT_TRUE(r.SolveStringOfElements(pointer)) << pointer << ": " << r.ResolverError;
    EXPECT_EQ(r.ResultValue, 0x100u);
  }
}

// Anonymous structures 30 deep, each holding the next one twice: read in
// as many entries, and a member is searched in at most 2^20 of the 2^30
// paths through them.
TEST(TypeEntriesTest, SharedStructuresAreSearchedWithinABound) {
  DwarfUnit u;
  const int cu = u.add(-1, DW_TAG_compile_unit, {name("n.c"), producer(), stmtList(0)});
  int level = u.add(cu, DW_TAG_structure_type, {byteSize(4)});
  u.add(level, DW_TAG_member, {name("leaf"), typeRef(Int(u, cu)), memberOffset(0)});
  for (int k = 0; k < 30; ++k) {
    const int outer = u.add(cu, DW_TAG_structure_type, {byteSize(4)});
    u.add(outer, DW_TAG_member, {typeRef(level), memberOffset(0)});
    u.add(outer, DW_TAG_member, {typeRef(level), memberOffset(0)});
    level = outer;
  }
  u.add(cu, DW_TAG_variable, {name("n"), typeRef(level), location(0x100)});
  std::unique_ptr<LoadedTree> t = Load("qvdbg_search_", {&u});
  EXPECT_LE(t->tree->TypesByEntry.size(), 40u);

  expr_test::FakeInterface f;
  f.Var("n", 0x100, TypeOf(*t, "n"));
  f.Put(0x100, 42, 4);
  TStringResolver found(&f);
  ASSERT_TRUE(found.SolveStringOfElements("n.leaf")) << found.ResolverError;
  EXPECT_EQ(found.ResultValue, 42u);
  TStringResolver missing(&f);
  EXPECT_FALSE(missing.SolveStringOfElements("n.none"));
  EXPECT_TRUE(missing.ResolverRefused);
  EXPECT_EQ(missing.ResolverError, "Can`t search more than 1048576 members for the field");
}

}  // namespace
}  // namespace dwarf_test
