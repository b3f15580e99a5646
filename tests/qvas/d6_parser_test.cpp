// Paragraphs, command labels and the D6 operand grammar.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "d6_harness.h"

namespace {

using namespace d6_test;

// One command inside a paragraph, as the listing prints it, with its width.
struct OperandCase {
  // One command without label or line end. The test puts "p: " before it and a `complete` line
  // after it.
  const char* source;
  // The operands in normal form: registers appear by number, an offset that was left out appears
  // as 0, and the implicit first operand is written out. So "load_l [ #SP ]" becomes "load_l @0, [
  // #4, 0 ]".
  const char* listed;
  // Bytes taken in the section: 4 for the command word and 4 for each value word. "add_l 5, [ 100
  // ]" carries two values, hence 4 + 4 + 4 = 12, while "sllcn_l @1, 5" stays at 4.
  uint32_t width;
};

TEST(D6ParserTest, OperandFormsAsListed) {
  const OperandCase cases[] = {
      {"add_l @1, @2", "add_l @1, @2", 4},
      {"abs_l @3", "abs_l @0, @3", 4},  // the implicit first operand of CMD_ARG1
      {"wr_l @1, [ @2 ]", "wr_l @1, [ @2 ]", 4},
      {"abs_l #GPR1, 8", "abs_l @0, #8, 8", 8},
      {"load_q [ #GPR0, 16 ]", "load_q @0, [ #7, 16 ]", 8},
      {"load_l [ #SP ]", "load_l @0, [ #4, 0 ]", 8},
      {"load_l [ ]", "load_l @0, [ 0 ]", 8},
      {"add_l 5, [ 100 ]", "add_l 5, [ 100 ]", 12},
      {"add_l #GPR1, 0, #GPR2, 4", "add_l #8, 0, #9, 4", 12},
      {"add_l @1, #GPR2", "add_l @1, #9, 0", 8},
      {"wr_l @1, [ #GPR3, x + 4 ]", "wr_l @1, [ #10, x+4 ]", 8},
      {"add_l @1, sym", "add_l @1, sym", 8},
      {"add_l @4294967297, @0x3F", "add_l @4294967295, @63", 4},  // saturated; the semantic check refuses it
      {"sllcn_l @1, 5", "sllcn_l @1, 5", 4},              // the immediate takes no value word
      {"setrg_q #SP, @1", "setrg_q #4, @1", 4},
      {"setrg_q #PSW, @1", "setrg_q #0, @1", 4},
      {"modrg_l #GPR24, [ @2 ]", "modrg_l #31, [ @2 ]", 4},
      {"setrg_q", "setrg_q ", 4},
      {"getrg_l #NXTP", "getrg_l #2", 4},
      {"getrg_l #3", "getrg_l #3", 4},
      {"getrg_l", "getrg_l ", 4},
  };
  for (const OperandCase& c : cases) {
    // A new harness per row keeps symbols, sections and messages of one row away from the next;
    // the label `p` is defined again in every row.
    D6Harness h;
    // The label opens the paragraph and `complete` closes it. Without either one the parser would
    // report a message and the last check of the loop would fail.
    EXPECT_TRUE(h.parse(std::string("p: ") + c.source + "\n   complete\n")) << c.source << "\n" << h.messages();
    const auto commands = h.commands(".text");
    // Must stop the test on a mismatch, because the lines below index both commands.
    ASSERT_EQ(commands.size(), 2u) << c.source;
    EXPECT_EQ(h.listing(".text")[0], c.listed) << c.source;
    EXPECT_EQ(commands[0].width, c.width) << c.source;
    // `complete` is stored as a command of its own but takes up no bytes.
    EXPECT_EQ(commands[1].width, 0u) << c.source;
    // Needed besides the result of parse(), which is also true when there were just warnings.
    EXPECT_EQ(h.messages(), "") << c.source;
  }
}

// Views a D6 operand never gets from the parser fall back to the generic
// forms, in the command as the parser builds it and as its section stores it.
TEST(D6ParserTest, ListingOfUnexpectedViews) {
  D6Harness h;
  auto where = std::make_shared<qv::Location>();
  // A constant 9 built without the parser. The number node needs a data block, and the one of the
  // absolute section serves here.
  auto nine = std::make_unique<Expression>(
      where, std::make_shared<ENNode>(NumberToken::createDecimal(9, where), h.section("*ABS*")->currentDataBlock()));
  auto first = std::make_shared<ArchCommand>(where, h.word("add_l"), 4, 0);
  // Views print as their numeric value: cavINVALID is 0, cavDIRECT_EXP 4, cavREGISTER 3 and
  // cavDM_SWITCHBOARD 2. Renumbering that enumeration changes the expected text below.
  first->addArgument(std::make_shared<D6ArchCommandNumberArgument>(0, cavINVALID));
  first->addArgument(std::make_shared<D6ArchCommandNumberArgument>(5, cavDIRECT_EXP));
  auto second = std::make_shared<ArchCommand>(where, h.word("sub_l"), 4, 1);
  // The reference prints the index of the command it points to, which is 0 for `first`. It is not
  // the distance back, which would be 1 from here.
  second->addArgument(std::make_shared<D6ArchCommandRefArgument>(first, cavREGISTER));
  // The expression moves into the operand, so `nine` is empty from here on. The leading 2 does not
  // show in the generic form, which prints just the value and the view.
  second->addArgument(std::make_shared<D6ArchCommandVArgument>(2, std::move(nine), cavDM_SWITCHBOARD));

  std::ostringstream out;
  first->print(out) << '\n';
  second->print(out) << '\n';
  const std::string expected =
      "add_l <NUM:0; VIEW:0>, <NUM:5; VIEW:4>\n"
      "sub_l <REF:0; VIEW:3>, <EXP:9; VIEW:2>\n";
  EXPECT_EQ(out.str(), expected);

  // Checked against the same text as the direct printing, so the stored form has to keep both the
  // kind and the view of such operands. The order of the two calls decides which line is
  // stored[0].
  h.section(".text")->addCommand(first);
  h.section(".text")->addCommand(second);
  const std::vector<std::string> stored = h.listing(".text");
  ASSERT_EQ(stored.size(), 2u);
  // Listing lines come without a line end, so it is added back to match what was written to the
  // stream.
  EXPECT_EQ(stored[0] + "\n" + stored[1] + "\n", expected);
}

// A view combines what an operand is (switchboard reference, plain value, register plus value)
// with whether it stands in brackets. Each command here pairs a direct operand with a bracketed
// one of the same sort.
TEST(D6ParserTest, OperandViews) {
  D6Harness h;
  ASSERT_TRUE(h.parse("p: add_l #GPR1, 0, [ #GPR2, 4 ]\n   wr_l @1, [ @2 ]\n   add_l 1, [ 2 ]\n   complete\n"))
      << h.messages();
  const auto commands = h.commands(".text");
  auto views = [](const StoredCommand& command) {
    std::vector<int> v;
    for (const CommandOperand& arg : command) v.push_back(arg.view);
    return v;
  };
  EXPECT_EQ(views(commands[0]), (std::vector<int>{cavDIRECT_REGISTER_EXP, cavDM_REGISTER_EXP}));
  EXPECT_EQ(views(commands[1]), (std::vector<int>{cavDIRECT_SWITCHBOARD, cavDM_SWITCHBOARD}));
  EXPECT_EQ(views(commands[2]), (std::vector<int>{cavDIRECT_EXP, cavDM_EXP}));
  // The operand [ #GPR2, 4 ]. For an operand of kind `value`, `number` holds the register while
  // the 4 belongs to the expression.
  const CommandOperand& second = commands[0].arguments[1];
  EXPECT_EQ(second.kind, ArgumentKind::value);
  // GPR0 is register 7, so GPR2 is 7 + 2 = 9.
  EXPECT_EQ(second.number, 9u);  // the register added to the value
}

// Indexes start at 0 in each paragraph, and `complete` takes one as well: the first paragraph
// gives 0, 1, 2 and the second 0, 1. Labels `a` and `b` in a row open a single paragraph, and no
// warning about an empty one appears.
TEST(D6ParserTest, ParagraphsNumberTheirCommands) {
  D6Harness h;
  ASSERT_TRUE(h.parse("a:\n"
                      "b:  add_l @1, @2\n"
                      "    sub_l @1, @2\n"
                      "    complete\n"
                      "c:  add_l @1, @2\n"
                      "    complete\n"))
      << h.messages();
  std::vector<uint32_t> indexes;
  for (const StoredCommand& command : h.commands(".text")) indexes.push_back(command.index);
  EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2, 0, 1}));
  EXPECT_EQ(h.messages(), "");
}

TEST(D6ParserTest, CommandLabelsReferToCommandsOfTheOpenParagraph) {
  D6Harness h;
  // The result is not tested since two lines are meant to fail. `x` names the command on its own
  // line; `y` and `z` wait for the next command, which is sub_l.
  h.parse("p:  x := add_l @1, @2\n"
          "    y := z :=\n"
          "    sub_l @x, [ @y ]\n"
          "    wr_l @z, [ @x ]\n"
          "    complete\n"
          "q:  add_l @x, @1\n"
          "    complete\n");
  const auto commands = h.commands(".text");
  // Commands with an undefined label in an operand are still stored, so the count stays at four
  // for `p` and two for `q`, `complete` included.
  ASSERT_EQ(commands.size(), 6u);
  const CommandOperand& ref = commands[1].arguments[0];
  EXPECT_EQ(ref.kind, ArgumentKind::ref);
  // A label operand holds the index of the named command inside its paragraph, listed as $n,
  // whereas @n is a distance back.
  EXPECT_EQ(ref.number, commands[0].index);
  EXPECT_EQ(h.listing(".text")[1], "sub_l $0, [ @0 ]");  // y names sub_l only after it is parsed
  // `z` was bound to sub_l, the command with index 1, once that line had been parsed; `x` is still
  // index 0.
  EXPECT_EQ(h.listing(".text")[2], "wr_l $1, [ $0 ]");
  // At `complete` the labels are forgotten.
  EXPECT_EQ(h.messages(),
            "t.s:3:18: error: undefined paragraph command number label 'y'\n"
            "t.s:6:12: error: undefined paragraph command number label 'x'\n");
}

// A section stores its commands packed, a few bytes each: many commands
// (over several storage chunks), lines that skip, go back (an include) and
// change file, all come back with their places, operands and values.
TEST(D6ParserTest, StoredCommandsKeepPlacesOperandsAndValues) {
  // Where a command must be reported to stand, and how it must be listed. Lines and columns count
  // from 1, and the column is that of the mnemonic.
  struct Expected {
    std::string file;
    uint32_t line, col;
    std::string text;
  };
  // An included file holds whole paragraphs.
  auto include = [](int n) {
    // The line breaks and indents here fix the places expected further down: load_q at 2:9, abs_l
    // at 4:4 after a blank line, and `complete` at 5:2. The file starts with a label of its own
    // because it is included after a `complete`, where no paragraph is open.
    return D6Harness::writeFile("inc" + std::to_string(n) + ".s", "i" + std::to_string(n) +
                                                                  ":\n        load_q [ #GPR2, 0x10 ]\n\n   abs_l @1\n"
                                                                  " complete\n");
  };
  // Each form as written and as listed.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"add_l @1, [ @2 ]", "add_l @1, [ @2 ]"},
      {"sub_l #GPR2, 0x1F, 7", "sub_l #9, 0x1f, 7"},  // a fresh stream: lower-case hex
      {"wr_l @1, [ #10, tbl + 8 ]", "wr_l @1, [ #10, tbl+8 ]"},
      {"sllcn_l @1, 5", "sllcn_l @1, 5"},
      {"getrg_l #3", "getrg_l #3"},
      {"add_q 12, [ 0x2C ]", "add_q 12, [ 0x2c ]"},
      {"x := abs_l @1", "abs_l @0, @1"},
      {"setjt_l @x, p_0", "setjt_l $2, p_0"}};
  std::string source = "        .data\ntbl:    .long 1, 2, 3\n        .text\n";
  std::vector<Expected> expected;
  uint32_t line = 4;
  // Each round stores five commands, `complete` among them, which makes 15000; the three includes
  // add three commands each, 15009 altogether.
  for (int p = 0; p < 3000; ++p) {
    source += "p_" + std::to_string(p) + ":\n";
    ++line;
    for (int i = 0; i < 4; ++i) {
      // The first two commands rotate through the first six forms. The third is always forms[6],
      // which defines `x`, and the fourth forms[7], which uses it; `x` therefore has index 2 in
      // every paragraph, and the expected listing says $2.
      const auto& form = i < 2 ? forms[(p + i) % 6] : forms[4 + i];
      // From 1 to 20 spaces, so columns go up and down between neighbours. For p = 1 and i = 2 it
      // is 1 + 9 % 20 = 10 spaces.
      const std::string indent(1 + (p * 7 + i) % 20, ' ');
      source += indent + form.first + "\n";
      // In "x := abs_l @1" the mnemonic starts at the sixth character. With 10 spaces before it
      // the expected column is 10 + 6 = 16.
      const size_t column = form.first[0] == 'x' ? 6 : 1;  // the mnemonic's, after a command label
      expected.push_back({"t.s", line++, uint32_t(indent.size() + column), form.second});
      // A blank line now and then makes the line numbers skip by two instead of one.
      if ((p + i) % 5 == 0) {
        source += "\n";
        ++line;
      }
    }
    source += "        complete\n";
    // A command without operands is listed with a space after its mnemonic.
    expected.push_back({"t.s", line++, 9, "complete "});
    // True for p = 500, 1500 and 2500, giving inc0.s, inc1.s and inc2.s. The places then change
    // file, fall back to low line numbers and return to t.s.
    if (p % 1000 == 500) {
      source += "        .include \"" + include(p / 1000) + "\"\n";
      // Counts just the .include line; the included lines have numbers of their own file.
      ++line;
      const std::string name = "inc" + std::to_string(p / 1000) + ".s";
      expected.push_back({name, 2, 9, "load_q @0, [ #9, 0x10 ]"});
      expected.push_back({name, 4, 4, "abs_l @0, @1"});
      expected.push_back({name, 5, 2, "complete "});
    }
  }
  D6Harness h;
  ASSERT_TRUE(h.parse(source)) << h.messages().substr(0, 500);
  const std::vector<StoredCommand> commands = h.commands(".text");
  const std::vector<std::string> listing = h.listing(".text");
  // The loop walks three vectors with one index, so a difference in length has to end the test
  // here.
  ASSERT_EQ(commands.size(), expected.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    const LocationSPtr where = commands[i].location();
    ASSERT_NE(where, nullptr);
    // Keeps the part after the last slash. Without a slash, rfind gives npos, npos + 1 wraps to 0
    // and the whole name is compared.
    EXPECT_EQ(where->fileName().substr(where->fileName().rfind('/') + 1), expected[i].file);
    EXPECT_EQ(where->line, expected[i].line);
    EXPECT_EQ(where->col, expected[i].col);
    EXPECT_EQ(listing[i], expected[i].text);
    // One shifted entry would make the thousands after it fail too, so the loop ends at the first
    // command that differs.
    if (testing::Test::HasFailure()) break;
  }
}

struct MessageCase {
  const char* source;
  // The whole text of the messages in order, one per line as file:line:column; empty when the
  // source must parse without any.
  const char* messages;
};

// The texts are compared in full, follow-up messages included. A change in how the parser goes on
// after an error therefore shows here: "@-1" gives one message at the minus sign and another at
// the 1 behind it.
TEST(D6ParserTest, Messages) {
  const MessageCase cases[] = {
      // Paragraph structure.
      {".data\nd: add_l @1, @2\n", "t.s:2:4: error: command 'add_l' must be placed in execute section\n"},
      {"add_l @1, @2\n", "t.s:1:1: error: command 'add_l' is outside the paragraph\n"},
      {"complete\n", "t.s:1:1: error: command 'complete' is outside the paragraph\n"},
      {"a:\nb:\n add_l @1, @2\n complete\n", ""},
      {"p: add_l @1, @2\nq: sub_l @1, @2\n complete\n",
       "t.s:2:1: warning: ignore label 'q' because it is placed inside the paragraph\n"},
      {"p: complete\n add_l @1, @2\n complete\n", "t.s:1:4: warning: empty paragraph\n"},
      {"x := add_l @1, @2\n",
       "t.s:1:1: warning: paragraph command label 'x' is outside the paragraph, ignore\n"
       "t.s:1:6: error: command 'add_l' is outside the paragraph\n"},
      {"p: add_l @1, @2\n", "t.s:2:1: error: missing 'complete' command at the end of paragraph\n"},
      {"p:\n", ""},
      {"p: add_l @1, @2\n complete extra\n", "t.s:2:11: error: extra tokens at end of line from token 'extra'\n"},
      // Commands go only into text sections, even inside an open paragraph.
      {"p: add_l @1, @2\n.data\n sub_l @1, @2\n.text\n complete\n",
       "t.s:3:2: error: command 'sub_l' must be placed in execute section\n"},
      // Switchboard references.
      {"p: add_l @-1, @2\n complete\n",
       "t.s:1:11: error: expected integer absolute number after '@', got '-'\n"
       "t.s:1:12: error: expected comma and second argument, got '1'\n"},
      {"p: add_l @0f1.5, @2\n complete\n",
       "t.s:1:11: error: expected integer absolute number after '@', got '0f1.5'\n"},
      {"p: add_l @'a, @2\n complete\n", "t.s:1:11: error: expected integer absolute number after '@', got ''a'\n"},
      {"p: add_l @1 @2\n complete\n", "t.s:1:13: error: expected comma and second argument, got '@'\n"},
      {"p: add_l 1 2\n complete\n", "t.s:1:12: error: expected comma and V2 field, got '2'\n"},
      {"p: wr_l @1, [ @2\n complete\n", "t.s:1:17: error: expected ']', got '<END OF LINE>'\n"},
      // A bare prefix does not swallow the next line.
      {"p: add_l @1, @\n complete\n",
       "t.s:1:15: error: expected integer absolute number after '@', got '<END OF LINE>'\n"},
      // Registers.
      {"p: abs_l #GPR25\n complete\n", "t.s:1:11: error: no such register 'GPR25'\n"},
      {"p: getrg_l #40\n complete\n", "t.s:1:13: error: no such register  number '40'\n"},
      {"p: getrg_l #@\n complete\n", "t.s:1:13: error: expected integer absolute number after '#', got '@'\n"},
      {"p: setrg_q #SP @1\n complete\n", "t.s:1:16: error: expected comma, got '@'\n"},
      {"p: setrg_q SP, @1\n complete\n", "t.s:1:12: error: extra tokens at end of line from token 'SP'\n"},
      // PSW cannot be added to a value: register number 0 there means none.
      {"p: abs_l #PSW\n complete\n",
       "t.s:1:11: error: register 'PSW' cannot be added to a value: register number 0 means no register\n"},
      {"p: add_l 1, [ #0, 4 ]\n complete\n",
       "t.s:1:16: error: register 'PSW' cannot be added to a value: register number 0 means no register\n"
       "t.s:1:22: error: expected ']', got '<END OF LINE>'\n"},
      // The 6-bit immediate.
      {"p: sllcn_l @1, 64\n complete\n",
       "t.s:1:16: warning: constant value for this command cannot be larger than 6 bit\n"},
      {"p: sllcn_l @1, 63\n complete\n", ""},
      {"p: sllcn_l @1, -1\n complete\n",
       "t.s:1:16: warning: constant value for this command cannot be larger than 6 bit\n"},
      {"p: sllcn_l #GPR1, 3\n complete\n", "t.s:1:12: error: expected switchboard reference, got '#'\n"},
      {"p: sllcn_l @1, 1/0\n complete\n", "t.s:1:16: error: division by zero in expression\n"},
      // An immediate that does not parse is reported by the expression parser only.
      {"p: sllcn_l @1, )\n complete\n",
       "t.s:1:16: error: expected expression or number or symbol name, got ')'\n"
       "t.s:1:16: error: extra tokens at end of line from token ')'\n"},
      {".set M, 70\n.set N, M\np: sllcn_l @1, N\n complete\n",
       "t.s:3:16: warning: constant value for this command cannot be larger than 6 bit\n"},
      // Values known only after forming are not tested here: labels, symbols set further down.
      {"p: sllcn_l @1, p + 64\n complete\n", ""},
      {"p: sllcn_l @1, .text\n complete\n", ""},
      {"p: sllcn_l @1, N\n complete\n.set N, 70\n", ""},
  };
  for (const MessageCase& c : cases) {
    D6Harness h;
    // The result is ignored because the rows mix errors, warnings and sources without messages.
    h.parse(c.source);
    EXPECT_EQ(h.messages(), c.messages) << c.source;
  }
}

// The comma after #GPR1 already belongs to that operand, so what follows must be its offset. Two
// register operands need the offset written out, as in "add_l #GPR1, 0, #GPR2, 4".
TEST(D6ParserTest, RegisterAfterCommaStartsTheOffset) {
  D6Harness h;
  h.parse("p: add_l #GPR1, #GPR2\n complete\n");
  // rfind with position 0 can match just at the start, so this asks whether the messages begin
  // with the text. Any that follow are left open.
  EXPECT_EQ(h.messages().rfind("t.s:1:17: error: expected expression or number or symbol name, got '#'\n", 0), 0u)
      << h.messages();
}

// The warning says the label is ignored, yet that concerns the paragraph alone: the symbol gets
// its value as usual.
TEST(D6ParserTest, IgnoredLabelInsideAParagraphStaysDefined) {
  D6Harness h;
  ASSERT_TRUE(h.parse("p: add_l @1, @2\nq: sub_l @1, @2\n complete\n")) << h.messages();
  Symbol* const q = h.unit.symtab->getExistingSymbol(h.word("q"));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q->value(), nullptr);  // defined as a label
  EXPECT_TRUE(q->isConstant());
  std::vector<uint32_t> indexes;
  for (const StoredCommand& command : h.commands(".text")) indexes.push_back(command.index);
  // sub_l has index 1 and `complete` 2. Had `q` opened a paragraph, the numbering would have
  // started again at 0.
  EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2}));  // the paragraph goes on
}

TEST(D6ParserTest, LabelOutsideTextOpensNoParagraph) {
  D6Harness h;
  // The label `d` stands in .data, so after the return to .text there is still no open paragraph
  // for add_l.
  h.parse(".data\nd: .long 1\n.text\n add_l @1, @2\n");
  EXPECT_EQ(h.messages(), "t.s:4:2: error: command 'add_l' is outside the paragraph\n");
  ASSERT_NE(h.unit.symtab->getExistingSymbol(h.word("d")), nullptr);
}

}  // namespace
