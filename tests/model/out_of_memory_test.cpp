// Memory running out on the model thread (an allocation failed by the test
// program's operator new, memory_budget.h): the program stops there with
// the model's message, the thread parks as at a program end, and a reset
// runs the program again; with memory used up for good, the message still
// gets out and a reset needs no memory.
#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <streambuf>
#include <string>
#include <thread>

#include "memory_budget.h"
#include "model_rig.h"

namespace model_test {
namespace {

constexpr uint32_t kFirstPage = 0x100000;
constexpr uint32_t kPageSize = 4096;
const char* const kOutOfMemory = "Not enough memory. Program stopped.";

// From kFirstPage on, one word on each page, for ever: start sets #GPR0, the
// loop at 0x10 writes the address at that address and moves on a page.
Code pageWriter() {
  Code c;
  c.setrg(kGPR0, kFirstPage);
  c.jump(0x10, true);
  c.getrg(kGPR0);                                                // @1 address
  c.cmd(118, qv::D6OperandFormat::ofDIRECT, 8, 1, 1, false);     // wr_q @1, @1
  c.add(2, kPageSize);                                           // the next page
  c.setrgFrom(kGPR0, 1);
  c.jump(0x10, true);
  return c;
}

TEST(OutOfMemory, TheProgramStopsWhereMemoryRanOutAndAResetRunsItAgain) {
  ModelRig rig(pageWriter());
  EXPECT_EQ(rig.Step(), 0x0C);
  {
    memory_budget::AllocationFailure failure(64 * 1024);  // a dozen pages
    EXPECT_EQ(rig.Continue(), 0x0C);
  }
  EXPECT_EQ(rig.model->ErrorTextCopy(), kOutOfMemory);
  EXPECT_EQ(rig.out.str(), std::string(kOutOfMemory) + "\n");
  EXPECT_FALSE(rig.model->NextPosValidance(false));
  EXPECT_EQ(rig.model->ErrorTextCopy(), kOutOfMemory);
  EXPECT_EQ(rig.Where().first, 0x10u);
  EXPECT_EQ(rig.Word(kFirstPage), kFirstPage);
  EXPECT_EQ(rig.Word(kFirstPage + kPageSize), kFirstPage + kPageSize);
  // Parked as at a program end: a clear parks it again at once.
  EXPECT_EQ(rig.Continue(), 0x0C);
  EXPECT_EQ(rig.out.str(), std::string(kOutOfMemory) + "\n");

  rig.model->Reset();
  EXPECT_EQ(rig.model->ErrorTextCopy(), "");
  EXPECT_EQ(rig.Word(kFirstPage), ~uint64_t(0));
  EXPECT_EQ(rig.Step(), 0x0C);
  EXPECT_EQ(rig.Step(), 0x0C);
  EXPECT_EQ(rig.Word(kFirstPage), kFirstPage);
  EXPECT_TRUE(rig.model->NextPosValidance(false));
}

// A stream buffer over a fixed array: what it takes needs no memory.
class FixedText : public std::streambuf {
 public:
  FixedText() { setp(mText, mText + sizeof mText); }
  std::string str() const { return std::string(pbase(), pptr()); }

 private:
  char mText[4096];
};

// Continue, polled through the status register alone (the debug port
// allocates): the status once stopped, 0xFF after a timeout.
uint8_t continueRaw(qvmodel::TModelD6* model) {
  model->fSetHalt(false);
  model->fSetClear(true);
  model->fStartThread();
  for (int i = 0; i < 5000; ++i) {
    const uint8_t status = model->fReadStatusReg();
    if ((status & 0xC) == 0xC) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0xFF;
}

// Memory used up for good (every allocation past the budget fails): with no
// memory even for the model thread (budget 0), or for the pages of a run
// that does start, the program still stops with its message, written
// without memory, and the kill that gives memory back (a reset) needs none
// itself; once memory is back the program runs from the start.
TEST(OutOfMemory, MemoryUsedUpForGoodIsStillSaidAndAResetNeedsNone) {
  for (const size_t budget : {size_t{0}, size_t{256 * 1024}}) {
    SCOPED_TRACE(budget);
    FixedText text;  // outlives the model thread, which flushes it at its end
    std::ostream out(&text);
    ModelRig rig(pageWriter());
    rig.model->Out = &out;
    ASSERT_EQ(rig.Step(), 0x0C);
    uint8_t first = 0, again = 0;
    bool threw = false;
    {
      memory_budget::AllocationFailure failure(budget, memory_budget::kLasting);
      try {
        first = continueRaw(rig.model.get());
        rig.model->Reset();
        again = continueRaw(rig.model.get());
        rig.model->Reset();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    EXPECT_FALSE(threw);
    EXPECT_EQ(first, 0x0C);
    EXPECT_EQ(again, 0x0C);
    const std::string line = std::string(kOutOfMemory) + "\n";
    EXPECT_EQ(text.str(), line + line);
    EXPECT_FALSE(rig.model->ThreadIsRunning);
    // Reset: memory is back, the program runs from its start.
    EXPECT_EQ(rig.model->ErrorTextCopy(), "");
    EXPECT_EQ(rig.Step(), 0x0C);
    EXPECT_EQ(rig.Where(), std::make_pair(0u, 0x10u));
    EXPECT_EQ(rig.Step(), 0x0C);
    EXPECT_EQ(rig.Word(kFirstPage), kFirstPage);
  }
}

}  // namespace
}  // namespace model_test
