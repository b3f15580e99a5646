// Addresses, labels and lines of the debugger front end, on images from the
// real qv-as and qv-ld: resolve.s and lib.s linked, their qv-as units
// replaced (objcopy) by units that also carry labels and variables.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>

#include "dbg_image.h"
#include "dwarf_test_support.h"
#include "qvdbg_address.h"
#include "qvdbg_interface.h"
#include "qvmodel_model.h"

#if defined(QV_AS_PATH) && defined(QV_LD_PATH)

namespace dwarf_test {
namespace {

std::string fixture(const std::string& name) {
  return std::string(QV_FIXTURES_DIR) + "/debugger/" + name;
}

// Assembles fixture sources in `dir` and links them into `image`.
void link(const std::string& dir, const std::vector<std::string>& sources,
          const std::string& image) {
  std::string objects;
  for (const std::string& source : sources) {
    // The object is named after the source up to its last dot: "resolve.s" gives "resolve.o".
    std::string object = source.substr(0, source.rfind('.')) + ".o";
    // Success is judged by silence, not by exit status: stderr is merged in, so a mere warning of
    // qv-as fails the link as well. ASSERT_EQ needs a function that returns void, and its failure
    // leaves link(), not the test that called it.
    std::string out = qv_test::run("cd '" + dir + "' && cp '" + fixture(source) + "' . && '" +
                                   QV_AS_PATH + "' " + source + " -o " + object + " 2>&1");
    ASSERT_EQ(out, "");
    objects += " " + object;
  }
  // `objects` starts with a blank, so it can follow the quoted program name directly. Its order is
  // the order of `sources`, and the addresses the tests expect rest on it: resolve.s from 0x0,
  // lib.s behind it from 0x74.
  ASSERT_EQ(qv_test::run("cd '" + dir + "' && '" + QV_LD_PATH + "'" + objects + " -o '" + image +
                         "' 2>&1"),
            "");
}

// Offset of the second line table of an image's .debug_line.
uint32_t secondLineTable(const std::string& image) {
  const std::vector<ImageSection> sections = readSections(image);
  const ImageSection* lines = findSection(sections, ".debug_line");
  uint32_t length = 0;
  // A 32-bit DWARF line table opens with its length as four little-endian bytes, and that length
  // does not count those four bytes. The next table therefore starts at length + 4: the bytes 2E
  // 00 00 00 would mean 0x2E, and the second table would be at 0x32.
  for (int i = 0; i < 4; ++i) length |= uint32_t(lines->data.at(i)) << (8 * i);
  return length + 4;
}

// Puts the .debug_info and .debug_abbrev of `units` into `image`.
void replaceUnits(const std::string& image, const std::vector<const DwarfUnit*>& units) {
  std::string update;
  for (const ImageSection& s : dwarfSections(units)) {
    // The section name is appended to the image path, so labels.bin gets labels.bin.debug_info
    // beside it and two images in one folder do not overwrite each other's files.
    std::string file = image + s.name;
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before objcopy reads it below.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data.data()), std::streamsize(s.data.size()));
    update += " --update-section " + s.name + "='" + file + "'";
  }
  // All sections are replaced in one objcopy run that rewrites the image in place. The generic
  // elf32-little format is named because the host's objcopy need not know the processor of the
  // image. --update-section needs the section to exist already, so the image has to come out of
  // qv-as and qv-ld with its debug sections.
  ASSERT_EQ(qv_test::run("objcopy -I elf32-little" + update + " '" + image + "' 2>&1"), "");
}

// The unit's directory, as qv-as writes it: libdwarf composes the file
// names of the line table with it.
Attr compDir(const std::string& dir) {
  // num() builds an attribute with a numeric value; since the form is DW_FORM_string, the
  // directory goes into the text field afterwards.
  Attr a = num(DW_AT_comp_dir, DW_FORM_string, 0);
  a.text = dir;
  return a;
}

// DW_OP_bregx: a variable at a register's value minus `offset`.
Attr inRegister(int reg, int offset) {
  // The operands follow in the order DW_OP_bregx prescribes: the register as unsigned LEB128, then
  // the offset as signed LEB128. Signed matters for the variable "below": -8 becomes the single
  // byte 0x78. With 0x100 in the register, the tests expect 0xF8 for offset 8 and 0x108 for offset
  // -8.
  Bytes ops{DW_OP_bregx};
  uleb(ops, reg);
  sleb(ops, offset);
  return expression(DW_AT_location, ops);
}

// A copy of `image` whose e_machine is `machine` (processor code 1 for
// 0x8100, 2 for 0x8102).
std::string withMachine(const std::string& image, uint16_t machine) {
  // The machine number goes into the name in decimal, so 0x8100 turns labels.bin into
  // labels.bin.33024. The original stays as linked, and a second call with the same number simply
  // writes the same copy again.
  const std::string copy = image + "." + std::to_string(machine);
  qv_test::run("cp '" + image + "' '" + copy + "'");
  // Both in and out are needed: out alone would truncate the copy to nothing before the two bytes
  // are written.
  std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
  // In an ELF header e_machine follows the 16 identification bytes and the 2 bytes of e_type,
  // hence offset 18. For 0x8102 the bytes written are 02 81. The stream's destructor flushes them
  // on return, before the caller opens the copy.
  file.seekp(18);  // e_machine, little-endian
  const char bytes[2] = {char(machine & 0xFF), char(machine >> 8)};
  file.write(bytes, 2);
  return copy;
}

// A debugger front end loaded from an image, model included; what it
// prints is captured.
class Front {
 public:
  // The interface belongs to `loaded`; `dbg` merely borrows it and is valid as long as this object
  // lives. EXPECT does not stop the test when loading fails, it records the failure and goes on.
  explicit Front(const std::string& image) : loaded(image), dbg(loaded.iface.get()) {
    EXPECT_TRUE(loaded.loaded());
  }
  // What `action` prints.
  template <class Action>
  std::string out(Action action) {
    // Output captured before the action, such as that of loading or of an earlier command, is
    // dropped first, so the result holds the action's own text and nothing else.
    loaded.clear();
    action();
    return loaded.output();
  }
  std::string command(const std::string& line) { return loaded.Run(line); }
  // The model's next paragraph.
  uint64_t next() {
    // This is the model's own address, not the number typed: on processor code 1 it is 0x80 after
    // "jump *0x10".
    uint64_t address = 0;
    dbg->Bridge.GetCurrentProcessorState(&address);
    return address;
  }

  // Has to stay declared before `dbg`: members are initialised in the order of declaration, and
  // `dbg` is read out of this one.
  dbg_test::LoadedInterface loaded;
  TInterface* dbg;
};

// resolve.s (units 1) and lib.s (unit 2) linked:
//   resolve.s  start 0x0 (external), loop 0x20, done 0x68; table 0x80
//              (external), total 0x90 (static); count in register 20 (start)
//              and 21 (loop), folded in register 9 (start), below in
//              register 23 at a negative offset (start), glob in register
//              22 (external)
//   lib.s      helper 0x74, loop 0x78 (static, a name of resolve.s too),
//              total 0x94 (static)
class ResolutionTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the image is assembled and linked a single time. The tests leave
  // labels.bin as it is; one that needs a different image makes a copy with withMachine() or links
  // a file of its own in the same folder.
  static void SetUpTestSuite() {
    dir = new std::string(qv_test::makeTempDir("qvdbg_resolve_"));
    // File names are joined to the folder without a separator, here and in the tests, so the
    // folder's path has to end with a slash.
    image = new std::string(*dir + "labels.bin");
    // Linking comes before the units are described, because the second unit needs the offset of
    // lib.s's line table, which can be read from the finished image only.
    link(*dir, {"resolve.s", "lib.s"}, *image);
    DwarfUnit first, second;
    // add() returns the index of the new entry, which is then passed as the parent of the entries
    // below it; -1 marks the root. The high address is exclusive: this unit covers 0x0 to 0x73 and
    // the next one starts at 0x74.
    int cu = first.add(-1, DW_TAG_compile_unit,
                       {name("resolve.s"), compDir(*dir), producer(), stmtList(0), lowPc(0), highPc(0x74)});
    // highPcSize() takes a length, not an end address. The three functions adjoin each other:
    // start is 0x0 + 0x20, loop 0x20 + 0x48 = 0x68, done 0x68 + 0xC = 0x74. A changed length would
    // open a gap or an overlap and alter which scope an address belongs to.
    int start = first.add(cu, DW_TAG_subprogram,
                          {name("start"), external(), declFile(1), declLine(9), lowPc(0),
                           highPcSize(0x20)});
    // With `start` as parent these three variables are locals of that function, visible while it
    // counts as executing. "folded" sits in register 9 because the folding of processor code 2
    // applies to registers 8 to 15; "below" has a negative offset to test its sign.
    first.add(start, DW_TAG_variable, {name("count"), declFile(1), declLine(9), inRegister(20, 8)});
    first.add(start, DW_TAG_variable, {name("folded"), declFile(1), declLine(9), inRegister(9, 8)});
    first.add(start, DW_TAG_variable, {name("below"), declFile(1), declLine(9), inRegister(23, -8)});
    int loop = first.add(cu, DW_TAG_subprogram,
                         {name("loop"), declFile(1), declLine(16), lowPc(0x20), highPcSize(0x48)});
    // A second "count", in another register and with another offset, so that the address found
    // tells which of the two was chosen: 0x300 in register 21 gives 0x2F0.
    first.add(loop, DW_TAG_variable, {name("count"), declFile(1), declLine(16), inRegister(21, 16)});
    first.add(cu, DW_TAG_subprogram,
              {name("done"), declFile(1), declLine(27), lowPc(0x68), highPcSize(0xC)});
    first.add(cu, DW_TAG_variable, {name("table"), external(), declFile(1), declLine(6), location(0x80)});
    first.add(cu, DW_TAG_variable, {name("total"), declFile(1), declLine(7), location(0x90)});
    // An external variable held in a register and placed directly under the unit: it has no
    // function around it, so it must be found without any scope.
    first.add(cu, DW_TAG_variable,
              {name("glob"), external(), declFile(1), declLine(8), inRegister(22, 4)});
    // The unit needs the offset of its own line table; with 0 it would share the lines of
    // resolve.s. Its names "loop" and "total" repeat names of the first unit on purpose, so that
    // selection and scope have something to decide.
    int cu2 = second.add(-1, DW_TAG_compile_unit,
                         {name("lib.s"), compDir(*dir), producer(), stmtList(secondLineTable(*image)),
                          lowPc(0x74), highPc(0x80)});
    second.add(cu2, DW_TAG_subprogram,
               {name("helper"), external(), declFile(1), declLine(6), lowPc(0x74), highPcSize(4)});
    second.add(cu2, DW_TAG_subprogram,
               {name("loop"), declFile(1), declLine(8), lowPc(0x78), highPcSize(4)});
    second.add(cu2, DW_TAG_variable, {name("total"), declFile(1), declLine(3), location(0x94)});
    // Both units are handed over together, since the two new sections replace the old ones whole.
    // The units are locals and are not needed after this call.
    replaceUnits(*image, {&first, &second});
  }
  static void TearDownTestSuite() {
    delete image;
    delete dir;
  }

  static std::string* dir;
  static std::string* image;
};
std::string* ResolutionTest::dir = nullptr;
std::string* ResolutionTest::image = nullptr;

// After a star, 0x or 0X means hexadecimal, a leading 0 octal and anything else that starts with a
// digit decimal: *0x10, *020 and *16 are all 16. A name is first a register of the image's
// processor code: 53 is STVALR for code 1 and FORCE for code 2. A name that is no register there
// is looked up as a label, which explains the message for *FORCE on code 1.
TEST_F(ResolutionTest, NumbersAndRegisterNamesAfterAStar) {
  struct Case {
    int code;
    const char* text;
    uint64_t value;
    bool failed;
    const char* output;
  };
  const Case cases[] = {
      {0, "*0x10", 16, false, ""},
      {0, "*020", 16, false, ""},
      {0, "*16", 16, false, ""},
      {0, "*0", 0, false, ""},
      {0, "*0X1f", 31, false, ""},
      {0, "*0x1G", 0, true, "Invalid digit G\n"},
      {0, "*019", 0, true, "Invalid digit 9\n"},
      {0, "*1a", 0, true, "Invalid digit a\n"},
      {1, "*PSW", 48, false, ""},
      {1, "*psw", 48, false, ""},
      {0, "*PSW", 0, true, "Can`t find \"PSW\" label\n"},  // a label for code 0
      {1, "*STVALR", 53, false, ""},
      {2, "*FORCE", 53, false, ""},
      {1, "*FORCE", 0, true, "Can`t find \"FORCE\" label\n"},
      {2, "*mctr_ch0_cpr", 19, false, ""},
      {2, "*ICR", 63, false, ""},
      {0, "*start", 0, false, ""},
      {0, "*loop", 0x20, false, ""},
      {0, "*nowhere", 0, true, "Can`t find \"nowhere\" label\n"},
  };
  // One front at a time: each captures the standard output while it lives.
  const std::string images[] = {*image, withMachine(*image, 0x8100), withMachine(*image, 0x8102)};
  // The index serves as the expected processor code too: images[0] is the image as linked,
  // images[1] has machine 0x8100 and images[2] has 0x8102. Reordering the array would break the
  // match with the `code` column.
  for (int code = 0; code < 3; ++code) {
    Front f(images[code]);
    EXPECT_EQ(f.dbg->Bridge.ProcessorCode, code);
    for (const Case& c : cases) {
      if (c.code != code) continue;
      SCOPED_TRACE(std::string(c.text) + " code " + std::to_string(c.code));
      bool failed = false;
      TInterface::TAddressArgument arg;
      uint64_t value = 0;
      EXPECT_EQ(f.out([&] { value = f.dbg->ResolveAddressArgument(c.text, &failed, &arg); }),
                c.output);
      EXPECT_EQ(failed, c.failed);
      EXPECT_EQ(value, c.value);
      // The form says how the argument was written, not whether it resolved: it is Star for *0x1G
      // as well.
      EXPECT_EQ(arg.Form, TInterface::TAddressArgument::Star);
    }
  }
}

TEST_F(ResolutionTest, StrToNumbAndDefineAddress) {
  Front f(*image);
  // The flags start at the opposite of what the first call must give (isLabel and failed are true,
  // false is expected), so a call that forgets to write them is noticed.
  bool isLabel = true, isData = false, failed = true, notAddress = false;
  EXPECT_EQ(f.dbg->StrToNumb("0x10", &isLabel, &isData, &failed), 16u);
  EXPECT_FALSE(isLabel || failed);
  EXPECT_EQ(f.dbg->StrToNumb("table", &isLabel, &isData, &failed), 0x80u);
  EXPECT_TRUE(isLabel && isData);
  EXPECT_FALSE(failed);
  EXPECT_EQ(f.dbg->StrToNumb("nolabel", &isLabel, &isData, &failed), 0u);
  EXPECT_TRUE(isLabel && failed);
  // Through the evaluator's slot 5.
  TParrentInterface& slots = *f.dbg;
  EXPECT_EQ(slots.StrToNumb("*", &isLabel, &isData, &failed), 0u);
  EXPECT_TRUE(failed);
  // Not a "*" argument: no address; a message only when asked for.
  EXPECT_EQ(f.out([&] { f.dbg->DefineAddress("loop", &isLabel, &isData, &notAddress, false); }),
            "");
  EXPECT_TRUE(notAddress && isLabel);
  EXPECT_EQ(f.out([&] { f.dbg->DefineAddress("16", &isLabel, &isData, &notAddress, true); }),
            "Argument 16 is not an address\n");
  EXPECT_TRUE(notAddress);
  EXPECT_FALSE(isLabel);
  // The same function with a star in front of the number: the value is an address, so notAddress
  // is cleared again after the two refusals above.
  EXPECT_EQ(f.dbg->DefineAddress("*0x20", &isLabel, &isData, &notAddress, true), 0x20u);
  EXPECT_FALSE(notAddress);
}

TEST_F(ResolutionTest, LabelAndLineArguments) {
  struct Case {
    const char* text;
    TInterface::TAddressArgument::TForm form;
    uint64_t value;
    bool failed, isData;
    const char* output;
  };
  using A = TInterface::TAddressArgument;
  const Case cases[] = {
      {"loop", A::Label, 0x20, false, false, ""},
      {"table", A::Label, 0x80, false, true, ""},
      {"helper", A::Label, 0x74, false, false, ""},
      {"nolabel", A::Label, 0, true, false, "Can`t find \"nolabel\" label\n"},
      {"9", A::Line, 0x0, false, false, ""},
      {"16", A::Line, 0x20, false, false, ""},
      {"27", A::Line, 0x68, false, false, ""},
      {"0x10", A::Line, 0x20, false, false, ""},  // line 16 written in hexadecimal
      // Line 20 has a row without basic_block; 17 has nothing of its own.
      {"20", A::Line, 0, true, false, "Can`t find any command at line № 20 resolve.s\n"},
      {"17", A::Line, 0, true, false, "Can`t find any command at line № 17 resolve.s\n"},
      {"1G", A::Line, 0, true, false, "Invalid digit G\nCan`t resolve \"1G\"\n"},
  };
  Front f(*image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool failed = false;
    A arg;
    uint64_t value = 0;
    EXPECT_EQ(f.out([&] { value = f.dbg->ResolveAddressArgument(c.text, &failed, &arg); }),
              c.output);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(arg.Form, c.form);
    EXPECT_EQ(arg.IsData, c.isData);
    if (c.form == A::Line && !c.failed) {
      EXPECT_EQ(arg.File, "resolve.s");
    }
  }
}

TEST_F(ResolutionTest, LinesOfTheSelectedFile) {
  Front f(*image);
  char file[kNameBufferSize];
  bool failed = false;
  EXPECT_EQ(f.dbg->NumbOfStrToNumb(16, &failed, file), 0x20u);
  EXPECT_FALSE(failed);
  EXPECT_STREQ(file, "resolve.s");
  EXPECT_EQ(f.out([&] { f.dbg->ShowOrSelectFile({"lib.s"}); }), "Working with lib.s\n");
  // lib.s's line 8 stands after its last command: no command is on it.
  f.dbg->NumbOfStrToNumb(8, &failed, file);
  EXPECT_TRUE(failed);
  f.dbg->NumbOfStrToNumb(16, &failed, file);
  EXPECT_TRUE(failed);

  // Exact line, file compared by short name.
  uint64_t address = 0;
  // Mind the sense of the result: this method returns false when the line was found and true when
  // it was not. DefinePositionInFileByAddress below does the opposite and returns true on success.
  EXPECT_FALSE(f.dbg->DefineAdressByPositionInFile("/elsewhere/resolve.s", 27, &address));
  EXPECT_EQ(address, 0x68u);
  EXPECT_TRUE(f.dbg->DefineAdressByPositionInFile("resolve.s", 28, &address));
  EXPECT_TRUE(f.dbg->DefineAdressByPositionInFile("lib.s", 27, &address));

  // Back from an address: the record's file as stored, line and epilogue.
  uint64_t line = 0;
  bool epilogue = false;
  EXPECT_TRUE(f.dbg->DefinePositionInFileByAddress(file, &line, 0x68, &epilogue));
  EXPECT_EQ(std::string(file), *dir + "resolve.s");
  EXPECT_EQ(line, 27u);
  EXPECT_TRUE(epilogue);  // marked by lib.s's first row
  EXPECT_TRUE(f.dbg->DefinePositionInFileByAddress(file, &line, 0x20, &epilogue));
  EXPECT_FALSE(epilogue);
  EXPECT_FALSE(f.dbg->DefinePositionInFileByAddress(file, &line, 0x30, &epilogue));
  EXPECT_STREQ(file, "");
  EXPECT_EQ(line, 0u);

  // Epilogues of exactly that file name from a line on.
  EXPECT_TRUE(f.dbg->DefineEpilogePositionInFileByPosInFile(*dir + "resolve.s", 16, &address));
  EXPECT_EQ(address, 0x68u);
  EXPECT_FALSE(f.dbg->DefineEpilogePositionInFileByPosInFile("resolve.s", 16, &address));
  EXPECT_FALSE(f.dbg->DefineEpilogePositionInFileByPosInFile(*dir + "resolve.s", 28, &address));
}

TEST_F(ResolutionTest, LabelsAndBlocksByAddress) {
  Front f(*image);
  char text[kNameBufferSize];
  // A label is reported for its exact address and not for addresses inside its function, so 0x24
  // gives an empty string though it belongs to loop. UndentifyParagraph builds on the same rule:
  // "done:0x68" where a label starts, the bare address in upper-case hexadecimal elsewhere.
  f.dbg->DefineLabelByAddr(0x20, text);
  EXPECT_STREQ(text, "loop");
  f.dbg->DefineLabelByAddr(0x24, text);
  EXPECT_STREQ(text, "");
  f.dbg->UndentifyParagraph(0x68, text);
  EXPECT_STREQ(text, "done:0x68");
  f.dbg->UndentifyParagraph(0x1A0, text);
  EXPECT_STREQ(text, "0x1A0");
  uint64_t end = 0, low = 0, high = 0;
  // The end is inclusive: loop starts at 0x20 and is 0x48 long, so its last address is 0x67. This
  // method wants the start of a function, whereas DefineLexicalBlockByAddress below accepts an
  // address in the middle, such as 0x30, and gives both bounds.
  EXPECT_TRUE(f.dbg->DefineCompleteAddrByAddr(0x20, &end));
  EXPECT_EQ(end, 0x67u);
  EXPECT_FALSE(f.dbg->DefineCompleteAddrByAddr(0x24, &end));
  EXPECT_TRUE(f.dbg->DefineLexicalBlockByAddress(&low, &high, 0x30));
  EXPECT_EQ(low, 0x20u);
  EXPECT_EQ(high, 0x67u);
  EXPECT_FALSE(f.dbg->DefineLexicalBlockByAddress(&low, &high, 0x1000));
}

// Without a running model the next paragraph is at 0, in resolve.s.
TEST_F(ResolutionTest, CodeAndDataLabelsByScope) {
  Front f(*image);
  bool isData = true;
  // resolve.s is selected: its own loop, not lib.s's.
  EXPECT_EQ(f.dbg->DefineAddrByLabel("loop", &isData), 0x20u);
  EXPECT_FALSE(isData);
  // The lookup has a side effect: this flag is set when the name turns out to be data and cleared
  // for code and for an unknown name. Each lookup overwrites what the one before it left.
  EXPECT_FALSE(f.dbg->DataPrintingTypeWasSetByLabel);
  // Statics of the unit of the next paragraph; the last accepted counts.
  EXPECT_EQ(f.dbg->DefineAddrByLabel("total", &isData), 0x90u);
  EXPECT_TRUE(isData);
  EXPECT_TRUE(f.dbg->DataPrintingTypeWasSetByLabel);
  // A missing label is told by kNoLabel and not by 0, since 0 is a valid result: start lies at
  // address 0.
  EXPECT_EQ(f.dbg->DefineAddrByLabel("nolabel", &isData), kNoLabel);
  EXPECT_FALSE(isData);
  EXPECT_FALSE(f.dbg->DataPrintingTypeWasSetByLabel);

  // lib.s selected: static code labels of resolve.s are out of sight.
  f.out([&] { f.dbg->ShowOrSelectFile({"lib.s"}); });
  EXPECT_EQ(f.dbg->DefineAddrByLabel("loop", &isData), 0x78u);
  EXPECT_EQ(f.dbg->DefineAddrByLabel("done", &isData), kNoLabel);
  EXPECT_EQ(f.dbg->DefineAddrByLabel("start", &isData), 0u);  // external
  EXPECT_EQ(f.dbg->DefineAddrByLabel("total", &isData), 0x90u);  // by the executing unit
}

// The file list is sorted by name, while units are numbered from 1 in the order of the image:
// resolve.s is 1 and lib.s is 2, though lib.s is listed first. A refused command leaves the
// selection as it was.
TEST_F(ResolutionTest, FileCommand) {
  Front f(*image);
  EXPECT_EQ(f.command("f"), "Working with resolve.s\nAvailable files: \nlib.s\nresolve.s\n");
  EXPECT_EQ(f.command("file lib.s"), "Working with lib.s\n");
  EXPECT_EQ(f.dbg->CurrentUnit, 2);
  EXPECT_EQ(f.dbg->CurrentFileIndex, 0);
  EXPECT_EQ(f.command("F"), "Working with lib.s\nAvailable files: \nlib.s\nresolve.s\n");
  EXPECT_EQ(f.command("f nosuch.s"), "Unknown file\n");
  EXPECT_EQ(f.command("f " + *dir + "resolve.s"), "Unknown file\n");  // short names only
  EXPECT_EQ(f.command("f a.s b.s"), "Too much arguments for f\n");
  EXPECT_EQ(f.dbg->CurrentUnit, 2);
  // A listing position left over from another file would start in the middle of the new one, so
  // selecting a file puts it back to 0.
  f.dbg->ListPosition = 10;
  EXPECT_EQ(f.command("File resolve.s"), "Working with resolve.s\n");
  EXPECT_EQ(f.dbg->CurrentUnit, 1);
  EXPECT_EQ(f.dbg->ListPosition, 0u);
}

TEST_F(ResolutionTest, SetFileByNameThroughTheHook) {
  Front f(*image);
  char name[kNameBufferSize] = "C:\\work\\lib.s";
  EXPECT_FALSE(f.dbg->SetFileByName(name));  // no hook: the name as it is
  EXPECT_EQ(f.dbg->CurrentUnit, 1);
  // The hook edits the name in place, which is why a writable buffer is passed. With the
  // backslashes turned into slashes the part behind the last one, lib.s, can be matched; unlike
  // the "f" command, this method accepts a name with a path.
  f.dbg->FileNameHook = [](char* text) {
    for (char* p = text; *p != '\0'; ++p)
      if (*p == '\\') *p = '/';
  };
  f.dbg->ListPosition = 20;
  EXPECT_TRUE(f.dbg->SetFileByName(name));
  EXPECT_STREQ(name, "C:/work/lib.s");  // written back
  EXPECT_EQ(f.dbg->CurrentUnit, 2);
  EXPECT_EQ(f.dbg->ListPosition, 0u);
  char plain[kNameBufferSize] = "resolve.s";
  EXPECT_TRUE(f.dbg->SetFileByName(plain));
  EXPECT_EQ(f.dbg->CurrentUnit, 1);
}

TEST_F(ResolutionTest, InfoSymbolAndInfoAddress) {
  Front f(*image);
  // The subcommand word is part of the arguments, so a valid call has exactly two words; one or
  // three are refused as incorrect. The spelling of that first word is not what these methods
  // check.
  auto symbol = [&](CommandWords args) { return f.out([&] { f.dbg->InfoSymbol(args); }); };
  auto address = [&](CommandWords args) { return f.out([&] { f.dbg->InfoAddress(args); }); };
  EXPECT_EQ(symbol({"symbol", "loop"}), "loop found in 0x20 of .text section\n");
  EXPECT_EQ(symbol({"sym", "table"}), "table found in 0x80 of .data section\n");
  EXPECT_EQ(symbol({"Sym", "nolabel"}), "Can`t find nolabel label\n");
  EXPECT_EQ(symbol({"symbol"}), "Command is incorrect\n");
  EXPECT_EQ(symbol({"symbol", "a", "b"}), "Command is incorrect\n");
  // The answer covers both sections, first code and then data, so one address gives two lines. A
  // label's place is printed in decimal here, 0x20 as 32 and 0x80 as 128, while InfoSymbol prints
  // hexadecimal.
  EXPECT_EQ(address({"address", "*0x20"}),
            "Label \"loop\" in .text section locates at 32\n"
            "There is no label located at *0x20 of the .data section\n");
  EXPECT_EQ(address({"add", "*0x80"}),
            "There is no label located at *0x80 of the .text section\n"
            "Label table in .data section locates at 128\n");
  EXPECT_EQ(address({"ADD", "*table"}),
            "There is no label located at *table of the .text section\n"
            "Label table in .data section locates at 128\n");
  EXPECT_EQ(address({"address", "loop"}), "Argument loop is not an address\n");
  // A number that cannot be read ends the command after its own message; the lines about the two
  // sections do not follow.
  EXPECT_EQ(address({"address", "*0x1G"}), "Invalid digit G\n");
  EXPECT_EQ(address({"address"}), "Command is incorrect\n");
}

TEST_F(ResolutionTest, NamesAreCutAt1023Characters) {
  const std::string img = *dir + "long.bin";
  // A separate image is linked, because its units are replaced and labels.bin has to keep the ones
  // the other tests use.
  link(*dir + "", {"resolve.s"}, img);
  const std::string longName(2000, 'n');
  DwarfUnit u;
  int cu = u.add(-1, DW_TAG_compile_unit,
                 {name("resolve.s"), compDir(*dir), producer(), stmtList(0), lowPc(0), highPc(0x74)});
  u.add(cu, DW_TAG_subprogram, {name(longName), declFile(1), lowPc(0x20)});
  replaceUnits(img, {&u});
  Front f(img);
  // The buffer is 16 bytes longer than the methods may use and is filled with x. A missing
  // terminator or a name written too far would make the string read back longer than 1023
  // characters and fail the comparison.
  char text[kNameBufferSize + 16];
  std::memset(text, 'x', sizeof text);
  f.dbg->DefineLabelByAddr(0x20, text);
  EXPECT_EQ(std::string(text), longName.substr(0, 1023));
  std::memset(text, 'x', sizeof text);
  // The cut applies to the whole text, so with a name this long the ":0x20" that would follow it
  // is lost altogether.
  f.dbg->UndentifyParagraph(0x20, text);
  EXPECT_EQ(std::string(text), longName.substr(0, 1023));
}

// resolve.s and lib.s linked into `dir`/many.bin, with 5 data and 30 code
// labels in resolve.s and others elsewhere.
std::string manyLabelsImage(const std::string& dir) {
  const std::string img = dir + "many.bin";
  link(dir, {"resolve.s", "lib.s"}, img);
  DwarfUnit first, second;
  int cu = first.add(-1, DW_TAG_compile_unit,
                     {name("resolve.s"), compDir(dir), producer(), stmtList(0), lowPc(0), highPc(0x74)});
  for (int i = 0; i < 30; ++i) {
    char n[8];
    // Two digits keep the order by name and the order by number the same, c00 to c29, whichever of
    // the two a listing uses. The addresses run in steps of 4 from 0x0 to 0x74.
    std::snprintf(n, sizeof n, "c%02d", i);
    first.add(cu, DW_TAG_subprogram, {name(n), declFile(1), lowPc(uint32_t(4 * i))});
  }
  for (int i = 0; i < 5; ++i)
    first.add(cu, DW_TAG_variable,
              {name("d" + std::to_string(i)), external(), declFile(1), location(0x80 + 4 * i)});
  // Declared in file 2 of the line table, not in resolve.s itself: the listings expected for
  // resolve.s do not contain it.
  first.add(cu, DW_TAG_variable, {name("inheader"), declFile(2), location(0x90)});
  int cu2 = second.add(-1, DW_TAG_compile_unit,
                       {name("lib.s"), compDir(dir), producer(), stmtList(secondLineTable(img))});
  second.add(cu2, DW_TAG_subprogram, {name("helper"), declFile(1), lowPc(0x74)});
  replaceUnits(img, {&first, &second});
  return img;
}

TEST_F(ResolutionTest, ListPagesTenLabelsAtATime) {
  const std::string img = manyLabelsImage(*dir);
  auto page = [](std::vector<std::string> names) {
    std::string out;
    for (const std::string& n : names) out += n + "\n";
    return out;
  };
  auto code = [](int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) {
      char n[16];
      std::snprintf(n, sizeof n, ".text c%02d", i);
      out.push_back(n);
    }
    return out;
  };
  // Data labels come before code labels, so the first page of ten is d0 to d4 followed by c00 to
  // c04. With 5 + 30 = 35 labels the pages hold 10, 10, 10 and 5.
  std::vector<std::string> first10{".data d0", ".data d1", ".data d2", ".data d3", ".data d4"};
  for (const std::string& n : code(0, 4)) first10.push_back(n);

  Front f(img);
  EXPECT_EQ(f.command("l"), page(first10));
  EXPECT_EQ(f.dbg->ListPosition, 10u);
  EXPECT_EQ(f.command("list"), page(code(5, 14)));
  EXPECT_EQ(f.command("List"), page(code(15, 24)));
  EXPECT_EQ(f.command("LIST"), page(code(25, 29)));
  // The page that reaches the last label puts the position back to 0, so the next "l" starts again
  // from the top.
  EXPECT_EQ(f.dbg->ListPosition, 0u);
  EXPECT_EQ(f.command("L"), page(first10));  // round again
  // "-" goes back two pages, to the first at most.
  EXPECT_EQ(f.command("l -"), page(first10));  // at 10
  EXPECT_EQ(f.command("l"), page(code(5, 14)));
  EXPECT_EQ(f.command("l"), page(code(15, 24)));
  // The position points behind the page shown last. After three pages it is 30; going back two
  // pages gives 10, where c05 stands. At position 10 the same step would give -10 and is held at
  // 0, so "l -" showed the first page again above.
  EXPECT_EQ(f.command("l -"), page(code(5, 14)));  // at 30
  EXPECT_EQ(f.command("l x"), "Command is incorrect\n");
  EXPECT_EQ(f.command("l - -"), "Command is incorrect\n");
  // Another file lists its own labels only.
  EXPECT_EQ(f.command("f lib.s"), "Working with lib.s\n");
  EXPECT_EQ(f.command("l"), ".text helper\n");
  // One label is less than a page, so the listing ends at once and the second "l" shows the same
  // again.
  EXPECT_EQ(f.command("l"), ".text helper\n");
}

TEST_F(ResolutionTest, StatisticsRecordsGetLabelsAndPositions) {
  Front f(*image);
  qvmodel::TStat stat;
  stat.Paragraphs[0x20].Address = 0x20;
  stat.Paragraphs[0x68].Address = 0x68;
  // 0x30 lies inside loop, but neither a label nor a line record starts there. Its name and line
  // are filled with old values to show that Prepare_Statistic clears what it cannot resolve and
  // does not merely skip the record.
  stat.Paragraphs[0x30].Address = 0x30;
  stat.Paragraphs[0x30].Name = "stale";
  stat.Paragraphs[0x30].Line = 5;
  f.dbg->Prepare_Statistic(stat);
  EXPECT_EQ(stat.Paragraphs[0x20].Name, "loop");
  EXPECT_EQ(stat.Paragraphs[0x20].File, *dir + "resolve.s");
  EXPECT_EQ(stat.Paragraphs[0x20].Line, 16u);
  EXPECT_EQ(stat.Paragraphs[0x68].Name, "done");
  EXPECT_EQ(stat.Paragraphs[0x68].Line, 27u);
  EXPECT_EQ(stat.Paragraphs[0x30].Name, "");
  EXPECT_EQ(stat.Paragraphs[0x30].File, "");
  EXPECT_EQ(stat.Paragraphs[0x30].Line, 0u);
}

// Processor code 1 counts line addresses in paragraphs of 32 bytes.
TEST_F(ResolutionTest, ProcessorCodeOneLines) {
  const std::string img = *dir + "code1.bin";
  link(*dir, {"resolve.s"}, img);
  // Confirms first that the machine number really reached the header; otherwise the test would run
  // on an image of another processor code and its results would mean nothing.
  ASSERT_NE(qv_test::run("readelf -h '" + withMachine(img, 0x8100) + "'").find("0x8100"),
            std::string::npos);
  Front f(withMachine(img, 0x8100));
  bool failed = false;
  EXPECT_EQ(f.dbg->ResolveAddressArgument("16", &failed), 1u);  // 0x20 / 32
  EXPECT_FALSE(failed);
  // The division drops the remainder: 0x68 is 104, and 104 / 32 gives paragraph 3.
  EXPECT_EQ(f.dbg->ResolveAddressArgument("27", &failed), 0x68u >> 5);
}

// An image without debug tables: nothing resolves, nothing breaks.
TEST_F(ResolutionTest, WithoutTables) {
  const std::string img = *dir + "bare.bin";
  link(*dir, {"resolve.s"}, img);
  ASSERT_EQ(qv_test::run("objcopy -I elf32-little -R .debug_info -R .debug_abbrev -R .debug_line '" +
                         img + "' 2>&1"),
            "");
  Front f(img);
  bool failed = false;
  // A line of no unit does not resolve to address 0.
  EXPECT_EQ(f.out([&] { f.dbg->ResolveAddressArgument("16", &failed); }),
            "Can`t find any command at line № 16\n");
  EXPECT_TRUE(failed);
  EXPECT_EQ(f.command("f"), "Available files: \n");
  EXPECT_EQ(f.command("f resolve.s"), "Unknown file\n");
  EXPECT_EQ(f.command("l"), "");
  bool isData = false;
  EXPECT_EQ(f.dbg->DefineAddrByLabel("start", &isData), kNoLabel);
  char text[kNameBufferSize];
  f.dbg->UndentifyParagraph(0x20, text);
  EXPECT_STREQ(text, "0x20");
  std::string unit;
  EXPECT_FALSE(f.dbg->DefineFileByAddress(&unit));
  // The 7 is a marker: a jump that fails must leave the caller's variable untouched.
  uint64_t address = 7;
  EXPECT_FALSE(f.dbg->PlJump("resolve.s", 16, &address));
  EXPECT_EQ(address, 7u);

  // No tables at all.
  delete f.dbg->DwarfTree;
  f.dbg->DwarfTree = nullptr;
  EXPECT_EQ(f.dbg->DefineAddrByLabel("start", &isData), kNoLabel);
  EXPECT_EQ(f.out([&] { f.dbg->ResolveAddressArgument("16", &failed); }),
            "Can`t find any command at line № 16\n");
  EXPECT_EQ(f.command("f"), "Available files: \n");
  EXPECT_EQ(f.out([&] { f.dbg->InfoAddress({"address", "*0x20"}); }),
            "There is no label located at *0x20 of the .text section\n"
            "There is no label located at *0x20 of the .data section\n");
}

// Before an image is loaded (or after it failed in the IDE) nothing
// resolves and nothing touches a model.
TEST(ResolutionNoImageTest, CommandsAnswerWithoutTablesOrModel) {
  char path[] = "/nonexistent/image.bin";
  // Created before the interface and so destroyed after it, which keeps the capture in place for
  // the interface's whole life.
  dbg_test::CapturedOutput out;
  TInterface dbg(path);
  // A number after a star needs no tables, so this jump is reported even with no image, while the
  // label in the next call cannot be found. ListLabels and Prepare_Statistic add nothing to the
  // expected text: they must return silently.
  dbg.Jump("*0x10");
  dbg.Jump("loop");
  dbg.ShowOrSelectFile({});
  dbg.ListLabels(true);
  dbg.InfoSymbol({"symbol", "start"});
  dbg.InfoAddress({"address", "*0x10"});
  dbg.Prepare_Statistic();
  EXPECT_EQ(out.text(),
            "Jump to 0x10\n"
            "Can`t find \"loop\" label\n"
            "Available files: \n"
            "Can`t find start label\n"
            "There is no label located at *0x10 of the .text section\n"
            "There is no label located at *0x10 of the .data section\n");
  std::string unit;
  EXPECT_FALSE(dbg.DefineFileByAddress(&unit));
  uint64_t address = 0;
  EXPECT_FALSE(dbg.PlJump("a.s", 1, &address));
  char name[kNameBufferSize] = "a.s";
  EXPECT_FALSE(dbg.SetFileByName(name));
}

// --- With the model running --------------------------------------------------

TEST_F(ResolutionTest, RegisterVariablesByScope) {
  Front f(*image);
  // SetReg takes the value first and the register second. The variables subtract their offsets
  // from it: start's count is 0x100 - 8 = 0xF8 and loop's count is 0x300 - 16 = 0x2F0, so the
  // address shows whose count was found.
  f.dbg->Bridge.SetReg(0x100, 20);
  f.dbg->Bridge.SetReg(0x300, 21);
  // Before any step: start's count (current and next paragraph at 0).
  EXPECT_EQ(f.command("info symbol count"), "count found in 0xF8 of .data section\n");
  EXPECT_TRUE(f.dbg->DataPrintingTypeWasSetByLabel);
  f.command("n");  // start ran; loop is next: its count, declared later, wins
  EXPECT_EQ(f.next(), 0x20u);
  EXPECT_EQ(f.command("info symbol count"), "count found in 0x2F0 of .data section\n");
  f.command("n");  // loop ran: start's scope is left
  EXPECT_EQ(f.command("info symbol folded"), "Can`t find folded label\n");
  EXPECT_EQ(f.command("info symbol count"), "count found in 0x2F0 of .data section\n");
  f.command("j *0x68");
  f.command("n");  // done ran: the program ended there, out of every scope
  EXPECT_EQ(f.command("info symbol count"), "Can`t find count label\n");
  bool isData = true;
  EXPECT_EQ(f.dbg->DefineAddrByLabel("count", &isData), kNoLabel);
  EXPECT_FALSE(isData);
  EXPECT_FALSE(f.dbg->DataPrintingTypeWasSetByLabel);
}

// Registers 8 to 15 of code 2 fold bits 63..48 into the low word (as 32 to
// 39 of code 1 would: the model has 32 registers); code 1 keeps 17 bits of
// the address, code 2 20 bits, code 0 32 bits.
TEST_F(ResolutionTest, RegisterFoldingAndMasksByProcessorCode) {
  struct Case {
    uint16_t machine;
    uint32_t reg;
    uint64_t value;
    const char* name;
    const char* output;
  };
  // Folding on code 2: the top 16 bits of the value, 2, join the low word 0x100 to make 0x102, and
  // less 8 that is 0xFA; the other codes ignore the top bits and give 0xF8. Masks: 0x12345678 - 8
  // is 0x12345670, of which 17 bits leave 0x5670 and 20 bits 0x45670. On code 0, 0 - 8 wraps
  // within 32 bits to 0xFFFFFFF8.
  const Case cases[] = {
      {0x8200, 9, 0x0002000000000100, "folded", "folded found in 0xF8 of .data section\n"},
      {0x8200, 20, 0, "count", "count found in 0xFFFFFFF8 of .data section\n"},
      {0x8102, 9, 0x0002000000000100, "folded", "folded found in 0xFA of .data section\n"},
      {0x8100, 9, 0x0002000000000100, "folded", "folded found in 0xF8 of .data section\n"},
      {0x8100, 20, 0x12345678, "count", "count found in 0x5670 of .data section\n"},
      {0x8102, 20, 0x12345678, "count", "count found in 0x45670 of .data section\n"},
      // An offset is signed: less -8 is 8 more, not 2^32 - 8 less.
      {0x8200, 23, 0x100, "below", "below found in 0x108 of .data section\n"},
      {0x8100, 23, 0x100, "below", "below found in 0x108 of .data section\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    // 0x8200 in the table stands for the image as linked, which is used without a copy; the other
    // numbers are patched into one.
    Front f(c.machine == 0x8200 ? *image : withMachine(*image, c.machine));
    f.dbg->Bridge.SetReg(c.value, c.reg);
    EXPECT_EQ(f.command(std::string("info symbol ") + c.name), c.output);
  }
}

TEST_F(ResolutionTest, ExecutingUnitDecidesWhatIsVisible) {
  Front f(*image);
  std::string unit;
  EXPECT_TRUE(f.dbg->DefineFileByAddress(&unit));
  EXPECT_EQ(unit, "resolve.s");
  // Selected file and executing unit now differ: lib.s is selected while the next paragraph, 0x0,
  // is in resolve.s. Code labels follow the selection here, so done is hidden, and static data
  // follows the execution, so total is resolve.s's 0x90.
  f.command("f lib.s");
  EXPECT_EQ(f.command("info symbol done"), "Can`t find done label\n");
  EXPECT_EQ(f.command("info symbol total"), "total found in 0x90 of .data section\n");
  // Executing lib.s with lib.s selected: every code label is in sight,
  // lib.s's own loop before resolve.s's.
  f.command("j *0x74");
  EXPECT_TRUE(f.dbg->DefineFileByAddress(&unit));
  EXPECT_EQ(unit, "lib.s");
  EXPECT_EQ(f.command("info symbol done"), "done found in 0x68 of .text section\n");
  EXPECT_EQ(f.command("info symbol loop"), "loop found in 0x78 of .text section\n");
  EXPECT_EQ(f.command("info symbol total"), "total found in 0x94 of .data section\n");
  // Executing no unit: the statics of the selected file's unit.
  f.command("j *0x200");
  EXPECT_FALSE(f.dbg->DefineFileByAddress(&unit));
  EXPECT_EQ(f.command("info symbol total"), "total found in 0x94 of .data section\n");
  f.command("f resolve.s");
  EXPECT_EQ(f.command("info symbol total"), "total found in 0x90 of .data section\n");
  EXPECT_EQ(f.command("info symbol table"), "table found in 0x80 of .data section\n");
  // An external variable in a register needs no scope, also as the first
  // candidate of its name.
  f.dbg->Bridge.SetReg(0x104, 22);
  EXPECT_EQ(f.command("info symbol glob"), "glob found in 0x100 of .data section\n");
}

TEST_F(ResolutionTest, JumpSetsTheNextParagraph) {
  struct Case {
    const char* line;
    const char* output;
    uint64_t next;
  };
  const Case cases[] = {
      {"j *0x20", "Jump to 0x20\n", 0x20},
      {"jump done", "Jump to  0x68\n", 0x68},
      {"J 16", "Jump to  0x20\n", 0x20},
      // An argument that does not resolve changes nothing.
      {"Jump 17", "Can`t find any command at line № 17 resolve.s\n", 0x20},
      {"JUMP nolabel", "Can`t find \"nolabel\" label\n", 0x20},
      {"j *0x1G", "Invalid digit G\n", 0x20},
      {"j 1x", "Invalid digit x\nCan`t resolve \"1x\"\n", 0x20},
      {"j *helper", "Jump to 0x74\n", 0x74},
      {"j", "Command is incorrect\n", 0x74},
      {"j 9 16", "Command is incorrect\n", 0x74},
  };
  // One front serves the whole table, so the rows depend on their order: a refused jump is
  // expected to show the address the last accepted one set. The output also tells the forms apart,
  // with one space before the address of a star argument and two for a label or a line.
  Front f(*image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(f.command(c.line), c.output);
    EXPECT_EQ(f.next(), c.next);
  }
  // The program goes on from the new next paragraph.
  f.command("j 16");
  EXPECT_NE(f.command("n").find("Stopped at loop:0x20 "), std::string::npos);
}

TEST_F(ResolutionTest, JumpOfProcessorCodeOneCountsEightfold) {
  Front f(withMachine(*image, 0x8100));
  // On this processor code the typed address is multiplied by 8 for the model: 0x10 becomes 0x80.
  // A line is first divided down to its paragraph, 0x20 / 32 = 1, and then multiplied, which gives
  // 0x8 below.
  EXPECT_EQ(f.command("jump *0x10"), "Jump to 0x10\n");
  EXPECT_EQ(f.next(), 0x80u);
  EXPECT_EQ(f.command("jump 16"), "Jump to  0x1\n");  // line 16 is paragraph 1
  EXPECT_EQ(f.next(), 0x8u);
  uint64_t address = 0;
  EXPECT_TRUE(f.dbg->PlJump("resolve.s", 27, &address));
  EXPECT_EQ(address, 0x68u >> 5);
  EXPECT_EQ(f.next(), (0x68u >> 5) * 8);
}

TEST_F(ResolutionTest, PlJump) {
  Front f(*image);
  uint64_t address = 0;
  // Set beforehand to show that a successful PlJump withdraws a pending stop request.
  f.dbg->Bridge.StopRequest = true;
  EXPECT_TRUE(f.dbg->PlJump("/somewhere/resolve.s", 27, &address));
  EXPECT_FALSE(f.dbg->Bridge.StopRequest);
  EXPECT_EQ(address, 0x68u);
  EXPECT_EQ(f.next(), 0x68u);
  address = 5;
  // Failure leaves both the caller's variable and the next paragraph alone; the 5 and the 0x68
  // below prove it. PlJump prints nothing either way, unlike the jump command, and reports by its
  // result.
  EXPECT_FALSE(f.dbg->PlJump("resolve.s", 20, &address));  // no record of its own
  EXPECT_EQ(address, 5u);
  EXPECT_EQ(f.next(), 0x68u);
  EXPECT_FALSE(f.dbg->PlJump("other.s", 27, &address));
  EXPECT_EQ(f.out([&] { f.dbg->PlJump("resolve.s", 16, &address); }), "");
}

TEST_F(ResolutionTest, LineBreakpointStopsWithItsPosition) {
  Front f(*image);
  EXPECT_EQ(f.command("b 16"), "Set breakpoint at resolve.s:16(0x20)\n");
  EXPECT_EQ(f.command("b 20"), "Can`t find any command at line № 20 resolve.s\n");
  const std::string report = f.command("c");
  // The report names two paragraphs: the one that ran last, start, and the one the breakpoint is
  // on, loop. The stop comes before the paragraph with the breakpoint runs.
  EXPECT_NE(report.find("Stopped by break point at start:0x0 " + *dir + "resolve.s:9 before loop:0x20 " +
                        *dir + "resolve.s:16"),
            std::string::npos)
      << report;
}

TEST_F(ResolutionTest, StatisticsReportNamesParagraphs) {
  Front f(*image);
  // Collection has to be switched on before the program runs, otherwise there would be no
  // paragraph records for the report to name.
  EXPECT_EQ(f.command("stat b"), "Starting statistics collection\n");
  f.command("c");
  const std::string report = *dir + "stat.txt";
  EXPECT_EQ(f.command("stat " + report), "Statistical information has been droped into file " + report + "\n");
  auto* model = dynamic_cast<qvmodel::TModelD6*>(f.dbg->Bridge.Model);
  ASSERT_NE(model, nullptr);
  auto& paragraphs = model->Stat.Paragraphs;
  // The record is counted before it is read, because operator[] on a map would create an empty one
  // for a missing key. Writing the report is what filled in the names and lines checked below.
  ASSERT_EQ(paragraphs.count(0x20), 1u);
  EXPECT_EQ(paragraphs[0x20].Name, "loop");
  EXPECT_EQ(paragraphs[0x20].Line, 16u);
  EXPECT_EQ(paragraphs[0x68].Name, "done");
  EXPECT_EQ(paragraphs[0x68].File, *dir + "resolve.s");
  EXPECT_NE(qv_test::readFile(report).find("loop"), std::string::npos);
}

// The C compiler's DWARF: globals everywhere, statics and frame-based
// locals (DW_OP_fbreg: no location register) by the executing unit, static
// functions by the selected file.
TEST(ResolutionGccTest, LabelsOfTheCCompilerFixture) {
  const std::string dir = qv_test::makeTempDir("qvdbg_resolve_gcc_");
  // "-e 0" gives the linker an entry address, so the units need no start-up code. The word "built"
  // is printed only when every step before it succeeded, which allows compiler warnings that a
  // check for empty output would not.
  const std::string build = "cd '" + dir + "' && cp '" + fixture("units_a.c") + "' '" +
                            fixture("units_b.c") +
                            "' . && gcc -m32 -gdwarf-4 -O0 -c units_a.c units_b.c && "
                            "ld -m elf_i386 -e 0 -o image units_a.o units_b.o && echo built";
  ASSERT_NE(qv_test::run(build + " 2>&1").find("built"), std::string::npos);
  std::map<std::string, uint64_t> symbols;
  std::istringstream nm(qv_test::run("nm '" + dir + "image'"));
  for (std::string line; std::getline(nm, line);) {
    std::istringstream words(line);
    std::string address, kind, symbol;
    // Undefined symbols have no address in nm's output, so such a line has two words, the third
    // extraction fails and the line is skipped.
    if (words >> address >> kind >> symbol) symbols[symbol] = std::stoull(address, nullptr, 16);
  }
  auto hex = [](uint64_t value) {
    std::ostringstream text;
    // Upper case without leading zeros, as the debugger prints addresses; nm's own lower-case,
    // padded digits would not match.
    text << std::hex << std::uppercase << value;
    return text.str();
  };
  Front f(dir + "image");
  EXPECT_EQ(f.command("f"), "Working with units_a.c\nAvailable files: \nunits_a.c\nunits_b.c\n");
  EXPECT_EQ(f.command("info symbol counter"),
            "counter found in 0x" + hex(symbols["counter"]) + " of .data section\n");
  EXPECT_EQ(f.command("info symbol other"),
            "other found in 0x" + hex(symbols["other"]) + " of .data section\n");
  EXPECT_EQ(f.command("info symbol sum"),
            "sum found in 0x" + hex(symbols["sum"]) + " of .text section\n");
  // The next paragraph (0) lies in no unit: the statics of the selected
  // file's unit are in sight, its functions' locals are not.
  EXPECT_EQ(f.command("info symbol ratio"),
            "ratio found in 0x" + hex(symbols["ratio"]) + " of .data section\n");
  EXPECT_EQ(f.command("info symbol s"), "Can`t find s label\n");
  EXPECT_EQ(f.command("info symbol helper"), "Can`t find helper label\n");
  EXPECT_EQ(f.command("f units_b.c"), "Working with units_b.c\n");
  EXPECT_EQ(f.command("info symbol ratio"), "Can`t find ratio label\n");
  EXPECT_EQ(f.command("info symbol helper"),
            "helper found in 0x" + hex(symbols["helper"]) + " of .text section\n");
  // With the next paragraph inside sum the executing unit is units_a.c, although units_b.c stays
  // selected. That brings the static ratio back into sight.
  f.command("j *0x" + hex(symbols["sum"]));
  std::string unit;
  EXPECT_TRUE(f.dbg->DefineFileByAddress(&unit));
  EXPECT_EQ(unit, "units_a.c");
  EXPECT_EQ(f.command("info symbol ratio"),
            "ratio found in 0x" + hex(symbols["ratio"]) + " of .data section\n");
  // The local lives at an offset from the frame, so its address depends on register contents; the
  // test therefore asks no more than that the name is found.
  EXPECT_NE(f.command("info symbol s"), "Can`t find s label\n");
  EXPECT_EQ(f.command("info address *0x" + hex(symbols["counter"])),
            "There is no label located at *0x" + hex(symbols["counter"]) +
                " of the .text section\nLabel counter in .data section locates at " +
                std::to_string(symbols["counter"]) + "\n");
}

#if defined(QV_DBG_PATH)

// qv-dbg at a terminal, on resolve.s as "sum.s" with its loop at line 24.
TEST(ResolutionSessionTest, FilesLinesLabelsAndJumps) {
  std::string source = qv_test::readFile(fixture("resolve.s"));
  for (auto [from, to] : {std::pair<std::string, std::string>{"\"resolve.s\"", "\"sum.s\""},
                          {".loc 1 16 ", ".loc 1 24 "}}) {
    size_t at = source.find(from);
    ASSERT_NE(at, std::string::npos);
    source.replace(at, from.size(), to);
  }
  const dbg_test::AsmImage image(source, "sum.s");
  ASSERT_TRUE(image.built()) << image.log();
  // The temp folder's path is stripped from the transcript, so the expected text can name plain
  // sum.s. The wait before "q" is there so that the report of "c" arrives before the session is
  // ended.
  const std::string transcript = qv_test::withoutPrefix(
      dbg_test::session(image.path(), {"f", "f sum.s", "f other.s", "f a b", "l", "l -",
                                       "info symbol start", "info address *0x20",
                                       "info address 0x20", "jump *0x10", "j 25", "j 24",
                                       "b 24", "c", "@wait:Stopped by ", "q"}),
      image.dir());
  // This image keeps the units qv-as wrote, which carry no labels: both "l" commands print
  // nothing, and start is unknown. In the last lines the program starts at 0x20, on the breakpoint
  // itself, and is not stopped at once; loop runs one round and stops on coming back, hence 0x20
  // on both sides.
  const std::string expected =
      "QV-DBG started, enter your command:\n"
      "Working with sum.s\nAvailable files: \nsum.s\n"
      "Working with sum.s\n"
      "Unknown file\n"
      "Too much arguments for f\n"
      "Can`t find start label\n"
      "There is no label located at *0x20 of the .text section\n"
      "There is no label located at *0x20 of the .data section\n"
      "Argument 0x20 is not an address\n"
      "Jump to 0x10\n"
      "Can`t find any command at line № 25 sum.s\n"
      "Jump to  0x20\n"
      "Set breakpoint at sum.s:24(0x20)\n"
      "\nStopped by break point at 0x20 sum.s:24 before 0x20 sum.s:24\n\n";
  EXPECT_EQ(transcript, expected);
}

TEST(ResolutionSessionTest, ListPaging) {
  const std::string dir = qv_test::makeTempDir("qvdbg_resolve_list_");
  const std::string transcript =
      dbg_test::session(manyLabelsImage(dir), {"l", "l", "l", "l -", "l", "l", "l", "q"});
  std::string expected = "QV-DBG started, enter your command:\n";
  auto codes = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      char n[16];
      std::snprintf(n, sizeof n, ".text c%02d\n", i);
      expected += n;
    }
  };
  expected += ".data d0\n.data d1\n.data d2\n.data d3\n.data d4\n";
  codes(0, 4);
  codes(5, 14);
  codes(15, 24);
  codes(5, 14);  // "l -" at 30
  codes(15, 24);
  codes(25, 29);
  expected += ".data d0\n.data d1\n.data d2\n.data d3\n.data d4\n";
  codes(0, 4);
  EXPECT_EQ(transcript, expected);
}

TEST(ResolutionSessionTest, JumpOfProcessorCodeOne) {
  const dbg_test::AsmImage image(qv_test::readFile(fixture("resolve.s")), "resolve.s");
  ASSERT_TRUE(image.built()) << image.log();
  const std::string code1 = withMachine(image.path(), 0x8100);
  const std::string transcript = qv_test::withoutPrefix(
      dbg_test::session(code1, {"jump *0x4", "n", "@wait:Stopped at ", "q"}), image.dir());
  EXPECT_NE(transcript.find("Jump to 0x4\n"), std::string::npos) << transcript;
  // Paragraph 4 of code 1 is the model's 0x20: loop ran.
  EXPECT_NE(transcript.find("Stopped at 0x20"), std::string::npos) << transcript;
}

#endif  // QV_DBG_PATH

}  // namespace
}  // namespace dwarf_test

#endif
