// Register file and switchboard.
#include "qvmodel_registers.h"

namespace qvmodel {

// Indexed by register number, so RETA and NXTP stay at 1 and 2, matching D6_REG_RETA and
// D6_REG_NXTP.
const char* const TRegistersD6::Names[D6_REGISTER_COUNT] = {
    "PSW",   "RETA",  "NXTP",  "BP",    "SP",    "RETV",  "AOR",   "GPR0",  "GPR1",  "GPR2",  "GPR3",
    "GPR4",  "GPR5",  "GPR6",  "GPR7",  "GPR8",  "GPR9",  "GPR10", "GPR11", "GPR12", "GPR13", "GPR14",
    "GPR15", "GPR16", "GPR17", "GPR18", "GPR19", "GPR20", "GPR21", "GPR22", "GPR23", "GPR24"};

void TRegistersD6::fInicialize() {
  for (unsigned r = 0; r < D6_REGISTER_COUNT; ++r) Regs[r] = Pending[r] = 0;
  PendingMask = 0;
}

void TRegistersD6::ReWriteReg() {
  // Each pass clears the lowest set bit: mask 0x82 commits register 1, then 7.
  for (uint32_t mask = PendingMask; mask != 0; mask &= mask - 1) {
    const int r = __builtin_ctz(mask);
    Regs[r] = Pending[r];
  }
  PendingMask = 0;
  // Must follow the loop: RETA takes an NXTP committed just now, and a pending write to RETA
  // itself is overwritten.
  Regs[D6_REG_RETA] = Regs[D6_REG_NXTP];
}

void TCommutatorD6::fInicialize(TDataMemoryD6* memory) {
  Position = 0;
  // A distance reaching back before the first command then reads value 0, flags 0.
  for (Slot& slot : Slots) slot = Slot{};
  DataMemory = memory;
}

}  // namespace qvmodel
