// The register file with its pending (end-of-paragraph) writes, and the
// switchboard through which a command reads the results of the 63 commands
// before it.
//
//   regs.Write_b(0x1234, 7);   // pending: GPR0 still reads its old value
//   regs.ReWriteReg();         // GPR0 == 0x34, then RETA := NXTP
//
//   sw.Write_q(5, 0);  sw.ComMovePos();
//   sw.ReadCom_q(&v, 1);       // v == 5: the result one command back
//
// Register numbers are taken modulo 32: a 6-bit field naming 32 to 63 means
// register number & 31, the one the trace names. A caller that must refuse
// such numbers checks before.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qvmodel {

class TDataMemoryD6;

constexpr unsigned D6_REGISTER_COUNT = 32;
constexpr unsigned D6_REG_RETA = 1;
constexpr unsigned D6_REG_NXTP = 2;

class TRegistersD6 {
 public:
  // Every register and pending write 0; names set.
  void fInicialize();

  // At once.
  void Write_q(uint64_t value, unsigned reg) { Regs[reg & 31] = value; }
  void FastWrite_q(uint64_t value, unsigned reg) { Regs[reg & 31] = value; }
  // Pending until ReWriteReg: the low 32, 16 or 8 bits, zero-extended; a
  // later pending write to the same register replaces an earlier one.
  void Write_l(uint64_t value, unsigned reg) { SetPending(static_cast<uint32_t>(value), reg); }
  void Write_s(uint64_t value, unsigned reg) { SetPending(static_cast<uint16_t>(value), reg); }
  void Write_b(uint64_t value, unsigned reg) { SetPending(static_cast<uint8_t>(value), reg); }
  // Commits the pending writes, then RETA := NXTP.
  void ReWriteReg();
  // Forgets the pending writes.
  void DropPending() { PendingMask = 0; }

  // The full 64-bit value for every variant; the caller cuts it.
  uint64_t ReadReg(unsigned reg) const { return Regs[reg & 31]; }
  uint64_t ReadReg_b(unsigned reg) const { return ReadReg(reg); }
  uint64_t ReadReg_s(unsigned reg) const { return ReadReg(reg); }
  uint64_t ReadReg_l(unsigned reg) const { return ReadReg(reg); }
  uint64_t ReadReg_q(unsigned reg) const { return ReadReg(reg); }
  void ReadReg_q(uint64_t* out, unsigned reg) const { *out = ReadReg(reg); }

  bool PendingValid(unsigned reg) const { return (PendingMask >> (reg & 31) & 1) != 0; }

  uint64_t Regs[D6_REGISTER_COUNT] = {};
  // The registers' names in the trace, by number: constants, so that an
  // initialisation (a reset when memory has run out) allocates nothing.
  static const char* const Names[D6_REGISTER_COUNT];
  uint64_t Pending[D6_REGISTER_COUNT] = {};
  uint32_t PendingMask = 0;  // bit r: Pending[r] is valid

 private:
  void SetPending(uint64_t value, unsigned reg) {
    Pending[reg & 31] = value;
    PendingMask |= 1u << (reg & 31);
  }
};

class TCommutatorD6 {
 public:
  static constexpr int kSlots = 64;
  static_assert((kSlots & (kSlots - 1)) == 0, "positions wrap by a mask");

  struct Slot {
    uint64_t value = 0;
    uint8_t flags = 0;
  };

  // Position 0 and every slot 0, so a run after a reset repeats the first.
  void fInicialize(TDataMemoryD6* memory);
  void Write_q(uint64_t value, uint8_t flags) { Slots[Position & (kSlots - 1)] = {value, static_cast<uint8_t>(flags & 0xF)}; }
  // Distance 0 reads 0; distance n the value written n commands back.
  uint8_t ReadCom_q(uint64_t* out, int distance) const {
    if (distance == 0) {
      *out = 0;
      return 0;
    }
    const Slot& slot = Slots[(static_cast<unsigned>(Position) - static_cast<unsigned>(distance)) % kSlots];
    *out = slot.value;
    return slot.flags;
  }
  int ComMovePos() { return Position = (Position + 1) & (kSlots - 1); }

  int Position = 0;
  Slot Slots[kSlots];
  TDataMemoryD6* DataMemory = nullptr;
};

}  // namespace qvmodel
