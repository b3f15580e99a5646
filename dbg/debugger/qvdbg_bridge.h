// Execution control of qv-dbg over the processor model: loading the image,
// stepping, continuing, stopping, killing, running until or tracing to an
// address, step over and step out, and the debugger's reads and writes of
// data memory, registers and breakpoint flags (each through a debug-port
// object made for the one access).
//
//   Stopped by break point at loop:0x20 sum.s:24 before loop:0x20 sum.s:24
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include <libelf.h>

namespace qvmodel {
class TParrentModel;
}
using qvmodel::TParrentModel;
class TInterface;

class TBridge {
 public:
  TBridge() = default;
  ~TBridge() = default;
  TBridge(const TBridge&) = delete;
  TBridge& operator=(const TBridge&) = delete;

  // 0 loaded; 1 failed (with pluginFlag false the image errors end the process).
  int Inicialize(char* imagePath, TInterface* owner, char* port, bool pluginFlag);

  void Step();
  void Continue();
  void Run();
  void Stop();
  void Kill();
  void Exit();
  void Until(uint32_t target);
  void Where(uint32_t target);
  void tStepOver();
  void tStepOut();
  // True when the model stopped; false when a kill, exit or quit ended the wait.
  bool SilentStep();

  // Current paragraph's start; *next gets the next paragraph's address.
  uint32_t GetCurrentProcessorState(uint64_t* next);
  void SetExecuteAdress(uint32_t address);
  uint64_t PrintMem(uint32_t word);
  void SetMem(uint64_t value, uint32_t word);
  uint64_t PrintReg(uint32_t reg);
  void SetReg(uint64_t value, uint32_t reg);
  bool SetPMItteruption(uint64_t address, bool on);
  void SetDMItteruption(uint64_t word, bool on);
  void* ConnectByJtagPart1(uint32_t* a, uint32_t* b);
  void ConnectByJtagPart2(uint32_t a, uint32_t b);

  TParrentModel* Model = nullptr;
  std::atomic<bool> Waiting{false};
  Elf* ElfHandle = nullptr;
  int ProcessorCode = 0;
  // Set by Stop; cleared by whoever hands a command over (the console
  // reader, the IDE's caller), never when the command starts running.
  std::atomic<bool> StopRequest{false};
  TInterface* Owner = nullptr;
  bool DebuggingStarted = false;
  // Counts Kill and Exit: a wait that sees it change ends, even when it set
  // Waiting again after the kill cleared it.
  std::atomic<unsigned> Kills{0};

 private:
  // Polls the status every `pollMs` until the model shows stopped, a kill
  // or exit since `kills`, or quit. A stop request alone polls on, so that
  // what follows sees where the model stands. Leaves Waiting false; true
  // when the model stopped.
  bool WaitForStop(unsigned kills, int pollMs, bool throughPort);
  bool Interrupted(unsigned kills) const;
  uint8_t ReadStatus();
  // Halt mode, clear, start; then the wait and the stop report.
  void RunAndReport(bool halt);
  void StopReport();
  // The label of a paragraph, and " file:line" when it has a line record.
  std::string Label(uint64_t address);
  std::string Position(uint64_t address);
  // A breakpoint set through SetPMItteruption (the user's) is at `address`.
  bool UserBreakAt(uint64_t address);

  // Program-memory breakpoints set through SetPMItteruption: the step
  // commands leave those alone. A kill reloads the memory and clears them.
  std::mutex mBreaksMutex;
  std::set<uint64_t> mUserBreaks;
  // Scaled address of a breakpoint the step commands set and clear.
  uint64_t StepBreakAddress(uint64_t address) const;
};
