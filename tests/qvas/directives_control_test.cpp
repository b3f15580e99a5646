// Includes, conditional assembly and the .file/.loc records over small
// sources: which lines are assembled (seen as the values of the .byte lines
// that end up in .text), the messages with their positions, and the records
// in the source-information list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "parser_harness.h"
#include "qvas_data.h"
#include "qvas_source_info.h"
#include "qv_test_support.h"

namespace qvas_test {
namespace {

// Kept without a trailing slash: messages() adds the slash before it cuts the prefix out, and the
// include path takes the directory as it is.
const std::string kFixtures = std::string(QV_FIXTURES_DIR) + "/directives";

// The pointer is dereferenced unchecked, so a caller with an optional expression must compare it
// with nullptr first, as describe() does.
std::string text(const Expression* e) {
  std::ostringstream out;
  e->print(out);
  return out.str();
}

// The values assembled into .text, in order, separated by blanks.
std::string assembled(ParserHarness& h) {
  // Values are collected in storage order, which is what lets a test tell an include expanded in
  // place from one appended later.
  std::string values;
  // The section pointer is dereferenced at once, so .text has to exist even for a source that
  // assembles nothing. An item that is not PackedData makes dataAs return null and is passed over.
  for (const DataBlock& block : *h.section(".text"))
    for (const auto& item : block)
      if (const auto* data = dataAs<PackedData>(item.get())) {
        PackedData::Cursor entries = data->cursor();
        DataEntry entry;
        while (entries.next(entry)) {
          // Entries of another kind have no expression in entry.value, so a source whose values
          // are to be seen here must use directives such as .byte or .long.
          if (entry.kind != DataKind::expressions) continue;
          std::ostringstream value;
          entry.value.print(value);
          // The blank goes before a value, and is left out while the string is empty, so "1 2 3"
          // has no trailing blank to allow for in the expected text.
          values += (values.empty() ? "" : " ") + value.str();
        }
      }
  return values;
}

// The messages with the fixture directory cut out of file names.
std::string messages(ParserHarness& h) {
  std::string all = h.messages();
  const std::string prefix = kFixtures + "/";
  // The search starts again from the front after an erase. It ends because the text shrinks each
  // time and the prefix, holding at least the slash, is never empty.
  for (size_t at; (at = all.find(prefix)) != std::string::npos;) all.erase(at, prefix.size());
  return all;
}

// Both expectations are compared as whole strings. An empty messages field therefore demands that
// the source parses without a single message, and an empty assembled field that no value reaches
// .text.
struct Case {
  std::string source;
  std::string assembled;
  std::string messages;
};

// A new harness per case keeps symbols, sections and messages of one source out of the next. The
// source is streamed into the failure text because all cases of a table fail on the same line
// here.
void expectAssembly(const Case& c) {
  ParserHarness h;
  h.parse(c.source);
  EXPECT_EQ(assembled(h), c.assembled) << c.source;
  EXPECT_EQ(h.messages(), c.messages) << c.source;
}

// A count of zero or less yields an empty string.
std::string repeat(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

// ---------------------------------------------------------------------------
// Includes.

TEST(IncludeDirectiveTest, IncludedLinesComeInPlaceOfTheInclude) {
  ParserHarness h;
  ParserHarness::writeFile("inc.s", "lbl: .long 2\n");
  // The include path has to be set before parse(), since .include lines are resolved while the
  // source is being read.
  h.options.includePath = {h.dir()};
  h.parse(
      ".long 1\n"
      ".include \"inc.s\"\n"
      ".long 3\n");
  EXPECT_EQ(h.messages(), "");
  EXPECT_EQ(assembled(h), "1 2 3");
  // The label stands in the included file but counts on from the including one: the .long before
  // it fills bytes 0 to 3 of .text, so lbl is at 4.
  EXPECT_EQ(text(h.symbol("lbl")->value()), "<.text: 0x4>");
}

TEST(IncludeDirectiveTest, MessagesNameTheIncludedFileInReadingOrder) {
  ParserHarness h;
  ParserHarness::writeFile("inc_err.s", ".byte 2\n  .err\ndup:\n");
  h.options.includePath = {h.dir()};
  h.parse(
      ".err\n"
      ".include \"inc_err.s\"\n"
      ".err\n"
      "dup:\n");
  // .err is reported at the token after its name, here the line end: column 5 for a name of four
  // characters, column 7 with two blanks in front. After the include, positions go back to t.s and
  // its own line count, and the earlier definition of dup is named with its file.
  EXPECT_EQ(h.messages(),
            "t.s:1:5: error: .err encountered\n"
            "inc_err.s:2:7: error: .err encountered\n"
            "t.s:3:5: error: .err encountered\n"
            "t.s:4:1: error: symbol 'dup' is already defined at line 3 in inc_err.s\n");
}

TEST(IncludeDirectiveTest, IncludeErrors) {
  // Syntax errors point at the offending token instead: the name starts at column 10, and behind
  // the eight characters of the quoted name and a blank, x is at 19. In that last case the file is
  // not tried at all, so no second message about opening it appears.
  const Case cases[] = {
      // Reported at the .include line, not where the lexer stands when the file is opened.
      {".include \"nope.s\"\n.byte 1\n", "1", "t.s:1:1: error: can't open file 'nope.s' for reading\n"},
      {"  .include \"nope.s\" ; why\n.byte 1\n", "1", "t.s:1:3: error: can't open file 'nope.s' for reading\n"},
      {".include \"nope.s\"\n.err\n", "",
       "t.s:1:1: error: can't open file 'nope.s' for reading\nt.s:2:5: error: .err encountered\n"},
      {".include nope\n.byte 1\n", "1", "t.s:1:10: error: expected name of file in double qoutes; got 'nope'\n"},
      {".include \"nope.s\" x\n.byte 1\n", "1", "t.s:1:19: error: extra tokens at end of line from token 'x'\n"},
  };
  for (const auto& c : cases) expectAssembly(c);
}

TEST(IncludeDirectiveTest, IncludePathIsSearchedWhenTheNameDoesNotOpen) {
  ParserHarness h;
  const std::string sub = h.dir() + "sub";
  // The directory is needed before the two files below are written into it. If it is there
  // already, mkdir fails and nothing is lost, so its result is not used.
  mkdir(sub.c_str(), 0755);
  ParserHarness::writeFile("sub/found.s", ".byte 2\n");
  ParserHarness::writeFile("sub/both.s", ".byte 4\n");
  ParserHarness::writeFile("both.s", ".byte 3\n");
  // The leading entry does not exist, which makes the search go on to the next one. both.s exists
  // in sub with 4 and in the harness directory with 3, so the assembled value tells which copy was
  // opened.
  h.options.includePath = {"/no/such/directory", sub};

  // Relative names as written are opened from the current directory first.
  char cwd[4096];
  // The working directory belongs to the whole process. It is saved here and put back right after
  // parsing, before the expectations, so that a failing one can't leave later tests in another
  // directory.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(h.dir().c_str()), 0);
  h.parse(
      ".include \"found.s\"\n"
      ".include \"both.s\"\n"
      ".include \"missing.s\"\n");
  ASSERT_EQ(chdir(cwd), 0);

  // found.s exists in sub alone, so 2 proves the search path was used; 3 rather than 4 proves that
  // the current directory goes before it.
  EXPECT_EQ(assembled(h), "2 3");
  EXPECT_EQ(h.messages(), "t.s:3:1: error: can't open file 'missing.s' for reading\n");
}

TEST(IncludeDirectiveTest, SelfInclusionStopsAtTheNestingBound) {
  ParserHarness h;
  h.options.includePath = {kFixtures};
  h.parse(
      ".include \"self_include.s\"\n"
      ".byte 2\n");
  // Each of the 64 nested copies contributes one 1 before its own .include, and the 65th is
  // refused. The refusal does not end the parse: the line after the outermost include still adds
  // its 2.
  EXPECT_EQ(assembled(h), repeat("1 ", 64) + "2");
  EXPECT_EQ(messages(h), "self_include.s:3:1: error: include nesting deeper than 64 levels; 'self_include.s' not included\n");
}

TEST(IncludeDirectiveTest, IndirectInclusionLoopStopsAtTheNestingBound) {
  ParserHarness h;
  h.options.includePath = {kFixtures};
  h.parse(".include \"loop_a.s\"\n");
  // The two files alternate, so 64 levels are 32 pairs on the way in. On the way out the 32 copies
  // of loop_b.s add one 0xbb each; the last repeat counts 31 because one is written out without a
  // leading blank.
  EXPECT_EQ(assembled(h), repeat("0xa 0xb ", 32) + "0xbb" + repeat(" 0xbb", 31));
  // Level 1 is loop_a.s and even levels are loop_b.s, so level 64 is a loop_b.s, and the refused
  // name is loop_a.s.
  EXPECT_EQ(messages(h), "loop_b.s:3:1: error: include nesting deeper than 64 levels; 'loop_a.s' not included\n");
}

// Every opened copy tries two more; the depth bound alone would let this run
// through 2^64 files. Past 4096 files each further .include is refused.
TEST(IncludeDirectiveTest, FileIncludingItselfTwiceStopsAtTheFileBound) {
  ParserHarness h;
  h.options.includePath = {kFixtures};
  h.parse(".include \"twice_include.s\"\n");
  // There are thousands of messages here, so they are counted by text instead of being compared as
  // one long string.
  std::ostringstream out;
  h.unit.messageList.print(out);
  std::istringstream lines(out.str());
  std::map<std::string, int> counts;  // by message text after the position
  // The key begins two characters after the match, at "error: ". With file, line and column
  // dropped, the refusals from both .include lines fall under the same key.
  for (std::string line; std::getline(lines, line);) ++counts[line.substr(line.find(": error: ") + 2)];
  // The counts add up: 4096 opened files try two includes each, which with the one in t.s makes
  // 8193 attempts. Of these 4096 succeed, leaving 4097 refusals, and 4040 + 57 = 4097.
  EXPECT_EQ(counts, (std::map<std::string, int>{
                        {"error: include nesting deeper than 64 levels; 'twice_include.s' not included", 4040},
                        {"error: more than 4096 included files; 'twice_include.s' not included", 57},
                    }));
}

TEST(IncludeDirectiveTest, BlockLeftOpenInAnIncludedFileIsClosedThere) {
  ParserHarness h;
  ParserHarness::writeFile("inc_open.s", ".byte 1\n  .if 1\n.byte 2\n");
  h.options.includePath = {h.dir()};
  h.parse(
      ".if 1\n"
      ".include \"inc_open.s\"\n"
      ".byte 3\n"
      ".endif\n");
  EXPECT_EQ(assembled(h), "1 2 3");
  // The end of inc_open.s closes its own .if and no more. The outer .if of t.s stays open across
  // the include, takes the .byte 3 and is matched by its .endif without a message.
  EXPECT_EQ(h.messages(),
            "inc_open.s:4:1: error: unexpected end of file in .if\n"
            "inc_open.s:2:3: note: here is the start of .if\n");
}

// ---------------------------------------------------------------------------
// Conditional assembly.

TEST(ConditionalDirectivesTest, BranchSelection) {
  // The earliest true branch wins: in the third case the second .elseif is true as well but comes
  // too late, giving "2 5". A condition is true when it is not zero, so -1 and 0f0.5 count, the
  // latter without being cut to 0. .ifgt, .ifge, .iflt and .ifle compare their operand with zero,
  // so .iflt -5 is taken and .ifgt -1 is not.
  const Case cases[] = {
      {".if 1\n.byte 1\n.else\n.byte 2\n.endif\n", "1", ""},
      {".if 0\n.byte 1\n.else\n.byte 2\n.endif\n", "2", ""},
      {".if 0\n.byte 1\n.elseif 1\n.byte 2\n.elseif 1\n.byte 3\n.else\n.byte 4\n.endif\n.byte 5\n", "2 5", ""},
      {".if 0\n.byte 1\n.elseif 0\n.byte 2\n.else\n.byte 3\n.endif\n", "3", ""},
      {".if 0\n.elseif 0\n.elseif 2 - 2\n.elseif -1\n.byte 4\n.endif\n", "4", ""},
      {".ifne 3\n.byte 1\n.endif\n.ifeq 3\n.byte 2\n.endif\n.ifeq 0\n.byte 3\n.endif\n", "1 3", ""},
      {".ifgt -1\n.byte 1\n.endif\n.ifge 0\n.byte 2\n.endif\n.ifle 0\n.byte 3\n.endif\n"
       ".iflt 0\n.byte 4\n.endif\n.iflt -5\n.byte 5\n.endif\n.ifgt 1\n.byte 6\n.endif\n",
       "2 3 5 6", ""},
      {".if 0f0.5\n.byte 1\n.endif\n", "1", ""},
      {".set n, 3\n.if n > 2\n.byte 1\n.endif\n", "1", ""},
  };
  for (const auto& c : cases) expectAssembly(c);
}

TEST(ConditionalDirectivesTest, DefinedBlankAndStringConditions) {
  // A name counts as defined once it has a value at that point of the source: .set and .comm give
  // one and a section name has one, while .size, a mere use in .long, or a label further down do
  // not. .ifb and .ifnb look for the presence of tokens without parsing them, so "x ( ]" is no
  // error. Strings are compared with regard to case.
  const Case cases[] = {
      {".size x, 1\n.ifdef x\n.byte 1\n.endif\n.ifndef x\n.byte 2\n.endif\n", "2", ""},
      {".set y, 1\n.ifdef y\n.byte 1\n.endif\n", "1", ""},
      {".long u\n.ifdef u\n.byte 1\n.endif\n", "u", ""},
      {".ifdef z\n.byte 1\n.endif\n.ifnotdef z\n.byte 2\n.endif\nz:\n", "2", ""},
      {".comm c, 4\n.ifdef c\n.byte 1\n.endif\n.ifdef .text\n.byte 2\n.endif\n", "1 2", ""},
      {".ifb\n.byte 1\n.endif\n.ifb x\n.byte 2\n.endif\n.ifnb x ( ]\n.byte 3\n.endif\n.ifnb\n.byte 4\n.endif\n",
       "1 3", ""},
      {".ifeqs \"a\", \"a\"\n.byte 1\n.endif\n.ifeqs \"a\", \"A\"\n.byte 2\n.endif\n"
       ".ifnes \"a\", \"A\"\n.byte 3\n.endif\n.ifnes \"\", \"\"\n.byte 4\n.endif\n",
       "1 3", ""},
  };
  for (const auto& c : cases) expectAssembly(c);
}

TEST(ConditionalDirectivesTest, UndecidableConditionsSkipTheBranch) {
  // A condition that fails to evaluate acts as false, so a following .else is assembled. This
  // holds even where a usable value was read: ".if 1 2" skips its branch because of the extra
  // token. The messages name .ifnotdef by its other spelling, .ifndef.
  const Case cases[] = {
      {".ifeqs \"a\" \"a\"\n.byte 1\n.endif\n", "", "t.s:1:12: error: expected comma, got '\"a\"'\n"},
      {".ifnes \"a\", b\n.byte 1\n.endif\n", "", "t.s:1:13: error: expected double quoted string, got 'b'\n"},
      {".ifeqs a, \"a\"\n.byte 1\n.endif\n", "", "t.s:1:8: error: expected double quoted string, got 'a'\n"},
      {".ifdef 1\n.byte 1\n.endif\n.ifnotdef \"x\"\n.byte 2\n.endif\n", "",
       "t.s:1:8: error: invalid identifier for '.ifdef'\n"
       "t.s:4:11: error: invalid identifier for '.ifndef'\n"},
      {".ifndef x y\n.byte 1\n.endif\n", "", "t.s:1:11: error: extra tokens at end of line from token 'y'\n"},
      {".data\nl:\n.text\n.iflt l\n.byte 1\n.else\n.byte 2\n.endif\n", "2",
       "t.s:4:7: error: bad or irreducible absolute expression\n"
       "t.s:4:7: error: non-constant expression in '.iflt' statement\n"},
      {".if 1 2\n.byte 1\n.endif\n", "", "t.s:1:7: error: extra tokens at end of line from token '2'\n"},
      {".if (1\n.byte 1\n.else\n.byte 2\n.endif\n", "2", "t.s:1:7: error: missing ')'\n"},
      {".if 0\n.elseif x\n.byte 1\n.else\n.byte 2\n.endif\n", "2",
       "t.s:2:9: error: bad or irreducible absolute expression\n"
       "t.s:2:9: error: non-constant expression in '.elseif' statement\n"},
  };
  for (const auto& c : cases) expectAssembly(c);
}

TEST(ConditionalDirectivesTest, SkippedLinesHaveNoEffect) {
  // Skipping must still count nested blocks, or the inner .else and .endif would be taken for the
  // outer ones. In the third case the .endif behind "y :=" does close the block, so 2 is
  // assembled; the label x was skipped and stays undefined, so 3 is not. The .end in the fourth
  // case does not stop the parse, as the 1 after the block shows.
  const Case cases[] = {
      // Blocks nested inside a false branch, with their own .else lines.
      {".if 0\n.if 1\n.byte 1\n.else\n.byte 2\n.if 1\n.elseif 0\n.else\n.endif\n.endif\n"
       ".ifdef q\n.else\n.endif\n.byte 3\n.else\n.byte 4\n.endif\n.byte 5\n",
       "4 5", ""},
      // ...and after a taken branch.
      {".if 1\n.byte 1\n.if 0\n.byte 2\n.endif\n.else\n.if 1\n.byte 3\n.else\n.byte 4\n.endif\n.byte 5\n.endif\n"
       ".byte 6\n",
       "1 6", ""},
      {".if 0\nx: .byte 1\ny := .endif\n.byte 2\n.ifdef x\n.byte 3\n.endif\n", "2", ""},
      {".if 0\n.include \"nope.s\"\n.section .foo\n.err\n.end\nnop 1\nfoo bar\n42 junk\n.endif\n.byte 1\n", "1", ""},
      {".if 1\n.else\n.include \"nope.s\"\n.err\n.endif\n", "", ""},
  };
  for (const auto& c : cases) expectAssembly(c);
  ParserHarness h;
  h.parse(".if 0\n.section .foo\n.endif\n");
  // A skipped .section neither creates its section nor switches to it. Both are checked because
  // the value lists above show .text alone.
  EXPECT_EQ(h.section(".foo"), nullptr);
  EXPECT_EQ(h.parser->mCurSection, h.section(".text"));
}

TEST(ConditionalDirectivesTest, MisplacedElseAndEndif) {
  // After a duplicate .else, or an .elseif behind .else, everything up to the .endif is skipped. A
  // stray .else changes nothing, so the .byte after it is assembled, and a stray .elseif leaves
  // its operand to be reported as an extra token. An .endif with junk behind it still closes the
  // block, which makes the next one unmatched. The notes are compared to the letter, their double
  // blanks included.
  const Case cases[] = {
      {".if 1\n.else\n.else\n.byte 1\n.endif\n", "",
       "t.s:3:1: error: duplicate '.else'\n"
       "t.s:2:1: note: here is the previous  '.else'\n"
       "t.s:1:1: note: here is the previous  '.if'\n"},
      {".ifdef x\n.byte 1\n  .else\n.byte 2\n.else\n.byte 3\n.endif\n", "2",
       "t.s:5:1: error: duplicate '.else'\n"
       "t.s:3:3: note: here is the previous  '.else'\n"
       "t.s:1:1: note: here is the previous  '.if'\n"},
      {".ifdef x\n.else\n.elseif 1\n.byte 1\n.endif\n", "",
       "t.s:3:1: error: '.elseif' after '.else'\n"
       "t.s:2:1: note: here is the previous '.else'\n"
       "t.s:1:1: note: here is the previous '.ifdef'\n"},
      {".endif\n", "", "t.s:1:1: error: '.endif' without matching '.if'\n"},
      {".else\n.byte 1\n", "1", "t.s:1:1: error: '.else' without matching '.if'\n"},
      {".elseif 1\n", "",
       "t.s:1:1: error: '.elseif' without matching '.if'\n"
       "t.s:1:9: error: extra tokens at end of line from token '1'\n"},
      {".if 1\n.endif x\n.endif\n", "",
       "t.s:2:8: error: extra tokens at end of line from token 'x'\n"
       "t.s:3:1: error: '.endif' without matching '.if'\n"},
  };
  for (const auto& c : cases) expectAssembly(c);
}

TEST(ConditionalDirectivesTest, BlocksLeftOpenAtTheEndOfTheFile) {
  // The end is reported on the line after the last newline, so two source lines give 3:1. Open
  // blocks are reported from the innermost outwards, each with a note at its start.
  const Case cases[] = {
      {".if 1\n.byte 1\n", "1",
       "t.s:3:1: error: unexpected end of file in .if\n"
       "t.s:1:1: note: here is the start of .if\n"},
      {".ifne 0\n.byte 1\n", "",
       "t.s:3:1: error: unexpected end of file in .ifne\n"
       "t.s:1:1: note: here is the start of .ifne\n"},
      // A block opened inside a false branch starts at the token after its name.
      {".if 0\n.ifdef  x\n", "",
       "t.s:3:1: error: unexpected end of file in .ifdef\n"
       "t.s:2:9: note: here is the start of .ifdef\n"
       "t.s:3:1: error: unexpected end of file in .if\n"
       "t.s:1:1: note: here is the start of .if\n"},
      // The end of the file after a false .elseif is reported once.
      {".if 0\n.elseif 0\n", "",
       "t.s:3:1: error: unexpected end of file in .if\n"
       "t.s:1:1: note: here is the start of .if\n"},
  };
  for (const auto& c : cases) expectAssembly(c);
}

TEST(ConditionalDirectivesTest, DeepNestingAndLongChainsAreSkippedWithoutRecursion) {
  const int depth = 100000;
  // The outer .if 0 and the 100000 inner ones need depth + 1 .endif lines. One too few would add
  // end-of-file messages, and one too many an unmatched .endif.
  expectAssembly({".if 0\n" + repeat(".if 1\n.else\n", depth) + repeat(".endif\n", depth + 1) + ".byte 7\n", "7", ""});
  expectAssembly({".if 0\n" + repeat(".elseif 0\n", depth) + ".else\n.byte 8\n.endif\n", "8", ""});
  expectAssembly({".if 1\n" + repeat(".else\n", 3) + ".endif\n.byte 9\n", "9",
                  "t.s:3:1: error: duplicate '.else'\n"
                  "t.s:2:1: note: here is the previous  '.else'\n"
                  "t.s:1:1: note: here is the previous  '.if'\n"
                  "t.s:4:1: error: duplicate '.else'\n"
                  "t.s:2:1: note: here is the previous  '.else'\n"
                  "t.s:1:1: note: here is the previous  '.if'\n"});
}

// ---------------------------------------------------------------------------
// Debug-line records.

// A record as one line: its parts that are present, in order.
std::string describe(const SourceInfo& info) {
  std::ostringstream out;
  // The pointer form of the cast returns null for any other record, which sends the function on to
  // the .loc part.
  if (const auto* file = dynamic_cast<const SourceFile*>(&info)) {
    out << "file " << text(file->fileIndex()) << " \"" << file->fileName() << "\"";
    return out.str();
  }
  // The reference form throws std::bad_cast if the record is not a SourceLoc either, so a new kind
  // of record would fail the test instead of printing as something else.
  const auto& loc = dynamic_cast<const SourceLoc&>(info);
  out << "loc " << text(loc.fileIndex()) << " " << text(loc.lineNumber());
  if (loc.columnNumber() != nullptr) out << " " << text(loc.columnNumber());
  if (loc.isBB()) out << " basic_block";
  if (loc.isPE()) out << " prologue_end";
  if (loc.isEB()) out << " epilogue_begin";
  // is_stmt, isa and discriminator are expressions where null means absent, so "is_stmt 0" is told
  // apart from a .loc without it. The three flags before them have no value to print.
  if (loc.isStmt() != nullptr) out << " is_stmt " << text(loc.isStmt());
  if (loc.isa() != nullptr) out << " isa " << text(loc.isa());
  if (loc.discriminator() != nullptr) out << " discriminator " << text(loc.discriminator());
  out << " at " << text(loc.address());
  return out.str();
}

struct RecordCase {
  std::string source;
  std::string records;  // one line per record
  std::string messages;
};

TEST(DebugLineDirectivesTest, FileAndLocRecords) {
  // A .file without a number leaves no record. A .loc without a column shows column 0, commas are
  // optional, and a repeated isa keeps the last value: 2, then 4, gives 4. A surplus number is
  // reported but the record stays, whereas an unknown word drops it. In the last case the
  // addresses follow the data: 1 after the .byte, 1 + 4 = 5 after the .long, and 0 in .data.
  const RecordCase cases[] = {
      {".file \"a.s\"\n", "", ""},
      {".file 1 \"a.s\"\n.file 2, \"b.s\"\n", "file 1 \"a.s\"\nfile 2 \"b.s\"\n", ""},
      {".file 1 \"a.s\" x\n", "file 1 \"a.s\"\n", "t.s:1:15: error: extra tokens at end of line from token 'x'\n"},
      {".file 1 2\n", "", "t.s:1:9: error: expected double quoted string, got '2'\n"},
      {".file (1 \"a.s\"\n", "",
       "t.s:1:10: error: expected ')', got '\"a.s\"'\n"
       "t.s:1:15: error: expected double quoted string, got '<END OF LINE>'\n"},
      {".loc 1 10\n", "loc 1 10 0 at <.text: 0>\n", ""},
      {".loc 1 10 is_stmt 0\n", "loc 1 10 is_stmt 0 at <.text: 0>\n", ""},
      {".loc 1, 10, 5, basic_block, prologue_end epilogue_begin isa 2 discriminator 3 is_stmt 1, isa 4\n",
       "loc 1 10 5 basic_block prologue_end epilogue_begin is_stmt 1 isa 4 discriminator 3 at <.text: 0>\n", ""},
      {".loc 1 10 5 6\n", "loc 1 10 5 at <.text: 0>\n", "t.s:1:13: error: extra tokens at end of line from token '6'\n"},
      {".loc 1 10 5 foo\n", "", "t.s:1:13: error: junk at end of line, first unrecognized token is 'foo'\n"},
      {".loc 1 10 5 isa (2\n", "", "t.s:1:19: error: missing ')'\n"},
      {".loc (1\n", "", "t.s:1:8: error: missing ')'\n"},
      {".byte 1\n.loc 1 1\n.loc 1 2\n.long 0\n.loc 1 3\n.data\n.loc 2 1\n",
       "loc 1 1 0 at <.text: 1>\nloc 1 2 0 at <.text: 1>\nloc 1 3 0 at <.text: 5>\nloc 2 1 0 at <.data: 0>\n", ""},
  };
  for (const auto& c : cases) {
    ParserHarness h;
    h.parse(c.source);
    std::string records;
    // Every record gets its own line end, so an expected string that is empty means the list must
    // be empty.
    for (const auto& info : *h.unit.sourceInfoList) records += describe(*info) + "\n";
    EXPECT_EQ(records, c.records) << c.source;
    EXPECT_EQ(h.messages(), c.messages) << c.source;
  }
}

#ifdef QV_AS_PATH
// The real assembler on a fixture; llvm-dwarfdump reads back the line rows
// (address, line, column) that the .loc directives recorded.
TEST(DebugLineEndToEndTest, LocRowsReachTheLineTable) {
  const std::string object = ParserHarness::dir() + "lines.o";
  // An assertion rather than an expectation, because without an object file there is nothing for
  // the dump below to read.
  ASSERT_EQ(std::system((std::string(QV_AS_PATH) + " -o " + object + " " + kFixtures + "/lines.s").c_str()), 0);
  std::istringstream dump(qv_test::run("llvm-dwarfdump --debug-line " + object));
  std::string rows;
  for (std::string line; std::getline(dump, line);) {
    // Rows of the line table begin with an address; headers and file entries do not. rfind with
    // position 0 tests the start of the line alone.
    if (line.rfind("0x", 0) != 0) continue;
    std::istringstream fields(line);
    std::string address, row, column;
    fields >> address >> row >> column;
    // The last two hex digits are enough to tell these small addresses apart, and the "0x" checked
    // above guarantees that two characters exist. The variable named row holds the source line
    // number.
    rows += address.substr(address.size() - 2) + " " + row + " " + column + "\n";
  }
  EXPECT_EQ(rows,
            "00 4 0\n"
            "04 6 3\n"
            "0c 8 0\n"
            "10 8 0\n");  // the end of the sequence
  EXPECT_NE(qv_test::run("llvm-dwarfdump --debug-line " + object).find("name: \"lines.s\""), std::string::npos);
}

// -I on the real command line: the include directories are searched, and a
// file including itself stops with one error, the exit status.
TEST(IncludeEndToEndTest, IncludePathOptionAndNestingBound) {
  // The command ends in a blank so that the source path can be appended directly.
  const std::string as = std::string(QV_AS_PATH) + " -I " + kFixtures + " -o " + ParserHarness::dir() + "inc.o ";
  const std::string good = ParserHarness::writeFile("inc_good.s", ".include \"data_bytes.s\"\n");
  // The shell merges the error stream into the output and appends the exit status, so one
  // comparison covers both. Nothing before "status 0" means that no message was printed.
  EXPECT_EQ(qv_test::run(as + good + " 2>&1; echo status $?"), "status 0\n");
  const std::string loop = ParserHarness::writeFile("inc_loop.s", ".include \"self_include.s\"\n");
  // The position carries the directory under which the include was found, while the name in quotes
  // is the one written in the .include line.
  EXPECT_EQ(qv_test::run(as + loop + " 2>&1; echo status $?"),
            kFixtures + "/self_include.s:3:1: error: include nesting deeper than 64 levels; "
                        "'self_include.s' not included\nstatus 1\n");
}
#endif

}  // namespace
}  // namespace qvas_test
