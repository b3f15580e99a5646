// The breakpoint, watchpoint and display lists: the list node's index rule
// and ownership, and the display, info, enable, disable and delete commands
// on an interface with no image (their texts need no model).
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "qvdbg_interface.h"

namespace {

// Starts at head.Next because the head is a sentinel that holds no entry; an empty list therefore
// gives an empty vector.
std::vector<uint64_t> indices(const TBreakPointsList& head) {
  std::vector<uint64_t> out;
  for (const TBreakPointsList* node = head.Next; node != nullptr; node = node->Next)
    out.push_back(node->Index);
  return out;
}

// The node comes from new and no test here deletes it: once appended, it belongs to the list.
TBreakPointsList* entry(const std::string& text) {
  auto* node = new TBreakPointsList;
  node->SetText(text);
  return node;
}

// A new entry takes the last entry's index plus one, whatever gaps lie before it. With 1, 2, 3,
// removing 2 leaves 3 last, so the next is 4; removing that 4 makes 3 last again, so 4 is given
// out a second time.
TEST(BreakList, IndicesGrowFromTheLastEntryAndReuseADeletedLastOne) {
  TBreakPointsList head;
  EXPECT_TRUE(head.Empty());
  for (const char* text : {"a", "b", "c"}) head.Append(entry(text));
  EXPECT_EQ(indices(head), (std::vector<uint64_t>{1, 2, 3}));

  head.Remove(head.Find(2));  // a gap stays: the next entry follows 3
  head.Append(entry("d"));
  EXPECT_EQ(indices(head), (std::vector<uint64_t>{1, 3, 4}));

  head.Remove(head.Find(4));  // the last one: its index comes back
  // Remove has to move Last back when it takes the tail, since both the next index and the next
  // link start from it.
  EXPECT_EQ(head.Last->Index, 3u);
  head.Append(entry("e"));
  EXPECT_EQ(indices(head), (std::vector<uint64_t>{1, 3, 4}));
  EXPECT_STREQ(head.Last->Text, "e");

  head.Clear();
  EXPECT_TRUE(head.Empty());
  // An empty list has Last on the head itself, so the next Append links behind the head and
  // numbering restarts at 1.
  EXPECT_EQ(head.Last, &head);
  head.Append(entry("f"));
  EXPECT_EQ(indices(head), (std::vector<uint64_t>{1}));
}

TEST(BreakList, TextKeeps63Characters) {
  TBreakPointsList node;
  // 63 characters plus the terminating NUL. The shorter text set afterwards must end at its own
  // NUL, with no x left showing from the longer one.
  node.SetText(std::string(200, 'x'));
  EXPECT_EQ(std::string(node.Text), std::string(63, 'x'));
  node.SetText("short");
  EXPECT_STREQ(node.Text, "short");
}

TEST(BreakList, FindOfAMissingIndexIsNull) {
  TBreakPointsList head;
  head.Append(entry("a"));
  // 0 comes before the first index and must not yield the head; 2 is one past the only entry.
  EXPECT_EQ(head.Find(0), nullptr);
  EXPECT_EQ(head.Find(2), nullptr);
  EXPECT_EQ(head.Find(~uint64_t(0)), nullptr);
}

// Console lines on an interface without an image: display entries need no
// model, so the list commands show their texts.
class DisplayCommands : public ::testing::Test {
 protected:
  std::string run(const std::string& line) {
    ::testing::internal::CaptureStdout();
    ExecuteCommand(SplitCommandLine(line), dbg, std::cout);
    // The capture redirects the output descriptor, so text still held in the stream's buffer would
    // be missing from the result.
    std::cout.flush();
    return ::testing::internal::GetCapturedStdout();
  }

  // Declared before dbg because members are initialised in declaration order: the constructor of
  // dbg receives this array already filled.
  char path[16] = "no-image.elf";
  TInterface dbg{path};
};

TEST_F(DisplayCommands, ListTextsAndIndices) {
  struct Step {
    const char* line;
    const char* output;
  };
  // The steps share one interface, so each expected text depends on the steps before it. An entry
  // keeps the blank that followed the command word, hence two blanks after "Displaying:". Command
  // words are also accepted in capitals.
  const Step steps[] = {
      {"info di", "Index|Enabled|Name\n"},
      {"di #7", "Displaying:  #7\n"},
      {"display x : y", "Displaying:  x : y\n"},
      {"di g@3", "Displaying:  g@3\n"},
      {"info di", "Index|Enabled|Name\n   1. true     #7\n   2. true     x : y\n   3. true     g@3\n"},
      {"disable di 2", "Disable :\n2.  x : y          0xFFFFFFFF false\n"},
      {"info DISPLAY", "Index|Enabled|Name\n   1. true     #7\n   2. false    x : y\n   3. true     g@3\n"},
      {"enable di all",
       "Enable :\n1.  #7             0xFFFFFFFF true\nEnable :\n2.  x : y          0xFFFFFFFF true\n"
       "Enable :\n3.  g@3            0xFFFFFFFF true\n"},
      // Delete reads decimal: "10" is entry 10, not 16.
      {"delete di 10", "Can`t find 10\n"},
      {"delete di 2", "Delete :\n2.  x : y          0xFFFFFFFF true\n"},
      {"di a", "Displaying:  a\n"},
      {"delete di 4", "Delete :\n4.  a              0xFFFFFFFF true\n"},
      {"di b", "Displaying:  b\n"},
      {"info di", "Index|Enabled|Name\n   1. true     #7\n   3. true     g@3\n   4. true     b\n"},
      {"delete di all",
       "Delete :\n1.  #7             0xFFFFFFFF true\nDelete :\n3.  g@3            0xFFFFFFFF true\n"
       "Delete :\n4.  b              0xFFFFFFFF true\n"},
      {"delete di all", "There is nothing to delete\n"},
      {"enable di all", "There is nothing to enable\n"},
      {"disable DI ALL", "There is nothing to disable\n"},
      {"di z", "Displaying:  z\n"},
      {"info di", "Index|Enabled|Name\n   1. true     z\n"},
  };
  for (const Step& step : steps) EXPECT_EQ(run(step.line), step.output) << step.line;
}

TEST_F(DisplayCommands, BadArgumentsChangeNothing) {
  // Entry 1 is the bait: "0x1", "1x" or 2^64 + 1 wrapped to 64 bits would all reach it if numbers
  // were read loosely.
  run("di kept");
  struct Step {
    const char* line;
    const char* output;
  };
  const Step steps[] = {
      {"info", "Command is incorrect\n"},
      {"info di x", "Command is incorrect\n"},
      {"info nothing", "Command is incorrect\n"},
      {"enable di", "Invalid number of parameters\n"},
      {"disable di 1 2", "Invalid number of parameters\n"},
      {"delete", "Invalid number of parameters\n"},
      {"delete x 1", "Command is incorrect\n"},
      {"enable wa 1", "Command is incorrect\n"},
      {"enable di 7", "Can`t find 7\n"},
      {"disable di -1", "Can`t find -1\n"},
      {"delete di 0x1", "Can`t find 0x1\n"},
      {"delete di 1x", "Can`t find 1x\n"},
      // Past 2^64: no index wraps onto entry 1.
      {"delete di 18446744073709551617", "Can`t find 18446744073709551617\n"},
      {"enable di 18446744073709551616", "Can`t find 18446744073709551616\n"},
      {"display", "Command is incorrect\n"},
  };
  for (const Step& step : steps) EXPECT_EQ(run(step.line), step.output) << step.line;
  // Still listed and still enabled, so no refused line touched the entry.
  EXPECT_EQ(run("info di"), "Index|Enabled|Name\n   1. true     kept\n");
}

TEST_F(DisplayCommands, LongExpressionsAreStoredCut) {
  const std::string expression(200, 'v');
  // The leading blank counts towards the 63 characters, which leaves room for 62 of the 200
  // letters.
  const std::string stored = (" " + expression).substr(0, 63);
  EXPECT_EQ(run("di " + expression), "Displaying: " + stored + "\n");
  EXPECT_EQ(run("info di"), "Index|Enabled|Name\n   1. true    " + stored + "\n");
}

TEST_F(DisplayCommands, BreakpointListingsHaveTheirHeadsWhenEmpty) {
  EXPECT_EQ(run("info b"), "Index|Enabled|Address| Name\n");
  EXPECT_EQ(run("info wa"), "Index|Enabled|Address| Name\n");
  EXPECT_EQ(run("delete b all"), "There is nothing to delete\n");
  // The long word selects the same list as "b"; on an empty list a number is reported as not
  // found, while "all" has its own message.
  EXPECT_EQ(run("delete breakpoints 1"), "Can`t find 1\n");
}

TEST_F(DisplayCommands, StatisticsWithoutAModelReportTheFailure) {
  EXPECT_EQ(run("stat"), "Incorrect argument number\n");
  // The two words are joined into one file name, as the message shows.
  EXPECT_EQ(run("stat out .txt"), "Failed to create file out.txt\n");
}

}  // namespace
