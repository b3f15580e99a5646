// One model's worth of state for tests that drive the core parts directly:
// the shared block, program memory, decoder and first cell, initialised in
// the model's order (switchboard, registers, data memory, cell, decoder).
#pragma once

#include <atomic>

#include "qvmodel_all_data.h"
#include "qvmodel_cell.h"
#include "qvmodel_decoder.h"
#include "qvmodel_program_memory.h"

namespace model_test {

struct Machine {
  Machine() { Init(); }

  void Init() {
    data.Commutator.fInicialize(&data.DataMemory);
    data.Registers.fInicialize();
    data.DataMemory.fInicialize(&pm.Map, &status);
    cell.fInicialize(&decoder);
    decoder.fInicialize(&data);
    pm.AllData = &data;
    status = 0;
  }

  qvmodel::sAllData data;
  qvmodel::TMemoryD6 pm;
  qvmodel::TCmdD6 decoder;
  qvmodel::TCellD6 cell;
  std::atomic<uint8_t> status{0};
};

}  // namespace model_test
