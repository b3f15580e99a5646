// Script parser: SECTIONS, output-section attributes and content, input
// section patterns (and the warning for one the lexer cuts apart),
// EXCLUDE_FILE, INPUT_SECTION_FLAGS and data commands.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "script_harness.h"

namespace {

using qvld_test::parseScript;

// Parses SECTIONS scripts and checks the resulting output-section statements, their printed
// content and the messages with their positions. firstOutSection returns a reference into the
// settings of the run, so the run has to outlive it, and it throws std::bad_cast when the script
// does not begin with such a section. The content helper wraps a fragment into one section and
// flattens its listing to a single string, which lets a table row hold the whole expected tree.
// The later tests use both on the result of parseScript.
const qvld::OutSectionStmt& firstOutSection(const qvld_test::ScriptRun& run) {
  auto& sections = dynamic_cast<const qvld::CommandStmt&>(*run.settings->mProgStmt.front());
  return dynamic_cast<const qvld::OutSectionStmt&>(*sections.front());
}

// The content lines of the first output section, as listed.
std::string content(const std::string& script) {
  auto run = parseScript("SECTIONS { .s : { " + script + " } }");
  // A failed parse yields its messages in place of the listing, so a table row that does not parse
  // shows the reason in the failed comparison.
  if (run.errors != 0) return run.stderrText;
  const std::string& tree = run.tree;
  const std::string from = "Output section content:\n";
  size_t begin = tree.find(from);
  if (begin == std::string::npos) return "<none>";
  begin += from.size();
  // The region line follows the content in the listing and marks its end.
  size_t end = tree.find("      region:", begin);
  std::string lines = tree.substr(begin, end - begin);
  // Drop the common indent of eight blanks.
  std::string out;
  for (size_t at = 0; at < lines.size();) {
    size_t eol = lines.find('\n', at);
    // Only the common indent goes, and deeper nesting stays visible: ten blanks before .text
    // become two, as in "* (|  .text|)|". Every line has to end with a newline, since the search
    // result plus one is the next start and npos + 1 wraps round to 0.
    out += lines.substr(at + 8, eol - at - 8) + "|";
    at = eol + 1;
  }
  return out;
}

TEST(ScriptSections, Attributes) {
  // The place of ALIGN decides its meaning. Before the colon it is an address expression and fills
  // vma, with the location counter added as first argument: ALIGN(8) reads back as "ALIGN(., 8)".
  // After the colon it is the alignment of the section, and align holds just the 4.
  struct {
    const char* section;
    // An absent expression is written <NULL> and an absent word <NOT DEFINED>, matching the two
    // lambdas below.
    const char* vma;
    const char* type;
    const char* lma;
    const char* align;
    const char* subAlign;
    const char* constraint;
  } cases[] = {
      {".text : { }", "<NULL>", "<NOT DEFINED>", "<NULL>", "<NULL>", "<NULL>", "<NOT DEFINED>"},
      {".text (NOLOAD) : { }", "<NULL>", "NOLOAD", "<NULL>", "<NULL>", "<NULL>", "<NOT DEFINED>"},
      {".data ALIGN(8) : { }", "ALIGN(., 8)", "<NOT DEFINED>", "<NULL>", "<NULL>", "<NULL>", "<NOT DEFINED>"},
      {".text 0x100 (NOLOAD) : AT(0x100) ALIGN(4) SUBALIGN(2) ONLY_IF_RO { }", "0x100", "NOLOAD", "0x100", "4", "2",
       "ONLY_IF_RO"},
      {".text : ALIGN_WITH_INPUT ONLY_IF_RW { }", "<NULL>", "<NOT DEFINED>", "<NULL>", "0xffffffffffffffff", "<NULL>",
       "ONLY_IF_RW"},
  };
  for (const auto& c : cases) {
    auto run = parseScript(std::string("SECTIONS { ") + c.section + " }");
    // Fatal for the test, because the getters below are only worth comparing on a section that was
    // parsed in full.
    ASSERT_EQ(run.errors, 0) << c.section << run.stderrText;
    const auto& out = firstOutSection(run);
    auto text = [](const qvld::ExpressionSPtr& e) {
      if (!e) return std::string("<NULL>");
      return e->expressionNode()->asString();
    };
    auto word = [](const qvld::WordSPtr& w) { return w ? w->lexeme() : std::string("<NOT DEFINED>"); };
    EXPECT_EQ(text(out.vma()), c.vma) << c.section;
    EXPECT_EQ(word(out.type()), c.type) << c.section;
    EXPECT_EQ(text(out.lma()), c.lma) << c.section;
    EXPECT_EQ(text(out.align()), c.align) << c.section;
    EXPECT_EQ(text(out.subAlign()), c.subAlign) << c.section;
    EXPECT_EQ(word(out.constraint()), c.constraint) << c.section;
    // The table uses just the names .text and .data, so the first five characters of the row tell
    // which one to expect.
    EXPECT_EQ(out.name()->lexeme(), ".text" == std::string(c.section).substr(0, 5) ? ".text" : ".data");
    // A section written in the script is not an orphan.
    EXPECT_FALSE(out.orphan());
  }
}

TEST(ScriptSections, AlignWithInputIsAllBitsInHexadecimal) {
  auto run = parseScript("SECTIONS { .text : ALIGN_WITH_INPUT { } }");
  auto value = std::dynamic_pointer_cast<qvld::ENNode>(firstOutSection(run).align()->expressionNode());
  ASSERT_TRUE(value);
  // ALIGN_WITH_INPUT is stored as the number -1 with a hexadecimal view. That is why the attribute
  // table above lists it as 0xffffffffffffffff, all 64 bits set.
  EXPECT_EQ(value->value(), -1);
  EXPECT_EQ(value->view(), qvld::cvHEXADECIMAL);
  // The number belongs to the absolute section, like a plain constant.
  EXPECT_EQ(value->section()->lexeme(), "*ABS*");
}

TEST(ScriptSections, RegionsHeadersAndFill) {
  auto run = parseScript("SECTIONS { .bss : { } >ram AT>rom :text :data =0x90 }");
  ASSERT_EQ(run.errors, 0) << run.stderrText;
  const auto& out = firstOutSection(run);
  EXPECT_EQ(out.region()->lexeme(), "ram");
  EXPECT_EQ(out.lmaRegion()->lexeme(), "rom");
  // Several headers may follow one section, and they keep the order in which they were written.
  ASSERT_EQ(out.pHdrs().size(), 2u);
  EXPECT_EQ(out.pHdrs()[0]->lexeme(), "text");
  EXPECT_EQ(out.pHdrs()[1]->lexeme(), "data");
  EXPECT_EQ(out.fill()->expressionNode()->asString(), "0x90");
  // A section is located at its name: "SECTIONS { " fills 11 columns.
  EXPECT_EQ(out.location()->asString(), "internal_ld_script:1:12: ");
  // The parser leaves this index at SIZE_MAX, so a parsed section has no value of the location
  // counter bound to it yet.
  EXPECT_EQ(out.locationCounterCurrentValueIndex(), SIZE_MAX);
}

TEST(ScriptSections, Content) {
  // Several spellings give one tree. Patterns may be parted by blanks or commas, a "*" without
  // parentheses is listed like "*(*)", and a lone ';' vanishes. An unquoted *crt0.o(.text) splits
  // into the file pattern "*" with all its sections and a separate crt0.o, while the quoted form
  // stays whole. In the flag list '&' is dropped and '!' becomes an entry of its own before the
  // flag it negates.
  struct {
    const char* content;
    const char* lines;
  } cases[] = {
      {"*(.text .rodata)", "* (|  .text|  .rodata|)|"},
      {"*(.text, .rodata)", "* (|  .text|  .rodata|)|"},
      {"*", "* (|  *|)|"},
      {"\"*crt0.o\"(.text)", "*crt0.o (|  .text|)|"},
      {"*crt0.o(.text)", "* (|  *|)|crt0.o (|  .text|)|"},
      {"*(EXCLUDE_FILE(a.o b.o) .text)", "* (|  EXCLUDE_FILE(|    a.o|    b.o|  )|  .text|)|"},
      {"*(EXCLUDE_FILE(*), *)", "* (|  EXCLUDE_FILE(|    *|  )|  *|)|"},
      {"*()", "* (|  <NOT DEFINED>|)|"},
      {"INPUT_SECTION_FLAGS(SHF_ALLOC & !SHF_WRITE) *(.data)",
       "INPUT_SECTION_FLAGS(|  SHF_ALLOC|  !|  SHF_WRITE|)|* (|  .data|)|"},
      {"INPUT_SECTION_FLAGS(SHF_ALLOC &), *(.data)", "INPUT_SECTION_FLAGS(|  SHF_ALLOC|)|* (|  .data|)|"},
      {"INPUT_SECTION_FLAGS()", "INPUT_SECTION_FLAGS()|"},
      {"LONG(0x1234) BYTE(1)", "LONG(|  0x1234|)|BYTE(|  1|)|"},
      {"SHORT(1) QUAD(2) FILL(0x90)", "SHORT(|  1|)|QUAD(|  2|)|FILL(|  0x90|)|"},
      {". = 0x100; _end = .; ; a += 1;", ". = 0x100|_end = .|a = a+=1|"},
      {"PROVIDE(x = .) ASSERT(1, m) DEBUG(f)", "PROVIDE(|  x = .|)|ASSERT(1, m)|DEBUG(|  f|)|"},
  };
  for (const auto& c : cases) EXPECT_EQ(content(c.content), c.lines) << c.content;
}

TEST(ScriptSections, Messages) {
  // Each script holds one mistake and has to give exactly one message, so the parser must not
  // report follow-up errors. Within ".s : { " the content begins at column 19, which is where the
  // refused ENTRY is reported.
  struct {
    const char* script;
    const char* stderrText;
  } cases[] = {
      {"SECTIONS { .text (COPY) : { } }", "1:19: syntax error: expected output section type, got 'COPY'\n"},
      {"SECTIONS { .text : ALIGN(4) AT(0x100) { } }", "1:29: syntax error: expected '{', got 'AT'\n"},
      {"SECTIONS { .bss : { } > 5 }", "1:25: syntax error: expected memory region name, got '5'\n"},
      {"SECTIONS { .bss : { } AT> 5 }", "1:27: syntax error: expected memory region name, got '5'\n"},
      {"SECTIONS { .bss : { } :5 }", "1:24: syntax error: expected PHDR name, got '5'\n"},
      {"SECTIONS { .bss : { } = }", "1:25: syntax error: unexpected token '}'\n"},
      {"SECTIONS { .bss { } }", "1:17: syntax error: unexpected token '{'\n"},  // read as a VMA
      {"SECTIONS { .bss 0 { } }", "1:19: syntax error: expected ':', got '{'\n"},
      {"SECTIONS { .s : { *(.text 5) } }", "1:27: syntax error: unexpected token1 '5'\n"},
      {"SECTIONS { .s : { *(.text", "1:26: syntax error: unexpected token1 '<END OF FILE>'\n"},
      {"SECTIONS { .s : { *(EXCLUDE_FILE(a 1)) } }", "1:36: syntax error: unexpected token '1'\n"},
      {"SECTIONS { .s : { INPUT_SECTION_FLAGS(!!SHF_ALLOC) } }", "1:40: syntax error: unexpected token '!'\n"},
      {"SECTIONS { .s : { INPUT_SECTION_FLAGS(SHF_FOO) } }", "1:39: syntax error: unknown section type 'SHF_FOO'\n"},
      {"SECTIONS { .s : { INPUT_SECTION_FLAGS(SHF_ALLOC !) } }", "1:49: syntax error: unexpected token '!'\n"},
      {"SECTIONS { .s : { INPUT_SECTION_FLAGS(!) } }", "1:40: syntax error: expected section type, got ')'\n"},
      {"SECTIONS { .s : { INPUT_SECTION_FLAGS(5) } }", "1:39: syntax error: unexpected token '5'\n"},
      {"SECTIONS { .s : { LONG 1 } }", "1:24: syntax error: expected '(', got '1'\n"},
      {"SECTIONS { .s : { LONG(1 } }", "1:26: syntax error: expected ')', got '}'\n"},
      {"SECTIONS { .s : { ENTRY(x) } }", "1:19: syntax error: unexpected token 'ENTRY'\n"},
      {"SECTIONS { .s : { . = 1 } }", "1:25: syntax error: expected ';', got '}'\n"},
      {"SECTIONS { . = 1 }", "1:18: syntax error: expected ';', got '}'\n"},
      {"SECTIONS { /DISCARD/ : { *(.comment) } }", "1:12: syntax error: unexpected token '/'\n"},
      {"SECTIONS { NOLOAD : { } }", "1:12: syntax error: unexpected token 'NOLOAD'\n"},
      {"SECTIONS { .s : { }", "1:20: syntax error: expected '}', got '<END OF FILE>'\n"},
      {"SECTIONS .s", "1:10: syntax error: expected '{', got '.s'\n"},
  };
  for (const auto& c : cases) {
    auto run = parseScript(c.script);
    EXPECT_EQ(run.errors, 1) << c.script;
    // The rows leave out the script name that all messages share, and it is put back here.
    EXPECT_EQ(run.stderrText, std::string("internal_ld_script:") + c.stderrText) << c.script;
  }
}

// A word holds no '*', so a pattern with wildcards written without quotes
// is cut into several patterns. That reading stays (the tree is the one of
// the same patterns written apart), and is warned about at the first '*'
// of the cut text; quoted patterns and patterns written apart are not.
TEST(ScriptSections, PatternsTheLexerCutsApartAreWarnedAbout) {
  const std::string quote = "write a pattern with wildcards in quotes: ";
  // Most rows end in this explanation. Two other endings occur: when named files stand before the
  // last '*', the text says which sections are taken from them and which from every file, and
  // inside EXCLUDE_FILE it says that every file is excluded.
  const std::string every = "which takes every section; " + quote;
  // The column is that of the first '*' in the cut text, with the content starting at column 19:
  // in "*(.text*)" the name fills columns 21 to 25 and the '*' is at 26. The number of patterns
  // counts names and stars alike, so a*b*c*d*e*f has 6 + 5 = 11. The rows with no warning show
  // what does not count as a cut: quotes around the whole pattern, a comma, comment or tab before
  // the '*', two stars in a row, and a '*' before an assignment.
  struct {
    const char* content;
    const char* apart;  // the same patterns written apart: the same tree
    // One line for each warning, without the script name; empty when the parse has to stay silent.
    std::string warnings;
  } cases[] = {
      {"*(.text*)", "*(.text *)",
       "1:26: warning: '.text*' is read as the two patterns '.text' and '*', " + every + "\".text*\"\n"},
      {"*(*.text)", "*(* .text)",
       "1:21: warning: '*.text' is read as the two patterns '*' and '.text', " + every + "\"*.text\"\n"},
      {"*crt0.o(.text)", "* crt0.o(.text)",
       "1:19: warning: '*crt0.o' is read as the two patterns '*' and 'crt0.o', " + every + "\"*crt0.o\"\n"},
      // the files named before a last '*', and what its parentheses name of every file
      {"crt0*(.text)", "crt0 *(.text)",
       "1:23: warning: 'crt0*' is read as the two patterns 'crt0' and '*', which takes every section of 'crt0', "
       "and '.text' of every file; " + quote + "\"crt0*\"\n"},
      {"main.o*(.text .rodata)", "main.o *(.text .rodata)",
       "1:25: warning: 'main.o*' is read as the two patterns 'main.o' and '*', which takes every section of "
       "'main.o', and '.text' and '.rodata' of every file; " + quote + "\"main.o*\"\n"},
      {"a.o\"b.o\"*(.t)", "a.o \"b.o\" *(.t)",
       "1:27: warning: 'a.o\"b.o\"*' is read as the three patterns 'a.o', 'b.o' and '*', which takes every "
       "section of 'a.o' and 'b.o', and '.t' of every file; " + quote + "\"a.ob.o*\"\n"},
      {"main.o*(.text*)", "main.o *(.text *)",
       "1:25: warning: 'main.o*' is read as the two patterns 'main.o' and '*', " + every + "\"main.o*\"\n"
       "1:32: warning: '.text*' is read as the two patterns '.text' and '*', " + every + "\".text*\"\n"},
      {"main.o* x = 1;", "main.o * x = 1;",
       "1:25: warning: 'main.o*' is read as the two patterns 'main.o' and '*', " + every + "\"main.o*\"\n"},
      // a '*' touching a quoted name
      {"*(\".text\"*)", "*(\".text\" *)",
       "1:28: warning: '\".text\"*' is read as the two patterns '.text' and '*', " + every + "\".text*\"\n"},
      {"\"main.o\"*(.text)", "\"main.o\" *(.text)",
       "1:27: warning: '\"main.o\"*' is read as the two patterns 'main.o' and '*', which takes every section of "
       "'main.o', and '.text' of every file; " + quote + "\"main.o*\"\n"},
      {"*crt0.o*(.t)", "* crt0.o *(.t)",
       "1:19: warning: '*crt0.o*' is read as the three patterns '*', 'crt0.o' and '*', " + every + "\"*crt0.o*\"\n"},
      {"*(.a* .b.*.c)", "*(.a * .b. * .c)",
       "1:23: warning: '.a*' is read as the two patterns '.a' and '*', " + every + "\".a*\"\n"
       "1:28: warning: '.b.*.c' is read as the three patterns '.b.', '*' and '.c', " + every + "\".b.*.c\"\n"},
      {"*(a*b*c*d*e*f)", "*(a * b * c * d * e * f)",
       "1:22: warning: 'a*b*c*d*e*f' is read as the 11 patterns 'a', '*', 'b', '*', 'c', '*', 'd', '*', 'e', "
       "'*' and 'f', " + every + "\"a*b*c*d*e*f\"\n"},
      {"*(EXCLUDE_FILE(*crt0.o) .text)", "*(EXCLUDE_FILE(* crt0.o) .text)",
       "1:34: warning: '*crt0.o' is read as the two patterns '*' and 'crt0.o', which excludes every file; "
       "write a pattern with wildcards in quotes: \"*crt0.o\"\n"},
      {"*(\".text*\")", "*(\".text*\")", ""},
      {"\"*crt0.o\"(.text)", "\"*crt0.o\"(.text)", ""},
      {"*(.text .text.hot)", "*(.text .text.hot)", ""},
      {"*(.text,*)", "*(.text *)", ""},
      {"*(.text/**/*)", "*(.text *)", ""},
      {"*(.text\t*)", "*(.text *)", ""},
      {"*(**)", "*(* *)", ""},
      {"*x = 5;", "* x = 5;", ""},
  };
  for (const auto& c : cases) {
    auto run = parseScript(std::string("SECTIONS { .s : { ") + c.content + " } }");
    // The cut is only warned about, so the parse still succeeds.
    EXPECT_EQ(run.errors, 0) << c.content;
    std::string expected;
    for (size_t at = 0; at < c.warnings.size();) {
      // Takes one line with its newline and puts the script name before it: the row
      // main.o*(.text*) has two warnings and gets two prefixes. A row's last warning needs its
      // '\n' too, or npos + 1 would set the position back to 0.
      const size_t end = c.warnings.find('\n', at) + 1;
      expected += "internal_ld_script:" + c.warnings.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(run.stderrText, expected) << c.content;
    // Both spellings must list the same content, so the warning is the only difference between
    // them.
    EXPECT_EQ(content(c.content), content(c.apart)) << c.content;
  }
}

// Once per place: a file included twice is warned about once.
TEST(ScriptSections, ACutPatternIsWarnedAboutOncePerPlace) {
  const std::string dir = qv_test::makeTempDir("qvld_cut_pattern_");
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // parse below reads it.
  std::ofstream(dir + "inc.ld") << ".d : { *(.data*) }\n";
  std::ofstream(dir + "s.ld") << "SECTIONS { INCLUDE \"" << dir << "inc.ld\" }\nSECTIONS { INCLUDE \"" << dir
                              << "inc.ld\" }\n";
  auto run = parseScript("", dir + "s.ld");
  EXPECT_EQ(run.errors, 0);
  // Comparing the whole text proves that the second reading adds no warning.
  EXPECT_EQ(qv_test::withoutPrefix(run.stderrText, dir),
            "inc.ld:1:15: warning: '.data*' is read as the two patterns '.data' and '*', which takes every section; "
            "write a pattern with wildcards in quotes: \".data*\"\n");
}

TEST(ScriptSections, SectionsLevelCommandsAndSeveralSections) {
  auto run = parseScript(
      "SECTIONS { ENTRY(s) ; x = 1; PROVIDE(p = 2) ASSERT(1, m) .a : { } }\n"
      "SECTIONS { . = 0x10; }");
  ASSERT_EQ(run.errors, 0) << run.stderrText;
  EXPECT_EQ(run.settings->mEntry.mArg, "s");
  // One statement for each SECTIONS block, as the blocks are not merged.
  ASSERT_EQ(run.settings->mProgStmt.size(), 2u);
  auto& first = dynamic_cast<qvld::CommandStmt&>(*run.settings->mProgStmt.front());
  // The four are x = 1, PROVIDE, ASSERT and .a. ENTRY goes to the settings and the lone ';' to
  // nowhere, so neither is counted.
  EXPECT_EQ(first.size(), 4u);
  EXPECT_NE(dynamic_cast<qvld::OutSectionStmt*>(first.back().get()), nullptr);
}

TEST(ScriptSections, FailedSectionIsStillAppended) {
  // The error comes at the memory region, after the address and the content have been read.
  auto run = parseScript("SECTIONS { .s 0x10 : { *(.a) } > 5 }");
  EXPECT_EQ(run.errors, 1);
  const auto& out = firstOutSection(run);
  EXPECT_EQ(out.name()->lexeme(), ".s");
  EXPECT_EQ(out.vma()->expressionNode()->asString(), "0x10");
  // The one statement is *(.a), kept although the section failed later on.
  EXPECT_EQ(out.size(), 1u);
}

// The flag names are interned in each run's word table: a second settings
// record in the same process still knows them.
TEST(ScriptSections, InputSectionFlagsInTwoParses) {
  const std::string script = "SECTIONS { .s : { INPUT_SECTION_FLAGS(SHF_ALLOC) *(.a) } }";
  for (int i = 0; i < 2; ++i) {
    // A new run in each pass, so the second one has to find SHF_ALLOC without help from the first.
    auto run = parseScript(script);
    EXPECT_EQ(run.errors, 0) << run.stderrText;
  }
}

TEST(ScriptSections, BuiltInScript) {
  auto run = parseScript(std::string(qvld::defaultLinkerScript));
  // Pins the length of the built-in text, so an edit that changes it has to update this number as
  // well.
  EXPECT_EQ(qvld::defaultLinkerScript.size(), 275u);
  ASSERT_EQ(run.errors, 0) << run.stderrText;
  ASSERT_EQ(run.settings->mProgStmt.size(), 1u);
  auto& sections = dynamic_cast<qvld::CommandStmt&>(*run.settings->mProgStmt.front());
  EXPECT_EQ(sections.tag(), qvld::Token::TAG_CMD_SECTIONS);
  std::string names;
  // The cast throws for anything but an output section, so the built-in script may hold no
  // assignment or command inside SECTIONS while this test stands.
  for (const auto& s : sections) names += dynamic_cast<qvld::OutSectionStmt&>(*s).strName() + " ";
  // The order is that of the script, and the loop leaves a blank after the last name.
  EXPECT_EQ(names, ".text .data .debug_info .debug_line .debug_abbrev ");
}

}  // namespace
