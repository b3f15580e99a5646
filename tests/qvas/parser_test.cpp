// The parser core over small sources: the line loop, labels, dispatch of
// names and its errors, the look-ahead checks and the end-of-file check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_harness.h"

namespace qvas_test {
namespace {

// The block-relative address a label was given, and the block it lies in.
struct LabelValue {
  int64_t value;
  const DataBlock* block;
};

LabelValue labelValue(ParserHarness& h, const std::string& name) {
  auto symbol = h.symbol(name);
  EXPECT_TRUE(symbol && symbol->value()) << name;
  auto number = std::dynamic_pointer_cast<ENNode>(symbol->value()->eNode());
  EXPECT_TRUE(number) << name;
  return {number->value(), number->dataBlock()};
}

TEST(ParserTest, EmptySourceProducesNothing) {
  ParserHarness h;
  h.parse("");
  EXPECT_EQ(h.messages(), "");
  EXPECT_EQ(h.section(".text")->currentDataBlock()->assemblingAddress(), 0u);
  EXPECT_TRUE(h.section(".text")->currentDataBlock()->empty());
}

TEST(ParserTest, LabelsTakeTheNextAddressOfTheCurrentBlock) {
  ParserHarness h;
  h.parse(
      "start: emit 3\n"
      "next:\n"
      "  emit 2\n"
      "section .data\n"
      "d:\n");
  EXPECT_EQ(h.messages(), "");
  const DataBlock* text = h.section(".text")->currentDataBlock();
  EXPECT_EQ(labelValue(h, "start").value, 0);
  EXPECT_EQ(labelValue(h, "start").block, text);
  EXPECT_EQ(labelValue(h, "next").value, 3);
  EXPECT_EQ(labelValue(h, "d").block, h.section(".data")->currentDataBlock());
  EXPECT_TRUE(h.symbol("start")->isConstant());
  EXPECT_EQ(text->assemblingAddress(), 5u);
}

TEST(ParserTest, DirectiveOrMnemonicFollowedByColonIsALabel) {
  ParserHarness h;
  h.parse(
      ".long:\n"
      ".section: emit 1\n"
      "nop:\n");
  EXPECT_EQ(h.messages(), "");
  EXPECT_TRUE(h.symbol(".long")->isConstant());
  EXPECT_EQ(labelValue(h, "nop").value, 1);
  EXPECT_EQ(h.parser->mCurSection, h.section(".text"));
}

TEST(ParserTest, SecondLabelOfOneNameIsAnError) {
  ParserHarness h;
  h.parse(
      "a: emit 1\n"
      "\n"
      "  a:\n");
  EXPECT_EQ(h.messages(), "t.s:3:3: error: symbol 'a' is already defined at line 1\n");
  EXPECT_EQ(h.symbol("a")->valueIndex(), 0u);
}

TEST(ParserTest, LabelAfterSetAddsADefinition) {
  ParserHarness h;
  h.parse(
      "set x, 1\n"
      "x:\n");
  EXPECT_EQ(h.messages(), "");
  EXPECT_EQ(h.symbol("x")->valueIndex(), 1u);
  EXPECT_TRUE(h.symbol("x")->isConstant());
}

TEST(ParserTest, StatementsThatDoNotStartWithAKnownName) {
  struct Case {
    const char* source;
    const char* messages;
  };
  const Case cases[] = {
      {"42 + 3\n", "t.s:1:1: error: junk at end of line, first unrecognized token is '42'\n"},
      {"  \"str\" x\n", "t.s:1:3: error: junk at end of line, first unrecognized token is '\"str\"'\n"},
      {":= 5\n", "t.s:1:1: error: junk at end of line, first unrecognized token is ':='\n"},
      {"foo bar, 1\n", "t.s:1:1: error: junk at end of line, first unrecognized token is 'foo'\n"},
      {".TEXT\n", "t.s:1:1: error: junk at end of line, first unrecognized token is '.TEXT'\n"},
      // The base parser knows no machine commands and no marks.
      {"nop 1, 2\n", "t.s:1:1: error: junk at end of line, unknown command 'nop'\n"},
      {"complete\n", "t.s:1:1: error: junk at end of line, unknown command 'complete'\n"},
      {"x := nop\n", "t.s:1:1: error: junk at end of line, first unrecognized token is 'x'\n"},
      // Each bad line gives one error; the next line is read normally.
      {"1\n2\nok:\n",
       "t.s:1:1: error: junk at end of line, first unrecognized token is '1'\n"
       "t.s:2:1: error: junk at end of line, first unrecognized token is '2'\n"},
      // GNU as habits: an assignment, a numeric local label.
      {"N = 4\n", "t.s:1:1: error: junk at end of line, first unrecognized token is 'N'\n"},
      {"1: .long 1b\n", "t.s:1:1: error: junk at end of line, first unrecognized token is '1'\n"},
  };
  for (const Case& c : cases) {
    ParserHarness h;
    h.parse(c.source);
    EXPECT_EQ(h.messages(), c.messages) << c.source;
  }
  // Directives of GNU as that qv-as does not have are unknown names.
  for (const char* name : {".word", ".hword", ".int", ".2byte", ".4byte", ".zero", ".balign", ".org", ".hidden",
                           ".ident", ".incbin", ".pushsection", ".popsection", ".previous", ".rept", ".irp",
                           ".irpc", ".macro"}) {
    ParserHarness h;
    h.parse(std::string(name) + " 1\n");
    EXPECT_EQ(h.messages(), "t.s:1:1: error: junk at end of line, first unrecognized token is '" + std::string(name) +
                                "'\n");
  }
}

TEST(ParserTest, ExtraTokensAfterACompleteStatementGiveOneError) {
  ParserHarness h;
  h.parse(
      "expr 1 2 3 , 4\n"
      "expr 5\n");
  EXPECT_EQ(h.messages(), "t.s:1:8: error: extra tokens at end of line from token '2'\n");
  EXPECT_EQ(h.expressions(), (std::vector<std::string>{"1", "5"}));
}

TEST(ParserTest, CheckAndMovenPastStaysWithinTheLine) {
  ParserHarness h;
  h.parse(
      "check , x\n"
      "check a b , c\n"
      "check a b\n");
  EXPECT_EQ(h.messages(),
            "t.s:2:7: error: expected comma, got 'a'\n"
            "t.s:3:7: error: expected comma, got 'a'\n");
  EXPECT_EQ(h.parser->lookAfter, (std::vector<std::string>{"x", "c", "<END OF LINE>"}));
}

TEST(ParserTest, StringAndSymbolChecks) {
  ParserHarness h;
  h.parse(
      "string \"s\"\n"
      "string 5\n"
      "symbol name\n"
      "symbol \"s\"\n");
  EXPECT_EQ(h.messages(),
            "t.s:2:8: error: expected double quoted string, got '5'\n"
            "t.s:4:8: error: expected symbol name, got '\"s\"'\n");
  EXPECT_EQ(h.parser->lookAfter, (std::vector<std::string>{"string", "not a string", "symbol", "not a symbol"}));
}

TEST(ParserTest, AliasIsExpandedWhereItIsUsed) {
  ParserHarness h;
  h.parse(
      ".alias N 2 + 3\n"
      "expr N * 4\n"
      ".alias 5\n"
      ".alias\n"  // no name: the lexer's error alone, the line is done
      "expr 1\n");
  EXPECT_EQ(h.messages(),
            "t.s:3:1: error: junk at end of line, first unrecognized token is '.alias'\n"
            "t.s:5:1: error: expected alias name, got '<END OF LINE>'\n");
  EXPECT_EQ(h.expressions(), (std::vector<std::string>{"2+(3*4)", "1"}));  // the text, not its value
}

TEST(ParserTest, EndDropsTheRestOfTheFile) {
  ParserHarness h;
  h.parse(
      "emit 1\n"
      ".end this is ignored 42\n"
      "emit 2\n"
      "junk\n");
  EXPECT_EQ(h.messages(), "");
  EXPECT_EQ(h.section(".text")->currentDataBlock()->assemblingAddress(), 1u);
}

// The fixture defines "inner", opens an .if it never closes and ends early
// with .end.
TEST(ParserTest, IncludedFileEndsOnItsOwn) {
  const std::string inner = std::string(QV_FIXTURES_DIR) + "/parser/inner.s";
  ParserHarness h;
  h.parse(
      "emit 1\n"
      ".if 1\n"
      ".include \"" + inner + "\"\n"
      "after: emit 4\n"
      "inner:\n"
      ".endif\n");
  // The block opened in inner.s is closed at its end; the one opened here
  // stays open until its .endif. The second "inner" names the first's file.
  EXPECT_EQ(h.messages(),
            inner + ":4:12: error: unexpected end of file in .if\n" +
            inner + ":3:3: note: here is the start of .if\n"
            "t.s:5:1: error: symbol 'inner' is already defined at line 2 in " + inner + "\n");
  EXPECT_EQ(labelValue(h, "inner").value, 1);
  EXPECT_EQ(labelValue(h, "after").value, 3);
  EXPECT_EQ(h.section(".text")->currentDataBlock()->assemblingAddress(), 7u);
}

TEST(ParserTest, MissingInputFileIsReportedByTheLexer) {
  ParserHarness h;
  h.options.inputFileName = ParserHarness::dir() + "missing.s";
  h.parser->parse();
  // Reported at the reader's bottom position, which names file-name entry 0.
  EXPECT_EQ(h.messages(), qv::FileNameVector::get()[0] + ": error: can't open file 'missing.s' for reading\n");
}

TEST(ParserTest, ConditionalBlockOpenAtEndOfFile) {
  ParserHarness h;
  h.parse(
      "emit 1\n"
      "  .if 1\n"
      "emit 2\n");
  EXPECT_EQ(h.messages(),
            "t.s:4:1: error: unexpected end of file in .if\n"
            "t.s:2:3: note: here is the start of .if\n");
}

}  // namespace
}  // namespace qvas_test
