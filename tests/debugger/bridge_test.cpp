// The execution bridge in this process: over a scripted model whose status
// reads follow a list (the stop report reads the status once; a wait that a
// stop request ends polls on; kill ends a wait; every wait leaves Waiting
// false), and over the real model on images from qv-as and qv-ld (silent
// steps leave no breakpoints behind, until, next addresses above 2^31).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "dbg_image.h"
#include "qvdbg_bridge.h"
#include "qvmodel_model.h"

namespace {

using dbg_test::kLoop;

// A model that answers status reads from a list (the last entry repeats)
// and counts the calls that would touch a real one.
class ScriptedModel : public qvmodel::TParrentModel {
 public:
  std::vector<uint8_t> statuses{0xC};
  size_t reads = 0;
  int calls = 0;
  bool nextValid = true;
  int validAnswers = -1;  // NextPosValidance answers true this often; -1: always
  int current = 0x10;
  int next = 0x20;
  int haltRequests = 0;

  virtual uint8_t nextStatus() {
    const uint8_t status = statuses[std::min(reads, statuses.size() - 1)];
    ++reads;
    return status;
  }
  bool fGetBits(char* tms, char*, char* tdo) override {
    ++calls;
    if (tms[1] != 0) return true;  // the instruction scan
    const uint8_t status = nextStatus();
    for (int bit = 0; bit < 4; ++bit) tdo[3 + bit] = static_cast<char>(status >> (3 - bit) & 1);
    return true;
  }
  uint8_t fReadStatusReg() override { ++calls; return nextStatus(); }
  int GetCurrentProcessorState(int* n) override { *n = next; return current; }
  bool NextPosValidance(bool) override {
    if (validAnswers == 0) return false;
    if (validAnswers > 0) --validAnswers;
    return nextValid;
  }
  bool fStartThread() override { ++calls; return true; }
  void fSetClear(bool) override { ++calls; }
  uint8_t fSetHalt(bool) override { ++calls; return 0; }
  uint8_t fRequestHalt() override {
    ++calls;
    ++haltRequests;
    return 3;
  }
  void Reset() override { ++calls; }
  void fWaitForExecutionIsOver() override {}
  void fKillThread() override {}
  void fKillThreadTCP() override {}
  uint8_t fSetEnable(bool) override { return 0; }
  void SetExecuteAdress(unsigned) override {}
  bool fPreLoadBin() override { return true; }
  bool fPreLoadBinFromExistingELF(Elf*) override { return true; }
  bool fChekTheNumberOfPh() override { return true; }
  void fLoadBin() override {}
  bool fCheckProcModel() override { return false; }
  int cl_parser(int, char**) override { return 0; }
  bool fRunElfPath() override { return true; }
  bool fSetElfPath(char*) override { return true; }
  void fInicialize() override {}
  bool gdbStopOutput() override { return false; }
  void gdbReturnOutput(bool) override {}
  void SetPMInteruption(uint64_t, bool) override {}
  void SetDMInteruption(uint64_t, bool) override {}
  void SetMem(uint64_t, uint64_t) override {}
  void SetReg(uint64_t, uint64_t) override {}
  uint64_t PrintMem(uint64_t) override { return 0; }
  uint64_t PrintReg(uint64_t) override { return 0; }
  void RDStatReg() override {}
  void WRCMDReg(uint64_t) override {}
};

class ScriptedBridge : public ::testing::Test {
 protected:
  ScriptedModel model;
  TBridge bridge;
  void SetUp() override { bridge.Model = &model; }
  void TearDown() override { bridge.Model = nullptr; }

  size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// Read four times, a status that changes between the reads printed two
// heads (or none); read once, one head always.
TEST_F(ScriptedBridge, TheStopReportReadsTheStatusOnce) {
  const struct {
    std::vector<uint8_t> statuses;
    const char* head;
  } cases[] = {
      {{0xE, 0xD, 0xC, 0xF}, "Stopped by watch point at "},
      {{0xC, 0xC, 0xD, 0xE}, "Stopped at "},
      {{0xF, 0xE, 0xF, 0xC}, "Stopped by break point at "},
      {{0xC, 0xF, 0xC, 0xD}, "Stopped by break and watch points at "},
  };
  for (const auto& c : cases) {
    model.statuses = c.statuses;
    model.reads = 0;
    dbg_test::CapturedOutput out;
    bridge.Step();
    const std::string text = out.text();
    EXPECT_EQ(count(text, "Stopped"), 1u) << text;
    EXPECT_EQ(text.find(std::string("\n") + c.head), 0u) << text;
    EXPECT_EQ(model.reads, 2u);
  }
}

TEST_F(ScriptedBridge, TheReportEndsWithAnEmptyLineAndNamesAnUnsetNextAddress) {
  model.nextValid = false;
  dbg_test::CapturedOutput out;
  bridge.Continue();
  EXPECT_EQ(out.text(), "\nStopped at . The address of the next paragraph hasn`t been set.\n\n");
  out.clear();
  model.statuses = {0xE};  // a breakpoint stop names the next paragraph all the same
  bridge.Continue();
  EXPECT_EQ(out.text(), "\nStopped by break point at  before \n\n");
}

// A stop request alone does not end the wait: it polls on until the model
// shows stopped, so the report says where the model stands.
TEST_F(ScriptedBridge, AWaitEndedByAStopRequestPollsUntilTheModelStopped) {
  model.statuses = {0, 0, 0, 0, 0, 0xE};
  bridge.StopRequest = true;
  dbg_test::CapturedOutput out;
  bridge.Continue();
  EXPECT_EQ(model.reads, 7u);  // six in the wait, one in the report
  EXPECT_NE(out.text().find("Stopped by break point at "), std::string::npos) << out.text();
  EXPECT_FALSE(bridge.Waiting);
}

TEST_F(ScriptedBridge, KillEndsAWaitFromAnotherThread) {
  model.statuses = {0};  // never stops
  dbg_test::CapturedOutput out;
  std::thread killer([this] {
    while (!bridge.Waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    bridge.Kill();
  });
  bridge.Continue();
  killer.join();
  EXPECT_FALSE(bridge.Waiting);
  EXPECT_NE(out.text().find("\nStopped at "), std::string::npos);
}

TEST_F(ScriptedBridge, KillEndsASilentStep) {
  model.statuses = {0};
  std::thread killer([&] {
    while (model.reads == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bridge.Kill();
  });
  EXPECT_FALSE(bridge.SilentStep());
  killer.join();
  EXPECT_FALSE(bridge.Waiting);
}

// With nothing running a stop touches no model, but it is kept: a command
// handed over before it and not running yet is halted as it starts (the
// hand-over cleared the request, so only a later stop counts).
TEST_F(ScriptedBridge, AStopBeforeTheRunStartsHaltsItAsItStarts) {
  model.ThreadIsRunning = false;
  bridge.Stop();
  EXPECT_EQ(model.calls, 0);
  EXPECT_TRUE(bridge.StopRequest);
  dbg_test::CapturedOutput out;
  bridge.Continue();
  EXPECT_EQ(model.haltRequests, 1);
  model.haltRequests = 0;
  bridge.StopRequest = false;  // the next hand-over
  bridge.Step();
  bridge.Continue();
  EXPECT_EQ(model.haltRequests, 0);
  EXPECT_EQ(count(out.text(), "\nStopped at "), 3u);
  TBridge noModel;
  noModel.Stop();
  noModel.Kill();
  noModel.Exit();
}

// A run that has begun (Waiting) before its model thread started: the stop
// halts until the model shows stopped, not taking the missing thread for
// an idle model.
TEST_F(ScriptedBridge, AStopWhileTheRunStartsHaltsUntilStopped) {
  model.ThreadIsRunning = false;
  bridge.Waiting = true;
  model.statuses = {0, 0, 0xC};
  bridge.Stop();
  EXPECT_EQ(model.haltRequests, 2);
  EXPECT_TRUE(bridge.StopRequest);
}

TEST_F(ScriptedBridge, StopOfAStoppedModelSetsTheRequestOnly) {
  model.ThreadIsRunning = true;
  model.statuses = {0xC};
  bridge.Stop();
  EXPECT_TRUE(bridge.StopRequest);
  EXPECT_EQ(model.reads, 1u);
}

// A model that runs until a stop request meets it just as it stops by
// itself at a breakpoint or watch (`cause`): at the request, or at the end
// of the paragraph in which it met the cause (at the next status read). A
// clear while it shows stopped releases it: it runs one more paragraph and
// stops without a cause, so the stop that happened is lost.
class RacingModel : public ScriptedModel {
 public:
  uint8_t status = 0;
  uint8_t cause = 0;
  bool stopsAtRequest = true;
  bool halted = false;
  static bool stopped(uint8_t s) { return (s & 0xC) == 0xC; }
  uint8_t nextStatus() override {
    ++reads;
    if (halted && !stopped(status)) status |= 0xC;
    return status;
  }
  uint8_t fRequestHalt() override {
    halted = true;
    if (stopsAtRequest) status = 0xC | cause;
    return 3;
  }
  void fSetClear(bool) override { status = stopped(status) ? 0xC : 0; }
  void fClearWhileRunning() override {
    if (!stopped(status)) status &= 3;
  }
};

TEST(BridgeStop, AStopThatHappenedMeanwhileIsKeptWithItsCause) {
  const struct {
    uint8_t cause;
    bool stopsAtRequest;
  } cases[] = {{2, true}, {1, true}, {3, true}, {2, false}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cause " << int(c.cause) << (c.stopsAtRequest ? " at the request" : ""));
    RacingModel model;
    model.ThreadIsRunning = true;
    model.cause = c.cause;
    model.stopsAtRequest = c.stopsAtRequest;
    model.status = c.stopsAtRequest ? 0 : c.cause;  // else met inside the paragraph
    TBridge bridge;
    bridge.Model = &model;
    bridge.Stop();
    EXPECT_EQ(int(model.status), 0xC | c.cause);
    bridge.Model = nullptr;
  }
}

TEST_F(ScriptedBridge, EveryWaitReturnsWithWaitingFalse) {
  dbg_test::CapturedOutput out;
  bridge.Step();
  EXPECT_FALSE(bridge.Waiting);
  EXPECT_TRUE(bridge.SilentStep());
  EXPECT_FALSE(bridge.Waiting);
  bridge.Until(0);
  EXPECT_FALSE(bridge.Waiting);
  model.current = 0x40;
  bridge.Where(0x40);
  EXPECT_FALSE(bridge.Waiting);
}

// The next address is a 32-bit address: zero-extended.
TEST_F(ScriptedBridge, NextAddressesAboveTwoToThe31AreZeroExtended) {
  model.next = static_cast<int>(0x80000010u);
  model.current = static_cast<int>(0xFFFFFFF0u);
  uint64_t next = 0;
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0xFFFFFFF0u);
  EXPECT_EQ(next, 0x80000010u);
  // until runs while the next address is at most the target.
  model.statuses = {0xC};
  model.reads = 0;
  model.validAnswers = 3;
  dbg_test::CapturedOutput out;
  bridge.Until(0x90000000u);
  EXPECT_GE(model.reads, 3u);  // sign-extended, one step would have been all
}

TEST(BridgeScaling, ProcessorCodeOneMasksDataAddressesToFourteenBits) {
  struct MemoryModel : ScriptedModel {
    uint64_t lastWord = 0;
    uint64_t PrintMem(uint64_t word) override { lastWord = word; return 7; }
  } model;
  TBridge bridge;
  bridge.Model = &model;
  for (int code : {0, 1, 2}) {
    bridge.ProcessorCode = code;
    EXPECT_EQ(bridge.PrintMem(0x14001), 7u);
    EXPECT_EQ(model.lastWord, code == 1 ? 0x1u : 0x14001u);
  }
  bridge.Model = nullptr;
}

#if DBG_IMAGE_TOOLS


class LoopImage : public ::testing::Test {
 protected:
  static std::string image;
  static void SetUpTestSuite() { image = dbg_test::buildImage(kLoop, "loop"); }
  // start 0x0 (line 5), loop 0x14 (line 10), done 0x3C (line 19): qv-as
  // writes line records, no labels, so paragraphs show by address.
  static std::string dir() { return image.substr(0, image.rfind('/') + 1); }

  uint32_t next(TInterface& dbg) {
    uint64_t n = 0;
    dbg.Bridge.GetCurrentProcessorState(&n);
    return static_cast<uint32_t>(n);
  }
  bool breakFlag(TInterface& dbg, uint32_t address) {
    auto* model = dynamic_cast<qvmodel::TModelD6*>(dbg.Bridge.Model);
    bool flag = false;
    model->Access([&] { flag = model->ProgramMemory.BreakFlag(address); });
    return flag;
  }
};
std::string LoopImage::image;

// A silent step marks the next paragraph to stop there; left behind, the
// mark would stop a later continue where nobody set a breakpoint.
TEST_F(LoopImage, SilentStepsLeaveNoBreakpointBehind) {
  ASSERT_FALSE(image.empty());
  dbg_test::LoadedInterface dbg(image);
  ASSERT_TRUE(dbg.loaded()) << dbg.output();
  dbg->Bridge.SilentStep();  // start
  const uint32_t loopAddress = next(*dbg);
  dbg->Bridge.Until(0);  // below the next address: one paragraph, the loop's first round
  EXPECT_EQ(next(*dbg), loopAddress);
  EXPECT_FALSE(breakFlag(*dbg, loopAddress));
  dbg.clear();
  dbg->Bridge.Continue();
  EXPECT_EQ(dbg.output(), "\nStopped at 0x3C " + dir() + "loop.s:19. The address of the next "
                          "paragraph hasn`t been set.\n\n");
}

TEST_F(LoopImage, ASilentStepKeepsABreakpointThatWasThere) {
  ASSERT_FALSE(image.empty());
  dbg_test::LoadedInterface dbg(image);
  dbg->Bridge.SilentStep();  // start
  const uint32_t loopAddress = next(*dbg);
  dbg->Bridge.SetPMItteruption(loopAddress, true);
  dbg->Bridge.SilentStep();  // loop, round one: next is loop again
  EXPECT_EQ(next(*dbg), loopAddress);
  EXPECT_TRUE(breakFlag(*dbg, loopAddress));
  dbg.clear();
  dbg->Bridge.Continue();
  EXPECT_NE(dbg.output().find("Stopped by break point at "), std::string::npos) << dbg.output();
}

TEST_F(LoopImage, UntilRunsWhileTheNextAddressIsAtMostTheTarget) {
  ASSERT_FALSE(image.empty());
  dbg_test::LoadedInterface dbg(image);
  dbg->Bridge.SilentStep();
  const uint32_t loopAddress = next(*dbg);
  dbg.clear();
  dbg->Bridge.Until(loopAddress);  // the loop's rounds, then done is past the target
  EXPECT_EQ(dbg.output(), "\nStopped at 0x14 before 0x3C\n");  // no positions
  EXPECT_GT(next(*dbg), loopAddress);
  EXPECT_EQ(dbg->Bridge.PrintReg(7), 0u);  // GPR0: the rounds ran
  EXPECT_FALSE(dbg->Bridge.Waiting);
}

TEST_F(LoopImage, WhereEndsAtTheTarget) {
  ASSERT_FALSE(image.empty());
  dbg_test::LoadedInterface dbg(image);
  dbg->Bridge.Where(0x3C);  // start runs silently first
  EXPECT_EQ(dbg.output(), "->0x14->0x14->0x14->0x3C\n");
  EXPECT_FALSE(dbg->Bridge.Waiting);
}

// Twelve rounds of a loop: the paragraphs, five to a line; one of the
// labels twelve characters or longer makes the lines four long from then
// on, each label right-aligned in the widest width so far.
TEST(BridgeWhere, FiveLabelsALineFewerOnceOneIsWide) {
  const std::string image = dbg_test::buildImage(R"(
        .text
start:
        setrg_q #GPR0, 12
        setjt_l 1, loop
        complete
loop:
        n := getrg_l #GPR0
        rest := sub_l @n, 1
        setrg_q #GPR0, @rest
        more := geu_l @rest, 1
        setjt_l @more, loop
        setjf_l @more, done
        complete
done:
        setrg_q #GPR1, 7
        complete
)", "rounds");
  ASSERT_FALSE(image.empty());
  {
    dbg_test::LoadedInterface dbg(image);
    dbg.clear();
    dbg->Bridge.Where(0xFFFF0);  // never reached
    const std::string round = "->0x14";
    EXPECT_EQ(dbg.output(), round + round + round + round + round + "\n" + round + round + round +
                                round + round + "\n" + round + round + "->0x3C\nEnd\n");
  }
  {
    dbg_test::LoadedInterface dbg(image);
    auto label = std::make_unique<TMeshOfDatalines>();
    label->Name = "loop_of_ones";  // 12 characters: "loop_of_ones:0x14" is 17
    label->LowAddress = 0x14;
    TMeshOfDatalines* record = label.get();
    ASSERT_TRUE(dbg->DwarfTree->CodeLabels.GetNextLinePointer(std::move(label)));
    dbg->DwarfTree->CodeLabelsByName.emplace(record->Name, record);
    dbg.clear();
    dbg->Bridge.Where(0xFFFF0);
    const std::string round = "->loop_of_ones:0x14";
    const std::string line = round + round + round + round + "\n";
    EXPECT_EQ(dbg.output(), line + line + line + "->" + std::string(13, ' ') + "0x3C\nEnd\n");
  }
}

// A breakpoint in the list at the loop's paragraph (the lookup of "b loop"
// is another test's).
void breakAtLoop(TInterface& dbg, uint32_t loopAddress) {
  auto* node = new TBreakPointsList;
  node->Address = loopAddress;
  node->SetText("loop");
  dbg.BreakList.Append(node);
}

TEST_F(LoopImage, ContinueStopsAtABreakpointAndRunNeverLoadsThem) {
  ASSERT_FALSE(image.empty());
  uint32_t loopAddress = 0;
  {
    dbg_test::LoadedInterface probe(image);
    probe->Bridge.SilentStep();
    loopAddress = next(*probe);
  }
  {
    dbg_test::LoadedInterface dbg(image);
    breakAtLoop(*dbg, loopAddress);
    dbg.run("c");
    EXPECT_EQ(dbg.output().find("\nStopped by break point at "), 0u) << dbg.output();
    dbg.clear();
    dbg.run("c");  // the next round
    EXPECT_EQ(dbg.output().find("\nStopped by break point at "), 0u) << dbg.output();
    dbg.clear();
    dbg.run("r");  // the rest, without the breakpoint
    EXPECT_EQ(dbg.output().find("\nStopped at "), 0u) << dbg.output();
    EXPECT_NE(dbg.output().find("hasn`t been set"), std::string::npos) << dbg.output();
  }
  {
    // A first run: no first-time load of the breakpoints either.
    dbg_test::LoadedInterface dbg(image);
    breakAtLoop(*dbg, loopAddress);
    dbg.run("r");
    EXPECT_EQ(dbg.output().find("\nStopped at "), 0u) << dbg.output();
    EXPECT_NE(dbg.output().find("hasn`t been set"), std::string::npos) << dbg.output();
    EXPECT_EQ(dbg->Bridge.PrintReg(8), 7u);
  }
}

constexpr uint32_t kGPR0 = 7, kGPR1 = 8;  // register numbers

TEST_F(LoopImage, StepsShowTheRegistersThroughTheBridge) {
  ASSERT_FALSE(image.empty());
  dbg_test::LoadedInterface dbg(image);
  dbg.run("n");
  EXPECT_EQ(dbg->Bridge.PrintReg(kGPR0), 3u);
  dbg.run("c");
  EXPECT_EQ(dbg->Bridge.PrintReg(kGPR0), 0u);
  EXPECT_EQ(dbg->Bridge.PrintReg(kGPR1), 7u);
  EXPECT_EQ(dbg.output().find("\nStopped at "), 0u) << dbg.output();
}

TEST(BridgeImage, ANextAddressAboveTwoToThe31ComesZeroExtended) {
  const std::string image = dbg_test::buildImage(R"(
        .text
start:
        setrg_q #GPR0, 0
        setjt_l 1, 0x80000000
        complete
)", "high");
  ASSERT_FALSE(image.empty());
  dbg_test::LoadedInterface dbg(image);
  dbg.run("n");
  uint64_t next = 0;
  dbg->Bridge.GetCurrentProcessorState(&next);
  EXPECT_EQ(next, 0x80000000u);
}


// A source path longer than the name buffers (1024 characters) is printed
// whole in the stop report.
TEST(BridgeImage, TheStopReportPrintsALongPathWhole) {
  std::string path = "/src";
  for (char c : {'d', 'e', 'f', 'g', 'h'}) path += "/" + std::string(250, c);
  path += "/deep.s";
  ASSERT_GT(path.size(), 1023u);
  const std::string image = dbg_test::buildImage(".file 1 \"" + path + R"("
        .text
start:
        .loc 1 3 basic_block
        setrg_q #GPR0, 1
        setjt_l 1, next
        complete
next:
        .loc 1 7 basic_block
        setrg_q #GPR1, 2
        complete
)", "deep");
  ASSERT_FALSE(image.empty());
  dbg_test::LoadedInterface dbg(image);
  EXPECT_EQ(dbg.Run("n"), "\nStopped at 0x0 " + path + ":3 before 0x14 " + path + ":7\n\n");
}

// start <-> two for ever; a lexical block from two to the top of the
// address space. Step over from start's stop walks the line records of that
// block: a 32-bit walk over every address never ended.
TEST(BridgeStepOver, ABlockUpToTheTopOfTheAddressSpaceEnds) {
  const std::string image = dbg_test::buildImage(R"(
        .file 1 "over.s"
        .text
start:
        .loc 1 4 basic_block
        setrg_q #GPR0, 1
        setjt_l 1, two
        complete
two:
        .loc 1 9 basic_block
        setrg_q #GPR1, 2
        setjt_l 1, start
        complete
)", "over");
  ASSERT_FALSE(image.empty());
  dbg_test::LoadedInterface dbg(image);
  dbg->Bridge.SilentStep();  // start
  uint64_t two = 0;
  dbg->Bridge.GetCurrentProcessorState(&two);
  ASSERT_NE(two, 0u);
  auto block = std::make_unique<TMeshOfDatalines>();
  block->LowAddress = static_cast<uint32_t>(two);
  block->HighAddress = 0xFFFFFFFFu;
  TMeshOfDatalines* record = block.get();
  ASSERT_TRUE(dbg->DwarfTree->Blocks.GetNextLinePointer(std::move(block)));
  dbg->DwarfTree->BlocksByEnd.emplace(0xFFFFFFFFu, record);
  dbg.clear();
  char file[1024];
  uint64_t line = 0;
  bool valid = false;
  dbg->PlStep(file, &line, &valid, 1);
  // two ran, then start; the breakpoint on two's line record stopped it.
  EXPECT_NE(dbg.output().find("Stopped by break point at "), std::string::npos) << dbg.output();
  uint64_t next = 0;
  dbg->Bridge.GetCurrentProcessorState(&next);
  EXPECT_EQ(next, two);
  // and was cleared again.
  auto* model = dynamic_cast<qvmodel::TModelD6*>(dbg->Bridge.Model);
  bool flag = true;
  model->Access([&] { flag = model->ProgramMemory.BreakFlag(static_cast<uint32_t>(two)); });
  EXPECT_FALSE(flag);
}

#endif  // DBG_IMAGE_TOOLS

}  // namespace
