// Register file with pending writes, the switchboard ring, and the cell's
// slot ring.
#include <gtest/gtest.h>

#include <iterator>

#include "model_machine.h"

namespace model_test {
namespace {

using qvmodel::CMD_CELL_FULL;
using qvmodel::CMD_EMPTY_FIELD;
using qvmodel::CMD_INVALID;
using qvmodel::TComandRecord;

// One direct and one pending write come first, so that initialisation has something to clear in
// both places.
TEST(RegistersTest, InitialStateAndNames) {
  Machine m;
  auto& regs = m.data.Registers;
  regs.Write_q(5, 3);
  regs.Write_b(1, 4);
  regs.fInicialize();
  for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(regs.ReadReg(r), 0u) << r;
  // A pending write that outlived initialisation would reach register 4 at the next commit.
  EXPECT_FALSE(regs.PendingValid(4));
  EXPECT_EQ(std::size(regs.Names), 32u);
  // General registers start at index 7, so GPR10 is register 17 and GPR24 is the last, 31.
  const std::pair<int, const char*> names[] = {{0, "PSW"},  {1, "RETA"},  {2, "NXTP"},  {3, "BP"},
                                               {4, "SP"},   {5, "RETV"},  {6, "AOR"},   {7, "GPR0"},
                                               {8, "GPR1"}, {17, "GPR10"}, {31, "GPR24"}};
  for (const auto& n : names) EXPECT_STREQ(regs.Names[n.first], n.second);
}

TEST(RegistersTest, PendingWritesWaitForTheCommit) {
  Machine m;
  auto& regs = m.data.Registers;
  // All ones, so that the commit below shows the byte write clearing the upper bits and not
  // merging into them.
  regs.Write_q(~uint64_t{0}, 7);
  regs.Write_b(0x1234, 7);
  // Despite its suffix ReadReg_b returns all 64 bits, and still the value from before the pending
  // write.
  EXPECT_EQ(regs.ReadReg_b(7), ~uint64_t{0});
  regs.ReWriteReg();
  EXPECT_EQ(regs.ReadReg(7), 0x34u);

  // Widths, and the second pending write to one register wins.
  regs.Write_q(~uint64_t{0}, 8);
  regs.Write_q(~uint64_t{0}, 9);
  regs.Write_s(0x123456, 8);
  regs.Write_l(0x1122334455, 9);
  regs.Write_l(0xAAAAAAAA, 10);
  regs.Write_b(0xBB, 10);
  regs.ReWriteReg();
  EXPECT_EQ(regs.ReadReg(8), 0x3456u);
  EXPECT_EQ(regs.ReadReg(9), 0x22334455u);
  // The later write replaces the earlier one whole; a merge would have given 0xAAAAAABB.
  EXPECT_EQ(regs.ReadReg(10), 0xBBu);
  // Writes at once bypass the queue.
  regs.Write_b(1, 11);
  // The direct write is visible at once but does not cancel the pending 1, which overwrites it at
  // the commit.
  regs.FastWrite_q(2, 11);
  EXPECT_EQ(regs.ReadReg(11), 2u);
  regs.ReWriteReg();
  EXPECT_EQ(regs.ReadReg(11), 1u);
}

// Every commit copies register 2 into register 1 after the pending writes are applied, so a value
// written directly to register 1, such as the 0x1 here, is lost.
TEST(RegistersTest, CommitCopiesNxtpIntoReta) {
  Machine m;
  auto& regs = m.data.Registers;
  regs.Write_q(0x500, 2);
  regs.Write_q(0x1, 1);
  regs.ReWriteReg();  // nothing pending
  EXPECT_EQ(regs.ReadReg(1), 0x500u);
  regs.Write_l(0x600, 2);  // pending NXTP reaches RETA in the same commit
  regs.ReWriteReg();
  EXPECT_EQ(regs.ReadReg(2), 0x600u);
  EXPECT_EQ(regs.ReadReg(1), 0x600u);
}

TEST(RegistersTest, NumbersAbove31NameRegisterModulo32) {
  Machine m;
  auto& regs = m.data.Registers;
  // 40 - 32 = 8 and 63 - 32 = 31; direct writes, reads and pending writes all have to fold the
  // number alike.
  regs.Write_q(0x40, 40);
  EXPECT_EQ(regs.ReadReg(8), 0x40u);
  EXPECT_EQ(regs.ReadReg(63), regs.ReadReg(31));
  regs.Write_b(0x77, 63);
  regs.ReWriteReg();
  EXPECT_EQ(regs.ReadReg(31), 0x77u);
}

TEST(SwitchboardTest, RingPositions) {
  Machine m;
  auto& sw = m.data.Commutator;
  for (int i = 0; i < 64; ++i) {  // slot i holds 100 + i
    sw.Write_q(100 + i, 0x13);
    EXPECT_EQ(sw.ComMovePos(), i == 63 ? 0 : i + 1);
  }
  uint64_t v = 1;
  EXPECT_EQ(sw.ReadCom_q(&v, 0), 0);
  // Distance 0 reads as value 0 with flags 0, although slot 0 holds 100 at this point.
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(sw.Position, 0);
  EXPECT_EQ(sw.ReadCom_q(&v, 1), 0x3);  // flags cut to 4 bits
  EXPECT_EQ(v, 163u);                    // position 0, distance 1: slot 63
  sw.ReadCom_q(&v, 63);
  // The slot is position minus distance, modulo 64: 0 - 63 + 64 = 1, which holds 101.
  EXPECT_EQ(v, 101u);
  sw.Position = 5;
  sw.ReadCom_q(&v, 5);
  EXPECT_EQ(v, 100u);
  sw.Position = 63;
  EXPECT_EQ(sw.ComMovePos(), 0);
  // Initialisation empties the ring: a run after a reset repeats the first.
  sw.fInicialize(&m.data.DataMemory);
  EXPECT_EQ(sw.Position, 0);
  // From position 0 these distances reach slots 63 down to 1.
  for (int d = 1; d < 64; ++d) {
    sw.ReadCom_q(&v, d);
    EXPECT_EQ(v, 0u) << d;
  }
}

// Distance 63 reaches the 63rd command back, across any paragraph ends.
TEST(SwitchboardTest, Distance63AfterManyCommands) {
  // 200 commands go round the ring three times. At command i the read comes before the write and
  // finds i - 63; the first 63 rounds have no such command yet and are skipped.
  Machine m;
  auto& sw = m.data.Commutator;
  for (int i = 0; i < 200; ++i) {
    if (i >= 63) {
      uint64_t v;
      sw.ReadCom_q(&v, 63);
      ASSERT_EQ(v, uint64_t(i - 63)) << i;
    }
    sw.Write_q(i, 0);
    sw.ComMovePos();
  }
}

TComandRecord command(uint32_t cop) {
  TComandRecord r;
  r.cop = cop;
  r.top = 8;
  return r;
}

// Runs one command through the cell as the paragraph loop does.
int run(Machine& m, uint32_t cop) {
  // A command that fails to load is not executed, and its load code is the result.
  const int loaded = m.cell.fLoardNewRecordToProc(command(cop));
  return loaded != 0 ? loaded : m.cell.fDoFirstCmd();
}

// A valid command frees its slot when done and leaves both indices at 0, so the next one goes into
// slot 1 again and the last, 98, is what remains there.
TEST(CellTest, ValidCommandsReuseSlotOne) {
  Machine m;
  EXPECT_EQ(run(m, 0), CMD_EMPTY_FIELD);
  run(m, 1);
  run(m, 98);
  EXPECT_EQ(m.cell.ExecIndex, 0);
  EXPECT_EQ(m.cell.LoadIndex, 0);
  EXPECT_EQ(m.cell.Slots[1].command.cop, 98u);
  EXPECT_TRUE(m.cell.Slots[1].free);
  for (int s = 2; s < 16; ++s) EXPECT_EQ(m.cell.Slots[s].command.cop, 0u) << s;
}

// The refused command stays in slot 1 and both indices move on to 1, so the next command takes
// slot 2.
TEST(CellTest, AnInvalidCommandKeepsItsSlot) {
  Machine m;
  EXPECT_EQ(run(m, 16), CMD_INVALID);
  EXPECT_EQ(m.decoder.Cmd.cop, 16u);  // loaded for the error report
  EXPECT_FALSE(m.cell.Slots[1].free);
  EXPECT_EQ(m.cell.ExecIndex, 1);
  EXPECT_EQ(m.cell.LoadIndex, 1);
  EXPECT_EQ(run(m, 0), CMD_EMPTY_FIELD);
  EXPECT_EQ(m.cell.Slots[2].command.cop, 0u);
  EXPECT_TRUE(m.cell.Slots[2].free);
  EXPECT_FALSE(m.cell.Slots[1].free);
  EXPECT_EQ(m.cell.Slots[1].command.cop, 16u);
}

// Each invalid command holds one of the 16 slots for good. After that even valid commands are
// turned away, until fInicialize frees the ring.
TEST(CellTest, SixteenInvalidCommandsFillTheRing) {
  Machine m;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(run(m, 124), CMD_INVALID) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run(m, 0), CMD_CELL_FULL);
  EXPECT_EQ(run(m, 1), CMD_CELL_FULL);
  m.cell.fInicialize(&m.decoder);
  EXPECT_EQ(run(m, 0), CMD_EMPTY_FIELD);
}

TEST(CellTest, OperandsAreFetchedForTheExecutedSlot) {
  Machine m;
  m.data.Commutator.Write_q(0xAB, 0);
  m.data.Commutator.ComMovePos();
  TComandRecord r = command(0);
  // Both fields are switchboard distances, and distance 1 is the slot just written with 0xAB.
  r.F1 = 1;
  r.F2 = 1;
  ASSERT_EQ(m.cell.fLoardNewRecordToProc(r), 0);
  m.cell.fDoFirstCmd();
  EXPECT_EQ(m.cell.Slots[1].first.value, 0xABu);
  EXPECT_EQ(m.cell.Slots[1].second.value, 0xABu);
  // An operand taken from the switchboard has no memory address, which is shown as all ones.
  EXPECT_EQ(m.cell.Slots[1].second.address, ~uint64_t{0});
}

}  // namespace
}  // namespace model_test
