// The debug port and the TAP model: the port's accesses, and raw
// transactions on the TAP model as a table of scans and expected effects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model_rig.h"

namespace model_test {
namespace {

class DebugPort : public ProgramTest {};

using qvmodel::TInputJTag;

Code oneParagraph() {
  Code c;
  c.setrg(kGPR0, 1, true);
  return c;
}

TEST_F(DebugPort, StatusReadsTwelveAtAStopAndFourteenAtABreakpoint) {
  Code c;
  c.jump(0, true);
  const size_t toP1 = c.lastWord();
  const uint32_t p1 = c.here();
  c.patch(toP1, p1);
  c.setrg(kGPR0, 1, true);
  ModelRig rig(c);
  TInputJTag port(rig.model.get(), 0, nullptr);
  EXPECT_EQ(port.DBG_STAT_REG_RD(), 0u);
  rig.model->SetPMInteruption(p1, true);
  EXPECT_EQ(rig.Continue(), 14);
  EXPECT_EQ(port.DBG_STAT_REG_RD(), 14u);
  EXPECT_EQ(rig.Continue(), 14);  // met at P1's fetch
  EXPECT_EQ(rig.Continue(), 12);  // parked at the end
  EXPECT_EQ(port.DBG_STAT_REG_RD(), 12u);
  EXPECT_EQ(port.DBG_CMD_REG_RD(), 0u);
}

TEST_F(DebugPort, HaltRegisterWrites) {
  ModelRig rig(oneParagraph());
  TInputJTag port(rig.model.get(), 0, nullptr);
  struct Case {
    uint8_t statusBefore;
    uint64_t value;
    uint8_t halt;
    uint8_t status;
  };
  const Case cases[] = {
      {0x0E, 3, 3, 0},     // bit 0 clears the status
      {0x0E, 2, 2, 0x0E},  // no bit 0: status kept
      {0x0C, 4, 0, 0x0C},  // bit 2 has no effect
      {0x0C, 5, 1, 0},
  };
  for (const Case& k : cases) {
    rig.model->StatusReg.store(k.statusBefore);
    port.DBG_CMD_REG_WR(k.value);
    EXPECT_EQ(rig.model->HaltReg.load(), k.halt) << k.value;
    EXPECT_EQ(rig.model->StatusReg.load(), k.status) << k.value;
  }
}

TEST_F(DebugPort, MemoryRegistersAndFlags) {
  ModelRig rig(oneParagraph());
  TInputJTag port(rig.model.get(), 0, nullptr);
  port.DM_WR(0x2001, 0x0102030405060708);
  EXPECT_EQ(port.DM_RD(0x2001), 0x0102030405060708u);
  EXPECT_EQ(rig.model->ProgramMemory.Read(0x10008), 0x08);  // word 0x2001 is byte 0x10008
  port.CPU_REGS_WR(kGPR0, 77);
  EXPECT_EQ(port.CPU_REGS_RD(kGPR0), 77u);
  // Only 32 registers: 40 reads 0 and its write goes nowhere (not to 40 & 31).
  port.CPU_REGS_WR(40, 5);
  EXPECT_EQ(port.CPU_REGS_RD(40), 0u);
  EXPECT_EQ(port.CPU_REGS_RD(8), 0u);
  port.DM_WR_BP(0x2001, true);
  EXPECT_TRUE(rig.model->ProgramMemory.BreakFlag(0x10008));
  TInputJTag mode2(rig.model.get(), 2, nullptr);
  mode2.PM_WR_BP(7, true);
  EXPECT_TRUE(rig.model->ProgramMemory.BreakFlag(4));
  EXPECT_FALSE(rig.model->ProgramMemory.BreakFlag(7));
  port.PM_WR_BP(7, true);
  EXPECT_TRUE(rig.model->ProgramMemory.BreakFlag(7));
}

// Raw scans on the model's TAP.
class Scan {
 public:
  Scan() { Clear(); }
  void Clear() {
    std::memset(tms, 0, sizeof tms);
    std::memset(tdi, 0, sizeof tdi);
    std::memset(tdo, 0, sizeof tdo);
  }
  Scan& Instruction(uint8_t code) {
    Clear();
    const char t[14] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0};
    std::memcpy(tms, t, sizeof t);
    Bits(4, 8, code);
    return *this;
  }
  Scan& Data() {
    Clear();
    tms[0] = 1;
    return *this;
  }
  Scan& Bits(int first, int count, uint64_t value) {
    for (int i = 0; i < count; ++i) tdi[first + i] = static_cast<char>(value >> (count - 1 - i) & 1);
    return *this;
  }
  uint64_t Out(int first, int count) const {
    uint64_t v = 0;
    for (int i = first; i < first + count; ++i) v = v << 1 | (tdo[i] & 1);
    return v;
  }
  bool Run(qvmodel::TModelD6* model) { return model->fGetBits(tms, tdi, tdo); }

  char tms[100];
  char tdi[100];
  char tdo[100];
};

TEST_F(DebugPort, TapTransactions) {
  ModelRig rig(oneParagraph(), std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
  qvmodel::TModelD6* m = rig.model.get();
  Scan s;
  // No command selected yet: a data scan does nothing.
  EXPECT_FALSE(s.Data().Bits(3, 14, 0x2000).Run(m));
  EXPECT_EQ(s.Out(20, 64), 0u);
  // An invalid TMS prefix, and an unknown code, deselect.
  s.Clear();
  s.tms[0] = 0;
  EXPECT_FALSE(s.Run(m));
  EXPECT_FALSE(s.Instruction(0x13).Run(m));
  EXPECT_EQ(m->Tap.Command, -1);
  EXPECT_FALSE(s.Data().Run(m));

  struct Case {
    uint8_t code;
    int command;
  };
  const Case codes[] = {{0x03, 1}, {0x83, 2}, {0x43, 3}, {0xC3, 4}, {0x23, 5},
                        {0xA3, 6}, {0x07, 7}, {0x87, 8}, {0x47, 9}};
  for (const Case& k : codes) {
    EXPECT_TRUE(s.Instruction(k.code).Run(m));
    EXPECT_EQ(m->Tap.Command, k.command);
  }

  // 3: read the data word 0x2000 (byte 0x10000).
  ASSERT_TRUE(s.Instruction(0x43).Run(m));
  EXPECT_TRUE(s.Data().Bits(3, 14, 0x2000).Run(m));
  EXPECT_EQ(s.Out(20, 64), 0x8877665544332211u);
  // The command stays selected for the next data scan.
  EXPECT_TRUE(s.Data().Bits(3, 14, 0x2001).Run(m));
  EXPECT_EQ(s.Out(20, 64), 0xFFFFFFFFFFFFFFFFu);
  // 1: a program-memory byte.
  ASSERT_TRUE(s.Instruction(0x03).Run(m));
  EXPECT_TRUE(s.Data().Bits(3, 14, 0).Run(m));
  EXPECT_EQ(s.Out(17, 64), rig.model->ProgramMemory.Read(0));
  // 4: write a word; with bit 82 a flag instead.
  ASSERT_TRUE(s.Instruction(0xC3).Run(m));
  EXPECT_TRUE(s.Data().Bits(4, 64, 0xA1B2C3D4E5F60718).Bits(68, 14, 0x2001).Run(m));
  EXPECT_EQ(m->PrintMem(0x2001), 0xA1B2C3D4E5F60718u);
  EXPECT_TRUE(s.Data().Bits(3, 1, 1).Bits(68, 14, 0x2001).Bits(82, 1, 1).Run(m));
  EXPECT_TRUE(m->ProgramMemory.BreakFlag(0x10008));
  EXPECT_EQ(m->PrintMem(0x2001), 0xA1B2C3D4E5F60718u);
  // 2: a program breakpoint keyed by address * 8, past 0x7FFF unchanged.
  ASSERT_TRUE(s.Instruction(0x83).Run(m));
  EXPECT_TRUE(s.Data().Bits(3, 1, 1).Bits(68, 14, 0x1000).Bits(82, 1, 1).Run(m));
  EXPECT_TRUE(m->ProgramMemory.BreakFlag(0x8000));
  EXPECT_FALSE(m->ProgramMemory.BreakFlag(1));
  EXPECT_TRUE(s.Data().Bits(3, 1, 0).Bits(68, 14, 0x1000).Bits(82, 1, 1).Run(m));
  EXPECT_FALSE(m->ProgramMemory.BreakFlag(0x8000));
  // 6 and 5: write and read a register; 7 bits of number, 32 and up read 0.
  ASSERT_TRUE(s.Instruction(0xA3).Run(m));
  EXPECT_TRUE(s.Data().Bits(3, 64, 0x123456789).Bits(67, 6, kGPR0 + 2).Run(m));
  EXPECT_TRUE(s.Data().Bits(3, 64, 0x99).Bits(67, 6, 40).Run(m));
  ASSERT_TRUE(s.Instruction(0x23).Run(m));
  EXPECT_TRUE(s.Data().Bits(2, 7, kGPR0 + 2).Run(m));
  EXPECT_EQ(s.Out(10, 64), 0x123456789u);
  EXPECT_TRUE(s.Data().Bits(2, 7, 40).Run(m));
  EXPECT_EQ(s.Out(10, 64), 0u);
  EXPECT_EQ(m->PrintReg(8), 0u);
  // 8: the halt register's two bits.
  m->HaltReg.store(2);
  ASSERT_TRUE(s.Instruction(0x87).Run(m));
  EXPECT_TRUE(s.Data().Run(m));
  EXPECT_EQ(s.Out(4, 2), 2u);
  // The arrays are not kept after the transaction.
  EXPECT_EQ(m->Tap.Tms, nullptr);
  EXPECT_EQ(m->Tap.Tdo, nullptr);
}

}  // namespace
}  // namespace model_test
