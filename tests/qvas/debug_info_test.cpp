// Tests of the debug-section rules and the DWARF line producer. The line
// tables of the written objects are decoded by llvm-dwarfdump and readelf.
#include <libdwarf/dwarf.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "object_output_support.h"

namespace output_test {
namespace {

// The messages of the unit, one per line, without their location prefix.
std::vector<std::string> messageTexts(const TestUnit& u) {
  // Callers compare the whole vector, so both the order and the number of messages are part of
  // what a test checks.
  std::vector<std::string> out;
  std::istringstream in(u.messages());
  for (std::string line; std::getline(in, line);) {
    // The cut is at the first ": ", so "qv-as-d6: error: x" becomes "error: x"; later colons
    // inside the message stay. A line without ": " is kept whole.
    size_t colon = line.find(": ");
    out.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
  }
  return out;
}

// The dump's error output is dropped, so a failed dump shows up as missing rows or table entries
// in the test that reads it.
std::string debugLine(const std::string& object) {
  return run("llvm-dwarfdump --debug-line '" + object + "' 2>/dev/null");
}

// The rows of the decoded line table: "address line column file [isa] [flags]".
std::vector<std::string> lineRows(const std::string& object, bool withIsa = false) {
  std::vector<std::string> rows;
  std::istringstream in(debugLine(object));
  for (std::string line; std::getline(in, line);) {
    // Only table rows begin with an address in hex; the header, the directory and file tables and
    // the column titles are skipped here.
    if (line.compare(0, 2, "0x") != 0) continue;
    std::vector<std::string> w = words(line);
    // The address is turned into decimal, so a row at 0x10 reads "16 ..." in the expected lists.
    std::string row = std::to_string(hex(w[0])) + " " + w[1] + " " + w[2] + " " + w[3];
    if (withIsa) row += " " + w[4];
    // Word 5 is the discriminator column, which is left out; the words from 6 on are the row's
    // flags, as many as it has.
    for (size_t i = 6; i < w.size(); ++i) row += " " + w[i];
    rows.push_back(row);
  }
  return rows;
}

// The trailing slash matches the form of directory names used here ("sub/", "a/"), so a file name
// can be appended directly. A failed getcwd gives an empty string.
std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) + "/" : std::string();
}

// ---------------------------------------------------------------------------
// Debug-section rules

enum Presence { kAbsent, kEmpty, kFilled };

// kEmpty creates the section without data, while kFilled adds one 4-byte zero. The rules under
// test tell a section that is missing from one that is there but has no bytes, so the two need
// separate states.
void declare(TestUnit& u, const std::string& name, Presence p) {
  if (p == kAbsent) return;
  u.section(name, SectionType::stPROGBITS, sfN);
  if (p == kFilled) u.longData(name, u.number(0));
}

// One row of the rules table: the state of the three sections in the source, the messages expected
// in order, and whether checkDebugInformation returns a producer. In the table a warning still
// leaves a producer, but an error does not.
struct RulesCase {
  Presence info, abbrev, line;
  std::vector<std::string> messages;
  bool producer;
};

// Each row runs in a unit of its own. The rows show that .debug_info and .debug_abbrev must come
// together and filled, or both be absent, and that a .debug_line with data is refused in either
// case, since the producer has to write that section itself.
TEST(DebugSectionRulesTest, Table) {
  const std::string dup = "error: duplicate .debug_line sections";
  const RulesCase cases[] = {
      {kFilled, kFilled, kAbsent,
       {"warning: empty .debug_line section not found in source code; debug information may be "
        "incorrect"},
       true},
      {kFilled, kFilled, kEmpty, {}, true},
      {kFilled, kFilled, kFilled, {dup}, false},
      {kEmpty, kAbsent, kAbsent,
       {"error: .debug_info section is empty",
        "error: .debug_abbrev section not found in source code"},
       false},
      {kFilled, kAbsent, kEmpty, {"error: .debug_abbrev section not found in source code"}, false},
      {kAbsent, kEmpty, kAbsent,
       {"error: .debug_abbrev section is empty",
        "error: .debug_info section not found in source code"},
       false},
      {kAbsent, kFilled, kAbsent, {"error: .debug_info section not found in source code"}, false},
      {kAbsent, kAbsent, kAbsent, {}, true},
      {kAbsent, kAbsent, kFilled, {dup}, false},
      {kAbsent, kAbsent, kEmpty, {}, true},
  };
  for (const RulesCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "info " << c.info << " abbrev " << c.abbrev << " line "
                                    << c.line);
    TestUnit u;
    declare(u, ".debug_info", c.info);
    declare(u, ".debug_abbrev", c.abbrev);
    declare(u, ".debug_line", c.line);
    // A .file record gives the unit source information. Without one no producer is made at all, as
    // the next test shows, and the rows that expect a producer would fail.
    u.file(1, "prog.s");
    // The sections of the source are formed before the check runs, so a section that the check
    // adds has to be formed by the check; the isFormed test below relies on this order.
    u.unit.sectab->form();
    std::shared_ptr<DebugInfoProducer> producer = checkDebugInformation("prog.s", &u.unit);
    EXPECT_EQ(c.messages, messageTexts(u));
    EXPECT_EQ(c.producer, producer != nullptr);
    if (c.producer) {
      // Whatever the source left out is made, empty and formed.
      for (const char* name : {".debug_info", ".debug_abbrev", ".debug_line"}) {
        Section* s = u.get(name);
        // The assertion ends the whole test on a null section, which keeps the next line from
        // dereferencing it; the remaining table rows are then not run.
        ASSERT_NE(nullptr, s) << name;
        EXPECT_TRUE(s->isFormed());
      }
    }
  }
}

TEST(DebugSectionRulesTest, NoSourceInformationMakesNoDwarf) {
  TestUnit u;
  declare(u, ".debug_line", kEmpty);
  std::string path = outputPath("nodwarf.o");
  ASSERT_EQ("", u.writeObject(path));
  EXPECT_EQ(nullptr, u.producer);
  EXPECT_EQ(nullptr, u.get(".debug_info"));
  const std::vector<SectionRow> s = readSections(path);
  // The eight are the null section, .text, .data, .bss, .debug_line, .strtab, .symtab and
  // .shstrtab, which puts .debug_line at index 4. The check also guards the s[4] reads below.
  ASSERT_EQ(8u, s.size());
  EXPECT_EQ(".debug_line", s[4].name);
  EXPECT_EQ(0u, s[4].size);
}

// Each record that cannot be used is reported and adds nothing.
struct RecordCase {
  const char* name;
  // Fills a fresh unit with the faulty record and whatever must precede it, such as a valid .file,
  // so that only the fault under test is reported.
  std::function<void(TestUnit&)> build;
  std::string message;
};

// Sets a single option and leaves the others at their defaults. The number is made by the unit
// that will receive the record, so pass the same unit to both.
TestUnit::LocOptions withColumn(TestUnit& u, int64_t column) {
  TestUnit::LocOptions o;
  o.column = u.number(column);
  return o;
}

TestUnit::LocOptions withIsStmt(TestUnit& u, int64_t isStmt) {
  TestUnit::LocOptions o;
  o.isStmt = u.number(isStmt);
  return o;
}

// The result is compared with a list of exactly one message, so a faulty record must not lead to a
// second report further on.
TEST(DebugSourceRecordsTest, UnusableRecordsAreReported) {
  const RecordCase cases[] = {
      {"loc before any file", [](TestUnit& u) { u.loc(".text", 1, 1); },
       "error: unassigned dwarf file index 1"},
      {"file number reused",
       [](TestUnit& u) {
         u.file(1, "a.s");
         u.file(1, "b.s");
       },
       "error: file dwarf index 1 already allocated"},
      {"file number zero", [](TestUnit& u) { u.file(0, "a.s"); },
       "error: dwarf file index less than one"},
      {"loc file zero",
       [](TestUnit& u) {
         u.file(1, "a.s");
         // File 1 is assigned first, yet index 0 is reported as too small rather than as
         // unassigned: the range is tested before the lookup.
         u.loc(".text", 0, 1);
       },
       "error: dwarf file index less than one"},
      {"negative column",
       [](TestUnit& u) {
         u.file(1, "a.s");
         u.loc(".text", 1, 1, withColumn(u, -1));
       },
       "error: column dwarf number is negative"},
      {"line beyond 32 bits",
       [](TestUnit& u) {
         u.file(1, "a.s");
         u.loc(".text", 1, 0x100000006);
       },
       "error: line dwarf number is out of range 0 to 4294967295"},
      {"negative line",
       [](TestUnit& u) {
         u.file(1, "a.s");
         u.loc(".text", 1, -1);
       },
       "error: line dwarf number is out of range 0 to 4294967295"},
      {"is_stmt 2",
       [](TestUnit& u) {
         u.file(1, "a.s");
         u.loc(".text", 1, 1, withIsStmt(u, 2));
       },
       "error: is_stmt value not 0 or 1"},
      {"is_stmt beyond 32 bits",
       [](TestUnit& u) {
         u.file(1, "a.s");
         // Cut to 32 bits this would be 1, a legal is_stmt, so the comparison has to be made
         // before any narrowing.
         u.loc(".text", 1, 1, withIsStmt(u, 0x100000001));
       },
       "error: is_stmt value not 0 or 1"},
      {"loc in a data section",
       [](TestUnit& u) {
         u.file(1, "a.s");
         u.loc(".data", 1, 1);
       },
       "error: invalid section for dwarf location address"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestUnit u;
    c.build(u);
    u.unit.sectab->form();
    // The returned producer is dropped on purpose; only the messages matter in this test.
    checkDebugInformation("prog.s", &u.unit);
    EXPECT_EQ(std::vector<std::string>{c.message}, messageTexts(u));
  }
}

// Line-table file numbers are positions in its file list: a gap is an error
// at the .file past it, and no object is written.
TEST(DebugSourceRecordsTest, FileNumbersWithAGapAreAnErrorAtTheDirective) {
  TestUnit u;
  u.file(1, "a.s");
  u.file(3, "c.s");
  // The .loc names file 3, which is assigned, so the missing index 2 is the only possible cause of
  // the error.
  u.loc(".text", 3, 1);
  std::string path = outputPath("gap.o");
  // Unlike messageTexts, writeObject returns the text with its prefix, so the whole line is
  // compared.
  EXPECT_EQ("qv-as-d6: error: dwarf file index 3 leaves index 2 unassigned\n", u.writeObject(path));
  EXPECT_EQ(1, u.errors());
  EXPECT_FALSE(fileExists(path));
}

// ---------------------------------------------------------------------------
// The written DWARF

TEST(DwarfOutputTest, SectionsRelocationsAndCompileUnit) {
  TestUnit u;
  u.file(1, "prog.s");
  // The .loc comes before the data, so its row lies at address 0 and covers the four bytes that
  // follow.
  u.loc(".text", 1, 3);
  u.longData(".text", u.number(1));
  std::string path = outputPath("dwarf.o");
  // The second argument is the source path. "dir/../prog.s" has to be reduced: the checks below
  // expect the name "prog.s" and the current directory as compilation directory, with no trace of
  // "dir/..".
  ASSERT_EQ("", u.writeObject(path, "dir/../prog.s"));

  EXPECT_EQ((std::vector<std::string>{"", ".text", ".data", ".bss", ".debug_info",
                                      ".rel.debug_info", ".debug_abbrev", ".debug_line",
                                      ".rel.debug_line", ".strtab", ".symtab", ".shstrtab"}),
            sectionNames(path));
  std::vector<SectionRow> s = readSections(path);
  for (const SectionRow& r : s) {
    if (r.name.compare(0, 6, ".debug") == 0) {
      EXPECT_EQ("PROGBITS", r.type) << r.name;
      EXPECT_EQ("", r.flags) << r.name;
    }
    if (r.name.compare(0, 10, ".rel.debug") == 0) {
      EXPECT_EQ("", r.flags) << r.name;
      // In an ELF relocation section, link is the index of the symbol table and info the index of
      // the section being patched. Cutting the four characters of ".rel" from the name gives the
      // latter, as ".rel.debug_info" becomes ".debug_info".
      EXPECT_EQ(indexOf(s, ".symtab"), r.link) << r.name;
      EXPECT_EQ(indexOf(s, r.name.substr(4)), r.info) << r.name;
    }
  }

  // Every DWARF relocation patches a 32-bit field against a section symbol.
  std::vector<SymbolRow> sym = readSymbols(path);
  std::vector<std::string> targets;
  for (const RelocationRow& r : readRelocations(path)) {
    // In 32-bit ELF the low byte of info is the relocation type and the rest is the symbol index.
    // Type 3 is the one for a 4-byte field.
    EXPECT_EQ(3u, r.info & 0xFF) << r.section << " " << r.offset;
    // Must stay an assertion, because the next line uses the same value as an index into sym.
    ASSERT_LT(r.info >> 8, sym.size());
    EXPECT_EQ("SECTION", sym[r.info >> 8].type);
    targets.push_back(r.section + " -> " + r.symbol);
  }
  EXPECT_EQ((std::vector<std::string>{".rel.debug_info -> .debug_abbrev",
                                      ".rel.debug_info -> .debug_line",
                                      ".rel.debug_line -> .text"}),
            targets);

  std::string info = run("readelf --debug-dump=info '" + path + "' 2>/dev/null");
  EXPECT_NE(std::string::npos, info.find("DW_AT_producer    : Vostrel D6 assembler"));
  EXPECT_NE(std::string::npos, info.find("DW_AT_name        : prog.s"));
  EXPECT_NE(std::string::npos, info.find("DW_AT_comp_dir    : " + cwd()));
  // 2 is the DWARF code of DW_LANG_C.
  EXPECT_NE(std::string::npos, info.find("DW_AT_language    : 2"));
  EXPECT_NE(std::string::npos, info.find("Version:       4"));

  // A .loc without options gives column 0 and no is_stmt flag. The end row lies at 4, just past
  // the only word, and repeats the line of the row before it.
  EXPECT_EQ((std::vector<std::string>{"0 3 0 1", "4 3 0 1 end_sequence"}), lineRows(path));
}

// The rows of a section form one sequence in address order, whatever the
// order of their directives, each with its own flags; the row at the end
// stays, covering nothing. (Each row has an isa of its own: the library
// writes no DW_LNS_set_isa for 0, so a row of isa 0 would keep the one before.)
TEST(DwarfOutputTest, RowsGoInAddressOrderWithTheirFlags) {
  // Two words make .text 8 bytes long. The row at its end, 8, is added first and the rows at 0 and
  // 4 after it, so directive order and address order differ and the expected list can only come
  // from sorting.
  TestUnit u;
  u.file(1, "prog.s");
  u.longData(".text", u.number(1));
  u.longData(".text", u.number(2));
  TestUnit::LocOptions last = withIsStmt(u, 1);
  last.isa = u.number(7);
  u.loc(".text", 1, 10, std::move(last));
  u.unit.sourceInfoList->addSourceInfo(std::make_unique<SourceLoc>(
      u.numberIn(u.get(".text")->currentDataBlock(), 0), u.number(1), u.number(11),
      u.number(4), true, true, true, u.number(0), u.number(3), u.number(5)));
  // A null column reads back as 0 and a null is_stmt as a row without that flag. The three false
  // flags must not be carried over from the row at 0, which sets them all.
  u.unit.sourceInfoList->addSourceInfo(std::make_unique<SourceLoc>(
      u.numberIn(u.get(".text")->currentDataBlock(), 4), u.number(1), u.number(12), nullptr,
      false, false, false, nullptr, u.number(3), nullptr));
  std::string path = outputPath("rows.o");
  ASSERT_EQ("", u.writeObject(path));

  // Columns: address, line, column, file, isa, flags.
  EXPECT_EQ((std::vector<std::string>{
                "0 11 4 1 3 basic_block prologue_end epilogue_begin",
                "4 12 0 1 3",
                "8 10 0 1 7 is_stmt",
                "8 10 0 1 7 is_stmt end_sequence",
            }),
            lineRows(path, true));
}

// A section whose only row lies at its end (no bytes after the .loc) gets no
// sequence: one of no bytes would start at another section's address in an
// image.
TEST(DwarfOutputTest, OneSequencePerTextSectionWithRowsOnItsBytes) {
  // Sections are created in the order b, a, c after .text, while the .loc records come as c, a,
  // .text, b. The sequences are expected as .text, b, a, so they follow section order and neither
  // record order nor names.
  TestUnit u;
  u.file(1, "prog.s");
  u.section(".text.b");
  u.section(".text.a");
  u.section(".text.c");
  u.longData(".text.c", u.number(0));
  u.loc(".text.c", 1, 40);
  u.loc(".text.a", 1, 30);
  u.longData(".text.a", u.number(0));
  u.loc(".text", 1, 10);
  u.longData(".text", u.number(0));
  u.longData(".text", u.number(0));
  u.loc(".text.b", 1, 20);
  u.longData(".text.b", u.number(0));
  std::string path = outputPath("sequences.o");
  ASSERT_EQ("", u.writeObject(path));

  // .text holds two words, so its sequence ends at 8; the other two end at 4. Each sequence starts
  // again at 0 because addresses in an object count from the start of their own section.
  EXPECT_EQ((std::vector<std::string>{"0 10 0 1", "8 10 0 1 end_sequence", "0 20 0 1",
                                      "4 20 0 1 end_sequence", "0 30 0 1",
                                      "4 30 0 1 end_sequence"}),
            lineRows(path));
  std::vector<std::string> targets;
  for (const RelocationRow& r : readRelocations(path))
    if (r.section == ".rel.debug_line") targets.push_back(r.symbol);
  // One relocation for each sequence, in the same order: it sets the sequence's start address. A
  // fourth entry would mean that .text.c got a sequence after all.
  EXPECT_EQ((std::vector<std::string>{".text", ".text.b", ".text.a"}), targets);
}

TEST(DwarfOutputTest, DirectoryAndFileTables) {
  TestUnit u;
  // A file in the current directory gets directory index 0, the compilation directory, and adds no
  // entry to the directory table.
  u.file(1, cwd() + "here.s");
  u.file(2, "sub/x.s");
  // A path that ends in a slash has no file name. Its directory is still recorded as number 2, and
  // a placeholder name takes the third slot so that files 4 and 5 keep their numbers.
  u.file(3, "other/");
  u.file(4, "sub/y.s");
  u.file(5, "sub\\z.s");  // one file name on Linux
  u.loc(".text", 4, 1);
  std::string path = outputPath("files.o");
  ASSERT_EQ("", u.writeObject(path));

  std::string table = debugLine(path);
  EXPECT_NE(std::string::npos, table.find("include_directories[  1] = \"sub/\""));
  EXPECT_NE(std::string::npos, table.find("include_directories[  2] = \"other/\""));
  // With no third entry, "sub/" was stored once for files 2 and 4, and neither the current
  // directory nor "sub\" was added.
  EXPECT_EQ(std::string::npos, table.find("include_directories[  3]"));
  const char* files[][2] = {
      {"here.s", "0"}, {"x.s", "1"}, {"<qv-ld: UNKNOWN>", "2"}, {"y.s", "1"}, {"sub\\\\z.s", "0"}};  // the dump escapes the backslash
  for (int i = 0; i < 5; ++i) {
    // Number, name and directory index are matched as one block of text, so a right name next to
    // another file's index does not pass. Numbers in the table start at 1, hence i + 1.
    std::string entry = "file_names[  " + std::to_string(i + 1) + "]:\n           name: \"" +
                        files[i][0] + "\"\n      dir_index: " + files[i][1] + "\n";
    EXPECT_NE(std::string::npos, table.find(entry)) << entry;
  }
}

// The source wrote .debug_info and .debug_abbrev itself: its bytes stay, the
// producer fills only .debug_line, and its relocations for .debug_info go
// nowhere instead of failing.
TEST(DwarfOutputTest, SourceSuppliedDebugInfoKeepsItsBytes) {
  TestUnit u;
  declare(u, ".debug_info", kFilled);
  // Added after the zero word that declare wrote, so the section holds 8 bytes: four zeros, then
  // 04 03 02 01 in little-endian order.
  u.longData(".debug_info", u.number(0x01020304));
  declare(u, ".debug_abbrev", kFilled);
  u.file(1, "prog.s");
  u.loc(".text", 1, 5);
  std::string path = outputPath("ownedinfo.o");
  // An empty result means that the object was written, even if the unit holds a warning; that is
  // why the warning is checked separately below.
  ASSERT_EQ("", u.writeObject(path));

  EXPECT_EQ((std::vector<std::string>{"warning: empty .debug_line section not found in source "
                                      "code; debug information may be incorrect"}),
            messageTexts(u));
  // The length is given because the bytes contain zeros; without it the string would end at the
  // first one.
  EXPECT_EQ(std::string("\0\0\0\0\x04\x03\x02\x01", 8), sectionBytes(path, ".debug_info"));
  EXPECT_EQ(std::string(4, '\0'), sectionBytes(path, ".debug_abbrev"));
  std::vector<std::string> names = sectionNames(path);
  EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), ".rel.debug_info"));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), ".rel.debug_line"));
  EXPECT_FALSE(sectionBytes(path, ".debug_line").empty());
  for (const RelocationRow& r : readRelocations(path)) EXPECT_EQ(".rel.debug_line", r.section);
}

// An empty .debug_line in the source is the expected way to ask for line information, so in
// contrast to the test above, where it is absent, no warning may appear.
TEST(DwarfOutputTest, EmptyDebugLineOfTheSourceIsFilled) {
  TestUnit u;
  declare(u, ".debug_line", kEmpty);
  u.file(1, "prog.s");
  u.loc(".text", 1, 5);
  u.longData(".text", u.number(1));
  std::string path = outputPath("emptyline.o");
  ASSERT_EQ("", u.writeObject(path));
  EXPECT_EQ(std::vector<std::string>{}, messageTexts(u));
  EXPECT_EQ((std::vector<std::string>{"0 5 0 1", "4 5 0 1 end_sequence"}), lineRows(path));
}

// The producer tells the size of a DWARF section last: a section after one
// is written after the producer's bytes, with its own bytes and relocations.
TEST(DwarfOutputTest, SectionAfterADwarfSectionKeepsItsBytes) {
  TestUnit u;
  declare(u, ".debug_line", kEmpty);
  u.section(".after", SectionType::stPROGBITS, sfA);
  u.longData(".after", u.number(0x11223344));
  // An undefined symbol leaves zeros in the section and a relocation at offset 4, after the first
  // word. Wrong placement of the section would show in the bytes or in this offset.
  u.longData(".after", u.symbol("ext"));
  u.file(1, "prog.s");
  u.loc(".text", 1, 5);
  u.longData(".text", u.number(1));
  std::string path = outputPath("afterdwarf.o");
  ASSERT_EQ("", u.writeObject(path));

  std::vector<std::string> names = sectionNames(path);
  // The order is a precondition of the test: only a section that comes after .debug_line depends
  // on the size that the producer tells last.
  EXPECT_LT(std::find(names.begin(), names.end(), ".debug_line"), std::find(names.begin(), names.end(), ".after"));
  EXPECT_EQ(std::string("\x44\x33\x22\x11\0\0\0\0", 8), sectionBytes(path, ".after"));
  std::vector<std::string> afterRelocations;
  for (const RelocationRow& r : readRelocations(path))
    if (r.section == ".rel.after") afterRelocations.push_back(std::to_string(r.offset) + " " + r.symbol);
  EXPECT_EQ(std::vector<std::string>{"4 ext"}, afterRelocations);
  EXPECT_EQ((std::vector<std::string>{"0 5 0 1", "4 5 0 1 end_sequence"}), lineRows(path));
}

TEST(DwarfOutputTest, LineTableOfAnAssembledSource) {
  const std::string dir = std::string(QV_FIXTURES_DIR) + "/output/";
  TestUnit u;
  ASSERT_TRUE(u.parse(dir + "lines.s")) << u.messages();
  std::string path = outputPath("lines-dwarf.o");
  // The source path is absolute here, so DW_AT_comp_dir is the fixture's own directory instead of
  // the current one, and DW_AT_name keeps only "lines.s".
  ASSERT_EQ("", u.writeObject(path, dir + "lines.s"));

  // Two sequences: one from 0 to 24 and one from 0 to 8. The row at 16 belongs to file 2, the
  // included macros.inc, so the file number changes within a sequence.
  EXPECT_EQ((std::vector<std::string>{
                "0 9 0 1 is_stmt", "8 10 0 1", "16 3 0 2 prologue_end",
                "24 3 0 2 end_sequence", "0 17 0 1", "8 17 0 1 end_sequence"}),
            lineRows(path));
  std::string table = debugLine(path);
  EXPECT_NE(std::string::npos, table.find("include_directories[  1] = \"inc/\""));
  EXPECT_NE(std::string::npos, table.find("name: \"macros.inc\"\n      dir_index: 1"));
  std::string info = run("readelf --debug-dump=info '" + path + "' 2>/dev/null");
  EXPECT_NE(std::string::npos, info.find("DW_AT_name        : lines.s"));
  EXPECT_NE(std::string::npos, info.find("DW_AT_comp_dir    : " + dir));
}

#if defined(QV_AS_PATH) && defined(QV_LD_PATH)
// readelf's decoded line table as "address line" rows, "address -" at an end.
std::vector<std::string> decodedLines(const std::string& file) {
  std::vector<std::string> rows;
  std::istringstream in(run("readelf --debug-dump=decodedline '" + file + "' 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = words(line);
    // Rows begin with the file name, followed by the line and the hex address; headings and blank
    // lines fail the test on the name. The size is checked first so that w[2] exists.
    if (w.size() >= 3 && w[0] == "subsections.s") rows.push_back(std::to_string(hex(w[2])) + " " + w[1]);
  }
  return rows;
}

// `.text 1` before `.text 0` in the source: every reader
// finds each command's own line, in the object and in an image that places
// the object's .text after a paragraph of another object, at 4.
TEST(DwarfOutputTest, LinesOfSubsectionsInObjectAndImage) {
  const std::string fixtures = std::string(QV_FIXTURES_DIR) + "/output/";
  const std::string object = outputPath("subsections.o");
  const std::string dir = object.substr(0, object.rfind('/') + 1);
  // The tools run inside the output directory with relative object names. Each one's error output
  // is joined to its normal output, and a failing step stops the chain, so the expected empty text
  // means that no tool printed anything.
  ASSERT_EQ("", run("cd '" + dir + "' && '" QV_AS_PATH "' '" + fixtures + "subsections.s' -o subsections.o 2>&1 && '" QV_AS_PATH
                    "' '" + fixtures + "one_paragraph.s' -o one_paragraph.o 2>&1 && '" QV_LD_PATH
                    "' one_paragraph.o subsections.o -o image.bin 2>&1"));

  const struct {
    std::string file;
    uint32_t text;  // where the object's .text lies
  } cases[] = {{object, 0}, {dir + "image.bin", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The three commands take 4 bytes each, so at[0] to at[2] are their addresses and at[3] is the
    // end of the code: 0, 4, 8, 12 in the object and 4, 8, 12, 16 in the image.
    const std::string at[] = {std::to_string(c.text), std::to_string(c.text + 4), std::to_string(c.text + 8),
                              std::to_string(c.text + 12)};
    EXPECT_EQ((std::vector<std::string>{at[0] + " 20 0 1 basic_block", at[1] + " 22 0 1 basic_block",
                                        at[2] + " 10 0 1 basic_block", at[3] + " 10 0 1 end_sequence"}),
              lineRows(c.file));
    EXPECT_EQ((std::vector<std::string>{at[0] + " 20", at[1] + " 22", at[2] + " 10", at[3] + " -"}),
              decodedLines(c.file));
    std::string lines;
    for (uint32_t offset = 0; offset <= 12; offset += 4) {
      std::ostringstream address;
      // addr2line reads its addresses as hex, so 12 has to be passed as "c".
      address << std::hex << c.text + offset;
      const std::string answer = run("addr2line -e '" + c.file + "' " + address.str());
      // The answer has the form "file:line"; cutting after the last colon leaves the line number
      // with its newline, whatever the path contains.
      lines += answer.substr(answer.rfind(':') + 1);
    }
    EXPECT_EQ("20\n22\n10\n0\n", lines);  // past the end: "??:0"
  }
}
#endif

// ---------------------------------------------------------------------------
// The producer on its own

int countingCallback(const char*, int, Dwarf_Unsigned, Dwarf_Unsigned, Dwarf_Unsigned,
                     Dwarf_Unsigned, Dwarf_Unsigned* nameIndex, void*, int*) {
  // Every call hands out a new section index, starting at 1 because index 0 is the null section in
  // ELF. The counter is shared by all producers in this program, so do not rely on particular
  // values.
  static int next = 1;
  *nameIndex = 0;
  return next++;
}

TEST(DebugInfoProducerTest, InitRunsOnce) {
  SrcDebugInfoProducer p("prog.s", DW_DLC_TARGET_LITTLEENDIAN);
  // The first call must succeed; otherwise the failure of the second would say nothing about
  // running twice.
  ASSERT_TRUE(p.init(DW_LANG_C, countingCallback, nullptr));
  EXPECT_FALSE(p.init(DW_LANG_C, countingCallback, nullptr));
  EXPECT_EQ("iternal as error: dwarf descriptor for compilation unit 'prog.s' is already "
            "initialized",
            p.lastError());
}

TEST(DebugInfoProducerTest, NoStreamsBeforeTransformation) {
  SrcDebugInfoProducer p("prog.s", DW_DLC_TARGET_LITTLEENDIAN);
  // The three outputs start with values the call must not leave behind (7, 7 and true), so the
  // checks pass only if it sets each of them. A null result with error false means that there are
  // no bytes to fetch, not that fetching failed.
  Dwarf_Signed index = 7;
  Dwarf_Unsigned length = 7;
  bool error = true;
  EXPECT_EQ(nullptr, p.getSectionBytes(index, length, error));
  EXPECT_FALSE(error);
  EXPECT_EQ(0, index);
  EXPECT_EQ(0u, length);
  EXPECT_FALSE(p.isLineInfo());
}

TEST(DebugInfoProducerTest, DirectoryIndexes) {
  SrcDebugInfoProducer p("prog.s", DW_DLC_TARGET_LITTLEENDIAN);
  ASSERT_TRUE(p.init(DW_LANG_C, countingCallback, nullptr));
  // Starts at 99 so that the first expected 0 has to be written by the call.
  Dwarf_Unsigned index = 99;
  EXPECT_TRUE(p.getDwarfDirectoryIndex("", index));
  EXPECT_EQ(0u, index);
  EXPECT_TRUE(p.getDwarfDirectoryIndex(cwd(), index));
  EXPECT_EQ(0u, index);
  EXPECT_TRUE(p.getDwarfDirectoryIndex("a/", index));
  EXPECT_EQ(1u, index);
  EXPECT_TRUE(p.getDwarfDirectoryIndex("b/", index));
  EXPECT_EQ(2u, index);
  // Asking for a known directory again returns its first number, 1, instead of adding a third
  // entry.
  EXPECT_TRUE(p.getDwarfDirectoryIndex("a/", index));
  EXPECT_EQ(1u, index);
}

}  // namespace
}  // namespace output_test
