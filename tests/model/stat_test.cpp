// Statistics: collection, the report file as literal text, and collection
// by the running model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model_rig.h"
#include "qvmodel_stat.h"

namespace model_test {
namespace {

// Feeds a TStat by hand or through a running model, writes its report into a temporary folder and
// checks the text. Init starts an empty collection, Par then enters a paragraph by its address,
// and the CMD calls that follow add commands to it. Output turns the collection into a file and
// leaves it intact, so it can be called again. The hand-fed tests pin the arithmetic, the ordering
// and the file handling; the model tests pin what execution itself records.
class Statistics : public ProgramTest {};

using qvmodel::TStat;

const std::string S = "////////////////////////////////////////////////////////////////////\n";

// Par must come before the CMD calls, since they carry no address of their own. All references and
// flags are zero or false, so the reads and writes in the report follow from the command names
// alone. Repeating an address raises its executions but does not lengthen it: three calls with
// five names still give length 5.
void record(TStat& stat, uint32_t address, std::initializer_list<const char*> names) {
  stat.Par(address);
  for (const char* name : names) stat.CMD(name, 0, 0, false, false, false);
}

TEST_F(Statistics, ReportText) {
  TStat stat;
  stat.Init();
  for (int i = 0; i < 3; ++i) record(stat, 0x10, {"setrg_q ", "add_l ", "load_l ", "wr_l ", "add_l "});
  record(stat, 0x40, {"wr_l ", "sub_l "});
  // Name, file and line are filled in after collection, under the same address key. Paragraph 0x40
  // is left without them to pin the blank form, "File: :0".
  stat.CollectedParagraphs()[0x10].Name = "loop";
  stat.CollectedParagraphs()[0x10].File = "sum.s";
  stat.CollectedParagraphs()[0x10].Line = 24;
  const std::string dir = qv_test::makeTempDir("model_stat_");
  ASSERT_TRUE(stat.Output((dir + "report.txt").c_str()));
  // Totals weight each paragraph by its executions: 3 x 5 + 1 x 2 = 17 commands, 17 / 4 = 4.25
  // mean length, and writes (3 + 1) / 17 = 0.235294. Cells follow the position in the paragraph
  // modulo 4, so the loop's first and fifth commands both fall in cell 1, giving 3 x 2 + 1 = 7.
  // The closing list is not weighted: add_l counts 2, not 6. It runs from the highest count down,
  // with equal counts in reverse alphabetical order.
  const std::string expected =
      "\tStatistics\n\n\tParagraphs\n"
      "Paragraphs executed: 4[time(s)]\n"
      "Middle paragraphs length: 4.25[command(s)]\n"
      "Middle number of executions: 2[paragraph(s)]\n"
      "\n"
      "\nName: loop\nAddress: 16\nFile: sum.s:24\nLength: 5[command(s)]\nExecutions: 3[time(s)]\n"
      "Middle read operations number: 0[command(s)]\n"
      "Middle register read operations number: 0[command(s)]\n"
      "Middle write operations number: 0.2[command(s)]\n"
      "Middle register write operations number: 0.2[command(s)]\n" + S +
      "\nName: \nAddress: 64\nFile: :0\nLength: 2[command(s)]\nExecutions: 1[time(s)]\n"
      "Middle read operations number: 0[command(s)]\n"
      "Middle register read operations number: 0[command(s)]\n"
      "Middle write operations number: 0.5[command(s)]\n"
      "Middle register write operations number: 0[command(s)]\n" + S +
      "\n\n\tCommands\n"
      "Commands executed: 17[command(s)]\n"
      "Middle read operations number: 0[command(s)]\n"
      "Middle register read operations number: 0[command(s)]\n"
      "Middle write operations number: 0.235294[command(s)]\n"
      "Middle register write operations number: 0.176471[command(s)]\n" + S +
      "\n\tCell 1\nCommands executed: 7[command(s)]\n"
      "Middle read operations number: 0[command(s)]\n"
      "Middle register read operations number: 0[command(s)]\n"
      "Middle write operations number: 0.142857[command(s)]\n"
      "Middle register write operations number: 0.428571[command(s)]\n" + S +
      "\n\tCell 2\nCommands executed: 4[command(s)]\n"
      "Middle read operations number: 0[command(s)]\n"
      "Middle register read operations number: 0[command(s)]\n"
      "Middle write operations number: 0[command(s)]\n"
      "Middle register write operations number: 0[command(s)]\n" + S +
      "\n\tCell 3\nCommands executed: 3[command(s)]\n"
      "Middle read operations number: 0[command(s)]\n"
      "Middle register read operations number: 0[command(s)]\n"
      "Middle write operations number: 0[command(s)]\n"
      "Middle register write operations number: 0[command(s)]\n" + S +
      "\n\tCell 4\nCommands executed: 3[command(s)]\n"
      "Middle read operations number: 0[command(s)]\n"
      "Middle register read operations number: 0[command(s)]\n"
      "Middle write operations number: 1[command(s)]\n"
      "Middle register write operations number: 0[command(s)]\n" + S +
      "\n"
      "\nwr_l \nExecutions number: 2[time(s)]\n" + S +
      "\nadd_l \nExecutions number: 2[time(s)]\n" + S +
      "\nsub_l \nExecutions number: 1[time(s)]\n" + S +
      "\nsetrg_q \nExecutions number: 1[time(s)]\n" + S +
      "\nload_l \nExecutions number: 1[time(s)]\n" + S;
  EXPECT_EQ(qv_test::readFile(dir + "report.txt"), expected);
  // A second report from the same collection is the same.
  ASSERT_TRUE(stat.Output((dir + "again.txt").c_str()));
  EXPECT_EQ(qv_test::readFile(dir + "again.txt"), expected);
}

TEST_F(Statistics, ReferencesAndEmptyCollections) {
  TStat stat;
  stat.Init();
  stat.Par(8);
  // The two references, 3 and 5, give the minimum, the maximum and the mean of 4.
  stat.CMD("add_l ", 3, 5, true, true, false);
  const std::string dir = qv_test::makeTempDir("model_stat_");
  ASSERT_TRUE(stat.Output((dir + "r.txt").c_str()));
  const std::string text = qv_test::readFile(dir + "r.txt");
  EXPECT_NE(text.find("Min commutator reference: 3[command(s)]\n"
                      "Middle commutator reference: 4[command(s)]\n"
                      "Max commutator reference: 5[command(s)]\n"),
            std::string::npos);
  EXPECT_NE(text.find("Middle register read operations number: 1[command(s)]\n"), std::string::npos);

  // Nothing collected: zero divisors leave the sums undivided.
  stat.Init();
  ASSERT_TRUE(stat.Output((dir + "e.txt").c_str()));
  // Only the start of the report is compared, up to the Commands heading.
  const std::string head =
      "\tStatistics\n\n\tParagraphs\nParagraphs executed: 0[time(s)]\n"
      "Middle paragraphs length: 0[command(s)]\nMiddle number of executions: 0[paragraph(s)]\n\n\n\n\tCommands\n";
  EXPECT_EQ(qv_test::readFile(dir + "e.txt").substr(0, head.size()), head);
  // Missing folders are not created; the call just reports failure.
  EXPECT_FALSE(stat.Output((dir + "no/such/dir/r.txt").c_str()));
}

// The report file never makes the open wait: a FIFO without a reader, a
// folder and a socket are refused at once (each in a child, so a wait would
// end at the alarm rather than hold the test); the null device and a FIFO
// with a reader take the report.
TEST_F(Statistics, ReportFilesThatCannotTakeItAtOnceAreRefused) {
  TStat stat;
  stat.Init();
  record(stat, 0x10, {"add_l "});
  const std::string dir = qv_test::makeTempDir("model_stat_");
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(qv_test::makeSocketFile(dir + "socket"));
  const std::pair<std::string, bool> cases[] = {
      {dir + "fifo", false}, {dir + "socket", false}, {dir, false}, {"/dev/null", true}, {dir + "r.txt", true},
  };
  for (const auto& c : cases) {
    // The child exits with 0 when Output gives the expected result, so a status of 0 means a match
    // for refusals and successes alike. Files it writes remain for the parent to read.
    const qv_test::LimitedRun run =
        qv_test::runLimited([&] { return stat.Output(c.first.c_str()) == c.second ? 0 : 1; }, 10, 0, 60);
    EXPECT_EQ(run.status, 0) << c.first;
  }
  EXPECT_EQ(qv_test::readFile(dir + "r.txt").rfind("\tStatistics\n", 0), 0u);

  // O_NONBLOCK lets this open return without a writer. The descriptor must stay open across
  // Output, because it is the reader that makes the FIFO acceptable.
  const int reader = open((dir + "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(stat.Output((dir + "fifo").c_str()));
  // Output finishes before anything is read, so the whole report has to fit in the pipe's own
  // buffer. A report grown beyond that would need a reader running alongside.
  std::string piped(1 << 16, '\0');
  const ssize_t got = read(reader, &piped[0], piped.size());
  close(reader);
  ASSERT_GT(got, 0);
  piped.resize(static_cast<size_t>(got));
  EXPECT_EQ(piped, qv_test::readFile(dir + "r.txt"));
}

TEST_F(Statistics, ParagraphsOrderByTheirFullCount) {
  TStat stat;
  stat.Init();
  stat.Par(0x10);
  // The low 32 bits of this count are 1, below the 2 executions of 0x20. A comparison cut to 32
  // bits would therefore list 0x20 first.
  stat.CollectedParagraphs()[0x10].Executions = (uint64_t{1} << 32) + 1;
  stat.Par(0x20);
  stat.Par(0x20);
  const std::string dir = qv_test::makeTempDir("model_stat_");
  ASSERT_TRUE(stat.Output((dir + "r.txt").c_str()));
  const std::string text = qv_test::readFile(dir + "r.txt");
  EXPECT_LT(text.find("Address: 16\n"), text.find("Address: 32\n"));
  EXPECT_NE(text.find("Executions: 4294967297[time(s)]"), std::string::npos);
}

TEST_F(Statistics, TheModelRecordsTheFirstRunOfEachParagraph) {
  // P0 (2 commands) once, then L (getrg, setjcnt) three times.
  Code c;
  c.setrg(kGPR0, 2);
  c.jump(0x10, true);
  c.getrg(kGPR0);
  c.setjcnt(kGPR0, 0x10, true);
  c.setrg(kGPR0 + 1, 1, true);
  ModelRig rig(c);
  rig.model->Stat.Init();
  EXPECT_EQ(rig.Continue(), 0x0C);
  const std::string path = rig.dir + "stat.txt";
  ASSERT_TRUE(rig.model->Stat.Output(path.c_str()));
  const std::string text = qv_test::readFile(path);
  EXPECT_NE(text.find("Paragraphs executed: 4[time(s)]\n"), std::string::npos);
  EXPECT_NE(text.find("Address: 16\nFile: :0\nLength: 2[command(s)]\nExecutions: 3[time(s)]\n"), std::string::npos);
  // setjcnt ran three times but is listed once, as commands are recorded only on a paragraph's
  // first run.
  EXPECT_NE(text.find("\nsetjcnt_l \nExecutions number: 1[time(s)]\n"), std::string::npos);
  // P0 gives 2 and L gives 3 x 2; the closing setrg is in neither this total nor the paragraph
  // count.
  EXPECT_NE(text.find("Commands executed: 8[command(s)]\n"), std::string::npos);
  // The commutator lines are left out altogether when no reference was recorded.
  EXPECT_EQ(text.find("commutator"), std::string::npos);
  // Collection ended: nothing more is counted.
  rig.model->Stat.End();
  // Reset restarts the program but must not clear the statistics, or the report below would
  // differ.
  rig.model->Reset();
  EXPECT_EQ(rig.Continue(), 0x0C);
  ASSERT_TRUE(rig.model->Stat.Output(path.c_str()));
  EXPECT_EQ(qv_test::readFile(path), text);
}

// A paragraph of 80,000 empty commands records its first 65,536: memory
// stays bounded however long a paragraph runs.
TEST_F(Statistics, AParagraphRecordsAtMostItsFirst65536Commands) {
  Code end;
  end.setrg(kGPR0, 1, true);
  // The code of `end` sits directly after the 80,000 four-byte commands, so execution runs on into
  // it and the whole image is one paragraph at address 0.
  ModelRig rig(ImageSpec{{{0x0, "", 80000 * 4}, {80000 * 4, codeBytes(end)}}});
  rig.model->Stat.Init();
  EXPECT_EQ(rig.Continue(), 0x0C);
  // The setrg lies past the recording limit, so its effect shows that the limit stops only the
  // recording, not the execution.
  EXPECT_EQ(rig.model->PrintReg(kGPR0), 1u);  // it ran to the end
  const std::string path = rig.dir + "stat.txt";
  ASSERT_TRUE(rig.model->Stat.Output(path.c_str()));
  EXPECT_NE(qv_test::readFile(path).find("Address: 0\nFile: :0\nLength: 65536[command(s)]\n"), std::string::npos);
}

}  // namespace
}  // namespace model_test
