// Memory running out on the model thread (an allocation failed by the test
// program's operator new, memory_budget.h): the program stops there with
// the model's message, the thread parks as at a program end, and a reset
// runs the program again.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace model_test
