// TBridge: loading the image into a new D6 model, and every way of letting
// the model run, with the report that follows a step or a continue:
//
//   (qv-dbg) n
//
//   Stopped at start:0x0 sum.s:17 before loop:0x20 sum.s:24
//
// The waits poll the model's status (bits 2 and 3 both set: stopped). They
// run on the thread that executes commands, while the console reader may
// call Stop, Kill or Exit from its own thread: a kill is seen through the
// Kills counter, so a wait that set Waiting again after the kill still ends.
//
// A stop is meant for the command handed over before it: whoever hands a
// command over clears StopRequest, Stop sets it, and a run that starts
// with it set is halted at once. So a stop that comes while the command is
// on its way (the model thread not started yet) still ends its run:
//
//   hand-over: StopRequest := false     Stop: StopRequest := true
//   run: Waiting := true, start model         Waiting or thread running?
//        StopRequest? -> halt request         yes: halt requests until stopped
#include "qvdbg_bridge.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <iomanip>
#include <set>

#include "qvdbg_elf.h"
#include "qvdbg_interface.h"
#include "qvdbg_line_output.h"
#include "qvmodel_model.h"

using qvmodel::TInputJTag;
using qvmodel::TModelD6;

namespace {

constexpr size_t kTextSize = 1024;  // label and file buffers of the lookups

bool ShowsStopped(uint8_t status) { return (status & 0xC) == 0xC; }

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// An image error of the console: the message, then the process ends.
[[noreturn]] void EndWithImageError(const std::string& message) {
  DebuggerOutput() << message << '\n';
  DebuggerOutput().flush();
  std::exit(1);
}

const char* const kStopHeads[] = {
    "Stopped at ",
    "Stopped by watch point at ",
    "Stopped by break point at ",
    "Stopped by break and watch points at ",
};

}  // namespace

// ---- loading

int TBridge::Inicialize(char* imagePath, TInterface* owner, char* port, bool pluginFlag) {
  Owner = owner;
  StopRequest = false;
  TElf elf;
  if (!elf.fRunElfPath(imagePath)) {
    if (pluginFlag) return 1;
    EndWithImageError("File doesn`t exist");
  }
  if (!elf.fPreLoadBin()) {
    if (pluginFlag) return 1;
    EndWithImageError("This is not an ELF file");
  }
  ProcessorCode = elf.fCheckProcModel();
  TModelD6* model = new TModelD6;
  model->Out = &DebuggerOutput();  // its trace, on the model thread
  model->PortName = port;
  Waiting = false;
  model->fSetElfPath(imagePath);
  model->ElfHandle = elf.ElfHandle;
  model->ProgramHeaders = elf.ProgramHeaders;
  model->ElfHeader = elf.ElfHeader;
  model->FileDescriptor = elf.FileDescriptor;
  // A load the model refuses (its checks of the program headers and
  // segments) ends like the other image failures: running on without
  // memory would only fail later.
  std::string refusal;
  if (model->fChekTheNumberOfPh()) {
    model->fLoadBin();
    refusal = model->ErrorTextCopy();
  } else {
    refusal = "Invalid number of program headers in ELF file";
  }
  if (refusal.empty()) {
    model->fInicialize();
    Model = model;
    ElfHandle = model->ElfHandle;
    return 0;
  }
  delete model;
  elf_end(elf.ElfHandle);
  close(elf.FileDescriptor);
  if (pluginFlag) return 1;
  EndWithImageError(refusal);
}

// ---- waiting

uint8_t TBridge::ReadStatus() {
  TInputJTag port(Model, ProcessorCode, nullptr);
  return static_cast<uint8_t>(port.DBG_STAT_REG_RD());
}

bool TBridge::Interrupted(unsigned kills) const {
  return Kills.load(std::memory_order_acquire) != kills ||
         (Owner != nullptr && Owner->QuitFlag.load(std::memory_order_acquire));
}

bool TBridge::WaitForStop(unsigned kills, int pollMs, bool throughPort) {
  bool stopped = false;
  while (!Interrupted(kills)) {
    const uint8_t status = throughPort ? ReadStatus() : Model->fReadStatusReg();
    if (ShowsStopped(status)) {
      stopped = true;
      break;
    }
    SleepMs(pollMs);
  }
  Waiting = false;
  return stopped;
}

void TBridge::RunAndReport(bool halt) {
  const unsigned kills = Kills.load(std::memory_order_acquire);
  Model->fSetHalt(halt);
  Model->fSetClear(true);
  Waiting = true;
  Model->fStartThread();
  if (StopRequest) Model->fRequestHalt();
  WaitForStop(kills, 10, true);
  StopReport();
}

// ---- execution

void TBridge::Step() {
  if (Model == nullptr) return;
  DebuggingStarted = true;
  RunAndReport(true);
}

void TBridge::Continue() {
  if (Model == nullptr) return;
  if (!DebuggingStarted) {
    DebuggingStarted = true;
    if (Owner != nullptr) Owner->LoadALLBreakPoints();
  }
  RunAndReport(false);
}

// "run" runs without breakpoints: the interpreter has unloaded them, and
// the first-time load of Continue would put them back.
void TBridge::Run() {
  if (Model == nullptr) return;
  DebuggingStarted = true;
  RunAndReport(false);
}

// Halt requests stop the model inside a paragraph that does not end. The
// model may stop by itself (a breakpoint, a watch) between a status read
// and the request: the clear that goes with each request acts only while
// the model still runs, so that stop stays as it happened, its causes and
// all, for the report.
void TBridge::Stop() {
  StopRequest = true;
  if (Model == nullptr) return;
  const unsigned kills = Kills.load(std::memory_order_acquire);
  auto gone = [&] { return Interrupted(kills) || (!Waiting && !Model->ThreadIsRunning); };
  if (gone()) return;
  uint8_t status = ReadStatus();
  if (ShowsStopped(status)) return;
  for (;;) {
    while (!ShowsStopped(status)) {
      if (gone()) return;  // killed meanwhile
      Model->fRequestHalt();
      Model->fClearWhileRunning();
      StopRequest = true;
      SleepMs(10);
      status = ReadStatus();
    }
    SleepMs(100);
    status = ReadStatus();
    if (ShowsStopped(status)) return;
  }
}

void TBridge::Kill() {
  if (Model == nullptr) return;
  Model->Reset();  // allocates nothing: it is what gives memory back
  {
    std::lock_guard<std::mutex> lock(mBreaksMutex);
    mUserBreaks.clear();
  }
  Kills.fetch_add(1, std::memory_order_acq_rel);
  Waiting = false;
}

void TBridge::Exit() {
  if (Model == nullptr) return;
  Model->Reset();
  {
    std::lock_guard<std::mutex> lock(mBreaksMutex);
    mUserBreaks.clear();
  }
  Kills.fetch_add(1, std::memory_order_acq_rel);
  Waiting = false;
  Model->fKillThreadTCP();
}

bool TBridge::UserBreakAt(uint64_t address) {
  std::lock_guard<std::mutex> lock(mBreaksMutex);
  return mUserBreaks.count(address) != 0;
}

uint64_t TBridge::StepBreakAddress(uint64_t address) const {
  return ProcessorCode == 1 ? address * 8 : address;
}

// One paragraph, silently. The breakpoint at the next paragraph is cleared
// again unless the user's was there (loaded), so no later run stops where
// nobody asked.
bool TBridge::SilentStep() {
  if (Model == nullptr) return false;
  const unsigned kills = Kills.load(std::memory_order_acquire);
  uint64_t next = 0;
  GetCurrentProcessorState(&next);
  const bool hadBreak = UserBreakAt(next);
  Model->SetPMInteruption(next, true);
  Model->fSetHalt(true);
  Model->fSetClear(true);
  Waiting = true;
  Model->fStartThread();
  if (StopRequest) Model->fRequestHalt();
  const bool stopped = WaitForStop(kills, 1, false);
  if (!hadBreak) Model->SetPMInteruption(next, false);
  return stopped;
}

void TBridge::Until(uint32_t target) {
  if (Model == nullptr) return;
  DebuggingStarted = true;
  const unsigned kills = Kills.load(std::memory_order_acquire);
  const bool trace = Model->gdbStopOutput();
  bool running = SilentStep();
  Model->fStartThread();
  uint64_t next = 0;
  GetCurrentProcessorState(&next);
  auto goOn = [&] {
    return running && !Interrupted(kills) && next <= target && Model->NextPosValidance(false) &&
           !StopRequest;
  };
  while (goOn()) {
    while (goOn()) {
      running = SilentStep();
      GetCurrentProcessorState(&next);
    }
    if (!running) break;
    SleepMs(10);
    GetCurrentProcessorState(&next);
  }
  const uint32_t current = GetCurrentProcessorState(&next);
  DebuggerOutput() << "\nStopped at " << Label(current);
  if (Model->NextPosValidance(false)) DebuggerOutput() << " before " << Label(next);
  DebuggerOutput() << '\n';
  Model->gdbReturnOutput(trace);
}

void TBridge::Where(uint32_t target) {
  if (Model == nullptr) return;
  DebuggingStarted = true;
  const unsigned kills = Kills.load(std::memory_order_acquire);
  const bool trace = Model->gdbStopOutput();
  bool running = SilentStep();
  Model->fStartThread();
  size_t width = 3;
  size_t onLine = 0;
  uint64_t next = 0;
  uint32_t current = GetCurrentProcessorState(&next);
  while (running && !Interrupted(kills)) {
    running = SilentStep();
    if (running) {
      Waiting = true;
      running = WaitForStop(kills, 10, true);
    }
    current = GetCurrentProcessorState(&next);
    const std::string label = Label(current);
    DebuggerOutput() << "->" << std::setw(static_cast<int>(width)) << std::setfill(' ') << label;
    width = std::max(width, label.size());
    ++onLine;
    if (4 - static_cast<long>(width / 10) < static_cast<long>(onLine)) {  // wide labels: shorter lines
      DebuggerOutput() << '\n';
      onLine = 0;
    }
    if (current == target || !Model->NextPosValidance(false) || StopRequest) break;
  }
  if (current != target) DebuggerOutput() << "\nEnd";
  DebuggerOutput() << '\n';
  Model->gdbReturnOutput(trace);
}

void TBridge::tStepOver() {
  if (Model == nullptr) return;
  uint64_t next = 0;
  const uint32_t current = GetCurrentProcessorState(&next);
  uint64_t low1 = 0, high1 = 0;
  char file[kTextSize];
  uint64_t line = 0;
  bool epilogue = false;
  if (Owner == nullptr || !Owner->DefineLexicalBlockByAddress(&low1, &high1, static_cast<unsigned>(next)) ||
      !Owner->DefinePositionInFileByAddress(file, &line, next, &epilogue) || epilogue) {
    Step();
    return;
  }
  Step();
  uint64_t next2 = 0;
  GetCurrentProcessorState(&next2);
  uint64_t low2 = 0, high2 = 0;
  if (Owner->DefineLexicalBlockByAddress(&low2, &high2, static_cast<unsigned>(next2))) {
    const bool nested = low2 >= low1 && high2 <= high1;
    const bool encloses = low2 < low1 && high2 > high1;
    if (nested || encloses) return;
  }
  // Breakpoints on every line record of the first block and of the block
  // that holds the current paragraph: walking the records, not every
  // address, keeps this bounded whatever the block bounds are.
  uint64_t low3 = 0, high3 = 0;
  const bool hasBlock3 = Owner->DefineLexicalBlockByAddress(&low3, &high3, current);
  const uint64_t step = ProcessorCode == 1 ? 1 : 4;
  auto inRange = [step](uint64_t a, uint64_t low, uint64_t high) {
    return a >= low && a <= high && (a - low) % step == 0;
  };
  std::set<uint64_t> addresses;
  if (Owner->DwarfTree != nullptr) {
    for (const TMeshOfDatalines* r = Owner->DwarfTree->Lines.Next; r != nullptr; r = r->Next) {
      const uint64_t a = r->LowAddress;
      if (inRange(a, low1, high1) || (hasBlock3 && inRange(a, low3, high3))) addresses.insert(a);
    }
  }
  std::vector<uint64_t> set;
  for (uint64_t a : addresses) {
    const uint64_t at = StepBreakAddress(a);
    if (UserBreakAt(at)) continue;  // the user's stays
    Model->SetPMInteruption(at, true);
    set.push_back(at);
  }
  Continue();
  for (uint64_t at : set) Model->SetPMInteruption(at, false);
}

void TBridge::tStepOut() {
  if (Model == nullptr) return;
  uint64_t next = 0;
  GetCurrentProcessorState(&next);
  char file[kTextSize];
  uint64_t line = 0;
  bool epilogue = false;
  uint64_t end = 0;
  if (Owner == nullptr || !Owner->DefinePositionInFileByAddress(file, &line, next, &epilogue) ||
      epilogue || !Owner->DefineEpilogePositionInFileByPosInFile(file, line, &end)) {
    Step();
    return;
  }
  Owner->ClearBreaks();
  const uint64_t at = StepBreakAddress(end);
  Model->SetPMInteruption(at, true);
  Continue();
  Model->SetPMInteruption(at, false);
}

// ---- the stop report

std::string TBridge::Label(uint64_t address) {
  char text[kTextSize] = {};
  if (Owner != nullptr) Owner->UndentifyParagraph(address, text);
  text[kTextSize - 1] = '\0';
  return text;
}

// The file's name whole: a path may be longer than the name buffers.
std::string TBridge::Position(uint64_t address) {
  std::string file;
  uint64_t line = 0;
  bool epilogue = false;
  if (Owner == nullptr || !Owner->DefinePositionInFileByAddress(&file, &line, address, &epilogue))
    return {};
  return " " + file + ":" + std::to_string(line);
}

// The status is read once: its breakpoint bits choose the one head.
void TBridge::StopReport() {
  DebuggerOutput() << '\n';
  uint64_t next = 0;
  const uint32_t current = GetCurrentProcessorState(&next);
  const uint8_t hits = ReadStatus() & 3;
  DebuggerOutput() << kStopHeads[hits] << Label(current) << Position(current);
  if (hits == 2 || Model->NextPosValidance(false))
    DebuggerOutput() << " before " << Label(next) << Position(next);
  else
    DebuggerOutput() << ". The address of the next paragraph hasn`t been set.";
  DebuggerOutput() << "\n\n";
  DebuggerOutput().flush();
}

// ---- state, memory, registers, breakpoint flags
//
// Without a model (nothing loaded) reads give 0 and writes do nothing.

uint32_t TBridge::GetCurrentProcessorState(uint64_t* next) {
  *next = 0;
  if (Model == nullptr) return 0;
  int nextAddress = 0;
  const int current = Model->GetCurrentProcessorState(&nextAddress);
  *next = static_cast<uint32_t>(nextAddress);  // the model keys addresses as u32
  return static_cast<uint32_t>(current);
}

void TBridge::SetExecuteAdress(uint32_t address) {
  if (Model != nullptr) Model->SetExecuteAdress(address);
}

uint64_t TBridge::PrintMem(uint32_t word) {
  if (Model == nullptr) return 0;
  TInputJTag port(Model, ProcessorCode, nullptr);
  return port.DM_RD(ProcessorCode == 1 ? (word & 0x3FFF) : word);
}

void TBridge::SetMem(uint64_t value, uint32_t word) {
  if (Model == nullptr) return;
  TInputJTag port(Model, ProcessorCode, nullptr);
  port.DM_WR(word, value);
}

uint64_t TBridge::PrintReg(uint32_t reg) {
  if (Model == nullptr) return 0;
  TInputJTag port(Model, ProcessorCode, nullptr);
  port.Cell = Owner != nullptr ? Owner->Cell : 0;
  return port.CPU_REGS_RD(reg);
}

void TBridge::SetReg(uint64_t value, uint32_t reg) {
  if (Model == nullptr) return;
  TInputJTag port(Model, ProcessorCode, nullptr);
  port.Cell = Owner != nullptr ? Owner->Cell : 0;
  port.CPU_REGS_WR(reg, value);
}

bool TBridge::SetPMItteruption(uint64_t address, bool on) {
  if (Model == nullptr) return true;
  Model->SetPMInteruption(address, on);
  std::lock_guard<std::mutex> lock(mBreaksMutex);
  if (on)
    mUserBreaks.insert(address);
  else
    mUserBreaks.erase(address);
  return true;
}

void TBridge::SetDMItteruption(uint64_t word, bool on) {
  if (Model == nullptr) return;
  TInputJTag port(Model, ProcessorCode, nullptr);
  port.DM_WR_BP(static_cast<uint32_t>(word), on);
}

void* TBridge::ConnectByJtagPart1(uint32_t*, uint32_t*) { return nullptr; }
void TBridge::ConnectByJtagPart2(uint32_t, uint32_t) {}
