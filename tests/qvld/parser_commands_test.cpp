// Script parser: the frame (top level, brackets, end of file, errors),
// assignments and the commands outside SECTIONS.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qv_test_support.h"
#include "script_harness.h"

namespace {

using qvld_test::parseScript;

// Runs small scripts through the parser and compares the error count, the stderr text, the printed
// statement tree and the settings record. parseScript hands these back together as one run, while
// tests that need a prepared Settings call Parser::parse themselves. Scripts passed as text are
// reported under the name internal_ld_script; the include tests write real files into a temporary
// directory and strip its path from the messages. The names helper joins an argument list with
// commas in list order, so that one string comparison checks both content and order.
std::string names(const std::list<qvld::ArgString>& list) {
  std::string out;
  for (const auto& a : list) out += (out.empty() ? "" : ",") + a.mArg;
  return out;
}

// Messages of the commands, each with its position and count.
TEST(ScriptCommands, Messages) {
  // Positions are line:column, both counted from 1, and the end of the file has a position too: "a
  // = 1" is five characters long, so the missing ';' is reported at column 6. A missing comma in
  // INPUT does not end the command. In "INPUT(a.o b.o c.o) x" it is reported for b.o and for c.o,
  // and the stray x then gives the third error.
  struct {
    const char* script;
    // Warnings are not counted: a second OUTPUT prints its message and still leaves 0 here.
    int errors;
    // Compared as a whole, so an additional or repeated message fails the row as well.
    const char* stderrText;
  } cases[] = {
      {"a = 1", 1, "internal_ld_script:1:6: syntax error: expected ';', got '<END OF FILE>'\n"},
      {"a 1;", 1, "internal_ld_script:1:3: syntax error: unexpected token '1'\n"},
      {"}", 1, "internal_ld_script:1:1: syntax error: unexpected token!!! '}'\n"},
      {"KEEP(x)", 1, "internal_ld_script:1:5: syntax error: unexpected token '('\n"},
      {"ENTRY(1)", 1, "internal_ld_script:1:7: syntax error: expected symbol name, got '1'\n"},
      {"ENTRY start", 1, "internal_ld_script:1:7: syntax error: expected '(', got 'start'\n"},
      {"INCLUDE (x)", 1, "internal_ld_script:1:9: syntax error: unexpected token '('\n"},
      {"INCLUDE nosuch.ld", 1,
       "internal_ld_script:1:9: fatal error: can't open 'nosuch.ld' for reading: no such file\n"},
      {"INPUT(a.o b.o)", 1, "internal_ld_script:1:11: syntax error: expected ',', got 'b.o'\n"},
      {"INPUT(a.o b.o c.o) x", 3,
       "internal_ld_script:1:11: syntax error: expected ',', got 'b.o'\n"
       "internal_ld_script:1:15: syntax error: expected ',', got 'c.o'\n"
       "internal_ld_script:1:21: syntax error: unexpected token '<END OF FILE>'\n"},
      {"INPUT(a.o;", 2, "internal_ld_script:1:10: syntax error: expected ',', got ';'\n"
                        "internal_ld_script:1:10: syntax error: expected ')', got ';'\n"},
      {"STARTUP(a.o) STARTUP(b.o) x", 1, "internal_ld_script:1:14: error: multiple STARTUP files\n"},
      {"OUTPUT(a.bin) OUTPUT(b.bin)", 0, "internal_ld_script:1:15: warning: redefenition OUTPUT; ignore\n"},
      {"OUTPUT_ARCH(QVpD6) OUTPUT_ARCH(x)", 0,
       "internal_ld_script:1:20: warning: redefenition OUTPUT_ARCH; ignore\n"},
      {"REGION_ALIAS(1, rom)", 1, "internal_ld_script:1:14: syntax error: expected memory region alias, got '1'\n"},
      {"REGION_ALIAS(a, 2)", 1, "internal_ld_script:1:17: syntax error: expected memory region name, got '2'\n"},
      {"PROVIDE(. = 5)", 1, "internal_ld_script:1:9: syntax error: expected symbol name, got '.'\n"},
      {"PROVIDE(x 5)", 1, "internal_ld_script:1:11: syntax error: unexpected token '5'\n"},
      {"ASSERT(1)", 1, "internal_ld_script:1:9: syntax error: expected ',', got ')'\n"},
      {"DEBUG(1)", 1, "internal_ld_script:1:7: syntax error: expected format stirng, got '1'\n"},
      {"MEMORY { ram (rwx!) : ORIGIN = 0, LENGTH = 1 }", 1, "internal_ld_script:1:15: syntax error: invalid flag '!'\n"},
      {"MEMORY { ram (r w) : ORIGIN = 0, LENGTH = 1 }", 1, "internal_ld_script:1:15: syntax error: invalid flag ' '\n"},
      {"MEMORY { ram ( rwq) : ORIGIN = 0, LENGTH = 1 }", 1,
       "internal_ld_script:1:16: syntax error: invalid flag 'q'\n"},
      {"MEMORY { ram : start = 0, LENGTH = 1 }", 1,
       "internal_ld_script:1:16: syntax error: expected 'ORIGIN', got 'start'\n"},
      {"MEMORY { ram : o = 0, size = 1 }", 1, "internal_ld_script:1:23: syntax error: expected 'LENGTH', got 'size'\n"},
      {"MEMORY { ram : o = 0, l = 1, rom : o = 1, l = 1 }", 1,
       "internal_ld_script:1:28: syntax error: expected memory region name, got ','\n"},
      {"MEMORY { ram : o = 0 l = 1 }", 1, "internal_ld_script:1:22: syntax error: expected ',', got 'l'\n"},
      {"MEMORY { ram (rx : o = 0, l = 1 }", 1, "internal_ld_script:1:18: syntax error: expected ')', got ':'\n"},
      {"MEMORY ram", 1, "internal_ld_script:1:8: syntax error: expected '{', got 'ram'\n"},
      {"MEMORY { ram : o = 0, l = 1", 1,
       "internal_ld_script:1:28: syntax error: expected '}', got '<END OF FILE>'\n"},
      {"PHDRS { 5 PT_LOAD; }", 1, "internal_ld_script:1:9: syntax error: expected phdr name, got '5'\n"},
      {"PHDRS { text PT_LOAD NOLOAD; }", 1, "internal_ld_script:1:22: syntax error: unexpected token 'NOLOAD'\n"},
      {"PHDRS { text PT_LOAD AT(1) AT(2); }", 0,
       "internal_ld_script:1:28: warning: redefenition load memory address for current phdr\n"},
      {"PHDRS { text PT_LOAD FLAGS(1) FLAGS(2); }", 0,
       "internal_ld_script:1:31: warning: redefenition flags for current phdr\n"},
      {"PHDRS { text PT_LOAD }", 1, "internal_ld_script:1:22: syntax error: unexpected token '}'\n"},
  };
  for (const auto& c : cases) {
    // Each row gets a parse of its own, so an OUTPUT or STARTUP of one row cannot make the next
    // row a redefinition.
    auto run = parseScript(c.script);
    EXPECT_EQ(run.errors, c.errors) << c.script;
    EXPECT_EQ(run.stderrText, c.stderrText) << c.script;
  }
}

// Blanks and a comment alone are a valid script, which yields neither an error nor a statement.
TEST(ScriptCommands, EmptyScript) {
  auto run = parseScript("  \n// nothing\n");
  EXPECT_EQ(run.errors, 0);
  EXPECT_TRUE(run.settings->mProgStmt.empty());
}

TEST(ScriptCommands, AssignmentsKeepTheirOperator) {
  auto run = parseScript("a = 1; b += 2; . = 0x100; \"c d\" <<= 1;");
  ASSERT_EQ(run.errors, 0) << run.stderrText;
  // A compound assignment keeps its operator at the root of the value, so the listing shows the
  // target, " = " and then the whole operation: b += 2 becomes "b = b+=2". The name with a blank
  // in it is printed bare as a target but in quotes as an operand.
  EXPECT_EQ(run.tree, "  a = 1\n  b = b+=2\n  . = 0x100\n  c d = \"c d\"<<=1\n");
  auto it = run.settings->mProgStmt.begin();
  // Steps over "a = 1" to the compound assignment of b.
  ++it;
  // The cast to a reference throws std::bad_cast when the statement is of another type, so the
  // test fails here without a null check.
  auto& b = dynamic_cast<qvld::AssignmentStmt&>(**it);
  auto op = std::dynamic_pointer_cast<qvld::EONode>(b.value()->expressionNode());
  ASSERT_TRUE(op);
  EXPECT_EQ(op->operation(), qvld::Token::TAG_ASSIGN_ADD_EQUAL);
  auto self = std::dynamic_pointer_cast<qvld::ESNode>(op->left());
  ASSERT_TRUE(self);
  // The left operand is the assigned symbol itself, which is how the old value of b enters the
  // sum.
  EXPECT_EQ(self->symbol(), b.symbol());
  EXPECT_EQ(self->valueIndex(), 0u);
}

TEST(ScriptCommands, SettingsFromCommands) {
  auto run = parseScript(
      "ENTRY(_start) ENTRY(main)\n"
      "INPUT(a.o, \"-lm\", \"-l\", \"\",)\n"
      "GROUP(libc.a, \"-lx\")\n"
      "SEARCH_DIR(d1, d2)\n"
      "OUTPUT(a.bin) STARTUP(crt0.o) OUTPUT_ARCH(QVpD6)\n");
  EXPECT_EQ(run.errors, 0) << run.stderrText;
  auto& s = *run.settings;
  // The later ENTRY replaces the earlier one, without a message.
  EXPECT_EQ(s.mEntry.mArg, "main");
  // The trailing comma is accepted, and neither "-l" without a name nor the empty string leaves an
  // entry in this list or the next.
  EXPECT_EQ(names(s.mFileName), "a.o");
  // INPUT strips the "-l" from "-lm" and files m here, while GROUP adds its arguments as written:
  // libc.a lands here and not among the file names, and "-lx" keeps its prefix.
  EXPECT_EQ(names(s.mArchName), "m,libc.a,-lx");
  // Each directory is put in front of those already there, so d1, d2 ends up as d2,d1.
  EXPECT_EQ(names(s.mPathName), "d2,d1");
  EXPECT_EQ(s.mOutFileName.mArg, "a.bin");
  // The mark separates a name given in a script from one given on the command line; the next test
  // depends on it.
  EXPECT_FALSE(s.mOutFileName.mIsCommandLineArg);
  EXPECT_EQ(s.mStartupFileName.mArg, "crt0.o");
  EXPECT_EQ(s.mOutputArch.mArg, "QVpD6");
}

TEST(ScriptCommands, CommandLineOutputWinsSilently) {
  qvld::Settings settings;
  // The second argument marks the name as a command-line one. With it set, OUTPUT neither replaces
  // the name nor prints the redefinition warning.
  settings.mOutFileName = qvld::ArgString("c.bin", true);
  qvld::Parser parser;
  testing::internal::CaptureStderr();
  EXPECT_EQ(parser.parse(&settings, "OUTPUT(a.bin) x = 1;"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(settings.mOutFileName.mArg, "c.bin");
  // OUTPUT adds no statement, so the one counted is x = 1.
  EXPECT_EQ(settings.mProgStmt.size(), 1u);  // parsing went on
}

TEST(ScriptCommands, TreeOfCommands) {
  auto run = parseScript(
      "MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 64K ram (!rx) : org = 0x10000, l = 4K plain : o = 1, len = 2 }\n"
      "REGION_ALIAS(rom2, rom)\n"
      "PHDRS { text PT_LOAD FILEHDR PHDRS AT(0x100) FLAGS(5); data PT_LOAD; }\n"
      "PROVIDE(x = 5) HIDDEN(y = x + 1) PROVIDE_HIDDEN(z = 0)\n"
      "ASSERT(. < 0x1000, \"too big\")\n"
      "DEBUG(\"%d %d\", a, b + 1)\n");
  EXPECT_EQ(run.errors, 0) << run.stderrText;
  // Numbers print in the base they were written in, with the suffix multiplied out: 64K is 64 *
  // 1024 = 65536 and 4K is 4096, while 0x10000 stays hexadecimal. The short forms org, o, l and
  // len are listed as ORIGIN and LENGTH.
  EXPECT_EQ(run.tree,
            "  MEMORY(\n"
            "    rom (rx) :  ORIGIN = 0, LENGTH = 65536\n"
            "    ram (!rx) :  ORIGIN = 0x10000, LENGTH = 4096\n"
            "    plain :  ORIGIN = 1, LENGTH = 2\n"
            "  )\n"
            "  REGION_ALIAS(\n"
            "    rom2\n"
            "    rom\n"
            "  )\n"
            "  PHDRS(\n"
            "    text PT_LOAD FILEHDR PHDRS AT(0x100) FLAGS(5)\n"
            "    data PT_LOAD\n"
            "  )\n"
            "  PROVIDE(\n"
            "    x = 5\n"
            "  )\n"
            "  HIDDEN(\n"
            "    y = x+1\n"
            "  )\n"
            "  PROVIDE_HIDDEN(\n"
            "    z = 0\n"
            "  )\n"
            "  ASSERT(.<0x1000, \"too big\")\n"
            "  DEBUG(\n"
            "    %d %d\n"
            "    a\n"
            "    b+1\n"
            "  )\n");
  auto it = run.settings->mProgStmt.begin();
  auto& memory = dynamic_cast<qvld::CommandStmt&>(**it);
  EXPECT_EQ(memory.tag(), qvld::Token::TAG_CMD_MEMORY);
  auto& rom = dynamic_cast<qvld::MemoryRegionStmt&>(*memory.front());
  EXPECT_EQ(rom.attr(), "rx");
  // A region is located at its name: "MEMORY { " takes nine columns, so rom starts at column 10.
  EXPECT_EQ(rom.location()->asString(), "internal_ld_script:1:10: ");
  // Six statements precede ASSERT: MEMORY, REGION_ALIAS, PHDRS, PROVIDE, HIDDEN and
  // PROVIDE_HIDDEN. A command added to the script before ASSERT shifts this count.
  std::advance(it, 6);
  auto& assertStmt = dynamic_cast<qvld::ExprStmt&>(**it);
  auto assertNode = std::dynamic_pointer_cast<qvld::EFNode>(assertStmt.expr()->expressionNode());
  ASSERT_TRUE(assertNode);
  EXPECT_EQ(assertNode->operation(), qvld::Token::TAG_FUNC_ASSERT);
  EXPECT_EQ(assertNode->location()->asString(), "internal_ld_script:5:1: ");
  // The node is placed at the keyword, but the expression at its first argument: "ASSERT(" is
  // seven characters long, hence column 8.
  EXPECT_EQ(assertStmt.expr()->location()->asString(), "internal_ld_script:5:8: ");
}

// An error does not remove the statement being parsed, so code that walks the tree after a failed
// parse meets null expressions and empty commands.
TEST(ScriptCommands, FailedCommandsLeaveTheirStatements) {
  auto assertRun = parseScript("ASSERT(1)");
  EXPECT_EQ(assertRun.tree, "  <NULL>\n");
  auto debugRun = parseScript("DEBUG(1)");
  EXPECT_EQ(debugRun.tree, "  DEBUG()\n");
  auto memoryRun = parseScript("MEMORY { ram : o = 0, size = 1 }");
  // The region keeps what was read before the error: ORIGIN is set, and LENGTH stays null because
  // 'size' was refused.
  EXPECT_EQ(memoryRun.tree, "  MEMORY(\n    ram :  ORIGIN = 0, LENGTH = <NULL>\n  )\n");
}

// googletest makes a new fixture object for every test, so each test writes its scripts into a
// directory of its own.
class ScriptIncludes : public testing::Test {
protected:
  // File names are appended to this directly, so it has to end with a separator.
  std::string dir = qv_test::makeTempDir("qvld_include_");

  // Binary mode keeps the bytes as given. The stream closes on return, so the file is complete
  // before a parser opens it.
  void write(const std::string& name, const std::string& text) {
    std::ofstream out(dir + name, std::ios::binary);
    out << text;
  }
  // Parses a script from a file instead of from text. The directory is cut out of the messages
  // because its name changes between runs.
  qvld_test::ScriptRun parseFile(const std::string& name) {
    auto run = parseScript("", dir + name);
    run.stderrText = qv_test::withoutPrefix(run.stderrText, dir);
    return run;
  }
};

TEST_F(ScriptIncludes, ReadsIncludedFilesInPlace) {
  write("inner.ld", "b = 2;\n");
  write("main.ld", "a = 1;\nINCLUDE \"" + dir + "inner.ld\"\nc = 3;\n");
  auto run = parseFile("main.ld");
  EXPECT_EQ(run.errors, 0) << run.stderrText;
  // The statement of inner.ld stands between the two of main.ld, and INCLUDE itself leaves nothing
  // in the tree.
  EXPECT_EQ(run.tree, "  a = 1\n  b = 2\n  c = 3\n");
}

TEST_F(ScriptIncludes, SearchDirectoriesLastFirst) {
  ::mkdir((dir + "x").c_str(), 0755);
  ::mkdir((dir + "d1").c_str(), 0755);
  // Both directories hold a part.ld, and the assigned value tells which of the two was read.
  write("x/part.ld", "from = 1;\n");
  write("d1/part.ld", "from = 2;\n");
  qvld::Settings settings;
  settings.mPathName.emplace_back(".", false);
  settings.mPathName.emplace_back(dir + "x", true);
  write("main.ld", "SEARCH_DIR(\"" + dir + "d1\") INCLUDE part.ld");
  settings.mScriptFileName = dir + "main.ld";
  qvld::Parser parser;
  EXPECT_EQ(parser.parse(&settings, ""), 0);
  // SEARCH_DIR puts d1 in front of the two entries that were set before the parse.
  EXPECT_EQ(names(settings.mPathName), dir + "d1,.," + dir + "x");
  qvld_test::CoutCapture capture;
  settings.mProgStmt.print(0);
  // The value 1 comes from x/part.ld: the search starts at the back of the list, so x is tried
  // before d1 although d1 stands first.
  EXPECT_EQ(capture.text(), "from = 1\n");
}

TEST_F(ScriptIncludes, BracketsBalancePerFile) {
  write("close.ld", "}\n");
  write("open.ld", "SECTIONS {\n");
  // One file opens the block and the included one closes it, then the other way round in b.ld.
  // Neither is accepted, as a bracket must be closed in the file that opened it.
  write("a.ld", "SECTIONS { INCLUDE \"" + dir + "close.ld\"");
  write("b.ld", "INCLUDE \"" + dir + "open.ld\" }");
  auto a = parseFile("a.ld");
  EXPECT_EQ(a.errors, 1);
  EXPECT_EQ(a.stderrText, "close.ld:1:1: syntax error: unexpected token '}'\n");
  auto b = parseFile("b.ld");
  EXPECT_EQ(b.errors, 1);
  EXPECT_EQ(b.stderrText, "open.ld:2:1: syntax error: expected '}', got '<END OF FILE>'\n");
}

TEST_F(ScriptIncludes, DirectoryIsNoRegularFile) {
  write("main.ld", "INCLUDE \"" + dir + "\"");
  auto run = parseFile("main.ld");
  EXPECT_EQ(run.errors, 1);
  // The quoted name is empty because the included path is the directory itself, which parseFile
  // strips from the message.
  EXPECT_EQ(run.stderrText, "main.ld:1:9: fatal error: can't open '' for reading: no regular file\n");
}

TEST_F(ScriptIncludes, SelfIncludeStopsAtTheNestingBound) {
  write("self.ld", "x = 1;\nINCLUDE \"" + dir + "self.ld\"\n");
  auto run = parseFile("self.ld");
  EXPECT_EQ(run.errors, 1);
  EXPECT_EQ(run.stderrText, "self.ld:2:9: fatal error: can't include 'self.ld': included files nested too deeply\n");
  // The outermost file and each of the kMaxIncludeDepth nested readings add one x = 1 before their
  // own INCLUDE, which gives the + 1.
  EXPECT_EQ(run.settings->mProgStmt.size(), static_cast<size_t>(qvld::Parser::kMaxIncludeDepth + 1));
}

TEST_F(ScriptIncludes, DoubleSelfIncludeStopsAtTheFileBound) {
  // Two includes per level would read 2^16 files before the nesting bound.
  write("twice.ld", "INCLUDE \"" + dir + "twice.ld\"\nINCLUDE \"" + dir + "twice.ld\"\n");
  auto run = parseFile("twice.ld");
  // One error in total: the failure ends the parse at all levels, and the second INCLUDE of the
  // outer readings is not reported again.
  EXPECT_EQ(run.errors, 1);
  EXPECT_NE(run.stderrText.find("fatal error: can't include '"), std::string::npos) << run.stderrText;
}

TEST(ScriptParse, UnreadableScript) {
  qvld::Settings settings;
  settings.mScriptFileName = "/nonexistent/s.ld";
  qvld::Parser parser;
  testing::internal::CaptureStderr();
  // A script that cannot be opened gives a negative result, which sets it apart from the 0 of a
  // parse without errors. The message carries the program name, as there is no script position to
  // report.
  EXPECT_EQ(parser.parse(&settings, ""), -2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "qv-ld: fatal error: can't open script file '/nonexistent/s.ld' for reading\n");
}

}  // namespace
