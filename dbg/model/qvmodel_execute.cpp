// One paragraph of the model thread: its commands fetched, decoded once per
// address, and run either through the first cell and the decoder (trace,
// statistics, invalid commands, a busy cell) or by the fast path, which
// keeps runs of decoded commands by fetch address and calls for each its
// step (TFastCommandD6). Both leave the same state:
//
//   add_l @1, [@2]   cell path: slot loaded, decoder loaded, operands
//                    fetched into the slot, TCoreD6 built, add called
//                    fast path: the step of add under type 4 called; the
//                    slot's operands and command, the decoder's command
//                    and the current command are written for the last
//                    command when the paragraph ends or the cell path
//                    takes over
//
// A kept run holds at most kRunLength commands, up to the paragraph end or
// a command the fast path does not run; a write to a page holding decoded
// code drops every kept decoding. A long paragraph breaks in (serves the
// debugger, stops on a halt request) on the cell's path, between commands.
#include "qvmodel_model.h"

namespace qvmodel {

void TModelD6::Decode(DecodedCommand* entry, uint32_t address) {
  uint32_t next = address;
  TFastCommandD6& c = entry->command;
  c.Decode(ProgramMemory.fReadCmdFromBuf(ElfHeader, &next));
  c.address = address;
  entry->next = next;
  const TComandRecord& r = c.record;
  const TCommandEntryD6 command = TCmdD6::Entry(r.cop, r.top);
  c.code = r.cop == 0 ? CMD_EMPTY_FIELD : CMD_EXECUTED;
  const TFastCommandD6::Steps steps = TFastCommandD6::StepsOf(r.cop, command.operation, r.top);
  c.step = c.Short() ? steps.step : steps.last;
  entry->last = steps.last;
  entry->fast = command.name != nullptr && c.step != nullptr;
  ProgramMemory.Map.MarkCode(address, next - address);
  entry->generation = ProgramMemory.Map.CodeGeneration();
}

const TComandRecord& TModelD6::FetchCommand() {
  const DecodedCommand& entry = Decoded(AllData.FetchAddress);
  AllData.FetchAddress = entry.next;
  return entry.command.record;
}

void TModelD6::ElseRule() {
  if (!AllData.NextAddressSet.load(std::memory_order_relaxed) && AllData.ElseAddressSet) {
    AllData.NextAddress = AllData.ElseAddress;
    AllData.NextAddressSet.store(true, std::memory_order_relaxed);
    AllData.ElseAddressSet = false;
  }
}

bool TModelD6::FallThroughEnd() {
  if (!AllData.FallThrough) {
    ElseRule();
    return false;
  }
  AllData.FallThrough = false;
  if (TraceOutput.load(std::memory_order_relaxed))
    *Out << "------------------------------Complete ignored------------------------------Fall through\n";
  return true;
}

void TModelD6::fExecutePar() {
  const bool stat = Stat.IsEnabled();
  if (stat) Stat.Par(AllData.CurrentParagraph);
  for (;;) {
    if (!stat && FastCommands()) return;
    if (CellCommand(stat)) return;
  }
}

bool TModelD6::CellCommand(bool stat) {
  TCellD6& cell = Cells[0];
  if (StopRequest.load(std::memory_order_relaxed)) return true;
  if (WantsBreakIn() && BreakIn()) return true;
  ++mParagraphCommands;
  CommandFlags = 0;
  if (ProgramMemory.BreakFlag(AllData.FetchAddress)) StatusReg.fetch_or(DBG_STAT_PM_BP, std::memory_order_acq_rel);
  ProgramMemory.CurrentCmd = FetchCommand();
  CommandFlags = cell.fLoardNewRecordToProc(ProgramMemory.CurrentCmd);
  if (CommandFlags == CMD_CELL_FULL) {
    AllData.NextAddressSet.store(false, std::memory_order_relaxed);
    return true;
  }
  CommandFlags |= cell.fDoFirstCmd();
  if (stat && Stat.IsEnabled()) {
    std::string name;
    Decoder.fDefineCMD(&name);
    Stat.CMD(name.c_str(), 0, 0, false, false, false);
  }
  fCMDOutPut(CommandFlags);
  const int low = CommandFlags & 3;
  if (low != 2 && low != 3) {
    AllData.NextAddressSet.store(false, std::memory_order_relaxed);
    return true;
  }
  AllData.Commutator.ComMovePos();
  if (!ProgramMemory.fChekIfComandeIsEndOfPar()) return false;
  return !FallThroughEnd();
}

bool TModelD6::FastCommands() {
  TCellD6& cell = Cells[0];
  const int slotIndex = (cell.LoadIndex + 1) % TCellD6::kSlots;
  TCellD6::Slot& slot = cell.Slots[slotIndex];
  // The cell path loads and executes every valid command in this slot and
  // frees it again, as long as the slot is free and both positions agree.
  if (cell.ExecIndex != cell.LoadIndex || !slot.free) return false;

  // What the cell path writes per command, kept here and written once for
  // the last command. The operands keep an address no fetch replaced, as
  // the slot's do.
  const TFastCommandD6* last = nullptr;
  TFastStateD6 state{&AllData, &Decoder.LastResult, slot.first, slot.second};
  auto settle = [&] {
    if (last == nullptr) return;
    slot.command = last->record;
    slot.first = state.first;
    slot.second = state.second;
    Decoder.Cmd = last->record;
    ProgramMemory.CurrentCmd = last->record;
    CommandFlags = last->code;
    last = nullptr;
  };
  // Neither changes within a paragraph: memory writes wait for its end, and
  // debugger requests are served there (or on the cell's path, inside). A
  // paragraph end here leaves for the thread's loop unless the next
  // paragraph may follow at once.
  uint64_t generation = ProgramMemory.Map.CodeGeneration();
  const bool flags = ProgramMemory.Map.AnyFlagSet();
  for (;;) {
    std::unique_ptr<DecodedRun>& kept = mRuns[(AllData.FetchAddress >> 2) % kRunEntries];
    if (!kept || kept->address != AllData.FetchAddress || kept->generation != generation) {
      if (kept && last >= kept->commands && last < kept->commands + kRunLength) settle();
      DecodeRun(&kept, AllData.FetchAddress);
    }
    const DecodedRun& run = *kept;
    // Stops and the trace are taken at a run's start: at most kRunLength
    // commands later than at once, which no debugger can tell apart.
    const bool stop = StopRequest.load(std::memory_order_relaxed);
    if (stop || TraceOutput.load(std::memory_order_relaxed)) {
      settle();
      return stop;
    }
    if (WantsBreakIn()) {
      settle();
      return false;  // the cell's path breaks in
    }
    // The breakpoint flags of the run's commands, met as they are fetched.
    if (flags) {
      for (uint32_t i = 0; i < run.count; ++i)
        if (ProgramMemory.BreakFlag(run.commands[i].address))
          StatusReg.fetch_or(DBG_STAT_PM_BP, std::memory_order_acq_rel);
    }
    if (run.count != 0) {
      run.commands[0].step(run.commands[0], &state);
      last = &run.commands[run.count - 1];
    }
    mParagraphCommands += run.count;
    AllData.FetchAddress = run.next;
    if (!run.endsParagraph) {
      if (run.count == kRunLength) continue;
      settle();
      return false;  // the next command takes the cell's path
    }
    if (FallThroughEnd()) continue;
    if (!StraightOn(flags)) {
      settle();
      return true;
    }
    // The next paragraph at once; its writes may have changed code.
    EndParagraph();
    BeginParagraph();
    generation = ProgramMemory.Map.CodeGeneration();
  }
}

bool TModelD6::StraightOn(bool flags) const {
  return AllData.NextAddressSet.load(std::memory_order_relaxed) && HaltReg.load(std::memory_order_acquire) != 3 &&
         (StatusReg.load(std::memory_order_acquire) & (DBG_STAT_DM_BP | DBG_STAT_PM_BP)) == 0 &&
         !(flags && ProgramMemory.BreakFlag(AllData.NextAddress)) && !StopRequest.load(std::memory_order_acquire) &&
         !TraceOutput.load(std::memory_order_relaxed) && !mRequestPending.load(std::memory_order_acquire) &&
         !Stat.IsEnabled();
}

void TModelD6::DecodeRun(std::unique_ptr<DecodedRun>* kept, uint32_t address) {
  if (!*kept) *kept = std::make_unique<DecodedRun>();
  DecodedRun& run = **kept;
  run.count = 0;
  run.endsParagraph = false;
  uint32_t at = address;
  TFastCommandD6::Step last = nullptr;
  while (run.count < kRunLength && !run.endsParagraph) {
    const DecodedCommand& decoded = Decoded(at);
    if (!decoded.fast) break;
    run.commands[run.count++] = decoded.command;
    at = decoded.next;
    run.endsParagraph = decoded.command.record.cmp == 1;
    last = decoded.last;
  }
  if (run.count != 0) {
    run.commands[run.count - 1].step = last;
    run.commands[run.count - 1].ends = true;
  }
  run.address = address;
  run.next = at;
  run.generation = ProgramMemory.Map.CodeGeneration();
}

}  // namespace qvmodel
