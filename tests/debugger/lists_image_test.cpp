// The breakpoint, watchpoint and display lists on examples/sum.s, built by
// the real qv-as and qv-ld and loaded in this process: what the commands
// print, what reaches the model's flags, and where continue then stops.
//
// sum.s: start 0x0 (line 17) -> loop 0x24 (line 24, four rounds) -> done
// 0x6C (line 42); table (3, 5, 7, 11) at 0x78, total at 0x88.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dbg_image.h"
#include "qvmodel_model.h"

#if DBG_IMAGE_TOOLS

namespace {

class SumImage : public ::testing::Test {
 protected:
  static std::string image;
  static void SetUpTestSuite() {
    std::ifstream in(std::string(QV_FIXTURES_DIR) + "/../../examples/sum.s");
    std::stringstream source;
    source << in.rdbuf();
    image = dbg_test::buildImage(source.str(), "sum");
  }
  void SetUp() override {
    ASSERT_FALSE(image.empty());
    loaded = std::make_unique<dbg_test::LoadedInterface>(image);
    ASSERT_TRUE(loaded->loaded()) << loaded->output();
  }
  TInterface& dbg() { return **loaded; }
  std::string run(const std::string& line) {
    loaded->clear();
    loaded->run(line);
    return loaded->output();
  }
  // The model's flag at a program address (breakpoints) or at the first
  // byte of a data word (watchpoints): one map holds both.
  bool flag(uint64_t address) {
    auto* model = dynamic_cast<qvmodel::TModelD6*>(dbg().Bridge.Model);
    bool on = false;
    model->Access([&] { on = model->ProgramMemory.BreakFlag(static_cast<uint32_t>(address)); });
    return on;
  }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  // Runs each line and checks what it printed.
  struct Step {
    std::string line, output;
  };
  void expectSteps(const std::vector<Step>& steps) {
    for (const Step& step : steps) EXPECT_EQ(run(step.line), step.output) << step.line;
  }

  std::unique_ptr<dbg_test::LoadedInterface> loaded;
};
std::string SumImage::image;

TEST_F(SumImage, BreakpointsByLineAddressAndTheirMessages) {
  expectSteps({
      {"b 24", "Set breakpoint at sum.s:24(0x24)\n"},
      {"b *0x6c", "Set breakpoint at *0x6c(0x6c)\n"},
      {"b 42 17", "Set breakpoint at sum.s:42(0x6c)\nSet breakpoint at sum.s:17(0x0)\n"},
      {"b 25", "Can`t find any command at line № 25 sum.s\n"},
      {"b nowhere", "Can`t find \"nowhere\" label\n"},
      {"b 1x", "Invalid digit x\nCan`t resolve \"1x\"\n"},
      {"b *0x31", "Wrong address\n"},  // no command starts off a 4-byte word
      {"b *0x6e *0x25", "Wrong address\nWrong address\n"},
      {"b *0x100000000", "Wrong address\n"},
      {"b *18446744073709551616", "Wrong address\n"},  // 2^64: no wrap to 0
      {"b 18446744073709551640", "Wrong address\nCan`t resolve \"18446744073709551640\"\n"},
      {"b", "You can`t call this command without any parameters\n"},
      {"info b",
       "Index|Enabled|Address| Name\n"
       "   1. true    0x24    sum.s:24\n"
       "   2. true    0x6C    *0x6c\n"
       "   3. true    0x6C    sum.s:42\n"
       "   4. true    0x0     sum.s:17\n"},
      {"info wa", "Index|Enabled|Address| Name\n"},
  });
}

TEST_F(SumImage, IndicesAfterDeletesAndDecimalDelete) {
  for (int i = 0; i < 3; ++i) run("b 24");
  EXPECT_EQ(run("delete b 2"), "Delete :\n2. sum.s:24        0x24     true\n");
  EXPECT_EQ(run("b 42"), "Set breakpoint at sum.s:42(0x6c)\n");
  EXPECT_EQ(run("info b"),
            "Index|Enabled|Address| Name\n   1. true    0x24    sum.s:24\n"
            "   3. true    0x24    sum.s:24\n   4. true    0x6C    sum.s:42\n");
  run("delete b 4");
  run("delete b 3");
  EXPECT_EQ(run("b 42"), "Set breakpoint at sum.s:42(0x6c)\n");
  EXPECT_EQ(dbg().BreakList.Last->Index, 2u);

  // Up to index 16; "delete b 10" removes entry 10 (read as hexadecimal it
  // would be 16).
  while (dbg().BreakList.Last->Index < 16) run("b *0x24");
  EXPECT_EQ(run("delete b 10"), "Delete :\n10. *0x24           0x24     true\n");
  EXPECT_EQ(dbg().BreakList.Find(10), nullptr);
  EXPECT_NE(dbg().BreakList.Find(16), nullptr);
  EXPECT_EQ(run("delete b 18446744073709551632"), "Can`t find 18446744073709551632\n");
  EXPECT_NE(dbg().BreakList.Find(16), nullptr);
}

TEST_F(SumImage, DeletingDisplaysKeepsBreakpoints) {
  run("b 24");
  run("di #7");
  EXPECT_EQ(run("delete di all"), "Delete :\n1.  #7             0xFFFFFFFF true\n");
  EXPECT_EQ(run("info b"), "Index|Enabled|Address| Name\n   1. true    0x24    sum.s:24\n");
  EXPECT_EQ(run("delete di all"), "There is nothing to delete\n");
  EXPECT_EQ(run("delete b all"), "Delete :\n1. sum.s:24        0x24     true\n");
  EXPECT_EQ(run("delete b all"), "There is nothing to delete\n");
}

TEST_F(SumImage, LoadingSetsAndClearsTheModelFlags) {
  run("b 24");
  run("b 42");
  dbg().LoadALLBreakPoints();
  EXPECT_TRUE(flag(0x24));
  EXPECT_TRUE(flag(0x6C));
  run("disable b 1");
  dbg().LoadALLBreakPoints();
  EXPECT_FALSE(flag(0x24));
  EXPECT_TRUE(flag(0x6C));
  run("delete b 2");  // unloads, frees, reloads: cleared at once
  EXPECT_FALSE(flag(0x6C));

  // Two entries on one address: a disabled one does not clear an enabled
  // one, whatever their order in the list.
  run("b 24");  // 2, enabled; 1 stays disabled
  dbg().LoadALLBreakPoints();
  EXPECT_TRUE(flag(0x24));
  run("enable b 1");
  run("disable b 2");
  dbg().LoadALLBreakPoints();
  EXPECT_TRUE(flag(0x24));

  dbg().UnLoadALLBreakPoints();
  EXPECT_FALSE(flag(0x24));
  dbg().LoadALLBreakPoints();
  dbg().ClearBreaks();
  EXPECT_TRUE(dbg().BreakList.Empty());
  EXPECT_EQ(dbg().BreakList.Last, &dbg().BreakList);
  EXPECT_FALSE(flag(0x24));
}

TEST_F(SumImage, ProcessorCodeOneLoadsProgramAddressesTimesEight) {
  dbg().Bridge.ProcessorCode = 1;
  run("b *0x10");
  run("wa *(char*)0x78");
  dbg().LoadALLBreakPoints();
  EXPECT_TRUE(flag(0x80));
  EXPECT_FALSE(flag(0x10));
  EXPECT_TRUE(flag(0x78));  // a watch is a data word: not scaled
  dbg().UnLoadALLBreakPoints();
  EXPECT_FALSE(flag(0x80));
  EXPECT_FALSE(flag(0x78));
  run("b *0x18");
  dbg().LoadALLBreakPoints();
  run("delete b 3");  // the reload after a delete scales too
  EXPECT_FALSE(flag(0xC0));
  EXPECT_TRUE(flag(0x80));
  // Scaled by 8, every address starts a word.
  EXPECT_EQ(run("b *0x31"), "Set breakpoint at *0x31(0x31)\n");
}

TEST_F(SumImage, SetBreakAndClearBreaksForTheIde) {
  loaded->clear();
  EXPECT_TRUE(dbg().SetBreak(24));
  EXPECT_FALSE(dbg().SetBreak(25));
  EXPECT_EQ(loaded->output(),
            "Set breakpoint at sum.s:24(0x24)\nCan`t find any command at line № 25 sum.s\n");
  run("wa *(char*)0x88");
  run("di #7");
  dbg().ClearBreaks();
  EXPECT_TRUE(dbg().BreakList.Empty());
  EXPECT_FALSE(dbg().DisplayList.Empty());
  loaded->clear();
  dbg().Bridge.Continue();  // runs to the end: nothing left to stop it
  EXPECT_TRUE(has(loaded->output(), "\nStopped at 0x6C")) << loaded->output();
}

TEST_F(SumImage, ContinueStopsAtEnabledBreakpointsOnlyAndShowsDisplays) {
  run("b 24");
  run("di #7");
  run("di *(int*)0x88");
  std::string out = run("c");
  EXPECT_TRUE(has(out, "Stopped by break point at 0x0")) << out;
  EXPECT_TRUE(has(out, "\n #7 = 0x0000000000000000\n *(int*)0x88 = 0x00000000\n")) << out;
  out = run("n");
  EXPECT_TRUE(has(out, " #7 = 0x0000000000000003\n")) << out;
  run("disable di 2");
  out = run("c");
  EXPECT_TRUE(has(out, " #7 = 0x0000000000000008\n")) << out;
  EXPECT_FALSE(has(out, "*(int*)0x88")) << out;
  run("disable b 1");
  out = run("c");  // not met again: the program ends
  EXPECT_TRUE(has(out, "Stopped at 0x6C")) << out;
  EXPECT_TRUE(has(out, " #7 = 0x000000000000001a\n")) << out;
  out = run("r");  // displays after run too
  EXPECT_TRUE(has(out, " #7 = ")) << out;
}

TEST_F(SumImage, WatchRangesMakeOneEntryPerByte) {
  expectSteps({
      {"wa *(char*)0x78@2", "Set watch at *0x78\nSet watch at *0x79\n"},
      {"wa *(char*)0x7e:*(char*)0x80", "Set watch at *0x7e\nSet watch at *0x7f\nSet watch at *0x80\n"},
      {"wa *(int*)0x88", "Set watch at *0x88\n"},
      {"wa *(char*)0x78:*(char*)0x79@2",
       "You can`t use ':' and '@' at the same argument\nSet watch at *0x78\n"},
      {"info wa",
       "Index|Enabled|Address| Name\n"
       "   1. true    0xF     *0x78\n   2. true    0xF     *0x79\n"
       "   3. true    0xF     *0x7e\n   4. true    0xF     *0x7f\n   5. true    0x10    *0x80\n"
       "   6. true    0x11    *0x88\n   7. true    0xF     *0x78\n"},
      {"wa #7", "Unidentified address\n"},
      // A value has no place in data memory, whatever its number.
      {"wa 5", "Unidentified address\n"},
      {"wa 1+2", "Unidentified address\n"},
      {"wa 0x78@2", "Unidentified address\n"},
      {"wa &*(int*)0x78", "Unidentified address\n"},
      {"wa *(char*)0x80:*(char*)0x7f", "First argument should be smaller then the second\n"},
      {"wa *(char*)0x78@0", "The count after '@' should be at least 1\n"},
      {"wa *(char*)0x78@x", "Incorrect argument number\n"},
      {"wa *(char*)0x78@99999999999999999999", "Incorrect argument number\n"},
      {"wa", "You can`t call this command without any parameters\n"},
  });
  EXPECT_EQ(dbg().BreakList.Last->Index, 7u);
}

TEST_F(SumImage, WideWatchRangesAreRefused) {
  // One entry per byte: the whole address space would be 2^32 entries.
  EXPECT_EQ(run("wa *(char*)0x0:*(char*)0xFFFFFFFF"),
            "Watch range is too wide: at most 65536 bytes at once\n");
  EXPECT_EQ(run("wa *(char*)0x0@65537"), "Watch range is too wide: at most 65536 bytes at once\n");
  EXPECT_TRUE(dbg().BreakList.Empty());
  loaded->clear();
  run("wa *(char*)0x0@65536");
  EXPECT_EQ(dbg().BreakList.Last->Index, 65536u);
  EXPECT_STREQ(dbg().BreakList.Last->Text, "*0xffff");
}

// An address past 32 bits is refused by every command that takes one, as
// b refuses it: nothing is set, and the next paragraph stays.
TEST_F(SumImage, AddressesPast32BitsAreRefused) {
  run("n");
  uint64_t next = 0;
  dbg().Bridge.GetCurrentProcessorState(&next);
  expectSteps({
      {"j *0x1FFFFFFFF", "Wrong address\n"},
      {"j *0x10000000000000024", "Wrong address\n"},
      {"until *0x100000000", "Wrong address\n"},
      {"where *4294967296", "Wrong address\n"},
      {"b *0x1FFFFFFFF", "Wrong address\n"},
      {"wa *(char*)0xFFFFFFFF@2", "Wrong address\n"},  // refused whole, nothing set
      // Through a cast too: not the byte at 0x78, nor an int whose last
      // bytes would be those at 0 and 1.
      {"wa *(int*)0x100000078", "Wrong address\nUnidentified address\n"},
      {"wa *(int*)0xFFFFFFFE", "Wrong address\nUnidentified address\n"},
  });
  uint64_t after = 0;
  dbg().Bridge.GetCurrentProcessorState(&after);
  EXPECT_EQ(after, next);
  EXPECT_TRUE(dbg().BreakList.Empty());
  EXPECT_EQ(run("j *0xFFFFFFFF"), "Jump to 0xFFFFFFFF\n");  // the last address is one
}

// A refused b, wa or di sets nothing, not even in part: every list keeps
// its entries and its next index.
TEST_F(SumImage, RefusedLinesLeaveEveryListAsItWas) {
  run("b 24");
  run("wa *(char*)0x88");
  run("di #7");
  auto lists = [&] { return run("info b") + run("info wa") + run("info di"); };
  const std::string before = lists();
  for (const char* line : {"wa *(char*)0xFFFFFFFF@2", "wa *(char*)0xFFFFFFF0@17", "wa *(char*)0x0@65537",
                           "wa *(int*)0xFFFFFFFE", "wa 1.5 & 1", "wa *(char*)0x80:*(char*)0x7f",
                           "wa *(char*)0x78@0", "wa 5", "wa", "b *0x31", "b nowhere", "b 25",
                           "b *0x100000000", "b", "di"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(run(line), "");  // each says why
    EXPECT_EQ(lists(), before);
  }
  EXPECT_EQ(run("b 42"), "Set breakpoint at sum.s:42(0x6c)\n");
  EXPECT_EQ(dbg().BreakList.Last->Index, 3u);
}

// Program and data memory share one flag a byte: a watch on the word whose
// first byte starts a command (loop's second, at 0x28) stops the run as a
// breakpoint on that command does, after its paragraph.
TEST_F(SumImage, AWatchOnACommandStopsAsABreakpoint) {
  EXPECT_EQ(run("wa *(char*)0x2c"), "Set watch at *0x2c\n");  // word 5: bytes 0x28 to 0x2f
  EXPECT_TRUE(has(run("c"), "\nStopped by break point at 0x24 ")) << loaded->output();
}

TEST_F(SumImage, AWatchKeepsItsWholeWordNumber) {
  // Byte 0x100040 is word 0x20008; a 17-bit word mask would flag byte 0x40.
  EXPECT_EQ(run("wa *(char*)0x100040"), "Set watch at *0x100040\n");
  EXPECT_EQ(dbg().BreakList.Last->Address, 0x20008u);
  dbg().LoadALLBreakPoints();
  EXPECT_TRUE(flag(0x100040));
  EXPECT_FALSE(flag(0x40));
  bool failed = false;
  EXPECT_EQ(dbg().Watch("*0xFFFFFFF8", true, &failed), 0xFFFFFFF8u);
  EXPECT_FALSE(failed);
  EXPECT_EQ(dbg().BreakList.Last->Address, 0x1FFFFFFFu);
  loaded->clear();
  dbg().Watch("*0x100000000", true, &failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(loaded->output(), "Wrong address\n");
}

TEST_F(SumImage, WatchArgumentsOfEachForm) {
  bool failed = false;
  loaded->clear();
  EXPECT_EQ(dbg().Watch("*0x88", false, &failed), 0x88u);  // checked, not kept
  EXPECT_FALSE(failed);
  EXPECT_TRUE(dbg().BreakList.Empty());
  EXPECT_EQ(dbg().Watch("0x88", true, &failed), 0x88u);  // a number without "*": checked only
  EXPECT_FALSE(failed);
  EXPECT_TRUE(dbg().BreakList.Empty());
  EXPECT_EQ(loaded->output(), "");
  dbg().Watch("08", true, &failed);
  EXPECT_TRUE(failed);
  dbg().Watch("total", true, &failed);  // qv-as writes no data labels
  EXPECT_TRUE(failed);
  EXPECT_EQ(loaded->output(), "Invalid digit 8\nCan`t resolve \"08\"\nCan`t find \"total\" label\n");
}

TEST_F(SumImage, AWatchStopsTheProgram) {
  run("wa *(int*)0x88");  // total, written by done
  run("di *(int*)0x88");
  const std::string out = run("c");
  EXPECT_TRUE(has(out, "Stopped by watch point at 0x6C")) << out;
  EXPECT_TRUE(has(out, "\n *(int*)0x88 = 0x")) << out;  // stopped before the write
}

TEST_F(SumImage, StatisticsOfARun) {
  const std::string dir = qv_test::makeTempDir("qvdbg_stat_");
  EXPECT_EQ(run("stat b"), "Starting statistics collection\n");
  run("c");
  EXPECT_EQ(run("stat " + dir + "out .txt"),
            "Statistical information has been droped into file " + dir + "out.txt\n");
  const std::string report = qv_test::readFile(dir + "out.txt");
  EXPECT_EQ(report.rfind("\tStatistics\n\n\tParagraphs\n", 0), 0u) << report;
  EXPECT_TRUE(has(report, "Paragraphs executed: 6[time(s)]\n")) << report;
  const std::string source = image.substr(0, image.size() - 4) + ".s";  // as the tables keep it
  EXPECT_TRUE(has(report, "\nAddress: 36\nFile: " + source +
                              ":24\nLength: 13[command(s)]\nExecutions: 4[time(s)]\n"))
      << report;
  EXPECT_TRUE(has(report, "\nsetrg_q \nExecutions number: 6[time(s)]\n")) << report;

  // Stopped collection: a second run adds nothing; b starts afresh.
  EXPECT_EQ(run("stat e"), "Stopping statistics collection\n");
  run("k");
  dbg().Bridge.Kill();
  run("c");
  run("stat " + dir + "again.txt");
  EXPECT_TRUE(has(qv_test::readFile(dir + "again.txt"), "Paragraphs executed: 6[time(s)]\n"));
  run("stat begin");
  run("stat " + dir + "fresh.txt");
  EXPECT_TRUE(has(qv_test::readFile(dir + "fresh.txt"), "Paragraphs executed: 0[time(s)]\n"));

  EXPECT_EQ(run("stat " + dir + "out/x.txt"), "Failed to create file " + dir + "out/x.txt\n");
  EXPECT_EQ(run("stat"), "Incorrect argument number\n");
}

// A report or dump the device refuses is a failure, not a confirmation.
TEST_F(SumImage, WritesToAFullDeviceAreReportedAsFailed) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  run("stat b");
  run("c");
  EXPECT_EQ(run("stat /dev/full"), "Failed to create file /dev/full\n");
  EXPECT_EQ(run("m dump /dev/full"), "Working with model\nCannot write output file /dev/full.\n");
  const std::string dir = qv_test::makeTempDir("qvdbg_full_");
  EXPECT_EQ(run("m dump " + dir + "dm.txt"), "Working with model\n\nDumping DM to " + dir + "dm.txt\n");
  EXPECT_EQ(qv_test::readFile(dir + "dm.txt").rfind("0x", 0), 0u);
}

// A report or dump goes to a regular file or a device as it is; what cannot
// take it at once (a FIFO without a reader, a folder, a socket) is refused
// by name without waiting.
TEST_F(SumImage, OutputsThatWouldWaitOrCannotBeWrittenAreRefused) {
  const std::string dir = qv_test::makeTempDir("qvdbg_outputs_");
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(qv_test::makeSocketFile(dir + "socket"));
  run("stat b");
  run("c");
  const std::pair<std::string, bool> cases[] = {
      {dir + "fifo", false}, {dir + "socket", false}, {dir, false}, {"/dev/null", true}, {dir + "out.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(run("stat " + c.first), c.second ? "Statistical information has been droped into file " + c.first + "\n"
                                               : "Failed to create file " + c.first + "\n");
    EXPECT_EQ(run("m dump " + c.first), c.second ? "Working with model\n\nDumping DM to " + c.first + "\n"
                                                 : "Working with model\nCannot create output file " + c.first + ".\n");
  }
  EXPECT_EQ(qv_test::run("ls " + dir), "fifo\nout.txt\nsocket\n");
}

// A watch flags a data word: every access that touches the word meets it,
// wherever in the word it falls. The program writes a long at 0x104 (word
// 0x20, bytes 8w+4 to 8w+7), reads a short at 0x10A (word 0x21, 8w+2) and
// writes a byte at 0x118 (word 0x23), one paragraph each.
const char* const kWordAccesses = R"(
        .text
start:
        wr_l 7, 0x104
        setjt_l 1, two
        complete
two:
        n := load_s [ 0x10A ]
        setjt_l 1, three
        complete
three:
        wr_b 1, 0x118
        complete
)";

TEST(WatchedWords, EveryAccessToAWatchedWordStops) {
  const std::string image = dbg_test::buildImage(kWordAccesses, "words");
  ASSERT_FALSE(image.empty());
  const struct {
    const char* watch;
    const char* stop;  // the first stop
  } cases[] = {
      {"*(int*)0x104", "\nStopped by watch point at 0x0 before 0x18\n"},     // a long at 8w+4
      {"*(char*)0x100", "\nStopped by watch point at 0x0 before 0x18\n"},    // its word's first byte
      {"*(short*)0x10A", "\nStopped by watch point at 0x18 before 0x2C\n"},  // a short at 8w+2
      {"*(char*)0x10F", "\nStopped by watch point at 0x18 before 0x2C\n"},   // a neighbour in the word
      {"*(char*)0x11F", "\nStopped by watch point at 0x2C. The address of the next paragraph hasn`t been set.\n"},
      {"*(char*)0x110", "\nStopped at 0x2C. The address of the next paragraph hasn`t been set.\n"},  // untouched
  };
  for (const auto& c : cases) {
    dbg_test::LoadedInterface dbg(image);
    ASSERT_TRUE(dbg.loaded());
    dbg.run(std::string("wa ") + c.watch);
    EXPECT_EQ(dbg.Run("c"), std::string(c.stop) + "\n") << c.watch;
  }
}

}  // namespace

#endif  // DBG_IMAGE_TOOLS
