// Paragraphs that never end: a program running through a 4 GiB zero-filled
// segment executes empty command words for ever inside one paragraph. The
// debugger's accesses are answered inside it, a halt request stops it where
// it is, memory stays as it was loaded (reading makes no page), a clear
// resumes it and a jump abandons it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "model_rig.h"

namespace model_test {
namespace {

class LongParagraph : public ProgramTest {};

constexpr uint8_t kStopped = 0x0C;
constexpr uint32_t kAllMemory = 0xFFFFFFFF;

// Zeros everywhere the segments before it leave free.
ImageSpec zerosAfter(std::vector<SegmentSpec> segments) {
  segments.push_back({0x0, "", kAllMemory});
  return ImageSpec{segments};
}

// Where execution goes on (inside the paragraph: the fetch address), read
// while the model runs.
uint32_t goesOn(ModelRig& rig) { return rig.Where().second; }

// Polls until the model is past `address`; false after about ten seconds.
bool runsPast(ModelRig& rig, uint32_t address) {
  for (int i = 0; i < 10000; ++i) {
    if (goesOn(rig) > address) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

size_t pages(ModelRig& rig) {
  size_t n = 0;
  rig.model->Access([&] { n = rig.model->ProgramMemory.Map.PageCount(); });
  return n;
}

// Both ways of running (straight, and through the cell with the trace on),
// continued and stepped.
TEST_F(LongParagraph, AnEndlessParagraphAnswersStopsInsideAndResumes) {
  const struct {
    const char* name;
    bool trace;
    bool step;
  } modes[] = {{"continue", false, false}, {"step", false, true}, {"traced continue", true, false}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    std::ostream discard(nullptr);  // the trace of a million empty commands
    ModelRig rig(zerosAfter({}));
    if (mode.trace) {
      rig.model->Out = &discard;
      rig.Options({"asm"});
    }
    rig.model->fSetHalt(mode.step);
    rig.model->fSetClear(true);
    ASSERT_TRUE(rig.model->fStartThread());
    ASSERT_TRUE(runsPast(rig, 0x100000));  // a quarter million empty commands
    EXPECT_EQ(rig.Status() & 0xC, 0);
    EXPECT_TRUE(rig.model->NextPosValidance(false));  // running on, not ended

    rig.model->fRequestHalt();
    ASSERT_EQ(rig.WaitStop(), kStopped);
    const auto stoppedAt = rig.Where();
    EXPECT_EQ(stoppedAt.first, 0u);  // still the first paragraph
    EXPECT_GT(stoppedAt.second, 0x100000u);
    EXPECT_EQ(stoppedAt.second % 4, 0u);
    EXPECT_EQ(rig.Where(), stoppedAt);  // stays there
    EXPECT_TRUE(rig.model->NextPosValidance(false));
    EXPECT_EQ(rig.model->ErrorTextCopy(), "");
    EXPECT_EQ(pages(rig), 0u);  // what it read made nothing

    rig.model->fSetClear(true);  // resumes inside
    ASSERT_TRUE(runsPast(rig, stoppedAt.second + 0x100000));
    rig.model->fRequestHalt();
    ASSERT_EQ(rig.WaitStop(), kStopped);
    EXPECT_EQ(rig.Where().first, 0u);

    rig.model->fSetClear(true);
    rig.model->Reset();  // a kill while it runs inside
    EXPECT_FALSE(rig.model->ThreadIsRunning.load());
    EXPECT_EQ(rig.Where(), std::make_pair(0u, 0u));
  }
}

// The paragraph's register and memory writes so far are pending while it is
// stopped inside; a jump then drops them and runs the paragraph jumped to.
TEST_F(LongParagraph, AJumpWhileStoppedInsideAbandonsTheParagraph) {
  Code start;
  start.cmd2(96, 4, kGPR0, 5);  // setrg_l: pending until the paragraph ends
  start.wr(0x77, kDataBase);  // no paragraph end: zeros follow
  Code other;  // far beyond where the test stops the first
  other.setrg(kGPR0 + 1, 7, true);
  constexpr uint32_t kOther = 0xF0000000;
  ModelRig rig(zerosAfter({{0x0, codeBytes(start)}, {kOther, codeBytes(other)}, {kDataBase, std::string(8, '\0')}}));
  rig.model->fSetHalt(true);
  rig.model->fSetClear(true);
  rig.model->fStartThread();
  ASSERT_TRUE(runsPast(rig, 0x100000));
  rig.model->fRequestHalt();
  ASSERT_EQ(rig.WaitStop(), kStopped);
  EXPECT_EQ(rig.model->PrintReg(kGPR0), 0u);
  EXPECT_EQ(rig.Word(kDataBase), 0u);

  rig.model->SetExecuteAdress(kOther);
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.Where().first, kOther);
  EXPECT_EQ(rig.model->PrintReg(kGPR0 + 1), 7u);
  EXPECT_EQ(rig.model->PrintReg(kGPR0), 0u);
  EXPECT_EQ(rig.Word(kDataBase), 0u);
  EXPECT_FALSE(rig.model->NextPosValidance(false));  // the paragraph jumped to ends the program
}

// A halt request stops an ordinary paragraph at its end, as the halt alone
// does, and a later continue forgets it.
TEST_F(LongParagraph, AHaltRequestStopsAShortParagraphAtItsEnd) {
  Code c;
  c.getrg(kGPR0);
  c.add(1, 1);
  c.setrgFrom(kGPR0, 1);
  c.jump(0, true);
  ModelRig rig(c);
  rig.model->fSetHalt(false);
  rig.model->fSetClear(true);
  rig.model->fStartThread();
  rig.model->fRequestHalt();
  ASSERT_EQ(rig.WaitStop(), kStopped);
  EXPECT_EQ(rig.Where(), std::make_pair(0u, 0u));
  const uint64_t count = rig.model->PrintReg(kGPR0);
  EXPECT_GE(count, 1u);
  EXPECT_EQ(rig.Step(), kStopped);
  EXPECT_EQ(rig.model->PrintReg(kGPR0), count + 1);  // one whole paragraph
}

}  // namespace
}  // namespace model_test
