// The TAP model's scans and commands, and the port's transactions.
#include "qvmodel_jtag.h"

#include <cstring>

#include "qvmodel_all_data.h"
#include "qvmodel_model.h"
#include "qvmodel_program_memory.h"

namespace qvmodel {

namespace {

// Instruction codes of the TAP commands 1 to 9.
const uint8_t kCommandCodes[] = {0x03, 0x83, 0x43, 0xC3, 0x23, 0xA3, 0x07, 0x87, 0x47};
// The port scans these two codes itself. 0x07 is the seventh entry of kCommandCodes and so selects
// command 7, the status read; 0x47 is the ninth and selects command 9, the halt write.
constexpr uint8_t kStatusRead = 0x07;
constexpr uint8_t kHaltWrite = 0x47;

}  // namespace

// ---- TTagD6

bool TTagD6::Transaction(char* tms, char* tdi, char* tdo, TMemoryD6* programMemory) {
  Tms = tms;
  Tdi = tdi;
  Tdo = tdo;
  ProgramMemory = programMemory;
  // Command outlives the transaction: an instruction scan sets it, and the data scans that follow
  // use it until another instruction scan or an unrecognised TMS sequence replaces it.
  bool result = false;
  if (DefineTMS()) {
    if (IrScan) {
      result = DefineCMD();
    } else {
      result = DefineAddr();
      WRResult();
    }
  }
  Tms = Tdi = Tdo = nullptr;
  return result;
}

// The first cycle holds the highest bit: cycles 4 to 11 carrying 0 0 0 0 0 1 1 1 read as 0x07.
uint64_t TTagD6::Bits(int first, int count) const {
  uint64_t value = 0;
  for (int i = first; i < first + count; ++i) value = (value << 1) | (Tdi[i] & 1);
  return value;
}

// Mirrors Bits, highest bit first: Put(3, 4, 4) sets cycle 4 and clears cycles 3, 5 and 6.
void TTagD6::Put(int first, int count, uint64_t value) {
  for (int i = 0; i < count; ++i) Tdo[first + i] = static_cast<char>(value >> (count - 1 - i) & 1);
}

// The first three TMS cycles form a number: 1 0 0 gives 4, a data scan, and 1 1 0 gives 6, an
// instruction scan if cycle 4 is also low. Anything else deselects the command, so later data
// scans do nothing until a new instruction scan.
bool TTagD6::DefineTMS() {
  const int t = 4 * (Tms[0] & 1) + 2 * (Tms[1] & 1) + (Tms[2] & 1);
  if (t == 4) {
    IrScan = false;
    return true;
  }
  if (t == 6 && (Tms[4] & 1) == 0) {
    Command = 0;
    IrScan = true;
    return true;
  }
  Command = -1;
  return false;
}

bool TTagD6::DefineCMD() {
  // DefineTMS sets Command to 0 to mean that a code is awaited; a known code then replaces it with
  // 1 to 9.
  if (Command != 0) return false;
  const uint64_t code = Bits(4, 8);
  for (int k = 0; k < 9; ++k) {
    if (kCommandCodes[k] == code) {
      Command = k + 1;
      return true;
    }
  }
  Command = -1;
  return false;
}

bool TTagD6::DefineAddr() {
  // Reset for each data scan, or a breakpoint request would carry over into the next plain write.
  BpOperation = false;
  switch (Command) {
    case 1:
    case 3:
      Address = static_cast<int>(Bits(3, 14));
      break;
    case 2:
    case 4:
      Address = static_cast<int>(Bits(68, 14));
      // In a write scan cycle 82, just after the address in cycles 68 to 81, marks a breakpoint
      // operation, and cycle 3 then says on or off.
      if ((Tdi[82] & 1) != 0) {
        BpOperation = true;
        BpValue = (Tdi[3] & 1) != 0;
      }
      break;
    case 5:
      // Seven bits can name registers up to 127, and the six bits of command 6 up to 63, so
      // WRResult checks the number against 32.
      Address = static_cast<int>(Bits(2, 7));
      break;
    case 6:
      Address = static_cast<int>(Bits(67, 6));
      break;
    default:
      break;
  }
  // Commands 7 to 9 carry no address but still count as successful scans.
  return Command >= 1 && Command <= 9;
}

void TTagD6::WRResult() {
  // Data scans address words: Address is at most 14 bits, so the byte
  // address Address * 8 fits in 32 bits.
  const uint32_t byteAddress = static_cast<uint32_t>(Address) * 8;
  switch (Command) {
    case 1:
      Put(17, 64, ProgramMemory->Read(static_cast<uint32_t>(Address) % 0x8000));
      break;
    case 2:
      if (BpOperation) ProgramMemory->WriteBP(byteAddress, BpValue);
      break;
    case 3: {
      uint64_t value = 0;
      DataMemory->DataMemory.ReadMem_q(&value, byteAddress);
      Put(20, 64, value);
      break;
    }
    case 4:
      if (BpOperation) {
        ProgramMemory->WriteBP(byteAddress, BpValue);
      } else {
        DataMemory->DataMemory.Write_q(Bits(4, 64), byteAddress);
      }
      break;
    case 5:
      // The register file has 32 registers: a larger number reads 0.
      Put(10, 64, Address < 32 ? DataMemory->Registers.ReadReg(static_cast<unsigned>(Address)) : 0);
      break;
    case 6:
      if (Address < 32) DataMemory->Registers.FastWrite_q(Bits(3, 64), static_cast<unsigned>(Address));
      break;
    case 7: {
      const uint8_t status = Status->load(std::memory_order_acquire);
      Put(3, 4, status & 0xF);
      break;
    }
    case 8: {
      const uint8_t halt = Halt->load(std::memory_order_acquire);
      Put(4, 2, halt & 3);
      break;
    }
    case 9: {
      // With cycles 3 to 5 holding 1 0 1, v is 5: the status is cleared and the halt value becomes
      // 1. The status is cleared before the release store, so a thread that acquires the new halt
      // value also sees the clearing.
      const uint64_t v = Bits(3, 3);
      if ((v & 1) != 0) Status->store(0, std::memory_order_release);
      Halt->store(static_cast<uint8_t>(v & 3), std::memory_order_release);
      break;
    }
    default:
      break;
  }
}

// ---- TInputJTag

TInputJTag::TInputJTag(TParrentModel* model, int mode, void*)
    : Tms(new char[TTagD6::kCycles]()),
      Tdi(new char[TTagD6::kCycles]()),
      Tdo(new char[TTagD6::kCycles]()),
      Model(model),
      Mode(mode) {}

TInputJTag::~TInputJTag() {
  delete[] Tms;
  delete[] Tdi;
  delete[] Tdo;
}

void TInputJTag::Clear() {
  std::memset(Tms, 0, TTagD6::kCycles);
  std::memset(Tdi, 0, TTagD6::kCycles);
  std::memset(Tdo, 0, TTagD6::kCycles);
}

uint64_t TInputJTag::DM_RD(uint32_t word) { return Model->PrintMem(word); }
void TInputJTag::DM_WR(uint32_t word, uint64_t value) { Model->SetMem(word, value); }
void TInputJTag::DM_WR_BP(uint32_t word, bool on) { Model->SetDMInteruption(word, on); }

void TInputJTag::PM_WR_BP(uint32_t address, bool on) {
  // Mode 2 rounds down to a multiple of 4, so 0x106 becomes 0x104.
  if (Mode == 2) address &= ~3u;
  Model->SetPMInteruption(address, on);
}

uint64_t TInputJTag::CPU_REGS_RD(uint32_t reg) { return Model->PrintReg(reg); }
void TInputJTag::CPU_REGS_WR(uint32_t reg, uint64_t value) { Model->SetReg(reg, value); }

// Sends the code highest bit first in cycles 4 to 11, where DefineCMD reads it.
void TInputJTag::SelectCommand(uint8_t code) {
  Clear();
  const char tms[14] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0};
  std::memcpy(Tms, tms, sizeof tms);
  for (int i = 0; i < 8; ++i) Tdi[4 + i] = static_cast<char>(code >> (7 - i) & 1);
  Model->fGetBits(Tms, Tdi, Tdo);
}

uint64_t TInputJTag::DBG_STAT_REG_RD() {
  SelectCommand(kStatusRead);
  // The instruction scan is longer than this one; without clearing, its TMS ones in cycles 11 and
  // 12 and its code bits on TDI would remain.
  Clear();
  const char tms[9] = {1, 0, 0, 0, 0, 0, 1, 1, 0};
  std::memcpy(Tms, tms, sizeof tms);
  Model->fGetBits(Tms, Tdi, Tdo);
  return (Tdo[3] & 1) * 8 + (Tdo[4] & 1) * 4 + (Tdo[5] & 1) * 2 + (Tdo[6] & 1);
}

void TInputJTag::DBG_CMD_REG_WR(uint64_t value) {
  SelectCommand(kHaltWrite);
  Clear();
  const char tms[8] = {1, 0, 0, 0, 0, 1, 1, 0};
  std::memcpy(Tms, tms, sizeof tms);
  // Bits 2 to 0 of the value go into cycles 3 to 5, the field that command 9 reads back with
  // Bits(3, 3).
  Tdi[3] = static_cast<char>(value >> 2 & 1);
  Tdi[4] = static_cast<char>(value >> 1 & 1);
  Tdi[5] = static_cast<char>(value & 1);
  Model->fGetBits(Tms, Tdi, Tdo);
}

}  // namespace qvmodel
