// The debug tables of images made from the real qv-as: one unit as qv-as
// writes it, a relocatable object read as it is, a processor-code-1 copy,
// and a two-unit image with subprogram entries over qv-as line tables.
#include <fstream>
#include <sstream>

#include "dwarf_test_support.h"

#ifdef QV_AS_PATH

namespace dwarf_test {
namespace {

std::string fixture(const std::string& name) {
  return std::string(QV_FIXTURES_DIR) + "/debugger/" + name;
}

// Assembles a copy of fixture `source` in `dir`; returns the object path.
std::string assemble(const std::string& dir, const std::string& source) {
  std::string object = dir + source.substr(0, source.rfind('.')) + ".o";
  std::string command = std::string("cd '") + dir + "' && cp '" + fixture(source) + "' . && '" +
                        QV_AS_PATH + "' " + source + " -o '" + object + "' 2>&1";
  std::string output = qv_test::run(command);
  EXPECT_EQ(output, "");
  return object;
}

// The rows of llvm-dwarfdump's line table flagged basic_block:
// (address, line, epilogue flag).
std::vector<std::tuple<uint64_t, uint64_t, bool>> basicBlockRows(const std::string& object) {
  std::vector<std::tuple<uint64_t, uint64_t, bool>> rows;
  std::istringstream in(qv_test::run("llvm-dwarfdump --debug-line '" + object + "' 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 2, "0x") != 0 || line.find("basic_block") == std::string::npos) continue;
    std::istringstream words(line);
    std::string address;
    uint64_t number = 0;
    words >> address >> number;
    rows.emplace_back(std::stoull(address, nullptr, 16), number,
                      line.find("epilogue_begin") != std::string::npos);
  }
  return rows;
}

// .debug_line of `object` with its relocations (all against .text) applied
// for .text at `textBase`.
Bytes relocatedLines(const std::string& object, uint32_t textBase) {
  std::vector<ImageSection> sections = readSections(object);
  Bytes lines = findSection(sections, ".debug_line")->data;
  if (const ImageSection* rel = findSection(sections, ".rel.debug_line")) {
    for (size_t at = 0; at + 8 <= rel->data.size(); at += 8) {
      uint32_t offset = 0, value = 0;
      for (int i = 0; i < 4; ++i) offset |= uint32_t(rel->data[at + i]) << (8 * i);
      for (int i = 0; i < 4; ++i) value |= uint32_t(lines.at(offset + i)) << (8 * i);
      value += textBase;
      for (int i = 0; i < 4; ++i) lines[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
  return lines;
}

class QvasImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = qv_test::makeTempDir("qvdbg_qvas_");
    sumObject = assemble(dir, "sum.s");
  }
  std::string dir, sumObject;
};

TEST_F(QvasImageTest, OneUnitWithLineRecordsOfBasicBlockRowsOnly) {
  writeImage(dir + "sum.bin", imageSectionsOfObject(sumObject));
  LoadedTree t(dir + "sum.bin");
  EXPECT_EQ(t.output, "");
  EXPECT_TRUE(t.loaded);
  std::vector<const TMeshOfDatalines*> units = records(t.tree->Units);
  ASSERT_EQ(units.size(), 1u);
  const TMeshOfDatalines& unit = *units[0];
  EXPECT_EQ(unit.Name, "sum.s");
  EXPECT_EQ(unit.UnitIndex, 1u);
  EXPECT_EQ(unit.FileNumber, 1u);
  ASSERT_EQ(unit.SourceFiles.size(), 1u);
  EXPECT_EQ(unit.FileCount, 1u);
  EXPECT_EQ(unit.SourceFiles[0], dir + "sum.s");  // composed with the unit's directory
  EXPECT_EQ(unit.LowAddress, 0xFFFFFFFFu);        // qv-as writes no pc range
  EXPECT_EQ(t.tree->CodeLabels.Next, nullptr);
  EXPECT_EQ(t.tree->DataLabels.Next, nullptr);
  EXPECT_EQ(t.tree->Blocks.Next, nullptr);
  EXPECT_EQ(t.tree->Types.size(), kBuiltinTypeEntries);

  // Row by row against llvm-dwarfdump; the epilogue of the dropped row at
  // line 17 lands on line 15's record.
  auto rows = basicBlockRows(sumObject);
  std::vector<const TMeshOfDatalines*> lines = records(t.tree->Lines);
  ASSERT_EQ(lines.size(), rows.size());
  ASSERT_EQ(lines.size(), 5u);
  const bool epilogue[] = {false, true, false, true, false};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i]->LowAddress, std::get<0>(rows[i]));
    EXPECT_EQ(lines[i]->LineNumber, std::get<1>(rows[i]));
    EXPECT_EQ(lines[i]->EpilogueBegin, epilogue[i]);
    EXPECT_EQ(lines[i]->Name, dir + "sum.s");
    EXPECT_EQ(lines[i]->UnitIndex, 1u);
    EXPECT_EQ(lines[i]->FileNumber, 1u);
    EXPECT_TRUE(lines[i]->HasLine);
    EXPECT_EQ(lines[i]->IsStatement, lines[i]->LineNumber == 21);
  }
  EXPECT_EQ(std::get<2>(rows[1]), false);  // the flag came from the dropped row

  // Lines by exact number and file short name.
  uint64_t address = 0;
  EXPECT_TRUE(dwarf_lookup::AddressOfLine(*t.tree, "sum.s", 24, &address));
  EXPECT_EQ(address, 0x28u);
  EXPECT_TRUE(dwarf_lookup::AddressOfLine(*t.tree, "/elsewhere/sum.s", 24, &address));
  EXPECT_FALSE(dwarf_lookup::AddressOfLine(*t.tree, "sum.s", 11, &address));  // not a block start
  EXPECT_FALSE(dwarf_lookup::AddressOfLine(*t.tree, "sum.s", 25, &address));
  EXPECT_FALSE(dwarf_lookup::AddressOfLine(*t.tree, "other.s", 24, &address));
  const TMeshOfDatalines* at = dwarf_lookup::LineAt(*t.tree, 0x28);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->LineNumber, 24u);
  EXPECT_EQ(RemoveFilePath(at->Name), "sum.s");
  EXPECT_EQ(dwarf_lookup::LineAt(*t.tree, 0x08), nullptr);
  // Epilogues of the exact file name, at or after a line.
  EXPECT_TRUE(dwarf_lookup::EpilogueAddressFrom(*t.tree, dir + "sum.s", 9, &address));
  EXPECT_EQ(address, 0x10u);
  EXPECT_TRUE(dwarf_lookup::EpilogueAddressFrom(*t.tree, dir + "sum.s", 16, &address));
  EXPECT_EQ(address, 0x28u);
  EXPECT_FALSE(dwarf_lookup::EpilogueAddressFrom(*t.tree, dir + "sum.s", 25, &address));
  EXPECT_FALSE(dwarf_lookup::EpilogueAddressFrom(*t.tree, "sum.s", 9, &address));
}

TEST_F(QvasImageTest, RelocationSectionsLeftInTheFileStopTheUnitLoop) {
  LoadedTree t(sumObject);
  EXPECT_EQ(t.output, "Error occurred while reading compilation unit\n");
  EXPECT_TRUE(t.loaded);
  EXPECT_EQ(t.tree->Units.Next, nullptr);
  EXPECT_EQ(t.tree->Types.size(), kBuiltinTypeEntries);
}

TEST_F(QvasImageTest, ProcessorCodeOneCountsLineAddressesInParagraphs) {
  writeImage(dir + "code1.bin", imageSectionsOfObject(sumObject), 0x8100);
  LoadedTree code0(dir + "code1.bin", 0);
  LoadedTree code1(dir + "code1.bin", 1);
  LoadedTree code2(dir + "code1.bin", 2);
  std::vector<const TMeshOfDatalines*> lines0 = records(code0.tree->Lines);
  std::vector<const TMeshOfDatalines*> lines1 = records(code1.tree->Lines);
  std::vector<const TMeshOfDatalines*> lines2 = records(code2.tree->Lines);
  ASSERT_EQ(lines1.size(), lines0.size());
  ASSERT_EQ(lines2.size(), lines0.size());
  for (size_t i = 0; i < lines0.size(); ++i) {
    EXPECT_EQ(lines1[i]->LowAddress, lines0[i]->LowAddress >> 5);
    EXPECT_EQ(lines2[i]->LowAddress, lines0[i]->LowAddress);
  }
  uint64_t address = 0;
  EXPECT_TRUE(dwarf_lookup::AddressOfLine(*code1.tree, "sum.s", 24, &address));
  EXPECT_EQ(address, 0x28u >> 5);
}

// Subprogram entries over qv-as line tables, two units.
TEST_F(QvasImageTest, TwoUnitsWithSubprogramsOverQvasLines) {
  std::string libObject = assemble(dir, "lib.s");
  std::vector<ImageSection> sum = readSections(sumObject);
  std::vector<ImageSection> lib = readSections(libObject);
  const Bytes& sumText = findSection(sum, ".text")->data;
  const uint32_t libBase = static_cast<uint32_t>(sumText.size());
  const Bytes& libText = findSection(lib, ".text")->data;
  ImageSection text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0, sumText};
  text.data.insert(text.data.end(), libText.begin(), libText.end());
  ImageSection line;
  line.name = ".debug_line";
  line.data = relocatedLines(sumObject, 0);
  const uint32_t libLines = static_cast<uint32_t>(line.data.size());
  Bytes more = relocatedLines(libObject, libBase);
  line.data.insert(line.data.end(), more.begin(), more.end());

  DwarfUnit first, second;
  int cu = first.add(-1, DW_TAG_compile_unit,
                     {name("sum.s"), producer(), stmtList(0), lowPc(0), highPc(libBase)});
  int start =
      first.add(cu, DW_TAG_subprogram,
                {name("start"), external(), declFile(1), declLine(7), lowPc(0), highPcSize(0x20)});
  first.add(start, DW_TAG_variable, {name("count"), declFile(1), declLine(8), bregLocation(5, 16)});
  first.add(cu, DW_TAG_subprogram,
            {name("check"), declFile(1), declLine(19), lowPc(0x20), highPcSize(0x18)});
  int cu2 = second.add(-1, DW_TAG_compile_unit,
                       {name("lib.s"), producer(), stmtList(libLines), lowPc(libBase),
                        highPcSize(static_cast<uint32_t>(libText.size()))});
  second.add(cu2, DW_TAG_subprogram,
             {name("helper"), external(), declFile(1), declLine(6), lowPc(libBase),
              highPcSize(static_cast<uint32_t>(libText.size()))});
  writeImage(dir + "two.bin", dwarfSections({&first, &second}, {text, line}));

  LoadedTree t(dir + "two.bin");
  ASSERT_EQ(t.output, "");
  std::vector<const TMeshOfDatalines*> units = records(t.tree->Units);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1]->Name, "lib.s");
  EXPECT_EQ(units[1]->UnitIndex, 2u);
  EXPECT_EQ(dwarf_lookup::UnitAt(*t.tree, libBase), units[1]);
  EXPECT_EQ(dwarf_lookup::UnitAt(*t.tree, libBase - 1), units[0]);

  std::vector<const TMeshOfDatalines*> lines = records(t.tree->Lines);
  // lib.s's line 8 stands after its last command, at its sequence's end: it
  // covers no byte, and the address is that of whatever comes next.
  ASSERT_EQ(lines.size(), 5u);
  // lib.s's first row (no basic block, epilogue) marks sum.s's last record.
  EXPECT_EQ(lines[4]->LineNumber, 27u);
  EXPECT_TRUE(lines[4]->EpilogueBegin);
  EXPECT_EQ(lines[4]->UnitIndex, 1u);

  // Blocks keyed by their last address; the first holding the address wins.
  uint64_t low = 0, high = 0;
  EXPECT_TRUE(dwarf_lookup::BlockAt(*t.tree, 0x1F, &low, &high));
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 0x1Fu);
  EXPECT_TRUE(dwarf_lookup::BlockAt(*t.tree, 0x20, &low, &high));
  EXPECT_EQ(low, 0x20u);
  EXPECT_TRUE(dwarf_lookup::BlockAt(*t.tree, libBase + 4, &low, &high));
  EXPECT_EQ(low, libBase);
  EXPECT_FALSE(dwarf_lookup::BlockAt(*t.tree, 0x100000, &low, &high));
  // Code labels with their external flag; the variable with a register.
  ASSERT_EQ(t.tree->CodeLabelsByName.size(), 3u);
  EXPECT_TRUE(t.tree->CodeLabelsByName.find("start")->second->IsExternal);
  EXPECT_FALSE(t.tree->CodeLabelsByName.find("check")->second->IsExternal);
  EXPECT_EQ(t.tree->CodeLabelsByName.find("helper")->second->UnitIndex, 2u);
  EXPECT_EQ(dwarf_lookup::CodeLabelAt(*t.tree, 0x20), "check");
  const TMeshOfDatalines* count = t.tree->DataLabelsByName.find("count")->second;
  EXPECT_EQ(count->LocationValue, 16u);  // DW_OP_breg5 16: register 5, offset 16
  EXPECT_EQ(count->LocationRegister, 5);
  EXPECT_EQ(count->LowAddress, 0u);
  EXPECT_EQ(count->HighAddress, 0x1Fu);
  // Step over/out: the next epilogue of the file from a line on.
  uint64_t address = 0;
  EXPECT_TRUE(dwarf_lookup::EpilogueAddressFrom(*t.tree, lines[4]->Name, 25, &address));
  EXPECT_EQ(address, 0x30u);
}

// A line table that libdwarf refuses part-way, a row 2^31 lines below the
// last (qv-as's `.loc 1 2147483653` after `.loc 1 5`, a C unit's `#line
// 3000000000`): libdwarf gives none of its rows, so the unit keeps no
// line, and the tables say which unit lost its lines and why. The unit,
// its files and its functions stay.
TEST_F(QvasImageTest, ALineTableLibdwarfRefusesIsSaid) {
  const std::string refused =
      "): a line number past 2147483647, which libdwarf reads as negative; none of its lines are read\n";
  writeImage(dir + "gap.bin", imageSectionsOfObject(assemble(dir, "gap.s")));
  {
    LoadedTree t(dir + "gap.bin");
    EXPECT_EQ(t.output, "Can`t read the line table of unit 1 (gap.s" + refused);
    std::vector<const TMeshOfDatalines*> units = records(t.tree->Units);
    ASSERT_EQ(units.size(), 1u);
    ASSERT_EQ(units[0]->SourceFiles.size(), 2u);
    EXPECT_EQ(RemoveFilePath(units[0]->SourceFiles[0]), "gap.s");
    EXPECT_EQ(RemoveFilePath(units[0]->SourceFiles[1]), "gap.h");
    EXPECT_EQ(t.tree->Lines.Count, 0u);
  }
  std::ofstream(dir + "gap.h") << "static int k(void) { return 7; }\n";
  std::ofstream(dir + "gap.c") << "int g = 3;\n#include \"gap.h\"\nint f(void) { return g + k(); }\n"
                                  "#line 3000000000\nint h(void) { return g + 2; }\n";
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(qv_test::run("cd '" + dir + "' && gcc -m32 " + version +
                           " -O0 -c gap.c -o gapc.o && ld -m elf_i386 -e f -o gapc.bin gapc.o 2>&1"),
              "");
    LoadedTree t(dir + "gapc.bin");
    EXPECT_EQ(t.output, "Can`t read the line table of unit 1 (gap.c" + refused);
    ASSERT_EQ(t.tree->Units.Count, 1u);
    EXPECT_EQ(t.tree->Lines.Count, 0u);
    for (const char* function : {"f", "h", "k"}) EXPECT_EQ(t.tree->CodeLabelsByName.count(function), 1u) << function;
  }
}

}  // namespace
}  // namespace dwarf_test

#endif  // QV_AS_PATH
