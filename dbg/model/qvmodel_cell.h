// The cell: a ring of 16 command slots through which the paragraph loop
// hands each command to the decoder.
//
//   if (cell.fLoardNewRecordToProc(record) == 0) code = cell.fDoFirstCmd();
//
// Loading and executing advance both ring positions and a completed command
// moves both back, so every valid command runs in the same slot. An invalid
// command keeps its slot busy and leaves the positions one further on; after
// 16 of them every load yields CMD_CELL_FULL until the next fInicialize.
#pragma once

#include "qvmodel_command.h"

namespace qvmodel {

class TCmdD6;

class TCellD6 {
 public:
  static constexpr int kSlots = 16;

  struct Slot {
    TComandRecord command;
    TDataExchangeRecord first;
    TDataExchangeRecord second;
    bool free = true;
  };

  // Binds the decoder; every slot free, both positions 0.
  void fInicialize(TCmdD6* decoder);
  // Puts the command into the next slot: 0, or CMD_CELL_FULL.
  int fLoardNewRecordToProc(const TComandRecord& record);
  // Checks, fetches and executes the command of the next slot; its result code.
  int fDoFirstCmd();

  TCmdD6* Decoder = nullptr;
  Slot Slots[kSlots];
  int ExecIndex = 0;
  int LoadIndex = 0;
};

}  // namespace qvmodel
