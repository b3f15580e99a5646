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

#include <libelf.h>

class TParrentModel;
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
  void SilentStep();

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
  std::atomic<bool> StopRequest{false};
  TInterface* Owner = nullptr;
  bool DebuggingStarted = false;
};
