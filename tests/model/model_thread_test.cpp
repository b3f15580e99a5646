// The model thread driven as the debugger drives it: steps, continues,
// breakpoints, the else rule and fall-through, the program end, stops and
// resets, and what a stop shows of the paragraph's writes.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "model_rig.h"

namespace model_test {
namespace {

class ModelThread : public ProgramTest {};

using qvmodel::TInputJTag;

constexpr uint8_t kStopped = 0x0C;
constexpr uint8_t kAtBreakpoint = 0x0E;

// P0 at 0 -> P1 -> P2, which sets no jump: the program ends after three.
Code threeParagraphs(uint32_t* p1, uint32_t* p2) {
  Code c;
  c.setrg(kGPR0, 1);
  c.jump(0, true);
  const size_t toP1 = c.lastWord();
  *p1 = c.here();
  c.patch(toP1, *p1);
  c.setrg(kGPR0 + 1, 2);
  c.jump(0, true);
  const size_t toP2 = c.lastWord();
  *p2 = c.here();
  c.patch(toP2, *p2);
  c.setrg(kGPR0 + 2, 3, true);
  return c;
}

TEST_F(ModelThread, OneParagraphPerClearThenTheProgramParks) {
  uint32_t p1 = 0, p2 = 0;
  ModelRig rig(threeParagraphs(&p1, &p2));
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Where(), std::make_pair(0u, p1));
  EXPECT_EQ(rig.model->PrintReg(kGPR0), 1u);
  EXPECT_EQ(rig.model->PrintReg(kGPR0 + 1), 0u);
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Where(), std::make_pair(p1, p2));
  EXPECT_EQ(rig.model->PrintReg(kGPR0 + 1), 2u);
  EXPECT_TRUE(rig.model->NextPosValidance(false));
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Where().first, p2);
  EXPECT_EQ(rig.model->HaltReg.load(), 3);
  EXPECT_FALSE(rig.model->NextPosValidance(false));
  const std::string message = rig.model->ErrorTextCopy();
  EXPECT_EQ(message,
            "The execution of the program has been stopped because an address of the next paragraph was not set.");
  EXPECT_EQ(message.size(), 99u);
  // A further clear parks it again at once.
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Where().first, p2);
  EXPECT_FALSE(rig.model->fStartThread());  // the thread still runs
}

TEST_F(ModelThread, AParagraphWithoutJumpEndsAtOnce) {
  Code c;
  c.setrg(kGPR0, 5, true);
  ModelRig rig(c);
  EXPECT_EQ(rig.Continue(), kStopped);
  EXPECT_EQ(rig.model->HaltReg.load(), 3);
  EXPECT_EQ(rig.model->PrintReg(kGPR0), 5u);
  EXPECT_FALSE(rig.model->NextPosValidance(false));
}

// A counted loop: P0 sets GPR0 to n and jumps to L; L counts down with
// setjcnt back to itself; after it, D writes a marker and ends.
struct Loop {
  explicit Loop(uint32_t n) {
    c.setrg(kGPR0, n);
    c.jump(0, true);
    const size_t toL = c.lastWord();
    l = c.here();
    c.patch(toL, l);
    c.getrg(kGPR0);
    c.setjcnt(kGPR0, l, true);
    // Fall-through after the last count: the paragraph goes on here.
    c.wr(0xD0D0, kDataBase + 8);
    c.jump(0, true);
    const size_t toD = c.lastWord();
    d = c.here();
    c.patch(toD, d);
    c.wr(0xE0E0, kDataBase + 16, true);
  }
  Code c;
  uint32_t l = 0;
  uint32_t d = 0;
};

TEST_F(ModelThread, ContinueRunsToABreakpointOnAFirstCommandAndStopsBeforeAndAfter) {
  Loop loop(3);
  ModelRig rig(loop.c, std::string(32, '\0'));
  rig.model->SetPMInteruption(loop.d, true);
  // Stopped before D: the flag is met at the next address.
  EXPECT_EQ(rig.Continue(), kAtBreakpoint);
  EXPECT_EQ(rig.Where(), std::make_pair(loop.l, loop.d));
  EXPECT_EQ(rig.Word(kDataBase + 8), 0xD0D0u);
  EXPECT_EQ(rig.Word(kDataBase + 16), 0u);
  // After a clear, D runs and meets the flag at its fetch: a stop again.
  EXPECT_EQ(rig.Continue(), kAtBreakpoint);
  EXPECT_EQ(rig.Where().first, loop.d);
  EXPECT_EQ(rig.Word(kDataBase + 16), 0xE0E0u);
  EXPECT_EQ(rig.model->PrintReg(kGPR0), 0u);
}

TEST_F(ModelThread, ABreakpointInsideAParagraphStopsAtItsEnd) {
  uint32_t p1 = 0, p2 = 0;
  Code c = threeParagraphs(&p1, &p2);
  ModelRig rig(c);
  rig.model->SetPMInteruption(p1 + 8, true);  // the jump of P1
  EXPECT_EQ(rig.Continue(), kAtBreakpoint);
  EXPECT_EQ(rig.Where(), std::make_pair(p1, p2));
  EXPECT_EQ(rig.model->PrintReg(kGPR0 + 1), 2u);
  EXPECT_EQ(rig.model->PrintReg(kGPR0 + 2), 0u);
}

// The clear that goes with a stop request: while the status shows the
// model running it clears bit 3 and keeps the causes met so far; a stop
// (bits 2 and 3) stays whole, and the stopped model stays where it is.
TEST_F(ModelThread, AClearWhileRunningKeepsAStopAndItsCauses) {
  const struct {
    uint8_t before, after;
  } statuses[] = {
      {0x00, 0x00}, {0x08, 0x00}, {0x0A, 0x02}, {0x09, 0x01}, {0x0B, 0x03}, {0x06, 0x02},
      {0x0C, 0x0C}, {0x0D, 0x0D}, {0x0E, 0x0E}, {0x0F, 0x0F},
  };
  uint32_t p1 = 0, p2 = 0;
  for (const auto& c : statuses) {
    ModelRig rig(threeParagraphs(&p1, &p2));  // no thread: the status alone
    rig.model->StatusReg = c.before;
    rig.model->fClearWhileRunning();
    EXPECT_EQ(rig.model->StatusReg.load(), c.after) << std::hex << int(c.before);
  }
  ModelRig rig(threeParagraphs(&p1, &p2));
  rig.model->SetPMInteruption(p1 + 8, true);
  ASSERT_EQ(rig.Continue(), kAtBreakpoint);
  rig.model->fRequestHalt();
  rig.model->fClearWhileRunning();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(rig.Status(), kAtBreakpoint);
  EXPECT_EQ(rig.Where(), std::make_pair(p1, p2));
}

TEST_F(ModelThread, FallThroughIgnoresOneParagraphEnd) {
  Loop loop(0);
  ModelRig rig(loop.c, std::string(32, '\0'));
  rig.Options({"asm"});
  EXPECT_EQ(rig.Step(), kStopped);  // P0
  EXPECT_EQ(rig.Step(), kStopped);  // L with the fall-through into the write and jump
  EXPECT_EQ(rig.Where(), std::make_pair(loop.l, loop.d));
  EXPECT_EQ(rig.Word(kDataBase + 8), 0xD0D0u);
  EXPECT_NE(rig.out.str().find("------------------------------Complete ignored------------------------------Fall through\n"),
            std::string::npos);
}

TEST_F(ModelThread, APendingElseWaitsForAParagraphWithoutJump) {
  Code c;
  c.setjelse(0);
  const size_t toE = c.lastWord();
  c.jump(0, true);
  const size_t toP1 = c.lastWord();
  const uint32_t p1 = c.here();
  c.patch(toP1, p1);
  c.setrg(kGPR0, 9, true);  // no jump: the else address is taken
  const uint32_t e = c.here();
  c.patch(toE, e);
  c.wr(0xEE, kDataBase, true);
  ModelRig rig(c);
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Where(), std::make_pair(0u, p1));  // the jump won
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Where(), std::make_pair(p1, e));
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Where().first, e);
  EXPECT_EQ(rig.Word(kDataBase), 0xEEu);
  EXPECT_FALSE(rig.model->NextPosValidance(false));
}

TEST_F(ModelThread, AnEmptyCommandWordIsSkipped) {
  Code c;
  c.empty();
  c.setrg(kGPR0, 4);
  c.empty(true);
  ModelRig rig(c);
  rig.Options({"asm"});
  EXPECT_EQ(rig.Continue(), kStopped);
  EXPECT_EQ(rig.model->PrintReg(kGPR0), 4u);
  EXPECT_EQ(rig.out.str(),
            "Warning: Empty field in PM\n"
            "setrg_q #GPR0, 0x4\n"
            "Warning: Empty field in PM\n"
            "Warning: Empty field in PM\n"
            "----------------------------------Complete----------------------------------Move to 0x0\n");
}

TEST_F(ModelThread, AStopRequestWhileWaitingEndsTheThreadWithinMilliseconds) {
  uint32_t p1 = 0, p2 = 0;
  ModelRig rig(threeParagraphs(&p1, &p2));
  EXPECT_EQ(rig.Step(), kStopped);
  const auto start = std::chrono::steady_clock::now();
  rig.model->fKillThread();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(100));
  EXPECT_EQ(rig.model->HaltReg.load(), 3);
  EXPECT_FALSE(rig.model->ThreadIsRunning.load());
}

// ---- the writes of a paragraph

TEST_F(ModelThread, AStopShowsTheParagraphsWrite) {
  Code c;
  c.wr(0x1234, kDataBase);
  c.jump(0, true);
  const size_t toP1 = c.lastWord();
  c.patch(toP1, c.here());
  c.wr(0x5678, kDataBase + 8, true);
  ModelRig rig(c, std::string(16, '\0'));
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Word(kDataBase), 0x1234u);
  // The last paragraph's write is there after the end.
  EXPECT_EQ(rig.Continue(), kStopped);
  EXPECT_EQ(rig.Word(kDataBase + 8), 0x5678u);
}

TEST_F(ModelThread, ASetMemAtAStopSurvivesContinue) {
  Code c;
  c.wr(0x1111, kDataBase);
  c.jump(0, true);
  const size_t toP1 = c.lastWord();
  c.patch(toP1, c.here());
  c.setrg(kGPR0, 1, true);
  ModelRig rig(c);
  EXPECT_EQ(rig.Step(), kStopped);
  TInputJTag(rig.model.get(), 0, nullptr).DM_WR(kDataBase / 8, 0x2222);
  EXPECT_EQ(rig.Continue(), kStopped);
  EXPECT_EQ(rig.Word(kDataBase), 0x2222u);
}

TEST_F(ModelThread, ChangedCodeRunsAsChanged) {
  Code c;
  c.jump(8, true);
  c.setrg(kGPR0, 1, true);  // at 8, its value word at 12
  ModelRig rig(c);
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.model->PrintReg(kGPR0), 1u);
  rig.model->SetExecuteAdress(8);
  rig.model->SetMem(1, c.w[2] | uint64_t{2} << 32);
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.model->PrintReg(kGPR0), 2u);
}

// ---- reset

TEST_F(ModelThread, TwoRunsAfterResetAreIdentical) {
  Loop loop(4);
  ModelRig rig(loop.c, std::string(32, '\0'));
  rig.Options({"sw", "asm"});
  auto run = [&] {
    rig.out.str("");
    rig.model->SetPMInteruption(loop.l + 4, true);
    rig.model->SetDMInteruption(kDataBase / 8 + 1, true);  // the fall-through's write
    std::vector<uint64_t> state;
    for (int i = 0; i < 20; ++i) {
      const uint8_t status = rig.Continue();
      state.push_back(status);
      if (status == kStopped) break;
    }
    for (uint32_t a = kDataBase; a < kDataBase + 32; a += 8) state.push_back(rig.Word(a));
    for (uint32_t r = 0; r < 32; ++r) state.push_back(rig.model->PrintReg(r));
    const std::string trace = rig.out.str();
    rig.model->Reset();
    return std::make_pair(trace, state);
  };
  const auto first = run();
  const auto second = run();
  EXPECT_EQ(first, second);
  EXPECT_NE(first.first.find("Move to 0x"), std::string::npos);
  EXPECT_EQ(first.second.front(), kAtBreakpoint);
}

TEST_F(ModelThread, ResetForgetsAPendingElseAddress) {
  // P0 jumps to P1 only when GPR3 is set; P1 leaves an else address pending.
  Code c;
  c.getrg(kGPR0 + 3);
  c.jumpIf(1, 0, true);
  const size_t toP1 = c.lastWord();
  const uint32_t p1 = c.here();
  c.patch(toP1, p1);
  c.setjelse(0);
  const size_t toE = c.lastWord();
  c.jump(p1, true);
  c.patch(toE, c.here());
  c.wr(0xBAD, kDataBase, true);
  ModelRig rig(c);
  rig.model->SetReg(kGPR0 + 3, 1);
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Where(), std::make_pair(p1, p1));
  rig.model->Reset();
  EXPECT_EQ(rig.Continue(), kStopped);
  EXPECT_EQ(rig.Where().first, 0u);  // no stale else redirects P0
  EXPECT_FALSE(rig.model->NextPosValidance(false));
  EXPECT_EQ(rig.Word(kDataBase), 0u);
}

TEST_F(ModelThread, ResetRestoresTheImageAndDropsFlags) {
  uint32_t p1 = 0, p2 = 0;
  ModelRig rig(threeParagraphs(&p1, &p2), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  const uint64_t before = rig.Word(kDataBase);
  rig.model->SetMem(kDataBase / 8, 42);
  rig.model->SetPMInteruption(p1, true);
  EXPECT_EQ(rig.Continue(), kAtBreakpoint);
  rig.model->Reset();
  EXPECT_FALSE(rig.model->ThreadIsRunning.load());
  EXPECT_EQ(rig.Word(kDataBase), before);
  EXPECT_EQ(rig.Continue(), kStopped);  // no flag left: to the end
  EXPECT_EQ(rig.Where().first, p2);
}

// ---- arbitrary programs

TEST_F(ModelThread, RandomWordsAsAProgramEndInADefinedStop) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    std::string code;
    for (int i = 0; i < 4096; ++i) code.push_back(static_cast<char>(random()));
    ModelRig rig(code, std::string(64, '\0'));
    for (int step = 0; step < 50; ++step) {
      const uint8_t status = rig.Step();
      ASSERT_EQ(status & 0xC, 0xC) << "seed " << seed << " step " << step;
    }
    rig.model->Reset();
    EXPECT_FALSE(rig.model->ThreadIsRunning.load());
  }
}

}  // namespace
}  // namespace model_test
