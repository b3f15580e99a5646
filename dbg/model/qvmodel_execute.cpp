// One paragraph of the model thread: its commands fetched, decoded once per
// address, and run either through the first cell and the decoder (trace,
// statistics, invalid commands, a busy cell) or by the fast path, which
// keeps runs of decoded commands by fetch address and calls for each the
// operation compiled for its type. Both leave the same state:
//
//   add_l @1, [@2]   cell path: slot loaded, decoder loaded, operands
//                    fetched into the slot, TCoreD6 built, add called
//                    fast path: operands fetched, the add compiled for
//                    type 4 called; the slot's operands and command, the
//                    decoder's command and the current command are written
//                    for the last command when the paragraph ends or the
//                    cell path takes over
//
// A kept run holds at most kRunLength commands, up to the paragraph end or
// a command the fast path does not run; a write to a page holding decoded
// code drops every kept decoding. A long paragraph breaks in (serves the
// debugger, stops on a halt request) on the cell's path, between commands.
#include "qvmodel_model.h"

namespace qvmodel {

namespace {

// The value `distance` commands back (0 reads 0), as the decoder reads it.
uint64_t switchboard(const TCommutatorD6& sw, uint32_t distance) {
  return distance == 0 ? 0 : sw.Slots[(static_cast<unsigned>(sw.Position) - distance) % TCommutatorD6::kSlots].value;
}

// Opcode 0: executes nothing and shows nothing.
void runEmpty(uint64_t, uint64_t, sAllData*, const TComandRecord&, OperationResult* result) {
  *result = OperationResult{};
}

}  // namespace

void TModelD6::Decode(DecodedCommand* entry, uint32_t address) {
  uint32_t next = address;
  entry->record = ProgramMemory.fReadCmdFromBuf(ElfHeader, &next);
  entry->address = address;
  entry->next = next;
  const TComandRecord& r = entry->record;
  const TCommandEntryD6 command = TCmdD6::Entry(r.cop, r.top);
  entry->code = r.cop == 0 ? CMD_EMPTY_FIELD : CMD_EXECUTED;
  entry->run = r.cop == 0 ? runEmpty : TCoreD6::Specialise(command.operation, r.top);
  entry->fast = command.name != nullptr && entry->run != nullptr;
  ProgramMemory.Map.MarkCode(address, next - address);
  entry->generation = ProgramMemory.Map.CodeGeneration();
}

const TComandRecord& TModelD6::FetchCommand() {
  const DecodedCommand& entry = Decoded(AllData.FetchAddress);
  AllData.FetchAddress = entry.next;
  return entry.record;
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
  const FastCommand* last = nullptr;
  TDataExchangeRecord first = slot.first, second = slot.second;
  auto settle = [&] {
    if (last == nullptr) return;
    slot.command = last->record;
    slot.first = first;
    slot.second = second;
    Decoder.Cmd = last->record;
    ProgramMemory.CurrentCmd = last->record;
    CommandFlags = last->code;
    last = nullptr;
  };
  // Neither changes within a paragraph: memory writes wait for its end, and
  // debugger requests are served there.
  const uint64_t generation = ProgramMemory.Map.CodeGeneration();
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
    for (uint32_t i = 0; i < run.count; ++i) {
      const FastCommand& command = run.commands[i];
      if (flags && ProgramMemory.BreakFlag(command.address))
        StatusReg.fetch_or(DBG_STAT_PM_BP, std::memory_order_acq_rel);
      last = &command;
      Fetch(command, &first, &second);
      command.run(first.value, second.value, &AllData, command.record, &Decoder.LastResult);
      AllData.Commutator.ComMovePos();
    }
    mParagraphCommands += run.count;
    AllData.FetchAddress = run.next;
    if (!run.endsParagraph) {
      if (run.count == kRunLength) continue;
      settle();
      return false;  // the next command takes the cell's path
    }
    if (FallThroughEnd()) continue;
    settle();
    return true;
  }
}

void TModelD6::Fetch(const FastCommand& command, TDataExchangeRecord* first, TDataExchangeRecord* second) {
  const TComandRecord& r = command.record;
  const TCommutatorD6& sw = AllData.Commutator;
  switch (command.fetch) {
    case FastCommand::kTwoDistances:
      first->value = switchboard(sw, r.F1 & 63);
      second->value = switchboard(sw, r.F2 & 63);
      second->address = ~uint64_t{0};
      break;
    case FastCommand::kDistanceAndSum: {
      const unsigned reg = (r.F2 & 63) >> 1;
      first->value = switchboard(sw, r.F1 & 63);
      second->value = uint64_t{r.V2} + (reg == 0 ? 0 : AllData.Registers.ReadReg(reg));
      second->address = ~uint64_t{0};
      break;
    }
    default:
      TCmdD6::FetchFirst(&AllData, r, first);
      TCmdD6::FetchSecond(&AllData, r, second);
      break;
  }
}

void TModelD6::DecodeRun(std::unique_ptr<DecodedRun>* kept, uint32_t address) {
  if (!*kept) *kept = std::make_unique<DecodedRun>();
  DecodedRun& run = **kept;
  run.count = 0;
  run.endsParagraph = false;
  uint32_t at = address;
  while (run.count < kRunLength && !run.endsParagraph) {
    const DecodedCommand& command = Decoded(at);
    if (!command.fast) break;
    const TComandRecord& r = command.record;
    FastCommand::Fetch fetch = FastCommand::kGeneral;
    if ((r.size & 3) == 0) fetch = FastCommand::kTwoDistances;
    if ((r.size & 3) == 2 && (r.F2 & 1) == 0) fetch = FastCommand::kDistanceAndSum;
    run.commands[run.count++] = {r, command.run, at, command.code, fetch};
    at = command.next;
    run.endsParagraph = command.record.cmp == 1;
  }
  run.address = address;
  run.next = at;
  run.generation = ProgramMemory.Map.CodeGeneration();
}

}  // namespace qvmodel
