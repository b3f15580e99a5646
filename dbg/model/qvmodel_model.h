// The model object: the abstract interface through which the debugger drives
// a processor model, and the D6 model that runs an image paragraph by
// paragraph in a thread of its own.
//
//   TModelD6* model = new TModelD6;           // then the image handles
//   model->fLoadBin();  model->fInicialize();
//   model->fSetHalt(true);                    // stop after every paragraph
//   model->fSetClear(true);  model->fStartThread();
//   while ((model->fReadStatusReg() & 0xC) != 0xC) sleep 1 ms;
//   int next;  unsigned done = model->GetCurrentProcessorState(&next);
//
// Threads. Every slot a debugger thread calls takes the control mutex, which
// the model thread never takes. The status, halt and stop bytes are atomics.
// Any other state (memory, registers, paragraph addresses, trace options) is
// touched by a debugger thread only while the model thread is not executing:
// when it waits at a stop, is parked, has ended or was never started, the
// access runs at once; while it executes, the access is posted and the model
// thread runs it at its next paragraph end (after the commits), or inside a
// paragraph that has run kLongParagraph commands and goes on. The model
// thread's only cost for this is one flag load per paragraph or run of
// commands.
//
// A paragraph that never ends (a run of empty command words through a large
// zero-filled segment) still answers: inside it, posted accesses are served
// and a halt request (fRequestHalt, the debugger's stop) stops it where it
// is, showing 0x0C as at a paragraph end. While stopped there the current
// paragraph is the one in progress, the next address is where it goes on,
// and a clear resumes it; an execution address set meanwhile (a jump, a
// load) abandons the rest of it, its pending writes dropped.
#pragma once

#include <elf.h>
#include <libelf.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include <boost/thread/thread.hpp>

#include "qvmodel_all_data.h"
#include "qvmodel_cell.h"
#include "qvmodel_decoder.h"
#include "qvmodel_jtag.h"
#include "qvmodel_program_memory.h"
#include "qvmodel_stat.h"

namespace qvmodel {

class TParrentModel {
 public:
  // The error text has room for every message the model keeps, so that
  // setting one never allocates: memory running out must still be said.
  static constexpr size_t kErrorTextRoom = 256;

  TParrentModel() { ErrorText.reserve(kErrorTextRoom); }
  virtual ~TParrentModel() = default;

  virtual bool fStartThread() = 0;
  virtual void fWaitForExecutionIsOver() = 0;
  virtual void fKillThread() = 0;
  virtual void fKillThreadTCP() = 0;
  virtual void fSetClear(bool clear) = 0;
  virtual uint8_t fSetHalt(bool halt) = 0;
  virtual uint8_t fSetEnable(bool enable) = 0;
  virtual uint8_t fReadStatusReg() = 0;
  virtual bool fGetBits(char* tms, char* tdi, char* tdo) = 0;
  virtual int GetCurrentProcessorState(int* next) = 0;
  virtual bool NextPosValidance(bool clear) = 0;
  virtual void SetExecuteAdress(unsigned address) = 0;
  virtual bool fPreLoadBin() = 0;
  virtual bool fPreLoadBinFromExistingELF(Elf* elf) = 0;
  virtual bool fChekTheNumberOfPh() = 0;
  virtual void fLoadBin() = 0;
  virtual bool fCheckProcModel() = 0;
  virtual int cl_parser(int count, char** words) = 0;
  virtual bool fRunElfPath() = 0;
  virtual bool fSetElfPath(char* path) = 0;
  virtual void fInicialize() = 0;
  virtual void Reset() = 0;
  virtual bool gdbStopOutput() = 0;
  virtual void gdbReturnOutput(bool on) = 0;
  virtual void SetPMInteruption(uint64_t address, bool on) = 0;
  virtual void SetDMInteruption(uint64_t word, bool on) = 0;
  virtual void SetMem(uint64_t word, uint64_t value) = 0;
  virtual void SetReg(uint64_t reg, uint64_t value) = 0;
  virtual uint64_t PrintMem(uint64_t word) = 0;
  virtual uint64_t PrintReg(uint64_t reg) = 0;
  virtual void RDStatReg() = 0;
  virtual void WRCMDReg(uint64_t value) = 0;
  // Halt register 3, and a stop as soon as possible: at the end of the
  // paragraph in progress, or inside it when it is long. A model that can
  // stop only at paragraph ends just sets the halt.
  virtual uint8_t fRequestHalt() { return fSetHalt(true); }
  // The clear of a stop request: the status is cleared only while it shows
  // the model running (bits 2 and 3 not both set), and the stop causes met
  // so far (bits 0 and 1) stay, so a stop that has happened is never wiped
  // and a stopped model is never released. A model that cannot test and
  // clear in one step leaves the status alone.
  virtual void fClearWhileRunning() {}

  // The model's last error text, as a copy: the model thread may set it.
  std::string ErrorTextCopy() const;

  char* ElfPath = nullptr;
  Elf* ElfHandle = nullptr;
  Elf32_Phdr* ProgramHeaders = nullptr;
  Elf32_Ehdr* ElfHeader = nullptr;
  int FileDescriptor = -1;
  char* PortName = nullptr;
  bool DrivenByDebugger = false;
  std::atomic<bool> ThreadIsRunning{false};
  // The model thread may set it: read it through ErrorTextCopy while the
  // thread runs.
  std::string ErrorText;

 protected:
  void SetErrorText(const std::string& text);
  // A constant text: within kErrorTextRoom, nothing is allocated.
  void SetErrorText(const char* text);

  mutable std::mutex mErrorMutex;
};

class TModelD6 : public TParrentModel {
 public:
  static constexpr size_t kElfPathSize = 100;
  static constexpr size_t kDumpFileNameSize = 200;

  TModelD6();
  ~TModelD6() override;
  TModelD6(const TModelD6&) = delete;
  TModelD6& operator=(const TModelD6&) = delete;

  bool fStartThread() override;
  void fWaitForExecutionIsOver() override;
  void fKillThread() override;
  void fKillThreadTCP() override;
  void fSetClear(bool clear) override;
  uint8_t fSetHalt(bool halt) override;
  uint8_t fSetEnable(bool enable) override;
  uint8_t fReadStatusReg() override;
  bool fGetBits(char* tms, char* tdi, char* tdo) override;
  int GetCurrentProcessorState(int* next) override;
  bool NextPosValidance(bool clear) override;
  void SetExecuteAdress(unsigned address) override;
  bool fPreLoadBin() override;
  bool fPreLoadBinFromExistingELF(Elf* elf) override;
  bool fChekTheNumberOfPh() override;
  void fLoadBin() override;
  bool fCheckProcModel() override;
  int cl_parser(int count, char** words) override;
  bool fRunElfPath() override;
  bool fSetElfPath(char* path) override;
  void fInicialize() override;
  void Reset() override;
  bool gdbStopOutput() override;
  void gdbReturnOutput(bool on) override;
  void SetPMInteruption(uint64_t address, bool on) override;
  void SetDMInteruption(uint64_t word, bool on) override;
  void SetMem(uint64_t word, uint64_t value) override;
  void SetReg(uint64_t reg, uint64_t value) override;
  uint64_t PrintMem(uint64_t word) override;
  uint64_t PrintReg(uint64_t reg) override;
  void RDStatReg() override {}
  void WRCMDReg(uint64_t) override {}
  uint8_t fRequestHalt() override;
  void fClearWhileRunning() override;

  // Commands a paragraph runs before it takes accesses and halt requests
  // inside.
  static constexpr uint64_t kLongParagraph = 4096;

  // Statistics of this model: the debugger's "stat" command drives it.
  // Init and Output run while the model is stopped or through Access.
  TStat Stat;

  // Runs `access` on the model's state without racing the model thread
  // (see the file head); for the debugger's reads of state no slot covers.
  void Access(const std::function<void()>& access);

  sAllData AllData;
  TMemoryD6 ProgramMemory;
  TCmdD6 Decoder;
  TCellD6 Cells[4];
  TTagD6 Tap;
  std::atomic<uint8_t> HaltReg{0};
  std::atomic<uint8_t> StatusReg{0};
  std::atomic<bool> StopRequest{false};
  std::atomic<bool> TraceOutput{false};
  int CommandFlags = 0;

  // Trace and data-view options (the "model" command's words).
  int InstOutputModes = 0;
  bool ShowSwitchboard = false;
  bool ResultTagHex = false;
  uint64_t ResultCounter = 0;
  int DumpType = 0;
  bool DumpRaw = true;
  int DumpLineLength = 2;
  int DumpFrom = 0;
  int DumpTo = -1;
  bool DumpAddressLines = false;
  char* DumpFileName = nullptr;

  // Where the trace and the data views go; the standard output unless a
  // test redirects it before the thread starts.
  std::ostream* Out;

  // Trace and views, called by the model thread.
  void fCMDOutPut(int code);
  void fOutPutResult();
  void fStartOutPut();
  void fDumpMemoryToConsole();
  void fWriteAsNumb();
  void fWriteAsTxt();
  void fWriteAsTxtToFile(FILE* file);

 private:
  void fExecuteAsAThread();
  void fExecutePar();
  // One pass of the loop: true when the thread is to return.
  bool RunLoopStep();
  // Program end or stop: the data view, the stop bits, then the wait.
  void StopAndWait();
  // Memory ran out on the model thread: the program ends there, reported.
  void StopForMemory();
  // The program's state and message when memory ran out, without the wait.
  void EndForMemory();
  void Wait();
  void MarkParagraphDone();
  // A paragraph's start, and its end without the report: the next address
  // fetched from, its breakpoint tested, the paragraph's writes made.
  void BeginParagraph();
  void EndParagraph();
  void ElseRule();
  void PrintFieldLine();
  void PrintValueOperand(uint32_t field, uint32_t word);
  void ApplyOption(int count, char** words, int* index, bool* stop);

  // A command decoded once and kept by fetch address until a write touches
  // its bytes: as the fast path runs it, and where the next command starts.
  struct DecodedCommand {
    TFastCommandD6 command;
    TFastCommandD6::Step last = nullptr;  // its step as a run's last command
    uint32_t next = 0;
    uint64_t generation = ~uint64_t{0};
    bool fast = false;  // a valid opcode the fast path runs (invalid ones take the cell's path)
  };
  static constexpr size_t kDecodedEntries = 4096;  // direct-mapped by word address
  // The decoded command at `address`, decoded now when not kept.
  DecodedCommand& Decoded(uint32_t address) {
    DecodedCommand& entry = mDecoded[(address >> 2) % kDecodedEntries];
    if (entry.command.address != address || entry.generation != ProgramMemory.Map.CodeGeneration())
      Decode(&entry, address);
    return entry;
  }
  void Decode(DecodedCommand* entry, uint32_t address);

  // Commands the fast path runs one after another from one fetch address:
  // up to the paragraph end, or up to a command it does not run, at most
  // kRunLength. Kept by address like the commands.
  static constexpr uint32_t kRunLength = 32;
  struct DecodedRun {
    uint32_t address = 0;
    uint32_t next = 0;  // the fetch address after the run
    uint64_t generation = ~uint64_t{0};
    uint32_t count = 0;
    bool endsParagraph = false;  // the last command ends the paragraph
    TFastCommandD6 commands[kRunLength];
  };
  static constexpr size_t kRunEntries = 1024;  // direct-mapped by word address, made on first use
  void DecodeRun(std::unique_ptr<DecodedRun>* kept, uint32_t address);

  // The command at FetchAddress, which moves past it.
  const TComandRecord& FetchCommand();
  // One command through the first cell and the decoder, with trace and
  // statistics; true when the paragraph is over.
  bool CellCommand(bool stat);
  // Commands run straight by the decoded command's operation, while no trace
  // is wanted and the first cell would run them in a free slot: the state at
  // every return is the one the cell's path leaves. True when the paragraph
  // is over, false when the next command needs the cell's path.
  bool FastCommands();
  // Paragraph end: ignored once after a setjcnt that reached 0 (true), else
  // the else rule (false).
  bool FallThroughEnd();
  // Whether the next paragraph may follow at once on the fast path: nothing
  // that RunLoopStep does at a paragraph end is wanted but the end itself
  // (no trace, statistics, stop, halt, breakpoint, watch or request).
  bool StraightOn(bool flags) const;
  // Whether a long paragraph has something to answer inside.
  bool WantsBreakIn() const {
    return mParagraphCommands >= kLongParagraph &&
           (mRequestPending.load(std::memory_order_acquire) || mHaltRequest.load(std::memory_order_acquire));
  }
  // Serves the posted access and stops on a halt request, inside the
  // paragraph; true when the paragraph ends here (the thread is to end, or
  // the debugger moved execution).
  bool BreakIn();
  // An access that sets the execution address: a paragraph stopped inside
  // is abandoned.
  void MovedExecution() { mMoved = mMoved || mInsideParagraph; }

  std::unique_ptr<DecodedCommand[]> mDecoded;
  std::unique_ptr<std::unique_ptr<DecodedRun>[]> mRuns;

  // Access requests (see the file head).
  void ServeRequest();
  void SetBusy(bool busy);
  // Joins the thread; caller holds the control mutex.
  void KillLocked();
  void InicializeLocked();

  std::mutex mControl;
  bool mElfPathCut = false;  // ElfPath holds the first characters of a longer path
  std::mutex mRequestMutex;
  std::condition_variable mRequestDone;
  const std::function<void()>* mRequest = nullptr;
  std::exception_ptr mRequestFailure;  // what the served access threw
  std::atomic<bool> mRequestPending{false};
  bool mBusy = false;  // the model thread executes paragraphs (guarded by mRequestMutex)
  std::atomic<bool> mHaltRequest{false};
  // Model thread state; the accesses it serves read the last two.
  uint64_t mParagraphCommands = 0;  // commands of the paragraph in progress so far
  bool mInsideParagraph = false;    // serving or stopped inside a paragraph
  bool mMoved = false;              // the execution address was set meanwhile
  boost::thread ModelThread;
};

}  // namespace qvmodel
