// Register file and switchboard.
#include "qvmodel_registers.h"

namespace qvmodel {

namespace {

const char* const kSpecialNames[] = {"PSW", "RETA", "NXTP", "BP", "SP", "RETV", "AOR"};
constexpr int kFirstGeneral = 7;

}  // namespace

void TRegistersD6::fInicialize() {
  for (unsigned r = 0; r < D6_REGISTER_COUNT; ++r) Regs[r] = Pending[r] = 0;
  PendingMask = 0;
  Names.clear();
  for (int r = 0; r < static_cast<int>(D6_REGISTER_COUNT); ++r)
    Names[r] = r < kFirstGeneral ? kSpecialNames[r] : "GPR" + std::to_string(r - kFirstGeneral);
}

void TRegistersD6::ReWriteReg() {
  for (uint32_t mask = PendingMask; mask != 0; mask &= mask - 1) {
    const int r = __builtin_ctz(mask);
    Regs[r] = Pending[r];
  }
  PendingMask = 0;
  Regs[D6_REG_RETA] = Regs[D6_REG_NXTP];
}

void TCommutatorD6::fInicialize(TDataMemoryD6* memory) {
  Position = 0;
  for (Slot& slot : Slots) slot = Slot{};
  DataMemory = memory;
}

}  // namespace qvmodel
