// The D6 model: construction, loading, initialisation, the model thread with
// its paragraph loop, and the control slots the debugger calls.
//
// One pass of the thread's loop, with halt register 3 (single step):
//
//   paragraph at FetchAddress -> commands through the first cell
//   -> end report -> FetchAddress := NextAddress -> breakpoint test there
//   -> register and data-memory writes committed -> status 0x08
//   -> stop: status 0x0C, wait for a clear
#include "qvmodel_model.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <thread>
#include <utility>

#include "qv_helpers.h"

namespace qvmodel {

namespace {

const char* const kNoNextAddress =
    "The execution of the program has been stopped because an address of the next paragraph was "
    "not set.";
const char* const kDefaultDumpFile = "modelDM.txt";
// A constant, so that saying it needs no memory.
const char kOutOfMemory[] = "Not enough memory. Program stopped.";

void sleepOneMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void copyCut(char* to, const char* from, size_t size) {
  std::strncpy(to, from, size - 1);
  to[size - 1] = '\0';
}

// Only a regular file is opened: a FIFO would block the open.
bool opensForReading(const char* path) {
  const int fd = qv::openRegularFile(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

// ---- TParrentModel

std::string TParrentModel::ErrorTextCopy() const {
  std::lock_guard<std::mutex> lock(mErrorMutex);
  return ErrorText;
}

void TParrentModel::SetErrorText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mErrorMutex);
  ErrorText = text;
}

void TParrentModel::SetErrorText(const char* text) {
  std::lock_guard<std::mutex> lock(mErrorMutex);
  ErrorText.assign(text);
}

// ---- construction

TModelD6::TModelD6()
    : Out(&std::cout), mDecoded(new DecodedCommand[kDecodedEntries]), mRuns(new std::unique_ptr<DecodedRun>[kRunEntries]) {
  ElfPath = new char[kElfPathSize];
  ElfPath[0] = '\n';
  ElfPath[1] = '\0';
  DumpFileName = new char[kDumpFileNameSize];
  copyCut(DumpFileName, kDefaultDumpFile, kDumpFileNameSize);
  ProgramMemory.AllData = &AllData;
}

TModelD6::~TModelD6() {
  {
    std::lock_guard<std::mutex> lock(mControl);
    StopRequest.store(true, std::memory_order_release);
    if (ModelThread.joinable()) ModelThread.join();
    ThreadIsRunning.store(false);
  }
  ProgramMemory.Release();
  delete[] ElfPath;
  delete[] DumpFileName;
}

// ---- access from debugger threads

void TModelD6::SetBusy(bool busy) {
  std::lock_guard<std::mutex> lock(mRequestMutex);
  if (!busy) ServeRequest();
  mBusy = busy;
}

// Caller holds mRequestMutex. What the access throws (memory running out
// while it makes a page) is the requester's: it is rethrown on its thread.
void TModelD6::ServeRequest() {
  if (mRequest == nullptr) return;
  try {
    (*mRequest)();
  } catch (...) {
    mRequestFailure = std::current_exception();
  }
  mRequest = nullptr;
  mRequestPending.store(false, std::memory_order_relaxed);
  mRequestDone.notify_all();
}

void TModelD6::Access(const std::function<void()>& access) {
  std::unique_lock<std::mutex> lock(mRequestMutex);
  if (!mBusy) {
    access();  // the model thread cannot start executing while we hold the lock
    return;
  }
  mRequest = &access;
  mRequestPending.store(true, std::memory_order_release);
  mRequestDone.wait(lock, [this] { return mRequest == nullptr; });
  if (mRequestFailure) std::rethrow_exception(std::exchange(mRequestFailure, nullptr));
}

// ---- thread control

bool TModelD6::fStartThread() {
  std::lock_guard<std::mutex> lock(mControl);
  if (ThreadIsRunning.load()) return false;
  if (ModelThread.joinable()) ModelThread.join();  // an ended thread not yet joined
  try {
    ModelThread = boost::thread([this] { fExecuteAsAThread(); });
  } catch (const boost::thread_resource_error&) {
    // No thread to be had (its stack did not fit in the memory left): the
    // program stops before its next paragraph as when memory runs out in
    // one, and the status tells the waiting debugger so.
    EndForMemory();
    StatusReg.fetch_or(DBG_STAT_STOPPED | DBG_STAT_PAR_DONE, std::memory_order_acq_rel);
    return false;
  } catch (const std::bad_alloc&) {
    // No memory for the thread's own record: the same.
    EndForMemory();
    StatusReg.fetch_or(DBG_STAT_STOPPED | DBG_STAT_PAR_DONE, std::memory_order_acq_rel);
    return false;
  }
  ThreadIsRunning.store(true);
  return true;
}

void TModelD6::fWaitForExecutionIsOver() {
  if (ModelThread.joinable() && ModelThread.get_id() != boost::this_thread::get_id()) ModelThread.join();
  ThreadIsRunning.store(false);
}

void TModelD6::KillLocked() {
  if (!ThreadIsRunning.load()) return;
  StopRequest.store(true, std::memory_order_release);
  ThreadIsRunning.store(false);
  fWaitForExecutionIsOver();
}

void TModelD6::fKillThread() {
  std::lock_guard<std::mutex> lock(mControl);
  KillLocked();
}

void TModelD6::fKillThreadTCP() {
  std::lock_guard<std::mutex> lock(mControl);
  KillLocked();
  ProgramMemory.Release();
  delete[] ElfPath;
  ElfPath = nullptr;
  delete[] DumpFileName;
  DumpFileName = nullptr;
}

void TModelD6::fSetClear(bool clear) {
  std::lock_guard<std::mutex> lock(mControl);
  if (clear) StatusReg.store(0, std::memory_order_release);
}

// A new mode forgets a halt request not yet answered.
uint8_t TModelD6::fSetHalt(bool halt) {
  std::lock_guard<std::mutex> lock(mControl);
  const uint8_t value = halt ? 3 : 1;
  mHaltRequest.store(false, std::memory_order_release);
  HaltReg.store(value, std::memory_order_release);
  return value;
}

uint8_t TModelD6::fRequestHalt() {
  std::lock_guard<std::mutex> lock(mControl);
  HaltReg.store(3, std::memory_order_release);
  mHaltRequest.store(true, std::memory_order_release);
  return 3;
}

// The model thread sets status bits at any time: one compare-and-swap
// tests and clears together.
void TModelD6::fClearWhileRunning() {
  std::lock_guard<std::mutex> lock(mControl);
  constexpr uint8_t kStopped = DBG_STAT_STOPPED | DBG_STAT_PAR_DONE;
  uint8_t status = StatusReg.load(std::memory_order_acquire);
  while ((status & kStopped) != kStopped &&
         !StatusReg.compare_exchange_weak(status, status & (DBG_STAT_DM_BP | DBG_STAT_PM_BP),
                                          std::memory_order_acq_rel, std::memory_order_acquire)) {
  }
}

uint8_t TModelD6::fSetEnable(bool enable) {
  std::lock_guard<std::mutex> lock(mControl);
  uint8_t old = HaltReg.load(std::memory_order_acquire);
  if (enable) {
    old = HaltReg.fetch_or(DBG_CMD_ENABLE, std::memory_order_acq_rel);
  } else {
    old = HaltReg.fetch_and(static_cast<uint8_t>(~DBG_CMD_ENABLE), std::memory_order_acq_rel);
  }
  return old & DBG_CMD_HALT;
}

uint8_t TModelD6::fReadStatusReg() {
  std::lock_guard<std::mutex> lock(mControl);
  return StatusReg.load(std::memory_order_acquire);
}

bool TModelD6::fGetBits(char* tms, char* tdi, char* tdo) {
  std::lock_guard<std::mutex> lock(mControl);
  bool result = false;
  Access([&] { result = Tap.Transaction(tms, tdi, tdo, &ProgramMemory); });
  return result;
}

int TModelD6::GetCurrentProcessorState(int* next) {
  std::lock_guard<std::mutex> lock(mControl);
  int current = 0;
  Access([&] {
    const uint32_t goesOn = mInsideParagraph ? AllData.FetchAddress : AllData.NextAddress;
    if (next != nullptr) *next = static_cast<int>(goesOn);
    current = static_cast<int>(AllData.CurrentParagraph);
  });
  return current;
}

bool TModelD6::NextPosValidance(bool clear) {
  std::lock_guard<std::mutex> lock(mControl);
  bool result = false;
  Access([&] {
    if (clear) {
      AllData.NextAddressSet = false;
      return;
    }
    result = AllData.NextAddressSet || mInsideParagraph;  // inside, the program goes on
    std::lock_guard<std::mutex> textLock(mErrorMutex);
    if (!result && ErrorText.empty()) ErrorText = kNoNextAddress;
  });
  return result;
}

void TModelD6::SetExecuteAdress(unsigned address) {
  std::lock_guard<std::mutex> lock(mControl);
  Access([&] {
    AllData.FetchAddress = AllData.NextAddress = address;
    AllData.NextAddressSet = true;
    MovedExecution();
  });
}

// ---- image

bool TModelD6::fPreLoadBin() {
  std::lock_guard<std::mutex> lock(mControl);
  if (ElfPath == nullptr || mElfPathCut) return false;
  elf_version(EV_CURRENT);
  const int fd = qv::openRegularFile(ElfPath);
  if (fd < 0) return false;
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) {
    if (elf != nullptr) elf_end(elf);
    close(fd);
    return false;
  }
  FileDescriptor = fd;
  ElfHandle = elf;
  ElfHeader = elf32_getehdr(elf);
  ProgramHeaders = elf32_getphdr(elf);
  return true;
}

bool TModelD6::fPreLoadBinFromExistingELF(Elf*) {
  std::lock_guard<std::mutex> lock(mControl);
  if (ElfPath == nullptr || mElfPathCut) return false;
  elf_version(EV_CURRENT);
  const int fd = qv::openRegularFile(ElfPath);
  if (fd < 0) return false;
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  const bool ok = elf != nullptr && elf_kind(elf) == ELF_K_ELF;
  if (ok) {
    FileDescriptor = fd;
    ElfHeader = elf32_getehdr(elf);
    ProgramHeaders = elf32_getphdr(elf);
  } else {
    if (elf != nullptr) elf_end(elf);
    close(fd);
  }
  return ok;
}

bool TModelD6::fChekTheNumberOfPh() { return true; }

void TModelD6::fLoadBin() {
  std::lock_guard<std::mutex> lock(mControl);
  Access([&] {
    if (!ProgramMemory.fInicialize(FileDescriptor, ElfHandle, ProgramHeaders, ElfHeader, &AllData))
      SetErrorText(ProgramMemory.LoadError);
    MovedExecution();
  });
}

bool TModelD6::fCheckProcModel() {
  return ElfHeader != nullptr && (ElfHeader->e_machine == 0x8101 || ElfHeader->e_machine == 0x8102);
}

bool TModelD6::fRunElfPath() { return !mElfPathCut && opensForReading(ElfPath); }

// A path cut to fit ElfPath may name another file: it is kept, but never
// opened.
bool TModelD6::fSetElfPath(char* path) {
  if (path == nullptr) return false;
  if (ElfPath != nullptr) {
    copyCut(ElfPath, path, kElfPathSize);
    mElfPathCut = std::strlen(path) >= kElfPathSize;
  }
  return opensForReading(path);
}

// ---- initialisation and reset

void TModelD6::InicializeLocked() {
  AllData.Commutator.fInicialize(&AllData.DataMemory);
  AllData.Registers.fInicialize();
  AllData.DataMemory.fInicialize(&ProgramMemory.Map, &StatusReg);
  for (TCellD6& cell : Cells) cell.fInicialize(&Decoder);
  Decoder.fInicialize(&AllData);
  HaltReg.store(0, std::memory_order_release);
  StatusReg.store(0, std::memory_order_release);
  AllData.NextAddressSet = true;
  // A stale else address or fall-through would redirect the restarted
  // program.
  AllData.ElseAddress = 0;
  AllData.ElseAddressSet = false;
  AllData.FallThrough = false;
  AllData.CurrentParagraph = 0;
  Tap.Status = &StatusReg;
  Tap.Halt = &HaltReg;
  Tap.DataMemory = &AllData;
  StopRequest.store(false, std::memory_order_release);
  mHaltRequest.store(false, std::memory_order_release);
  CommandFlags = 0;
  ResultCounter = 0;
  SetErrorText("");
}

void TModelD6::fInicialize() {
  std::lock_guard<std::mutex> lock(mControl);
  Access([&] {
    InicializeLocked();
    MovedExecution();
  });
}

// Allocates nothing (the pages and kept decodings are freed, the image is
// shared, the names are constants): a kill is what gives memory back when
// it has run out, so it must not need any.
void TModelD6::Reset() {
  std::lock_guard<std::mutex> lock(mControl);
  KillLocked();
  // The thread has ended: nothing else touches the state.
  ProgramMemory.DeInicialize();
  ProgramMemory.fReload();
  if (!ProgramMemory.Loaded && !ProgramMemory.LoadError.empty()) SetErrorText(ProgramMemory.LoadError);
  AllData.FetchAddress = AllData.NextAddress = 0;
  InicializeLocked();
}

bool TModelD6::gdbStopOutput() {
  std::lock_guard<std::mutex> lock(mControl);
  return TraceOutput.exchange(false, std::memory_order_acq_rel);
}

void TModelD6::gdbReturnOutput(bool on) {
  std::lock_guard<std::mutex> lock(mControl);
  TraceOutput.store(on, std::memory_order_release);
}

// ---- memory, registers, flags

void TModelD6::SetPMInteruption(uint64_t address, bool on) {
  std::lock_guard<std::mutex> lock(mControl);
  Access([&] { ProgramMemory.SetPMInteruption(address, on); });
}

void TModelD6::SetDMInteruption(uint64_t word, bool on) {
  std::lock_guard<std::mutex> lock(mControl);
  Access([&] { ProgramMemory.WriteBP(static_cast<uint32_t>(word) * 8u, on); });
}

void TModelD6::SetMem(uint64_t word, uint64_t value) {
  std::lock_guard<std::mutex> lock(mControl);
  Access([&] { AllData.DataMemory.Write_q(value, static_cast<uint32_t>(word) * 8u); });
}

uint64_t TModelD6::PrintMem(uint64_t word) {
  std::lock_guard<std::mutex> lock(mControl);
  uint64_t value = 0;
  Access([&] { AllData.DataMemory.ReadMem_q(&value, static_cast<uint32_t>(word) * 8u); });
  return value;
}

// The register file has 32 registers; other numbers read 0 and take no write.
void TModelD6::SetReg(uint64_t reg, uint64_t value) {
  if (reg >= D6_REGISTER_COUNT) return;
  std::lock_guard<std::mutex> lock(mControl);
  Access([&] { AllData.Registers.FastWrite_q(value, static_cast<unsigned>(reg)); });
}

uint64_t TModelD6::PrintReg(uint64_t reg) {
  if (reg >= D6_REGISTER_COUNT) return 0;
  std::lock_guard<std::mutex> lock(mControl);
  uint64_t value = 0;
  Access([&] { value = AllData.Registers.ReadReg(static_cast<unsigned>(reg)); });
  return value;
}

// ---- the model thread

void TModelD6::Wait() {
  if ((HaltReg.load(std::memory_order_acquire) & DBG_CMD_ENABLE) == 0) return;
  SetBusy(false);
  do {
    sleepOneMillisecond();
    std::lock_guard<std::mutex> lock(mRequestMutex);
    ServeRequest();
  } while ((StatusReg.load(std::memory_order_acquire) & DBG_STAT_STOPPED) != 0 &&
           !StopRequest.load(std::memory_order_acquire) &&
           (HaltReg.load(std::memory_order_acquire) & DBG_CMD_ENABLE) != 0);
  SetBusy(true);
}

void TModelD6::StopAndWait() {
  mHaltRequest.store(false, std::memory_order_release);  // answered
  if (DumpType != 0) fDumpMemoryToConsole();
  StatusReg.fetch_or(DBG_STAT_STOPPED | DBG_STAT_PAR_DONE, std::memory_order_acq_rel);
  Wait();
}

bool TModelD6::BreakIn() {
  mInsideParagraph = true;
  if (mRequestPending.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(mRequestMutex);
    ServeRequest();
  }
  if (mHaltRequest.load(std::memory_order_acquire) && !StopRequest.load(std::memory_order_acquire)) StopAndWait();
  mInsideParagraph = false;
  return mMoved || StopRequest.load(std::memory_order_acquire);
}

void TModelD6::fExecuteAsAThread() {
  SetBusy(true);
  for (bool ended = false; !ended;) {
    try {
      while (!RunLoopStep()) {
      }
      ended = true;
    } catch (const std::bad_alloc&) {
      StopForMemory();
    }
  }
  Out->flush();
  SetBusy(false);
}

// Memory ran out inside a paragraph (a page for a write, a decoded run, the
// statistics): the program cannot go on as written. It ends there, as when
// no next address was set, with what the paragraph queued dropped, and the
// thread parks without the data view (which may need memory too); the
// debugger's session goes on, and a kill gives the memory back.
void TModelD6::StopForMemory() {
  EndForMemory();
  if (StopRequest.load(std::memory_order_acquire)) return;
  mHaltRequest.store(false, std::memory_order_release);
  StatusReg.fetch_or(DBG_STAT_STOPPED | DBG_STAT_PAR_DONE, std::memory_order_acq_rel);
  Wait();
}

// The program ends where it is, as when no next address was set, with what
// the paragraph queued dropped; the message is said and kept.
void TModelD6::EndForMemory() {
  AllData.Registers.DropPending();
  AllData.DataMemory.DropDelayed();
  AllData.FallThrough = false;
  AllData.NextAddressSet.store(false, std::memory_order_relaxed);
  CommandFlags = 0;
  mInsideParagraph = false;
  mMoved = false;
  SetErrorText(kOutOfMemory);  // within the text's room: nothing allocated
  // A line the trace could not make has failed the stream, not the device.
  // The message is written from a constant: the debugger's line output
  // sends a line it has no memory to keep at once.
  Out->clear();
  Out->write(kOutOfMemory, sizeof kOutOfMemory - 1);
  Out->put('\n');
  Out->flush();
  HaltReg.store(3, std::memory_order_release);
}

// Bit 3 says a paragraph has been executed since the debugger last cleared
// the status. Set once: a locked read-modify-write per paragraph would cost
// the model more than a third of its speed.
void TModelD6::MarkParagraphDone() {
  if ((StatusReg.load(std::memory_order_acquire) & DBG_STAT_PAR_DONE) == 0)
    StatusReg.fetch_or(DBG_STAT_PAR_DONE, std::memory_order_acq_rel);
}

void TModelD6::BeginParagraph() {
  AllData.NextAddressSet.store(false, std::memory_order_relaxed);
  AllData.CurrentParagraph = AllData.FetchAddress;
  mParagraphCommands = 0;
}

void TModelD6::EndParagraph() {
  AllData.FetchAddress = AllData.NextAddress;
  if (ProgramMemory.BreakFlag(AllData.NextAddress)) StatusReg.fetch_or(DBG_STAT_PM_BP, std::memory_order_acq_rel);
  // The paragraph's register and data-memory writes take effect together,
  // so a stop, a data view and the program end all show them.
  AllData.Registers.ReWriteReg();
  AllData.DataMemory.Write_execute();
  MarkParagraphDone();
}

bool TModelD6::RunLoopStep() {
  if (StopRequest.load(std::memory_order_acquire)) {
    HaltReg.store(3, std::memory_order_release);
    return true;
  }
  if (AllData.NextAddressSet.load(std::memory_order_relaxed)) {
    BeginParagraph();
    fExecutePar();
    if (mMoved) {
      // Abandoned while stopped inside: nothing of it takes effect, and
      // execution goes on at the address set.
      mMoved = false;
      AllData.Registers.DropPending();
      AllData.DataMemory.DropDelayed();
      AllData.FallThrough = false;
      CommandFlags = 0;
      return false;
    }
    fCMDOutPut(CommandFlags | CMD_PAR_COMPLETE);
    CommandFlags = 0;
    EndParagraph();
    if (mRequestPending.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(mRequestMutex);
      ServeRequest();
    }
    if (AllData.NextAddressSet.load(std::memory_order_relaxed)) {
      const uint8_t status = StatusReg.load(std::memory_order_acquire);
      if (HaltReg.load(std::memory_order_acquire) == 3 || (status & (DBG_STAT_DM_BP | DBG_STAT_PM_BP)) != 0) {
        if (StopRequest.load(std::memory_order_acquire)) return false;
        StopAndWait();
      }
      return false;
    }
  } else {
    MarkParagraphDone();
  }
  // The program has ended: park.
  HaltReg.store(3, std::memory_order_release);
  if (StopRequest.load(std::memory_order_acquire)) return true;
  StopAndWait();
  return false;
}

}  // namespace qvmodel
