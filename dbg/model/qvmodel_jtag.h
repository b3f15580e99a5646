// The debug port and the model's TAP controller. The port drives the bit
// sequences a JTAG probe would put on TMS and TDI, one byte (0 or 1) per TCK
// cycle; the TAP model decodes them and answers on TDO. A status read is an
// instruction scan selecting command 0x07, then a data scan:
//
//   cycle   0 1 2 3 4 5 6 7 8 9 10 11 12 13
//   TMS     1 1 0 0 0 0 0 0 0 0 0  1  1  0     instruction scan
//   TDI     0 0 0 0 0 0 0 0 0 1 1  1  0  0     code 0x07 in cycles 4..11
//   TMS     1 0 0 0 0 0 1 1 0                  data scan
//   TDO           3 2 1 0                      status bits 3..0 in cycles 3..6
//
// Memory and register accesses of the port go straight to model slots.
#pragma once

#include <atomic>
#include <cstdint>

namespace qvmodel {

class TMemoryD6;
class TParrentModel;
struct sAllData;

class TTagD6 {
 public:
  static constexpr int kCycles = 100;

  // One transaction over the three arrays (kCycles bytes each); the arrays
  // are not kept once it returns. The result is what fGetBits reports.
  bool Transaction(char* tms, char* tdi, char* tdo, TMemoryD6* programMemory);

  bool DefineTMS();
  bool DefineCMD();
  bool DefineAddr();
  void WRResult();

  char* Tms = nullptr;
  char* Tdi = nullptr;
  char* Tdo = nullptr;
  TMemoryD6* ProgramMemory = nullptr;
  sAllData* DataMemory = nullptr;
  int Address = 0;
  bool IrScan = false;
  int Command = -1;
  bool BpOperation = false;
  bool BpValue = false;
  std::atomic<uint8_t>* Status = nullptr;
  std::atomic<uint8_t>* Halt = nullptr;

 private:
  uint64_t Bits(int first, int count) const;
  void Put(int first, int count, uint64_t value);
};

class TInputJTag {
 public:
  TInputJTag(TParrentModel* model, int mode, void* context);
  ~TInputJTag();
  TInputJTag(const TInputJTag&) = delete;
  TInputJTag& operator=(const TInputJTag&) = delete;

  uint64_t DM_RD(uint32_t word);
  void DM_WR(uint32_t word, uint64_t value);
  void DM_WR_BP(uint32_t word, bool on);
  void PM_WR_BP(uint32_t address, bool on);
  uint64_t CPU_REGS_RD(uint32_t reg);
  void CPU_REGS_WR(uint32_t reg, uint64_t value);
  uint64_t DBG_STAT_REG_RD();
  uint64_t DBG_CMD_REG_RD() { return 0; }
  void DBG_CMD_REG_WR(uint64_t value);

  char* Tms;
  char* Tdi;
  char* Tdo;
  TParrentModel* Model;
  int Mode;
  int Cell = 0;

 private:
  void Clear();
  // The instruction scan that selects the command of 8-bit code `code`.
  void SelectCommand(uint8_t code);
};

}  // namespace qvmodel
