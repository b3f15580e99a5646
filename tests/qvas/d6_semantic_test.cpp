// Switchboard checks: distances, results and register numbers.
#include <gtest/gtest.h>

#include <string>

#include "d6_harness.h"

namespace {

using namespace d6_test;

// A paragraph of `count` commands, `first` and then "add_l @1, @1", then
// `last`, then complete.
std::string longParagraph(int count, const std::string& last, const std::string& first = "x := add_l @1, @1") {
  std::string text = "p: " + first + "\n";
  for (int i = 1; i < count; ++i) text += "   add_l @1, @1\n";
  return text + "   " + last + "\n   complete\n";
}

struct CheckCase {
  std::string source;
  const char* messages;
};

TEST(D6SemanticTest, SwitchboardRules) {
  const CheckCase cases[] = {
      {"p: add_l @1, @2\n wr_l @1, [ @2 ]\n sub_l @1, @2\n complete\n",
       "t.s:3:2: error: switchboard reference to command without result\n"},
      {"p: add_l @1, @2\n wr_l @1, [ @2 ]\n sub_l @2, [ @2 ]\n complete\n", ""},
      {"p: add_l @1, @2\n setjt_l @1, @1\n abs_l [ @1 ]\n complete\n",
       "t.s:3:2: error: switchboard reference to command without result\n"},
      // Both operands are tested; each finding is reported.
      {"p: wr_l @1, @1\n add_l @1, [ @1 ]\n complete\n",
       "t.s:2:2: error: switchboard reference to command without result\n"
       "t.s:2:2: error: switchboard reference to command without result\n"},
      // References before the first command of the paragraph are not tested.
      {"p: add_l @1, @5\n complete\n", ""},
      // The implicit first operand of CMD_ARG1 is distance 0.
      {"p: wr_l @1, @1\n abs_l @1\n complete\n", "t.s:2:2: error: switchboard reference to command without result\n"},
      {"p: wr_l @1, @1\n abs_l 5\n complete\n", ""},
      // @64 is out of range anywhere; @63 reaches the first of 64 commands.
      {"p: add_l @64, @1\n complete\n", "t.s:1:4: error: switchboard reference is out of range\n"},
      {longParagraph(63, "add_l @63, @1"), ""},
      {longParagraph(63, "add_l @1, [ @64 ]"), "t.s:64:4: error: switchboard reference is out of range\n"},
      // @63 finds the first command (as @1 of the second does), not the one being checked.
      {longParagraph(63, "add_l @63, @1", "wr_l @1, @1"),
       "t.s:2:4: error: switchboard reference to command without result\n"
       "t.s:2:4: error: switchboard reference to command without result\n"
       "t.s:64:4: error: switchboard reference to command without result\n"},
      {longParagraph(63, "wr_l @63, @1"), ""},
      // A reference by label is tested for its distance only.
      {"p: x := wr_l @1, @1\n add_l @x, 5\n complete\n", ""},
      {longParagraph(63, "add_l @x, 1"), ""},
      {longParagraph(64, "add_l @x, 1"), "t.s:65:4: error: switchboard reference is out of range\n"},
      // `complete` does not count: the next command has index 0 again.
      {"p: add_l @1, @1\n wr_l @1, @1\n complete\nq: add_l @1, @2\n complete\n", ""},
      // Data sections and text without commands have nothing to check.
      {".data\nd: .long 1\n.section .rodata, \"a\"\n .byte 2\n", ""},
  };
  for (const CheckCase& c : cases) {
    D6Harness h;
    ASSERT_TRUE(h.parse(c.source)) << c.source << h.messages();
    h.check();
    EXPECT_EQ(h.messages(), c.messages) << c.source;
  }
}

// Only hand-made commands can carry these operands: the parser rejects them first.
TEST(D6SemanticTest, RegisterNumbersAndInvalidOperandsOfHandMadeCommands) {
  D6Harness h;
  Section* text = h.section(".text");
  auto location = std::make_shared<qv::Location>("hand.s");
  location->line = 7;
  location->col = 3;
  auto command = std::make_shared<ArchCommand>(location, h.word("getrg_l"), 4, 0);
  command->addArgument(std::make_shared<D6ArchCommandNumberArgument>(40, cavREGISTER));
  text->addCommand(command);
  auto invalid = std::make_shared<ArchCommand>(location, h.word("abs_l"), 4, 1);
  invalid->addArgument(std::make_shared<D6ArchCommandNumberArgument>(0, cavDIRECT_SWITCHBOARD));
  invalid->addArgument(std::make_shared<D6ArchCommandNumberArgument>(0, cavINVALID));
  text->addCommand(invalid);
  text->addCommand(std::make_shared<ArchCommand>(location, h.word("complete"), 0, 2));

  h.check();
  EXPECT_EQ(h.messages(), "hand.s:7:3: error: no such register number '40'\n");
}

TEST(D6SemanticTest, RequiresTheD6Target) {
  CompilationUnitData unit;
  unit.arch = std::make_unique<Architecture>(&unit.wordMap);
  EXPECT_DEATH(D6ArchSemantic semantic(&unit), "invalid architecture");
}

}  // namespace
