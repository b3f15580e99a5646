// The block that the decoder, the cells, the operations and the model thread
// share: data memory, switchboard, registers and the paragraph addresses.
#pragma once

#include <cstdint>

#include "qvmodel_memory.h"
#include "qvmodel_registers.h"

namespace qvmodel {

struct sAllData {
  TDataMemoryD6 DataMemory;
  TCommutatorD6 Commutator;
  TRegistersD6 Registers;
  uint32_t FetchAddress = 0;      // byte address of the next command word to read
  uint32_t NextAddress = 0;       // the paragraph a jump chose
  bool NextAddressSet = false;    // a next paragraph is chosen
  uint32_t ElseAddress = 0;       // setjelse's address, taken when no jump is
  bool ElseAddressSet = false;
  bool FallThrough = false;       // setjcnt found its counter 0: ignore one paragraph end
  uint32_t CurrentParagraph = 0;  // address of the paragraph being executed
};

}  // namespace qvmodel
