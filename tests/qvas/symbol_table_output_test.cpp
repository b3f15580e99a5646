// The symbol table from the source to the object: the order of symbols whose
// names were read before the symbols were made, references that share a
// label's address or fold it, and the object's .symtab and .rel.data as
// readelf and objcopy see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "object_output_support.h"
#include "qv_word_map.h"
#include "qvas_symbol.h"

namespace {

using namespace qvas;
using namespace output_test;

std::vector<std::string> namesInOrder(const Symtab& symtab) {
  std::vector<std::string> names;
  for (const Symbol& s : symtab) names.push_back(s.strName());
  return names;
}

// A symbol made after later-named ones goes to its name's place, and the
// order stays right while more symbols come, in order or not.
TEST(SymbolTableOrderTest, LateSymbolsTakeTheirNamesPlaceAsTheTableGrows) {
  qv::WordMap words;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) words.get(name);
  Symtab symtab;
  struct Step {
    std::vector<const char*> made;
    std::vector<std::string> order;
  };
  const Step steps[] = {
      {{"b", "d"}, {"b", "d"}},                                // in order: no sorting
      {{"a"}, {"a", "b", "d"}},                                // before every other
      {{"e", "c"}, {"a", "b", "c", "d", "e"}},                 // one after, one between
      {{"f"}, {"a", "b", "c", "d", "e", "f"}},                 // in order again
      {{"late", "c"}, {"a", "b", "c", "d", "e", "f", "late"}},  // a known one: no new entry
  };
  for (const Step& step : steps) {
    for (const char* name : step.made) symtab.getSymbol(words.get(name));
    EXPECT_EQ(namesInOrder(symtab), step.order);
    EXPECT_EQ(symtab.size(), step.order.size());
  }
  for (const std::string& name : steps[4].order)
    EXPECT_EQ(symtab.getExistingSymbol(words.get(name))->strName(), name);
}

// Symbols made far too late (more than a few dozen places back) are sorted
// into place when next iterated; ones made a little late, and in order, take
// their places among them over several rounds of iteration.
TEST(SymbolTableOrderTest, FarLateSymbolsAreSortedInAtTheNextIteration) {
  qv::WordMap words;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("n" + std::to_string(i));
  for (const std::string& name : names) words.get(name);
  Symtab symtab;
  auto make = [&](int from, int to, int step) {
    for (int i = from; i != to; i += step) symtab.getSymbol(words.get(names[i]));
  };
  auto expectOrder = [&](std::vector<int> made) {
    std::sort(made.begin(), made.end());
    std::vector<std::string> expected;
    for (int i : made) expected.push_back(names[i]);
    EXPECT_EQ(namesInOrder(symtab), expected);
    EXPECT_EQ(symtab.size(), expected.size());
  };
  std::vector<int> made;
  auto record = [&](int from, int to, int step) {
    make(from, to, step);
    for (int i = from; i != to; i += step) made.push_back(i);
  };
  record(200, 300, 1);  // in order
  record(199, 99, -1);  // each one before all the others: far late
  expectOrder(made);
  record(0, 10, 1);      // late, in order among themselves
  record(50, 40, -1);    // late, each a little before the last
  expectOrder(made);
  record(98, 60, -2);    // more far-late ones after an iteration
  expectOrder(made);
  for (int i : made) EXPECT_EQ(symtab.getExistingSymbol(words.get(names[i]))->strName(), names[i]);
}

#ifdef QV_AS_PATH
const std::string kSymbolsSource = std::string(QV_FIXTURES_DIR) + "/output/symbols.s";

std::string assembleWithProgram(const std::string& object) {
  return run(std::string(QV_AS_PATH) + " -o '" + object + "' '" + kSymbolsSource +
             "' 2>/dev/null; echo -n $?");
}

// Locals, globals, weak ones, each group in the order the names were first
// read ("late" before "early", ".data" before ".text"); section symbols and
// the ".L" section named by a relocation among the locals.
TEST(SymbolTableOutputTest, SymtabListsBindingGroupsInNameOrder) {
  const std::string object = outputPath("symbols.o");
  ASSERT_EQ("0", assembleWithProgram(object));
  std::vector<SectionRow> sections = readSections(object);
  const std::string data = std::to_string(indexOf(sections, ".data"));
  const std::string lsec = std::to_string(indexOf(sections, ".Lsec"));
  struct Row {
    std::string name, bind, ndx;
    uint32_t value;
  };
  const std::vector<Row> expected = {
      {"", "LOCAL", "UND", 0},
      {".data", "LOCAL", data, 0},
      {".text", "LOCAL", std::to_string(indexOf(sections, ".text")), 0},
      {".bss", "LOCAL", std::to_string(indexOf(sections, ".bss")), 0},
      {"early", "LOCAL", data, 0},
      {"alias", "LOCAL", data, 2},
      {".Lsec", "LOCAL", lsec, 0},
      {"big", "LOCAL", "ABS", 1},  // the low 32 bits of 0x100000001
      {"late", "GLOBAL", data, 28},
      {"ext", "GLOBAL", "UND", 0},
      {"buf", "GLOBAL", "COM", 8},
      {"wk", "WEAK", "UND", 0},
  };
  std::vector<SymbolRow> symbols = readSymbols(object);
  ASSERT_EQ(symbols.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(symbols[i].name, expected[i].name) << i;
    EXPECT_EQ(symbols[i].bind, expected[i].bind) << i;
    EXPECT_EQ(symbols[i].ndx, expected[i].ndx) << i;
    EXPECT_EQ(symbols[i].value, expected[i].value) << i;
  }
  EXPECT_EQ(findSection(sections, ".symtab")->info, 8u);  // the first global
}

// Each stored address relocates against its section, or against the symbol
// where the symbol is undefined or weak; the stored value is the section
// offset or the constant. A label's address read whole ("early", "alias")
// stays the label's own: folding "early + 4" or "alias + 1" later, and
// truncating .comm's size, leave "early", "alias" and "big" as they were.
TEST(SymbolTableOutputTest, RelocationsAndValuesOfEveryReference) {
  const std::string object = outputPath("symbols.o");
  ASSERT_EQ("0", assembleWithProgram(object));
  std::vector<std::string> relocations;
  for (const RelocationRow& r : readRelocations(object))
    if (r.section == ".rel.data") relocations.push_back(std::to_string(r.offset) + " " + r.symbol);
  EXPECT_EQ(relocations, (std::vector<std::string>{"0 .data", "4 .data", "8 .data", "12 ext", "16 ext",
                                                   "20 .data", "24 .data", "28 wk", "32 .Lsec"}));

  const uint32_t words[] = {28, 0, 4, 0, 8, 2, 3, 0, 0, 1, 1};
  std::string bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((w >> (8 * i)) & 0xFF);
  EXPECT_EQ(sectionBytes(object, ".data"), bytes);
}

// Labels whose blocks start past their section's start: the table holds the
// section offset (the block's place plus the address in it), whether the
// label's value was only read by the writer or was asked for earlier by
// .ifdef; the relocated words hold the same offsets.
TEST(SymbolTableOutputTest, LabelsInLaterBlocksHoldTheirSectionOffsets) {
  const std::string object = outputPath("label_blocks.o");
  ASSERT_EQ("0", run(std::string(QV_AS_PATH) + " -o '" + object + "' '" + QV_FIXTURES_DIR +
                     "/output/label_blocks.s' 2>&1; echo -n $?"));
  const std::string text = std::to_string(indexOf(readSections(object), ".text"));
  struct Row {
    std::string name, bind;
    uint32_t value, size;
  };
  const std::vector<Row> expected = {
      {"al", "LOCAL", 16, 4},   // aligned to 8 after 10 bytes
      {"back", "LOCAL", 8, 0},   // named after "al" by the first line; asked for by .ifdef
      {"in0", "LOCAL", 9, 0},
      {"in1", "GLOBAL", 20, 0},  // subsection 1, placed after subsection 0
  };
  std::vector<SymbolRow> symbols = readSymbols(object);
  ASSERT_EQ(symbols.size(), 4 + expected.size());  // the null entry and three section symbols first
  for (size_t i = 0; i < expected.size(); ++i) {
    const SymbolRow& row = symbols[4 + i];
    EXPECT_EQ(row.name, expected[i].name) << i;
    EXPECT_EQ(row.bind, expected[i].bind) << i;
    EXPECT_EQ(row.ndx, text) << i;
    EXPECT_EQ(row.value, expected[i].value) << i;
    EXPECT_EQ(row.size, expected[i].size) << i;
  }

  const uint32_t words[] = {20, 16, 0x201, 0, 8, 21};  // in1, al, the two bytes, padding, al - back, in1 + 1
  std::string bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((w >> (8 * i)) & 0xFF);
  EXPECT_EQ(sectionBytes(object, ".text"), bytes);
}
#endif

}  // namespace
