// The cell's slot ring.
#include "qvmodel_cell.h"

#include "qvmodel_decoder.h"

namespace qvmodel {

namespace {

// Commands pass through a ring of slots: a load claims the slot after LoadIndex, then execution
// takes the one after ExecIndex, fetches its operands and runs it. Loads and executions must
// alternate, since operands are fetched into LoadIndex's slot but read from ExecIndex's.
int next(int index) { return index + 1 >= TCellD6::kSlots ? 0 : index + 1; }
int previous(int index) { return index - 1 < 0 ? TCellD6::kSlots - 1 : index - 1; }

}  // namespace

void TCellD6::fInicialize(TCmdD6* decoder) {
  Decoder = decoder;
  ExecIndex = LoadIndex = 0;
  for (Slot& slot : Slots) slot = Slot{};
}

int TCellD6::fLoardNewRecordToProc(const TComandRecord& record) {
  LoadIndex = next(LoadIndex);
  Slot& slot = Slots[LoadIndex];
  // LoadIndex stays advanced even when the busy slot refuses the command.
  if (!slot.free) return CMD_CELL_FULL;
  slot.command = record;
  slot.free = false;
  return 0;
}

int TCellD6::fDoFirstCmd() {
  ExecIndex = next(ExecIndex);
  Slot& slot = Slots[ExecIndex];
  if (!Decoder->fCheckAndLoadIfCmdIsValid(slot.command)) return CMD_INVALID;
  Decoder->fGetArgument1(&Slots[LoadIndex].first);
  Decoder->fGetArgument2(&Slots[LoadIndex].second);
  const int code = Decoder->fDoCMD(slot.first, slot.second);
  slot.free = true;
  ExecIndex = previous(ExecIndex);
  LoadIndex = previous(LoadIndex);
  return code;
}

}  // namespace qvmodel
