// The debug tables of a two-unit image from the C compiler (DWARF 4, 32-bit
// x86), built at test time and checked against llvm-dwarfdump's reading.
#include <sstream>

#include "dwarf_test_support.h"

namespace dwarf_test {
namespace {

// One entry as llvm-dwarfdump prints it: tag and the attributes we compare.
struct DumpedEntry {
  // The tag is kept as the rest of its line from "DW_TAG_" on, so lookups compare against full
  // names such as DW_TAG_subprogram.
  std::string tag, name;
  uint64_t low = 0, high = 0, address = 0;
  // The flags separate an attribute that is absent from one whose value is 0, since both leave a 0
  // in the number.
  bool hasLow = false, hasHigh = false, hasAddress = false;
};

// The marker includes the "0x", so parsing starts at the digits and stops at the first character
// that is not one: "(0x00001040)" gives 0x1040. A missing marker gives 0, but a marker without
// digits after it makes stoull throw.
uint64_t hexAfter(const std::string& line, const std::string& marker) {
  size_t at = line.find(marker);
  return at == std::string::npos ? 0 : std::stoull(line.substr(at + marker.size()), nullptr, 16);
}

// Works line by line: a tag line opens a new entry and the attribute lines after it fill the last
// one opened. The result is flat and in dump order, so nesting is lost.
std::vector<DumpedEntry> dumpEntries(const std::string& image) {
  std::vector<DumpedEntry> out;
  std::istringstream in(qv_test::run("llvm-dwarfdump --debug-info '" + image + "'"));
  for (std::string line; std::getline(in, line);) {
    size_t tag = line.find("DW_TAG_");
    if (tag != std::string::npos && line.find("DW_AT_") == std::string::npos) {
      out.emplace_back();
      out.back().tag = line.substr(tag);
      continue;
    }
    // Lines ahead of the first tag belong to no entry, and back() on an empty vector would be
    // undefined.
    if (out.empty()) continue;
    DumpedEntry& e = out.back();
    if (line.find("DW_AT_name") != std::string::npos) {
      // The name lies between the first (" and the last "), so quotes inside it survive. In
      // DW_AT_name ("sum") the parenthesis is at 11 and the closing quote at 16: 16 - 11 - 2 takes
      // three characters from 13.
      size_t open = line.find("(\"");
      e.name = line.substr(open + 2, line.rfind("\")") - open - 2);
    } else if (line.find("DW_AT_low_pc") != std::string::npos) {
      e.low = hexAfter(line, "(0x");
      e.hasLow = true;
    } else if (line.find("DW_AT_high_pc") != std::string::npos) {
      e.high = hexAfter(line, "(0x");
      e.hasHigh = true;
    } else if (line.find("DW_OP_addr") != std::string::npos) {
      // Only a fixed address matches here; a location relative to the frame leaves hasAddress
      // false.
      e.address = hexAfter(line, "DW_OP_addr 0x");
      e.hasAddress = true;
    }
  }
  return out;
}

// The image is built once for the suite, while each test gets a fixture of its own that loads and
// dumps that image again.
class GccImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The path must end in a separator, because file names are appended to it directly, as in *dir
    // + "image".
    dir = new std::string(qv_test::makeTempDir("qvdbg_gcc_"));
    std::string fixtures = std::string(QV_FIXTURES_DIR) + "/debugger/";
    // The sources are compiled by bare name from inside the directory, which gives the units the
    // plain names the tests expect. The link order makes units_a.c unit 1 and units_b.c unit 2.
    // With "-e 0" the entry is a plain address, so no start symbol is needed.
    std::string build = "cd '" + *dir + "' && cp '" + fixtures + "units_a.c' '" + fixtures +
                        "units_b.c' . && gcc -m32 -gdwarf-4 -O0 -c units_a.c units_b.c && " +
                        "ld -m elf_i386 -e 0 -o image units_a.o units_b.o && echo built";
    // The steps are joined by &&, so the word is echoed only after copying, compiling and linking
    // have all succeeded.
    built = qv_test::run(build + " 2>&1").find("built") != std::string::npos;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use loaded
    // without checking it.
    ASSERT_TRUE(built) << "the C compiler or the linker failed";
    loaded = std::make_unique<LoadedTree>(*dir + "image");
    dumped = dumpEntries(*dir + "image");
    ASSERT_FALSE(dumped.empty());
  }
  const TDWarfTree& tree() const { return *loaded->tree; }

  // Returns the first match in dump order. A miss is recorded as a failure that does not stop the
  // test, and the static empty entry keeps the returned reference valid.
  const DumpedEntry& dumpedNamed(const std::string& tag, const std::string& name) {
    for (const DumpedEntry& e : dumped)
      if (e.tag == tag && e.name == name) return e;
    static DumpedEntry none;
    ADD_FAILURE() << "no " << tag << " " << name;
    return none;
  }
  const TMeshOfDatalines* dataLabel(const std::string& name) {
    auto it = tree().DataLabelsByName.find(name);
    if (it != tree().DataLabelsByName.end()) return it->second;
    ADD_FAILURE() << "no data label " << name;
    static TMeshOfDatalines none;
    return &none;
  }

  static std::string* dir;
  static bool built;
  std::unique_ptr<LoadedTree> loaded;
  std::vector<DumpedEntry> dumped;
};

std::string* GccImageTest::dir = nullptr;
bool GccImageTest::built = false;

TEST_F(GccImageTest, LoadsSilentlyWithBothUnits) {
  EXPECT_EQ(loaded->output, "");
  EXPECT_TRUE(loaded->loaded);
  std::vector<const TMeshOfDatalines*> units = records(tree().Units);
  // Fatal, because the loop below indexes two units.
  ASSERT_EQ(units.size(), 2u);
  const char* names[] = {"units_a.c", "units_b.c"};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    const DumpedEntry& cu = dumpedNamed("DW_TAG_compile_unit", names[i]);
    EXPECT_EQ(units[i]->Name, names[i]);
    EXPECT_TRUE(units[i]->IsUnit);
    EXPECT_EQ(units[i]->UnitIndex, i + 1);
    EXPECT_EQ(units[i]->FileNumber, 1u);
    EXPECT_EQ(units[i]->FileCount, units[i]->SourceFiles.size());
    ASSERT_FALSE(units[i]->SourceFiles.empty());
    EXPECT_EQ(RemoveFilePath(units[i]->SourceFiles[0]), names[i]);
    // high_pc is of constant class (the size of the range after low_pc);
    // llvm-dwarfdump prints the address it gives.
    EXPECT_EQ(units[i]->LowAddress, cu.low);
    // HighAddress is the last address inside the range, while the dump gives the first one past
    // it: a unit from 0x1000 to 0x1040 ends at 0x103F.
    EXPECT_EQ(units[i]->HighAddress, cu.high - 1);
    EXPECT_EQ(dwarf_lookup::UnitAt(tree(), cu.low), units[i]);
    EXPECT_EQ(dwarf_lookup::UnitByIndex(tree(), i + 1), units[i]);
  }
  EXPECT_EQ(tree().UnitCounter, 2u);
  // The compiler flags no row as a basic-block start, so no line records.
  EXPECT_EQ(tree().Lines.Next, nullptr);
}

TEST_F(GccImageTest, SubprogramsAreCodeLabelsAndBlocks) {
  struct Expect {
    const char* name;
    uint32_t unit, line;
    bool external;
  };
  // Rows follow the order of the records, since the loop pairs them by position: main comes before
  // helper although it is declared two lines further down.
  const Expect expected[] = {{"sum", 1, 21, true}, {"main", 2, 10, true}, {"helper", 2, 8, false}};
  std::vector<const TMeshOfDatalines*> labels = records(tree().CodeLabels);
  std::vector<const TMeshOfDatalines*> blocks = records(tree().Blocks);
  ASSERT_EQ(labels.size(), 3u);
  ASSERT_EQ(blocks.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Expect& x = expected[i];
    SCOPED_TRACE(x.name);
    const DumpedEntry& d = dumpedNamed("DW_TAG_subprogram", x.name);
    // Without both bounds, d.high - 1 would wrap from 0 to the largest 64-bit value and the
    // comparisons below would mean nothing.
    ASSERT_TRUE(d.hasLow && d.hasHigh);
    for (const TMeshOfDatalines* r : {labels[i], blocks[i]}) {
      EXPECT_EQ(r->Name, x.name);
      EXPECT_EQ(r->LowAddress, d.low);
      EXPECT_EQ(r->HighAddress, d.high - 1);
      EXPECT_EQ(r->UnitIndex, x.unit);
      EXPECT_EQ(r->FileNumber, 1u);
      EXPECT_EQ(r->DeclLine, x.line);
      EXPECT_EQ(r->IsExternal, x.external);
    }
    EXPECT_TRUE(labels[i]->IsLabel);
    EXPECT_EQ(dwarf_lookup::CodeLabelAt(tree(), d.low), x.name);
    uint64_t end = 0, low = 0, high = 0;
    EXPECT_TRUE(dwarf_lookup::CodeLabelEndAt(tree(), d.low, &end));
    EXPECT_EQ(end, d.high - 1);
    // The innermost subprogram holding an address inside it.
    EXPECT_TRUE(dwarf_lookup::BlockAt(tree(), d.low + 1, &low, &high));
    EXPECT_EQ(low, d.low);
    EXPECT_EQ(high, d.high - 1);
  }
  EXPECT_EQ(tree().BlocksByEnd.size(), 3u);
  EXPECT_EQ(tree().CodeLabelsByName.count("sum"), 1u);
}

TEST_F(GccImageTest, VariablesGetTheScopeOfWhatEnclosesThem) {
  const DumpedEntry& sum = dumpedNamed("DW_TAG_subprogram", "sum");
  const DumpedEntry* block = nullptr;
  // Keeps the last lexical block of the dump, so the fixture sources must not gain another one
  // after the block that holds "inner".
  for (const DumpedEntry& e : dumped)
    if (e.tag == "DW_TAG_lexical_block") block = &e;
  ASSERT_NE(block, nullptr);
  struct Expect {
    const char* name;
    uint64_t low, high;
    uint32_t unit;
    bool external;
  };
  const uint64_t all = 0xFFFFFFFF;
  // Scope and linkage are separate: ratio spans all addresses like the other globals, yet is not
  // external.
  const Expect expected[] = {
      {"counter", 0, all, 1, true},
      {"ratio", 0, all, 1, false},
      {"flags", 0, all, 1, true},
      {"m", 0, all, 1, true},
      {"head", 0, all, 1, true},
      {"u", 0, all, 1, true},
      {"td", 0, all, 1, true},
      {"ci", 0, all, 1, true},
      {"a", sum.low, sum.high - 1, 1, false},
      {"b", sum.low, sum.high - 1, 1, false},
      {"s", sum.low, sum.high - 1, 1, false},
      {"inner", block->low, block->high - 1, 1, false},
      {"other", 0, all, 2, true},
  };
  std::vector<const TMeshOfDatalines*> labels = records(tree().DataLabels);
  ASSERT_EQ(labels.size(), std::size(expected));
  for (size_t i = 0; i < labels.size(); ++i) {
    const Expect& x = expected[i];
    SCOPED_TRACE(x.name);
    const TMeshOfDatalines* r = labels[i];
    EXPECT_EQ(r->Name, x.name);
    EXPECT_TRUE(r->HasLocation);
    EXPECT_EQ(r->LowAddress, x.low);
    EXPECT_EQ(r->HighAddress, x.high);
    EXPECT_EQ(r->UnitIndex, x.unit);
    EXPECT_EQ(r->IsExternal, x.external);
    // -1 means that the location names no register; 0 would be a valid register number.
    EXPECT_EQ(r->LocationRegister, -1);
    // A low bound of 0 singles out the globals only as long as sum and its block do not start at
    // address 0.
    if (x.low == 0) {  // globals: DW_OP_addr
      const DumpedEntry& d = dumpedNamed("DW_TAG_variable", x.name);
      ASSERT_TRUE(d.hasAddress);
      EXPECT_EQ(r->LocationValue, d.address);
      EXPECT_EQ(dwarf_lookup::DataLabelAt(tree(), d.address), x.name);
    }
  }
  // The lexical block gives a scope and is no block of its own.
  uint64_t low = 0, high = 0;
  EXPECT_TRUE(dwarf_lookup::BlockAt(tree(), block->low, &low, &high));
  EXPECT_EQ(low, sum.low);
}

TEST_F(GccImageTest, TypesOfVariables) {
  // Returns a copy, so references taken further down, such as row and next, point into the local
  // variables m and head.
  auto type = [&](const char* name) { return *dataLabel(name)->Type; };
  DataLableType counter = type("counter");
  EXPECT_EQ(counter.Name, "int");
  EXPECT_EQ(counter.Size, 4u);
  EXPECT_TRUE(counter.IsSigned);
  DataLableType ratio = type("ratio");
  EXPECT_TRUE(ratio.IsFloat && ratio.IsDouble);
  EXPECT_EQ(ratio.Size, 8u);
  DataLableType flags = type("flags");
  EXPECT_EQ(flags.Size, 1u);
  EXPECT_FALSE(flags.IsSigned);
  // An array: the element type as the only member, no bound of its own;
  // int m[3][4] is an array of arrays of 4 ints.
  DataLableType m = type("m");
  EXPECT_TRUE(m.IsArray);
  ASSERT_EQ(m.Members.size(), 1u);
  // 3 rows of 4 ints of 4 bytes make 48 bytes, and one row makes 16.
  EXPECT_EQ(m.Size, 48u);
  const DataLableType& row = m.Members[0];
  EXPECT_TRUE(row.IsArray);
  EXPECT_EQ(row.Size, 16u);
  ASSERT_EQ(row.Members.size(), 1u);
  EXPECT_EQ(row.Members[0].Name, "int");
  // A typedef or a const type is the type it names.
  EXPECT_FALSE(type("td") != counter);
  EXPECT_FALSE(type("ci") != counter);
  // A structure pointing to itself: the pointer holds it by reference.
  DataLableType head = type("head");
  EXPECT_EQ(head.Name, "node");
  EXPECT_EQ(head.Size, 8u);
  ASSERT_EQ(head.Members.size(), 2u);
  EXPECT_EQ(head.Members[0].Name, "value");
  EXPECT_EQ(head.Members[0].Offset, 0u);
  const DataLableType& next = head.Members[1];
  EXPECT_EQ(next.Name, "next");
  EXPECT_EQ(next.Offset, 4u);
  EXPECT_TRUE(next.IsPointer);
  ASSERT_EQ(next.Members.size(), 1u);
  // The pointed-to type carries no members, only a name in StructNames that TypeByName resolves to
  // the full structure. This is what keeps a self-referring type finite.
  EXPECT_TRUE(next.Members[0].Members.empty());
  ASSERT_EQ(next.Members[0].StructNames.size(), 1u);
  bool notFound = false;
  EXPECT_FALSE(dwarf_lookup::TypeByName(tree(), next.Members[0].StructNames[0], &notFound) != head);
  // Union members all sit at offset 0.
  DataLableType u = type("u");
  EXPECT_EQ(u.Name, "num");
  ASSERT_EQ(u.Members.size(), 2u);
  EXPECT_EQ(u.Members[1].Name, "f");
  EXPECT_TRUE(u.Members[1].IsFloat);
  EXPECT_EQ(u.Members[1].Offset, 0u);
  // The second unit's structure of the same name is its own: its pointer
  // refers to it, not to the first unit's. The first read of a name is
  // the one a cast names.
  DataLableType other = type("other");
  EXPECT_EQ(other.Name, "node");
  ASSERT_EQ(other.Members.size(), 2u);
  EXPECT_TRUE(other.StructNames.empty());
  EXPECT_NE(other.Members[1].Members[0].StructNames, next.Members[0].StructNames);
  // Both units define "node", but the plain name is entered once, and the lookup below finds the
  // first unit's structure.
  EXPECT_EQ(tree().Types.count("node"), 1u);
  EXPECT_EQ(tree().Types.count("num"), 1u);
  DataLableType node = dwarf_lookup::TypeByName(tree(), "node", &notFound);
  EXPECT_FALSE(notFound);
  EXPECT_FALSE(node != head);
  // A built-in name wins over anything read later.
  EXPECT_EQ(dwarf_lookup::TypeByName(tree(), "int", &notFound).Name, "int");
}

}  // namespace
}  // namespace dwarf_test
