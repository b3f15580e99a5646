// Built-in types, DataLableType's value operations and the type lookups, on
// an image without DWARF (the built-in types exist all the same).
#include <algorithm>
#include <set>

#include "dwarf_test_support.h"

namespace dwarf_test {
namespace {

// Checks the type information the debugger builds when it loads an image, using images written to
// temporary folders and comparing the result with tables in the tests. Built-in types are looked
// up by key in an image that holds code alone. DWARF types are assembled as entries in a unit,
// written out, loaded, and reached through a variable of that type, since the variable records
// carry the resolved type. The remaining tests need no image: they work directly on type values
// and on the record list. An image has to be written completely before the loader object is made
// from it.
struct Expected {
  uint32_t size;
  // A double sets all three flags and a float the first two, so isFloat means any floating type
  // and isDouble narrows it.
  bool isSigned, isFloat, isDouble;
};

// Builds a key in the spelling the type table uses: {"char", "signed"} becomes "char:@:signed".
// The first word is read without a check, so the list must not be empty.
std::string joined(const std::vector<std::string>& words) {
  std::string key = words[0];
  for (size_t i = 1; i < words.size(); ++i) key += ":@:" + words[i];
  return key;
}

// Every order of `words` but those in `missing`; a key already entered keeps
// its first attributes.
void addOrders(std::map<std::string, Expected>& keys, std::vector<std::string> words, Expected e,
               const std::set<std::string>& missing = {}) {
  // next_permutation stops after the last order in sorting sequence, so the walk has to begin at
  // the sorted one or the earlier orders would be skipped.
  std::sort(words.begin(), words.end());
  // Equal words do not produce the same order twice: int, long, long, signed give 4!/2! = 12
  // orders, of which 10 remain once the two in `missing` are left out.
  do {
    std::string key = joined(words);
    // emplace leaves an existing key alone, so the sequence of calls in builtinKeys decides which
    // attributes win when two calls produce the same key.
    if (missing.count(key) == 0) keys.emplace(key, e);
  } while (std::next_permutation(words.begin(), words.end()));
}

// The built-in keys a user can write, worked out from the type words.
std::map<std::string, Expected> builtinKeys() {
  // The built-in long and short are both 4 bytes wide, and long long is 8. The 2-byte short that
  // other tests here expect comes from a DWARF entry, not from this table.
  const Expected s4{4, true, false, false}, u4{4, false, false, false};
  const Expected s8{8, true, false, false}, u8{8, false, false, false};
  std::map<std::string, Expected> k;
  k.emplace("quad", Expected{8, false, false, false});
  k.emplace("QV_Quad", Expected{8, false, false, false});
  k.emplace("QV_Long", u4);
  k.emplace("QV_Short", Expected{2, false, false, false});
  k.emplace("QV_Byte", Expected{1, false, false, false});
  // As a built-in type, long double is the same 8-byte double in either word order; the 12 and 16
  // byte forms tested further down come from DWARF.
  addOrders(k, {"double", "long"}, {8, true, true, true});
  addOrders(k, {"double"}, {8, true, true, true});
  addOrders(k, {"float"}, {4, true, true, false});
  // long long is 8 bytes, with or without int, signed or unsigned.
  addOrders(k, {"long", "long", "int", "signed"}, s8,
            {"int:@:long:@:long:@:signed", "long:@:signed:@:int:@:long"});
  addOrders(k, {"long", "long", "signed"}, s8);
  addOrders(k, {"long", "long", "int"}, s8);
  addOrders(k, {"long", "long"}, s8);
  // A single long combines with signed or unsigned only when int is there too. "signed:@:long" and
  // "unsigned:@:long" have no entry, and KeysThatDoNotExist relies on that.
  addOrders(k, {"long"}, s4);
  addOrders(k, {"int", "long", "signed"}, s4);
  addOrders(k, {"int", "long"}, s4);
  addOrders(k, {"int"}, s4);
  addOrders(k, {"signed", "int"}, s4);
  addOrders(k, {"signed"}, s4);
  addOrders(k, {"long", "long", "int", "unsigned"}, u8,
            {"int:@:long:@:long:@:unsigned", "long:@:unsigned:@:int:@:long"});
  addOrders(k, {"long", "long", "unsigned"}, u8);
  addOrders(k, {"int", "long", "unsigned"}, u4);
  addOrders(k, {"unsigned", "int"}, u4);
  addOrders(k, {"unsigned"}, u4);
  addOrders(k, {"short", "int", "signed"}, s4);
  addOrders(k, {"short", "int"}, s4);  // entered signed first, then unsigned
  addOrders(k, {"short"}, s4);
  addOrders(k, {"signed", "short"}, s4);
  addOrders(k, {"short", "int", "unsigned"}, u4);
  addOrders(k, {"unsigned", "short"}, u4);
  addOrders(k, {"char", "signed"}, {1, true, false, false});
  addOrders(k, {"char"}, {1, true, false, false});
  addOrders(k, {"char", "unsigned"}, {1, false, false, false});
  return k;
}

// Loads a fresh image without debug sections for each test, so what the type table holds
// afterwards does not come from DWARF.
class BuiltinTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = qv_test::makeTempDir("qvdbg_types_");
    // Sixteen zero bytes of executable .text are the whole content; without any debug section the
    // loader takes its path for a missing DWARF entry.
    ImageSection text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0, Bytes(16, 0)};
    writeImage(dir + "nodwarf.bin", {text});
    loaded = std::make_unique<LoadedTree>(dir + "nodwarf.bin");
  }
  // The reference points into `loaded`, so it is valid only after SetUp and while the fixture
  // lives.
  const TDWarfTree& tree() const { return *loaded->tree; }
  std::string dir;
  std::unique_ptr<LoadedTree> loaded;
};

TEST_F(BuiltinTypesTest, ImageWithoutDwarfKeepsTheLoadFlagAndHasOnlyBuiltinTypes) {
  // Missing DWARF is reported as a message but still counts as a successful load, so callers
  // cannot use the flag to tell whether there is debug information.
  EXPECT_EQ(loaded->output, "There is no dwarf entry in file\n");
  EXPECT_TRUE(loaded->loaded);
  // Each list starts with a head that is not itself a record, so an empty list is one whose head
  // has no Next.
  for (const TMeshOfDatalines* head :
       {&tree().Units, &tree().CodeLabels, &tree().DataLabels, &tree().Lines, &tree().Blocks})
    EXPECT_EQ(head->Next, nullptr);
  EXPECT_TRUE(tree().UnitsByName.empty() && tree().CodeLabelsByName.empty() &&
              tree().DataLabelsByName.empty() && tree().LinesByNumber.empty() &&
              tree().BlocksByEnd.empty() && tree().EpilogueLinesByFile.empty());
  // The lookups must answer on empty maps with their own form of "not found": an empty name, false
  // or a null unit.
  uint64_t address = 0, low = 0, high = 0;
  EXPECT_EQ(dwarf_lookup::CodeLabelAt(tree(), 0), "");
  EXPECT_FALSE(dwarf_lookup::AddressOfLine(tree(), "sum.s", 1, &address));
  EXPECT_FALSE(dwarf_lookup::BlockAt(tree(), 0, &low, &high));
  EXPECT_EQ(dwarf_lookup::UnitAt(tree(), 0), nullptr);
}

TEST_F(BuiltinTypesTest, AllBuiltinKeysAndNoOthers) {
  std::map<std::string, Expected> keys = builtinKeys();
  // Checks the expected table itself before it is used: 5 special names, 4 floating keys, 19 for
  // signed long long with its variants, plain long and int filling out the signed ones, and so on
  // to 85. A slip in builtinKeys shows up here and not as a puzzling lookup failure.
  ASSERT_EQ(keys.size(), 85u);
  std::set<std::string> present;
  // Types can hold one key several times, so the names are gathered in a set; the 85 distinct keys
  // are compared apart from the total number of entries.
  for (const auto& entry : tree().Types) present.insert(entry.first);
  EXPECT_EQ(present.size(), 85u);
  // Four-word steps enter two keys twice; three-word steps over two equal
  // words enter each order twice; "long:@:long" and the short keys twice.
  EXPECT_EQ(tree().Types.size(), kBuiltinTypeEntries);
  for (const auto& [key, e] : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(present.count(key), 1u);
    bool notFound = false;
    // With a repeated key the lookup must return the attributes entered first: "short:@:int" is
    // expected signed although an unsigned entry follows it.
    DataLableType t = dwarf_lookup::TypeByName(tree(), key, &notFound);
    EXPECT_FALSE(notFound);
    // The returned type is named by its full key, separators included, not by a C spelling with
    // spaces.
    EXPECT_EQ(t.Name, key);
    EXPECT_EQ(t.Size, e.size);
    EXPECT_EQ(t.IsSigned, e.isSigned);
    EXPECT_EQ(t.IsFloat, e.isFloat);
    EXPECT_EQ(t.IsDouble, e.isDouble);
    EXPECT_FALSE(t.IsPointer || t.IsArray || t.HoldsAddress);
    EXPECT_TRUE(t.Members.empty() && t.StructNames.empty());
  }
}

// A key must match exactly: the tries cover word orders that were never entered, a space in place
// of the separator, and wrong letter case.
TEST_F(BuiltinTypesTest, KeysThatDoNotExist) {
  for (const char* key :
       {"unsigned:@:long", "long:@:unsigned", "signed:@:long", "long:@:signed",
        "int:@:long:@:long:@:signed",
        "long:@:signed:@:int:@:long", "unsigned int", "Int", "", "qv_quad"}) {
    SCOPED_TRACE(key);
    bool notFound = false;
    DataLableType t = dwarf_lookup::TypeByName(tree(), key, &notFound);
    EXPECT_TRUE(notFound);
    // An unsuccessful lookup yields a default type, which is 4 bytes and signed just like int.
    // Only notFound tells the two cases apart, so a caller has to test it.
    EXPECT_FALSE(t != DataLableType());
    EXPECT_FALSE(dwarf_lookup::IsTypeName(tree(), key));
  }
}

TEST_F(BuiltinTypesTest, TypeTestIgnoresStars) {
  EXPECT_TRUE(dwarf_lookup::IsTypeName(tree(), "int*"));
  EXPECT_TRUE(dwarf_lookup::IsTypeName(tree(), "**unsigned:@:char*"));
  // With its star removed nothing is left to name a type, so the answer is false.
  EXPECT_FALSE(dwarf_lookup::IsTypeName(tree(), "*"));
}

// Types of hand-made DWARF: a typedef or qualifier is the type beneath it,
// through any chain; a bitfield is placed from either form of bit offset,
// and bit attributes that place nothing sensible leave a plain member; an
// array is its element's size times its count; a floating type of more than
// 8 bytes is the x87 form only where it is one.
class HandMadeTypesTest : public ::testing::Test {
 protected:
  // Describes one compile unit with every type and one variable for each case, then loads it. add
  // returns the number of the new entry, which later entries use as parent or as type reference;
  // -1 as parent makes the root.
  void SetUp() override {
    const std::string dir = qv_test::makeTempDir("qvdbg_types_dwarf_");
    DwarfUnit u;
    const int cu = u.add(-1, DW_TAG_compile_unit, {name("t.c"), producer()});
    auto base = [&](const char* n, uint32_t size, uint32_t enc) {
      return u.add(cu, DW_TAG_base_type, {byteSize(size), encoding(enc), name(n)});
    };
    const int i32 = base("int", 4, DW_ATE_signed), i16 = base("short int", 2, DW_ATE_signed);
    const int u32t = base("unsigned int", 4, DW_ATE_unsigned), u64 = base("long long unsigned int", 8, DW_ATE_unsigned);
    // ld16 and f128 have the same size and encoding and differ only in name, so the name has to
    // decide which one is the x87 form.
    const int ld12 = base("long double", 12, DW_ATE_float), ld16 = base("long double", 16, DW_ATE_float);
    const int f128 = base("__float128", 16, DW_ATE_float), f64 = base("double", 8, DW_ATE_float);
    // Six entries end up stacked on short int: this named typedef, then an unnamed typedef and the
    // four qualifiers, each referring to the one before it.
    int chain = u.add(cu, DW_TAG_typedef, {name("sh"), typeRef(i16)});
    for (uint16_t tag : {DW_TAG_typedef, DW_TAG_const_type, DW_TAG_volatile_type, DW_TAG_restrict_type,
                         DW_TAG_atomic_type})
      chain = u.add(cu, tag, {typeRef(chain)});
    // A typedef without a type reference stands for void; the test expects it to resolve to the
    // default type of 4 signed bytes.
    const int voidTypedef = u.add(cu, DW_TAG_typedef, {name("nothing")});
    // u.size() is evaluated before the entry is added and so equals the number the entry is about
    // to get: the typedef refers to itself. Following it without a limit would never end.
    const int loop = u.add(cu, DW_TAG_typedef, {name("loop"), typeRef(int(u.size()))});
    const int constDouble = u.add(cu, DW_TAG_const_type, {typeRef(f64)});

    const int bits = u.add(cu, DW_TAG_structure_type, {name("bits"), byteSize(16)});
    // Puts the name and type ahead of the placing attributes. `place` is a copy, so attribute
    // values shared between members stay unchanged.
    auto field = [&](const char* n, int type, std::vector<Attr> place) {
      place.insert(place.begin(), {name(n), typeRef(type)});
      u.add(bits, DW_TAG_member, place);
    };
    const Attr bitSize3 = num(DW_AT_bit_size, DW_FORM_data1, 3);
    // DW_AT_bit_offset counts from the most significant bit of the storage unit. With 4 bytes that
    // is 32 - 29 - 3 = 0, the lowest bit.
    field("old", u32t, {byteSize(4), bitSize3, num(DW_AT_bit_offset, DW_FORM_data1, 29), memberOffset(0)});
    // The offset may be negative, hence the signed form: 64 - (-3) - 64 = 3, so the 64 bits start
    // at bit 3 and run past the 8-byte unit.
    field("negative", u64, {byteSize(8), num(DW_AT_bit_size, DW_FORM_data1, 64),
                            num(DW_AT_bit_offset, DW_FORM_sdata, uint64_t(-3)), memberOffset(0)});
    // DW_AT_data_bit_offset counts from the start of the structure and needs no storage size: 75 =
    // 9 * 8 + 3 gives byte 9, bit 3. The size of 4 comes from the member's type.
    field("unitless", i32, {num(DW_AT_bit_size, DW_FORM_data1, 5), num(DW_AT_data_bit_offset, DW_FORM_data1, 75)});
    // 32 - 0 - 3 = 29 bits above byte 12 is 3 whole bytes and 5 bits, so the member is expected at
    // byte 15, bit 5, and not at byte 12, bit 29.
    field("later", i32, {memberOffset(12), byteSize(4), bitSize3, num(DW_AT_bit_offset, DW_FORM_data1, 0)});
    // A width of zero makes no bitfield; the member stays whole at its byte offset 2.
    field("zero", i32, {num(DW_AT_bit_size, DW_FORM_data1, 0), memberOffset(2)});
    // 100 bits do not fit a 4-byte int, so the bit attributes are dropped together, the bit offset
    // of 8 included, and the member lands at byte 0.
    field("huge", i32, {num(DW_AT_bit_size, DW_FORM_data1, 100), num(DW_AT_data_bit_offset, DW_FORM_data1, 8)});
    // 32 - 40 - 3 = -11 would put the field in front of the structure, so it falls back to a plain
    // member at its byte offset.
    field("before", i32, {byteSize(4), bitSize3, num(DW_AT_bit_offset, DW_FORM_data1, 40), memberOffset(0)});
    field("qualified", chain, {memberOffset(6)});

    // Adds one subrange child for each dimension, outermost first; the order of the children fixes
    // how the element types nest.
    auto array = [&](int element, std::vector<std::vector<Attr>> dims) {
      const int a = u.add(cu, DW_TAG_array_type, {typeRef(element)});
      for (std::vector<Attr>& d : dims) u.add(a, DW_TAG_subrange_type, d);
      return a;
    };
    const int five = array(i32, {{num(DW_AT_count, DW_FORM_data1, 5)}});
    // Upper bounds are inclusive, so 1 and 2 mean 2 rows of 3 elements: 2 * 3 * 2 bytes = 12.
    const int twoByThree = array(chain, {{num(DW_AT_upper_bound, DW_FORM_data1, 1)},
                                         {num(DW_AT_upper_bound, DW_FORM_data1, 2)}});
    // One dimension with neither count nor bound, as for an array declared with empty brackets.
    const int unbounded = array(i32, {{}});

    uint32_t address = 0x100;
    // Resolved types are read back through variables, so each type under test needs one. The
    // address is raised before use, which gives the variables distinct addresses from 0x110 on.
    auto variable = [&](const char* n, int type) {
      u.add(cu, DW_TAG_variable, {name(n), typeRef(type), location(address += 0x10)});
    };
    variable("chain", chain);
    variable("nothing", voidTypedef);
    variable("loop", loop);
    variable("cd", constDouble);
    variable("ld12", ld12);
    variable("ld16", ld16);
    variable("f128", f128);
    variable("bits", bits);
    variable("five", five);
    variable("twoByThree", twoByThree);
    variable("unbounded", unbounded);
    writeImage(dir + "types.bin", dwarfSections({&u}));
    loaded = std::make_unique<LoadedTree>(dir + "types.bin");
  }
  // Returns a copy of the type of the named variable. A missing variable records a failure and
  // yields a default type, because the ASSERT macros cannot be used in a function that returns a
  // value.
  DataLableType type(const std::string& variable) {
    auto it = loaded->tree->DataLabelsByName.find(variable);
    if (it != loaded->tree->DataLabelsByName.end()) return *it->second->Type;
    ADD_FAILURE() << "no variable " << variable;
    return DataLableType();
  }
  std::unique_ptr<LoadedTree> loaded;
};

TEST_F(HandMadeTypesTest, TypedefsAndQualifiersNameTheTypeBeneath) {
  // "nothing" and "loop" expect the default type, 4 signed bytes. The extended types set isFloat
  // but not isDouble, so code that picks a format must look at isExtended as well.
  const struct {
    const char* variable;
    uint32_t size;
    bool isSigned, isFloat, isDouble, isExtended;
  } rows[] = {
      {"chain", 2, true, false, false, false},  {"cd", 8, true, true, true, false},
      {"nothing", 4, true, false, false, false}, {"loop", 4, true, false, false, false},
      {"ld12", 12, true, true, false, true},    {"ld16", 16, true, true, false, true},
      {"f128", 16, true, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.variable);
    const DataLableType t = type(row.variable);
    EXPECT_EQ(t.Size, row.size);
    EXPECT_EQ(t.IsSigned, row.isSigned);
    EXPECT_EQ(t.IsFloat, row.isFloat);
    EXPECT_EQ(t.IsDouble, row.isDouble);
    EXPECT_EQ(t.IsExtended, row.isExtended);
  }
  // The name is the one of the base type at the bottom; neither "sh" nor the unnamed layers leave
  // a trace.
  EXPECT_EQ(type("chain").Name, "short int");
}

TEST_F(HandMadeTypesTest, BitfieldsInEitherFormAndOutOfPlace) {
  const DataLableType bits = type("bits");
  // Rows follow the order in which SetUp adds the members, since the loop pairs them by index. A
  // bitSize of 0 marks a plain member.
  const struct {
    const char* member;
    uint32_t offset, bitOffset, bitSize, size;
  } rows[] = {
      {"old", 0, 0, 3, 4},      {"negative", 0, 3, 64, 8}, {"unitless", 9, 3, 5, 4},
      {"later", 15, 5, 3, 4},   {"zero", 2, 0, 0, 4},      {"huge", 0, 0, 0, 4},
      {"before", 0, 0, 0, 4},   {"qualified", 6, 0, 0, 2},
  };
  ASSERT_EQ(bits.Members.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].member);
    const DataLableType& m = bits.Members[i];
    EXPECT_EQ(m.Name, rows[i].member);
    EXPECT_EQ(m.Offset, rows[i].offset);
    EXPECT_EQ(m.BitOffset, rows[i].bitOffset);
    EXPECT_EQ(m.BitSize, rows[i].bitSize);
    EXPECT_EQ(m.Size, rows[i].size);
  }
}

TEST_F(HandMadeTypesTest, ArraysAreTheirElementsTimesTheirCount) {
  const DataLableType five = type("five"), grid = type("twoByThree"), open = type("unbounded");
  EXPECT_EQ(five.Size, 20u);
  EXPECT_EQ(grid.Size, 12u);
  // An array has a single member, its element type, however many elements it holds. For the 2 by 3
  // array that is a row, itself an array of 6 bytes.
  ASSERT_EQ(grid.Members.size(), 1u);
  EXPECT_TRUE(grid.Members[0].IsArray);
  EXPECT_EQ(grid.Members[0].Size, 6u);
  ASSERT_EQ(grid.Members[0].Members.size(), 1u);
  EXPECT_EQ(grid.Members[0].Members[0].Size, 2u);  // the typedef'd short
  // Without a count the total is 0, yet the element type is kept, so the size of one element is
  // still known.
  EXPECT_EQ(open.Size, 0u);
  ASSERT_EQ(open.Members.size(), 1u);
  EXPECT_EQ(open.Members[0].Size, 4u);
}

// A DWARF 5 producer keeps a constant that many entries share in their
// abbreviation (DW_FORM_implicit_const): sizes, encodings, member offsets,
// bit places and array bounds read from there as from the entry's own bytes;
// a one-byte offset past 127 is unsigned.
TEST(Dwarf5TypesTest, ConstantsHeldByTheAbbreviations) {
  const std::string dir = qv_test::makeTempDir("qvdbg_types_dwarf5_");
  DwarfUnit u(5);
  const int cu = u.add(-1, DW_TAG_compile_unit, {name("t.c"), producer()});
  auto base = [&](const char* n, int64_t size, int64_t enc) {
    return u.add(cu, DW_TAG_base_type,
                 {implicitConst(DW_AT_byte_size, size), implicitConst(DW_AT_encoding, enc), name(n)});
  };
  const int u16 = base("short unsigned int", 2, DW_ATE_unsigned), f64 = base("double", 8, DW_ATE_float);
  // The structure's size is taken from its own attribute and not added up from the members, which
  // leave gaps.
  const int s = u.add(cu, DW_TAG_structure_type, {name("s"), implicitConst(DW_AT_byte_size, 220)});
  auto member = [&](const char* n, int type, std::vector<Attr> place) {
    place.insert(place.begin(), {name(n), typeRef(type)});
    u.add(s, DW_TAG_member, place);
  };
  member("h", u16, {implicitConst(DW_AT_data_member_location, 4)});
  member("d", f64, {implicitConst(DW_AT_data_member_location, 8)});
  // 200 in one byte would be -56 if read as signed.
  member("far", u16, {memberOffset(200)});
  // 131 = 16 * 8 + 3, so the field begins at byte 16, bit 3.
  member("bits", u16, {implicitConst(DW_AT_bit_size, 5), implicitConst(DW_AT_data_bit_offset, 131)});
  // The older form with a negative offset held in the abbreviation: 16 - (-2) - 4 = 14 bits above
  // byte 10 is byte 11, bit 6.
  member("old", u16, {implicitConst(DW_AT_data_member_location, 10), implicitConst(DW_AT_byte_size, 2),
                      implicitConst(DW_AT_bit_size, 4), implicitConst(DW_AT_bit_offset, -2)});
  const int grid = u.add(cu, DW_TAG_array_type, {typeRef(u16)});
  // A count of 6 and an inclusive bound of 2 make 6 rows of 3 two-byte elements: 6 bytes a row, 36
  // in all.
  u.add(grid, DW_TAG_subrange_type, {implicitConst(DW_AT_count, 6)});
  u.add(grid, DW_TAG_subrange_type, {implicitConst(DW_AT_upper_bound, 2)});
  u.add(cu, DW_TAG_variable, {name("sv"), typeRef(s), location(0x100)});
  u.add(cu, DW_TAG_variable, {name("grid"), typeRef(grid), location(0x200)});
  writeImage(dir + "types5.bin", dwarfSections({&u}));
  const LoadedTree loaded(dir + "types5.bin");  // a unit without a line table: its files are not read
  auto type = [&](const std::string& variable) {
    auto it = loaded.tree->DataLabelsByName.find(variable);
    if (it != loaded.tree->DataLabelsByName.end()) return *it->second->Type;
    ADD_FAILURE() << "no variable " << variable;
    return DataLableType();
  };

  const DataLableType sv = type("sv");
  EXPECT_EQ(sv.Size, 220u);
  const struct {
    const char* member;
    uint32_t offset, bitOffset, bitSize, size;
    bool isSigned, isDouble;
  } rows[] = {
      {"h", 4, 0, 0, 2, false, false},   {"d", 8, 0, 0, 8, true, true},
      {"far", 200, 0, 0, 2, false, false}, {"bits", 16, 3, 5, 2, false, false},
      {"old", 11, 6, 4, 2, false, false},
  };
  ASSERT_EQ(sv.Members.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].member);
    const DataLableType& m = sv.Members[i];
    EXPECT_EQ(m.Name, rows[i].member);
    EXPECT_EQ(m.Offset, rows[i].offset);
    EXPECT_EQ(m.BitOffset, rows[i].bitOffset);
    EXPECT_EQ(m.BitSize, rows[i].bitSize);
    EXPECT_EQ(m.Size, rows[i].size);
    EXPECT_EQ(m.IsSigned, rows[i].isSigned);
    EXPECT_EQ(m.IsDouble, rows[i].isDouble);
  }
  const DataLableType g = type("grid");
  EXPECT_EQ(g.Size, 36u);
  ASSERT_EQ(g.Members.size(), 1u);
  EXPECT_EQ(g.Members[0].Size, 6u);
}

// An enumeration is an integer of its DW_AT_byte_size (else its underlying
// type's, else 4 bytes), signed as its underlying type (DW_AT_type, through
// a typedef) or, without one that reads, as its enumerators: unsigned unless
// one is negative. A signed constant below 0 is negative; so is an unsigned
// one whose 64 bits are negative, in the fixed-size forms only in an 8-byte
// enumeration (they hold the enumeration's bits). Its size gives the
// strides of arrays and the places of members; a _Bool is unsigned.
TEST(EnumerationTypesTest, SizeAndSignOfEveryForm) {
  const std::string dir = qv_test::makeTempDir("qvdbg_types_enum_");
  DwarfUnit u;
  const int cu = u.add(-1, DW_TAG_compile_unit, {name("e.c"), producer()});
  const int sc = u.add(cu, DW_TAG_base_type, {byteSize(1), encoding(DW_ATE_signed_char), name("char")});
  const int ui = u.add(cu, DW_TAG_base_type, {byteSize(4), encoding(DW_ATE_unsigned), name("unsigned int")});
  const int us = u.add(cu, DW_TAG_base_type, {byteSize(2), encoding(DW_ATE_unsigned), name("unsigned short")});
  const int ss = u.add(cu, DW_TAG_base_type, {byteSize(2), encoding(DW_ATE_signed), name("short")});
  const int b = u.add(cu, DW_TAG_base_type, {byteSize(1), encoding(DW_ATE_boolean), name("_Bool")});
  const int usTypedef = u.add(cu, DW_TAG_typedef, {name("u16"), typeRef(us)});
  // A function type has no integer form to take a sign from; used as an underlying type, it makes
  // the reader fall back to the enumerators.
  const int function = u.add(cu, DW_TAG_subroutine_type, {});
  const Attr small = num(DW_AT_const_value, DW_FORM_data1, 3), minus3 = num(DW_AT_const_value, DW_FORM_sdata, uint64_t(-3));
  // Bit 63 alone: positive as an unsigned number, negative when its 64 bits are read as signed.
  const Attr top64 = num(DW_AT_const_value, DW_FORM_udata, uint64_t(1) << 63);
  // One row serves twice: its attributes build an enumeration and a variable in the image, and
  // after loading, its size and sign are compared with what the variable's type says.
  struct Form {
    const char* variable;
    std::vector<Attr> attributes;  // of the enumeration
    std::vector<Attr> enumerators;
    uint32_t size;
    bool isSigned;
  };
  // The sign rules meet in a few rows. "typedUnsigned" has an enumerator of -3 but stays unsigned,
  // because the underlying type wins. "dataBits" holds 0xFFFFFFFD in 4 bytes, which counts as
  // 4294967293 and not as -3, while the same -3 in "dataBits8" is negative. "oversized" claims 16
  // bytes, which no integer here has, and gets the default 4.
  const Form forms[] = {
      {"typedSigned", {byteSize(1), typeRef(sc)}, {small}, 1, true},
      {"typedUnsigned", {byteSize(4), typeRef(ui)}, {minus3}, 4, false},
      {"throughTypedef", {byteSize(2), typeRef(usTypedef)}, {minus3}, 2, false},
      {"sizedByType", {typeRef(ss)}, {small}, 2, true},
      {"plain", {byteSize(4)}, {num(DW_AT_const_value, DW_FORM_data1, 0), small}, 4, false},
      {"negative", {byteSize(1)}, {small, minus3}, 1, true},
      {"dataBits", {byteSize(4)}, {num(DW_AT_const_value, DW_FORM_data4, 0xFFFFFFFD)}, 4, false},
      {"dataBits8", {byteSize(8)}, {num(DW_AT_const_value, DW_FORM_data8, uint64_t(-3))}, 8, true},
      {"udataTop", {byteSize(8)}, {num(DW_AT_const_value, DW_FORM_udata, 5), top64}, 8, true},
      {"udataSmall", {byteSize(4)}, {num(DW_AT_const_value, DW_FORM_udata, 0xF0000000)}, 4, false},
      {"unsized", {}, {minus3}, 4, true},
      {"unreadableType", {byteSize(1), typeRef(function)}, {small}, 1, false},
      {"oversized", {byteSize(16)}, {small}, 4, false},
  };
  uint32_t address = 0x100;
  // Filled in by the loop when it reaches the row named "negative". The array and the structure
  // below refer to that entry, so the row must keep its name.
  int negativeEnum = -1;
  for (const Form& f : forms) {
    const int e = u.add(cu, DW_TAG_enumeration_type, f.attributes);
    for (const Attr& value : f.enumerators) u.add(e, DW_TAG_enumerator, {name("E"), value});
    u.add(cu, DW_TAG_variable, {name(f.variable), typeRef(e), location(address += 0x10)});
    if (std::string(f.variable) == "negative") negativeEnum = e;
  }
  // Three elements of the 1-byte enumeration make 3 bytes; a stride taken from a default of 4
  // would give 12.
  const int row = u.add(cu, DW_TAG_array_type, {typeRef(negativeEnum)});
  u.add(row, DW_TAG_subrange_type, {num(DW_AT_count, DW_FORM_data1, 3)});
  const int s = u.add(cu, DW_TAG_structure_type, {name("withEnum"), byteSize(4)});
  u.add(s, DW_TAG_member, {name("e"), typeRef(negativeEnum), memberOffset(1)});
  // 20 = 2 * 8 + 4 places the field at byte 2, bit 4. It also has to inherit the sign of the
  // enumeration.
  u.add(s, DW_TAG_member, {name("bits"), typeRef(negativeEnum), byteSize(1), num(DW_AT_bit_size, DW_FORM_data1, 4),
                           num(DW_AT_data_bit_offset, DW_FORM_data1, 20)});
  u.add(cu, DW_TAG_variable, {name("row"), typeRef(row), location(address += 0x10)});
  u.add(cu, DW_TAG_variable, {name("withEnum"), typeRef(s), location(address += 0x10)});
  u.add(cu, DW_TAG_variable, {name("flag"), typeRef(b), location(address += 0x10)});
  // DWARF 5 keeps a shared constant in the abbreviation.
  DwarfUnit u5(5);
  const int cu5 = u5.add(-1, DW_TAG_compile_unit, {name("e5.c"), producer()});
  const int e5 = u5.add(cu5, DW_TAG_enumeration_type, {implicitConst(DW_AT_byte_size, 2)});
  // -300 needs two bytes, and its sign must come through from the abbreviation for the enumeration
  // to be signed.
  u5.add(e5, DW_TAG_enumerator, {name("M"), implicitConst(DW_AT_const_value, -300)});
  u5.add(cu5, DW_TAG_variable, {name("implicitNegative"), typeRef(e5), location(0x800)});
  writeImage(dir + "enums.bin", dwarfSections({&u, &u5}));
  const LoadedTree loaded(dir + "enums.bin");
  auto type = [&](const std::string& variable) {
    auto it = loaded.tree->DataLabelsByName.find(variable);
    if (it != loaded.tree->DataLabelsByName.end()) return *it->second->Type;
    ADD_FAILURE() << "no variable " << variable;
    return DataLableType();
  };

  for (const Form& f : forms) {
    SCOPED_TRACE(f.variable);
    const DataLableType t = type(f.variable);
    EXPECT_EQ(t.Size, f.size);
    EXPECT_EQ(t.IsSigned, f.isSigned);
    // An enumeration is a plain integer to the rest of the debugger; even the 1-byte ones must not
    // be taken for _Bool.
    EXPECT_FALSE(t.IsFloat || t.IsPointer || t.IsArray || t.IsBool);
  }
  const DataLableType implicitNegative = type("implicitNegative");
  EXPECT_EQ(implicitNegative.Size, 2u);
  EXPECT_TRUE(implicitNegative.IsSigned);
  const DataLableType r = type("row");
  EXPECT_EQ(r.Size, 3u);
  ASSERT_EQ(r.Members.size(), 1u);
  EXPECT_EQ(r.Members[0].Size, 1u);
  const DataLableType w = type("withEnum");
  ASSERT_EQ(w.Members.size(), 2u);
  EXPECT_EQ(w.Members[0].Size, 1u);
  EXPECT_EQ(w.Members[0].Offset, 1u);
  EXPECT_TRUE(w.Members[0].IsSigned);
  EXPECT_EQ(w.Members[1].Offset, 2u);
  EXPECT_EQ(w.Members[1].BitOffset, 4u);
  EXPECT_EQ(w.Members[1].BitSize, 4u);
  EXPECT_TRUE(w.Members[1].IsSigned);
  const DataLableType flag = type("flag");
  EXPECT_TRUE(flag.IsBool);
  EXPECT_FALSE(flag.IsSigned);
  EXPECT_EQ(flag.Size, 1u);
}

TEST(DataLableTypeTest, DefaultsAndFormPointerTwice) {
  DataLableType base;
  EXPECT_EQ(base.Size, 4u);
  EXPECT_TRUE(base.IsSigned);
  EXPECT_FALSE(base.IsArray || base.IsPointer || base.HoldsAddress || base.IsFloat ||
               base.IsDouble);
  // Name, size, offset, HoldsAddress and struct names are set to values unlike the defaults, so
  // that any of them leaking into the pointer type would show.
  base.Name = "node";
  base.Size = 8;
  base.Offset = 4;
  base.HoldsAddress = true;
  base.StructNames = {"node"};
  // FormPointer wraps the type as the sole member of a new 4-byte unnamed type. Applied twice, it
  // gives pointer, pointer, base, one level of Members apart.
  DataLableType pp = base.FormPointer().FormPointer();
  for (const DataLableType* p : {&pp, &pp.Members[0]}) {
    EXPECT_TRUE(p->IsPointer);
    EXPECT_FALSE(p->IsSigned || p->IsArray || p->HoldsAddress || p->IsFloat || p->IsDouble);
    EXPECT_EQ(p->Name, "");
    EXPECT_EQ(p->Size, 4u);
    EXPECT_EQ(p->Offset, 0u);
    EXPECT_TRUE(p->StructNames.empty());
    ASSERT_EQ(p->Members.size(), 1u);
  }
  const DataLableType& inner = pp.Members[0].Members[0];
  EXPECT_FALSE(inner != base);
  // Checked on its own because the != operator ignores HoldsAddress, so the comparison above would
  // not notice its loss.
  EXPECT_TRUE(inner.HoldsAddress);
  EXPECT_EQ(inner.StructNames, std::vector<std::string>{"node"});
}

// Fixes which fields count in a comparison. HoldsAddress is the exception at both levels; a
// difference inside a member makes the whole type differ.
TEST(DataLableTypeTest, InequalityTable) {
  DataLableType base;
  base.Name = "s";
  DataLableType member;
  member.Name = "a";
  // One member and one struct name have to exist, since several changes below write to element 0
  // of these lists.
  base.Members = {member};
  base.StructNames = {"s"};
  struct Case {
    const char* what;
    void (*change)(DataLableType&);
    bool differs;
  };
  const Case cases[] = {
      {"nothing", [](DataLableType&) {}, false},
      {"HoldsAddress", [](DataLableType& t) { t.HoldsAddress = true; }, false},
      {"IsSigned", [](DataLableType& t) { t.IsSigned = false; }, true},
      {"IsFloat", [](DataLableType& t) { t.IsFloat = true; }, true},
      {"IsDouble", [](DataLableType& t) { t.IsDouble = true; }, true},
      {"IsArray", [](DataLableType& t) { t.IsArray = true; }, true},
      {"IsPointer", [](DataLableType& t) { t.IsPointer = true; }, true},
      {"member count", [](DataLableType& t) { t.Members.push_back(DataLableType()); }, true},
      {"member name", [](DataLableType& t) { t.Members[0].Name = "b"; }, true},
      {"member size", [](DataLableType& t) { t.Members[0].Size = 2; }, true},
      {"member HoldsAddress", [](DataLableType& t) { t.Members[0].HoldsAddress = true; }, false},
      {"struct name count", [](DataLableType& t) { t.StructNames.clear(); }, true},
      {"struct name", [](DataLableType& t) { t.StructNames[0] = "t"; }, true},
      {"Name", [](DataLableType& t) { t.Name = "t"; }, true},
      {"Offset", [](DataLableType& t) { t.Offset = 1; }, true},
      {"Size", [](DataLableType& t) { t.Size = 8; }, true},
      {"BitSize", [](DataLableType& t) { t.BitSize = 3; }, true},
      {"BitOffset", [](DataLableType& t) { t.BitOffset = 1; }, true},
      {"IsExtended", [](DataLableType& t) { t.IsExtended = true; }, true},
      {"IsBool", [](DataLableType& t) { t.IsBool = true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy, so one change cannot hide or cause the result of the
    // next; both directions are compared because the operator should be symmetric.
    DataLableType other = base;
    c.change(other);
    EXPECT_EQ(other != base, c.differs);
    EXPECT_EQ(base != other, c.differs);
  }
}

TEST(DataLableTypeTest, CopiesAreDeep) {
  DataLableType outer;
  DataLableType member;
  member.Name = "x";
  outer.Members = {member};
  DataLableType copy = outer;
  copy.Members[0].Name = "y";
  EXPECT_EQ(outer.Members[0].Name, "x");
  DataLableType assigned;
  // Assignment to an existing object is a separate operation from the copy construction above, so
  // it is tried too.
  assigned = outer;
  EXPECT_FALSE(assigned != outer);
}

TEST(RecordListTest, NewRecordDefaultsAndAppending) {
  TMeshOfDatalines head;
  // Turns the record into the head of a list; without this call it refuses records, as the end of
  // the test shows.
  head.MakeHead();
  const TMeshOfDatalines& r = head;
  // All ones in the addresses and the line number, and -1 in the register, mark values not yet
  // set; zero could not serve, being a valid address.
  EXPECT_EQ(r.LowAddress, 0xFFFFFFFFu);
  EXPECT_EQ(r.HighAddress, 0xFFFFFFFFu);
  EXPECT_EQ(r.LocationRegister, -1);
  EXPECT_EQ(r.LineNumber, ~uint64_t(0));
  ASSERT_NE(r.Type, nullptr);
  EXPECT_FALSE(*r.Type != DataLableType());
  for (int i = 0; i < 3; ++i) {
    auto record = std::make_unique<TMeshOfDatalines>();
    record->Name = std::to_string(i);
    // The list takes over the record by move, so afterwards it is reached only through the list.
    EXPECT_TRUE(head.GetNextLinePointer(std::move(record)));
  }
  // The head is not counted: three records appended give 3.
  EXPECT_EQ(head.Count, 3u);
  ASSERT_EQ(records(head).size(), 3u);
  EXPECT_EQ(head.Last->Name, "2");
  EXPECT_EQ(head.Last->Previous->Name, "1");
  // The first record points back to the head through First, which lets code holding a record find
  // the list it belongs to.
  EXPECT_EQ(head.Next->First, &head);
  // A record that heads no list refuses to take one.
  TMeshOfDatalines loose;
  EXPECT_FALSE(loose.GetNextLinePointer(std::make_unique<TMeshOfDatalines>()));
  EXPECT_EQ(loose.Count, 0u);
}

}  // namespace
}  // namespace dwarf_test
