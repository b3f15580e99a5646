// Debug tables of hand-made DWARF: each form of a variable's location and
// each form of an address range list. A location is read as an address, or
// as a register and the offset the register path takes, or it is refused
// with the reason; a range list gives its unit, function and lexical block
// exactly its ranges, and one that cannot be read gives them none.
#include <libdwarf/dwarf.h>

#include <utility>

#include "dwarf_test_support.h"

namespace dwarf_test {
namespace {

ImageSection section(const char* name, Bytes data) {
  ImageSection s;
  s.name = name;
  s.data = std::move(data);
  return s;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes word(uint32_t value) {
  Bytes out;
  u32(out, value);
  return out;
}

Bytes leb(uint64_t value) {
  Bytes out;
  uleb(out, value);
  return out;
}

Bytes sleb128(int64_t value) {
  Bytes out;
  sleb(out, value);
  return out;
}

// DWARF 5's .debug_addr of one unit: its header, then the addresses; the
// unit's DW_AT_addr_base is 8.
ImageSection debugAddr(std::initializer_list<uint32_t> addresses) {
  Bytes body{5, 0, 4, 0};
  for (uint32_t a : addresses) u32(body, a);
  return section(".debug_addr", join({word(static_cast<uint32_t>(body.size())), body}));
}
constexpr uint32_t kAddrBase = 8;

class HandMadeLocationTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = qv_test::makeTempDir("qvdbg_locations_"); }
  // The variable v of function f (0x100 to 0x13F) whose frame base is
  // `frame` (none when empty), as the tables read it. The unit's
  // .debug_addr entries (DWARF 5's base, or GNU's in DWARF 4) are 0x700
  // and 0x800.
  std::unique_ptr<LoadedTree> load(uint8_t version, const Attr& location,
                                   const std::vector<Attr>& frame) {
    DwarfUnit u(version);
    std::vector<Attr> unit{name("x.c"), producer(), stmtList(0), lowPc(0x100), highPcSize(0x100)};
    unit.push_back(num(version >= 5 ? DW_AT_addr_base : DW_AT_GNU_addr_base, DW_FORM_sec_offset, kAddrBase));
    const int cu = u.add(-1, DW_TAG_compile_unit, unit);
    std::vector<Attr> function{name("f"), declFile(1), lowPc(0x100), highPcSize(0x40)};
    function.insert(function.end(), frame.begin(), frame.end());
    const int f = u.add(cu, DW_TAG_subprogram, function);
    u.add(f, DW_TAG_variable, {name("v"), declFile(1), location});
    writeImage(dir + "image.bin", dwarfSections({&u}, {oneFileLineTable(), debugAddr({0x700, 0x800})}));
    return std::make_unique<LoadedTree>(dir + "image.bin");
  }
  std::string dir;
};

Attr at(Bytes expression) { return dwarf_test::expression(DW_AT_location, std::move(expression)); }
std::vector<Attr> frameBase(Bytes expression) {
  return {dwarf_test::expression(DW_AT_frame_base, std::move(expression))};
}

// Every form, with where the register path finds it (register and offset)
// or why it is not read; a local without a location is refused too.
TEST_F(HandMadeLocationTest, EachFormOfALocation) {
  const std::string notRegister = "its address is an offset from a frame base that is not a register ";
  const struct {
    const char* what;
    uint8_t version;
    Attr location;
    std::vector<Attr> frame;
    int32_t reg;
    uint32_t value;
    std::string refusal;
  } cases[] = {
      {"DW_OP_addr", 4, location(0x2000), {}, -1, 0x2000, ""},
      {"DW_OP_addr, DWARF 5", 5, location(0x2000), {}, -1, 0x2000, ""},
      {"DW_OP_addrx", 5, at({DW_OP_addrx, 1}), {}, -1, 0x800, ""},
      {"DW_OP_GNU_addr_index", 4, at({DW_OP_GNU_addr_index, 1}), {}, -1, 0x800, ""},
      {"DW_OP_breg0", 4, at(join({{DW_OP_breg0}, sleb128(-12)})), {}, 0, 0xFFFFFFF4u, ""},
      {"DW_OP_breg31", 5, at(join({{DW_OP_breg31}, sleb128(8)})), {}, 31, 8, ""},
      {"DW_OP_bregx, offset 0", 4, at(join({{DW_OP_bregx}, leb(40), sleb128(0)})), {}, 40, 0, ""},
      {"DW_OP_bregx", 5, at(join({{DW_OP_bregx}, leb(40), sleb128(-4)})), {}, 40, 0xFFFFFFFCu, ""},
      {"DW_OP_fbreg, frame base DW_OP_reg5", 4, at(join({{DW_OP_fbreg}, sleb128(-12)})),
       frameBase({DW_OP_reg5}), 5, 0xFFFFFFF4u, ""},
      {"DW_OP_fbreg, frame base DW_OP_regx", 5, at(join({{DW_OP_fbreg}, sleb128(8)})),
       frameBase({DW_OP_regx, 40}), 40, 8, ""},
      {"DW_OP_fbreg, frame base DW_OP_call_frame_cfa", 4, at(join({{DW_OP_fbreg}, sleb128(-12)})),
       frameBase({DW_OP_call_frame_cfa}), -1, 0, notRegister + "(DW_OP_call_frame_cfa)"},
      {"DW_OP_fbreg, frame base DW_OP_breg5", 5, at(join({{DW_OP_fbreg}, sleb128(-12)})),
       frameBase(join({{DW_OP_breg5}, sleb128(8)})), -1, 0, notRegister + "(DW_OP_breg5)"},
      {"DW_OP_fbreg, frame base a location list", 4, at(join({{DW_OP_fbreg}, sleb128(-12)})),
       {num(DW_AT_frame_base, DW_FORM_sec_offset, 0)}, -1, 0,
       "its address is an offset from a frame base that changes as the program runs (a location list)"},
      {"DW_OP_fbreg, no frame base", 4, at(join({{DW_OP_fbreg}, sleb128(-12)})), {}, -1, 0,
       "its address is an offset from a frame base that its function does not give"},
      {"DW_OP_reg3", 4, at({DW_OP_reg3}), {}, -1, 0,
       "it is kept in a register, not in memory (DW_OP_reg3)"},
      {"DW_OP_regx", 5, at({DW_OP_regx, 40}), {}, -1, 0,
       "it is kept in a register, not in memory (DW_OP_regx)"},
      {"DW_OP_lit0, DW_OP_stack_value", 4, at({DW_OP_lit0, DW_OP_stack_value}), {}, -1, 0,
       "it has no address: its location computes its value (DW_OP_stack_value)"},
      {"DW_OP_addr, DW_OP_stack_value", 4, at(join({{DW_OP_addr}, word(0x2000), {DW_OP_stack_value}})),
       {}, -1, 0, "it has no address: its location computes its value (DW_OP_stack_value)"},
      {"DW_OP_implicit_value", 5, at({DW_OP_implicit_value, 4, 1, 0, 0, 0}), {}, -1, 0,
       "it has no address: its location holds its value (DW_OP_implicit_value)"},
      {"registers in pieces", 4, at({DW_OP_reg0, DW_OP_piece, 4, DW_OP_reg1, DW_OP_piece, 4}), {}, -1,
       0, "it is kept in pieces (DW_OP_piece)"},
      {"DW_OP_implicit_pointer", 5, at(join({{DW_OP_implicit_pointer}, word(0x20), sleb128(0)})), {},
       -1, 0, "it has no address: it is an implicit pointer (DW_OP_implicit_pointer)"},
      {"DW_OP_GNU_implicit_pointer", 4,
       at(join({{DW_OP_GNU_implicit_pointer}, word(0x20), sleb128(0)})), {}, -1, 0,
       "it has no address: it is an implicit pointer (DW_OP_GNU_implicit_pointer)"},
      {"DW_OP_entry_value", 5, at({DW_OP_entry_value, 1, DW_OP_reg0, DW_OP_stack_value}), {}, -1, 0,
       "it has no address: its location computes its value (DW_OP_stack_value)"},
      {"DW_OP_GNU_entry_value", 4, at({DW_OP_GNU_entry_value, 1, DW_OP_reg0}), {}, -1, 0,
       "its location needs values of the function's entry (DW_OP_GNU_entry_value)"},
      {"an empty expression", 4, at({}), {}, -1, 0, "it is optimised out (its location is empty)"},
      {"DW_OP_addr, DW_OP_plus_uconst", 4,
       at(join({{DW_OP_addr}, word(0x2000), {DW_OP_plus_uconst, 4}})), {}, -1, 0,
       "its location is an expression that is not read (DW_OP_addr, DW_OP_plus_uconst)"},
      {"a constant", 4, at(join({{DW_OP_const4u}, word(0x2000)})), {}, -1, 0,
       "its location is an expression that is not read (DW_OP_const4u)"},
      {"a location list, DWARF 4", 4, num(DW_AT_location, DW_FORM_sec_offset, 0), {}, -1, 0,
       "its place changes as the program runs (a location list)"},
      {"a location list, DWARF 3's data4", 4, num(DW_AT_location, DW_FORM_data4, 0), {}, -1, 0,
       "its place changes as the program runs (a location list)"},
      {"a location list, DWARF 5", 5, num(DW_AT_location, DW_FORM_sec_offset, 0), {}, -1, 0,
       "its place changes as the program runs (a location list)"},
      {"a location list by index", 5, num(DW_AT_location, DW_FORM_loclistx, 0), {}, -1, 0,
       "its place changes as the program runs (a location list)"},
      // No location at all: the local still declares its name in f.
      {"no location", 4, declLine(3), {}, -1, 0, "it is optimised out (it has no location)"},
      {"a constant value", 5, num(DW_AT_const_value, DW_FORM_data1, 7), {}, -1, 0,
       "it has no address: its value is a constant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<LoadedTree> t = load(c.version, c.location, c.frame);
    EXPECT_EQ(t->output, "");
    auto found = t->tree->DataLabelsByName.find("v");
    ASSERT_NE(found, t->tree->DataLabelsByName.end());
    const TMeshOfDatalines& v = *found->second;
    EXPECT_EQ(v.HasLocation, c.location.at == DW_AT_location);
    EXPECT_EQ(v.LocationRegister, c.reg);
    EXPECT_EQ(v.LocationValue, c.value);
    EXPECT_EQ(v.LocationRefusal, c.refusal);
    // Scoped to f; nothing refused is located at an address.
    EXPECT_EQ(v.LowAddress, 0x100u);
    EXPECT_EQ(v.HighAddress, 0x13Fu);
    if (!c.refusal.empty()) {
      EXPECT_EQ(dwarf_lookup::DataLabelAt(*t->tree, 0), "");
    }
  }
}

// ---------------------------------------------------------------------------
// Range lists

// .debug_ranges: pairs of 32-bit addresses; a pair of zeros ends a list.
ImageSection debugRanges(std::initializer_list<std::pair<uint32_t, uint32_t>> pairs) {
  Bytes out;
  for (const auto& p : pairs) {
    u32(out, p.first);
    u32(out, p.second);
  }
  return section(".debug_ranges", out);
}

// .debug_rnglists of one table (32-bit, 4-byte addresses): its offsets,
// each from the start of the offset array (the unit's DW_AT_rnglists_base,
// 12), then its lists, from offset 12 + 4 * offsets.
ImageSection debugRnglists(std::initializer_list<uint32_t> offsets, const Bytes& lists) {
  Bytes body{5, 0, 4, 0};
  u32(body, static_cast<uint32_t>(offsets.size()));
  for (uint32_t o : offsets) u32(body, o);
  body.insert(body.end(), lists.begin(), lists.end());
  return section(".debug_rnglists", join({word(static_cast<uint32_t>(body.size())), body}));
}
constexpr uint32_t kRnglistsBase = 12;

// Range-list entries.
Bytes offsetPair(uint32_t start, uint32_t end) { return join({{DW_RLE_offset_pair}, leb(start), leb(end)}); }
Bytes baseAddress(uint32_t base) { return join({{DW_RLE_base_address}, word(base)}); }
Bytes baseAddressx(uint32_t index) { return join({{DW_RLE_base_addressx}, leb(index)}); }
Bytes startEnd(uint32_t start, uint32_t end) { return join({{DW_RLE_start_end}, word(start), word(end)}); }
Bytes startLength(uint32_t start, uint32_t length) {
  return join({{DW_RLE_start_length}, word(start), leb(length)});
}
Bytes startxLength(uint32_t index, uint32_t length) {
  return join({{DW_RLE_startx_length}, leb(index), leb(length)});
}
Bytes startxEndx(uint32_t first, uint32_t last) { return join({{DW_RLE_startx_endx}, leb(first), leb(last)}); }
const Bytes kEndOfList{DW_RLE_end_of_list};

Attr ranges(uint32_t offset) { return num(DW_AT_ranges, DW_FORM_sec_offset, offset); }
Attr rangesIndex(uint32_t index) { return num(DW_AT_ranges, DW_FORM_rnglistx, index); }

struct RangeCase {
  const char* what;
  uint8_t version;
  std::vector<ImageSection> sections;  // the lists and .debug_addr
  std::vector<Attr> unit;              // the unit's base address and table bases
  Attr list;                           // DW_AT_ranges of the unit, of f and of f's block
  std::vector<Attr> function;          // f's own further attributes
  std::vector<std::pair<uint32_t, uint32_t>> expected;  // first and last addresses; none: unread
  uint32_t entry;                      // where f answers by name
};

std::vector<std::pair<uint32_t, uint32_t>> pairsOf(const TMeshOfDatalines& r) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  if (r.Ranges)
    for (const TAddressRange& range : *r.Ranges) out.push_back({range.Low, range.High});
  return out;
}

// The unit x.c, its function f and f's lexical block, with its variable w,
// all of one range list: each holds exactly its ranges, f answers by name at
// its entry, and the block that holds an address of f is the range.
TEST(HandMadeRangesTest, EachFormOfARangeList) {
  const std::string dir = qv_test::makeTempDir("qvdbg_ranges_");
  const constexpr uint32_t kNone = TMeshOfDatalines::kNoAddress;
  const RangeCase cases[] = {
      {"DWARF 4: pairs from the unit's base 0", 4, {debugRanges({{0x100, 0x120}, {0x200, 0x210}, {0, 0}})},
       {lowPc(0)}, ranges(0), {}, {{0x100, 0x11F}, {0x200, 0x20F}}, 0x100},
      {"DWARF 4: pairs from the unit's base 0x1000", 4, {debugRanges({{0x10, 0x20}, {0, 0}})},
       {lowPc(0x1000)}, ranges(0), {}, {{0x1010, 0x101F}}, 0x1010},
      {"DWARF 4: a base-address entry", 4, {debugRanges({{0xFFFFFFFF, 0x3000}, {4, 8}, {0, 0}})},
       {lowPc(0)}, ranges(0), {}, {{0x3004, 0x3007}}, 0x3004},
      {"DWARF 4: an empty range holds nothing", 4, {debugRanges({{0x100, 0x100}, {0x200, 0x204}, {0, 0}})},
       {lowPc(0)}, ranges(0), {}, {{0x200, 0x203}}, 0x200},
      {"DWARF 4: the second list", 4, {debugRanges({{0x100, 0x104}, {0, 0}, {0x300, 0x340}, {0, 0}})},
       {lowPc(0)}, ranges(16), {}, {{0x300, 0x33F}}, 0x300},
      {"DWARF 4: an entry_pc in the second range", 4, {debugRanges({{0x100, 0x120}, {0x200, 0x210}, {0, 0}})},
       {lowPc(0)}, ranges(0), {num(DW_AT_entry_pc, DW_FORM_addr, 0x204)},
       {{0x100, 0x11F}, {0x200, 0x20F}}, 0x204},
      {"DWARF 4: a list past the section", 4, {debugRanges({{0x100, 0x120}, {0, 0}})}, {lowPc(0)},
       ranges(16), {}, {}, kNone},
      {"DWARF 4: a list without its end", 4, {debugRanges({{0x100, 0x120}, {0x200, 0x210}})}, {lowPc(0)},
       ranges(0), {}, {}, kNone},
      {"DWARF 4: no .debug_ranges", 4, {}, {lowPc(0)}, ranges(0), {}, {}, kNone},
      {"DWARF 5: offset pairs from the unit's base", 5,
       {debugRnglists({}, join({offsetPair(0x10, 0x20), offsetPair(0x40, 0x44), kEndOfList}))},
       {lowPc(0x1000)}, ranges(kRnglistsBase), {}, {{0x1010, 0x101F}, {0x1040, 0x1043}}, 0x1010},
      {"DWARF 5: a base address, then offset pairs", 5,
       {debugRnglists({}, join({baseAddress(0x3000), offsetPair(4, 8), kEndOfList}))}, {lowPc(0)},
       ranges(kRnglistsBase), {}, {{0x3004, 0x3007}}, 0x3004},
      {"DWARF 5: start and end, start and length", 5,
       {debugRnglists({}, join({startEnd(0x100, 0x120), startLength(0x200, 0x10), kEndOfList}))},
       {lowPc(0)}, ranges(kRnglistsBase), {}, {{0x100, 0x11F}, {0x200, 0x20F}}, 0x100},
      {"DWARF 5: starts by .debug_addr index", 5,
       {debugRnglists({}, join({startxLength(1, 0x10), startxEndx(0, 1), kEndOfList})),
        debugAddr({0x500, 0x600})},
       {lowPc(0), num(DW_AT_addr_base, DW_FORM_sec_offset, kAddrBase)}, ranges(kRnglistsBase), {},
       {{0x600, 0x60F}, {0x500, 0x5FF}}, 0x600},
      {"DWARF 5: a base address by .debug_addr index", 5,
       {debugRnglists({}, join({baseAddressx(1), offsetPair(0, 4), kEndOfList})), debugAddr({0x500, 0x600})},
       {lowPc(0), num(DW_AT_addr_base, DW_FORM_sec_offset, kAddrBase)}, ranges(kRnglistsBase), {},
       {{0x600, 0x603}}, 0x600},
      {"DWARF 5: a list by index", 5,
       {debugRnglists({8, 15}, join({startLength(0x100, 4), kEndOfList, startLength(0x300, 8), kEndOfList}))},
       {lowPc(0), num(DW_AT_rnglists_base, DW_FORM_sec_offset, kRnglistsBase)}, rangesIndex(1), {},
       {{0x300, 0x307}}, 0x300},
      {"DWARF 5: an entry_pc as an offset", 5,
       {debugRnglists({}, join({startLength(0x100, 0x20), kEndOfList}))}, {lowPc(0)}, ranges(kRnglistsBase),
       {num(DW_AT_entry_pc, DW_FORM_data1, 8)}, {{0x100, 0x11F}}, 0x108},
      {"DWARF 5: an index past the offsets", 5,
       {debugRnglists({4}, join({startLength(0x100, 4), kEndOfList}))},
       {lowPc(0), num(DW_AT_rnglists_base, DW_FORM_sec_offset, kRnglistsBase)}, rangesIndex(1), {}, {},
       kNone},
      {"DWARF 5: an index without a table base", 5,
       {debugRnglists({4}, join({startLength(0x100, 4), kEndOfList}))}, {lowPc(0)}, rangesIndex(0), {}, {},
       kNone},
      {"DWARF 5: an offset past the table", 5, {debugRnglists({}, join({startLength(0x100, 4), kEndOfList}))},
       {lowPc(0)}, ranges(40), {}, {}, kNone},
      {"DWARF 5: a list without its end", 5, {debugRnglists({}, startLength(0x100, 4))}, {lowPc(0)},
       ranges(kRnglistsBase), {}, {}, kNone},
      {"DWARF 5: a .debug_addr index past the table", 5,
       {debugRnglists({}, join({startxLength(7, 0x10), kEndOfList})), debugAddr({0x500})},
       {lowPc(0), num(DW_AT_addr_base, DW_FORM_sec_offset, kAddrBase)}, ranges(kRnglistsBase), {}, {},
       kNone},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    DwarfUnit u(c.version);
    std::vector<Attr> unit{name("x.c"), producer(), stmtList(0), c.list};
    unit.insert(unit.end(), c.unit.begin(), c.unit.end());
    const int cu = u.add(-1, DW_TAG_compile_unit, unit);
    std::vector<Attr> function{name("f"), declFile(1), c.list};
    function.insert(function.end(), c.function.begin(), c.function.end());
    const int f = u.add(cu, DW_TAG_subprogram, function);
    const int block = u.add(f, DW_TAG_lexical_block, {c.list});
    u.add(block, DW_TAG_variable, {name("w"), declFile(1), location(0x40)});
    std::vector<ImageSection> extra{oneFileLineTable()};
    extra.insert(extra.end(), c.sections.begin(), c.sections.end());
    writeImage(dir + "image.bin", dwarfSections({&u}, extra));
    LoadedTree t(dir + "image.bin");
    const TDWarfTree& tree = *t.tree;
    const bool unread = c.expected.empty();
    EXPECT_EQ(t.output, unread ? "Can`t read the address ranges of x.c\n"
                                 "Can`t read the address ranges of f\n"
                                 "Can`t read the address ranges of a block\n"
                               : "");
    ASSERT_EQ(records(tree.Units).size(), 1u);
    ASSERT_EQ(tree.CodeLabelsByName.count("f"), 1u);
    ASSERT_EQ(tree.DataLabelsByName.count("w"), 1u);
    const TMeshOfDatalines& x = *records(tree.Units)[0];
    const TMeshOfDatalines& fn = *tree.CodeLabelsByName.find("f")->second;
    const TMeshOfDatalines& w = *tree.DataLabelsByName.find("w")->second;
    for (const TMeshOfDatalines* r : {&x, &fn, &w}) {
      EXPECT_NE(r->Ranges, nullptr);
      EXPECT_EQ(pairsOf(*r), c.expected);
    }
    EXPECT_EQ(fn.LowAddress, c.entry);
    for (const auto& range : c.expected) {
      for (uint32_t a : {range.first, range.second}) {
        EXPECT_EQ(dwarf_lookup::UnitAt(tree, a), &x) << std::hex << a;
        EXPECT_TRUE(w.Holds(a));
        uint64_t low = 0, high = 0;
        EXPECT_TRUE(dwarf_lookup::BlockAt(tree, a, &low, &high));
        EXPECT_EQ(low, range.first);
        EXPECT_EQ(high, range.second);
      }
    }
    // Between and around the ranges, and anywhere for a list not read.
    for (uint32_t a : {0u, 0x0FFu, 0x120u, 0x1FFu, 0x210u, 0x1000u, 0x3008u, 0xFFFFFFFFu}) {
      bool held = false;
      for (const auto& range : c.expected) held = held || (range.first <= a && a <= range.second);
      EXPECT_EQ(dwarf_lookup::UnitAt(tree, a) != nullptr, held) << std::hex << a;
      EXPECT_EQ(w.Holds(a), held) << std::hex << a;
    }
  }
}

// Code the linker removed keeps its entries at address 0. A unit of two
// ranges, [0, 0x20) and [0x100, 0x120); function f at 0 to 0x1F, with its
// parameter p, a lexical block at 4 to 0xF with its variable b and a label
// `inner` at 8; function g at 0x100 to 0x11F; function h of a range list
// whose only range starts at 0, with a block at 4 to 7 and its variable
// hb; line 1 at 0 and at 0x100, one sequence each. Where the image places
// nothing at 0, only g, 0x100 and g's line are code; where its code
// starts at 0, everything is, as before.
TEST(HandMadeRangesTest, CodeAtZeroIsRemovedCodeWhereTheImageHasNoneThere) {
  const std::string dir = qv_test::makeTempDir("qvdbg_removed_");
  const struct {
    const char* what;
    uint32_t textAt;
    bool removed;
  } cases[] = {{"code at 0x100 only", 0x100, true}, {"code from 0", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DwarfUnit u;
    const int cu = u.add(-1, DW_TAG_compile_unit, {name("x.c"), producer(), stmtList(0), lowPc(0), ranges(0)});
    const int f = u.add(cu, DW_TAG_subprogram, {name("f"), declFile(1), lowPc(0), highPc(0x20)});
    u.add(f, DW_TAG_formal_parameter, {name("p"), declFile(1), location(0x40)});
    const int block = u.add(f, DW_TAG_lexical_block, {lowPc(4), highPc(0x10)});
    u.add(block, DW_TAG_variable, {name("b"), declFile(1), location(0x44)});
    u.add(block, DW_TAG_label, {name("inner"), declFile(1), lowPc(8)});
    u.add(cu, DW_TAG_subprogram, {name("g"), declFile(1), lowPc(0x100), highPc(0x120)});
    const int h = u.add(cu, DW_TAG_subprogram, {name("h"), declFile(1), ranges(24)});
    const int hBlock = u.add(h, DW_TAG_lexical_block, {lowPc(4), highPc(8)});
    u.add(hBlock, DW_TAG_variable, {name("hb"), declFile(1), location(0x48)});
    ImageSection text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, c.textAt, Bytes(0x100)};
    Bytes lines = oneRowProgram(0);
    const Bytes second = oneRowProgram(0x100);
    lines.insert(lines.end(), second.begin(), second.end());
    writeImage(dir + "image.bin",
               dwarfSections({&u}, {oneFileLineTable(lines), text,
                                    debugRanges({{0, 0x20}, {0x100, 0x120}, {0, 0}, {0, 8}, {0, 0}})}));
    LoadedTree t(dir + "image.bin");
    const TDWarfTree& tree = *t.tree;
    EXPECT_EQ(t.output, "");
    std::vector<std::string> code;
    for (const auto& entry : tree.CodeLabelsByName) code.push_back(entry.first);
    const std::vector<std::string> named =
        c.removed ? std::vector<std::string>{"g"} : std::vector<std::string>{"f", "g", "h", "inner"};
    EXPECT_EQ(code, named);
    EXPECT_EQ(dwarf_lookup::CodeLabelAt(tree, 8), c.removed ? "" : "inner");
    EXPECT_EQ(dwarf_lookup::UnitAt(tree, 0x10) != nullptr, !c.removed);
    EXPECT_NE(dwarf_lookup::UnitAt(tree, 0x110), nullptr);
    EXPECT_EQ(dwarf_lookup::LineAt(tree, 0) != nullptr, !c.removed);
    EXPECT_NE(dwarf_lookup::LineAt(tree, 0x100), nullptr);
    uint64_t low = 0, high = 0;
    EXPECT_EQ(dwarf_lookup::BlockAt(tree, 8, &low, &high), !c.removed);
    EXPECT_TRUE(dwarf_lookup::BlockAt(tree, 0x108, &low, &high));
    // Where no code is, no local is in sight.
    for (const char* local : {"p", "b", "hb"}) {
      ASSERT_EQ(tree.DataLabelsByName.count(local), 1u) << local;
      const TMeshOfDatalines& v = *tree.DataLabelsByName.find(local)->second;
      EXPECT_EQ(v.ScopeDepthAt(6) >= 0, !c.removed) << local;
    }
  }
}

}  // namespace
}  // namespace dwarf_test
