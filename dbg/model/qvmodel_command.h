// The records that travel between program memory, the cells, the decoder and
// the operations of the D6 model, the command result codes, the debug
// register bits, and the two width rules of a command's operand type.
//
//   TComandRecord r = TComandRecord::FromWord(0x02880041);   // add_b @1, [@1]
//   // r.cop == 1, r.size == 1, r.top == 1, r.F1 == 1, r.F2 == 1
//   r.Word() == 0x02880041
//   d6MemoryWidth(r.top) == 1, d6LaneWidth(12) == 4
#pragma once

#include <cstdint>
#include <string>

namespace qvmodel {

// One decoded command: the fields of its command word and its value words
// (0 when absent). `form` is always 0 in the model; error reports print it.
struct TComandRecord {
  uint32_t F2 = 0;
  uint32_t F1 = 0;
  uint32_t size = 0;
  uint32_t cmp = 0;
  uint32_t top = 0;
  uint32_t form = 0;
  uint32_t cop = 0;
  uint32_t V1 = 0;
  uint32_t V2 = 0;
  uint32_t spare = 0;

  // The command-word fields of `word`; V1 and V2 stay 0.
  static TComandRecord FromWord(uint32_t word);
  // The command word of the record's fields (values are cut to their width).
  uint32_t Word() const;
};

// One fetched operand: its value and, when it came from data memory, the
// address it was read from (all ones otherwise). `aux` is not used.
struct TDataExchangeRecord {
  uint64_t value = 0;
  uint64_t address = ~uint64_t{0};
  uint64_t aux = 0;
};

// What an operation gives the trace: the operands it shows and the value it
// left in the switchboard. `flags` is always 0.
struct OperationResult {
  uint64_t first = 0;
  uint64_t second = 0;
  uint64_t result = 0;
  uint8_t flags = 0;
};

// Command result codes. A paragraph goes on after a command only while the
// code's two low bits are 2 or 3.
constexpr int CMD_EXECUTED = 0x03;
constexpr int CMD_CELL_FULL = 0x04;
constexpr int CMD_INVALID = 0x08;
constexpr int CMD_PAR_COMPLETE = 0x10;
constexpr int CMD_EMPTY_FIELD = 0x22;

// Debug status register bits.
constexpr uint8_t DBG_STAT_DM_BP = 0x01;     // a data-memory watch flag was met
constexpr uint8_t DBG_STAT_PM_BP = 0x02;     // a program-memory breakpoint flag was met
constexpr uint8_t DBG_STAT_STOPPED = 0x04;   // stopped, waiting for a clear
constexpr uint8_t DBG_STAT_PAR_DONE = 0x08;  // a paragraph has been executed since the last clear
// Debug command (halt) register bits.
constexpr uint8_t DBG_CMD_ENABLE = 0x01;
constexpr uint8_t DBG_CMD_HALT = 0x02;

// Bytes moved between a command and data memory for type code `top`.
inline constexpr unsigned kD6MemoryWidth[16] = {8, 1, 2, 8, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr unsigned d6MemoryWidth(uint32_t top) { return kD6MemoryWidth[top & 0xF]; }

// Bytes of one lane for type code `top`: the width of bit scans, counts and
// rotations.
inline constexpr unsigned kD6LaneWidth[16] = {1, 1, 2, 8, 4, 4, 4, 4, 8, 8, 2, 8, 4, 4, 8, 8};
constexpr unsigned d6LaneWidth(uint32_t top) { return kD6LaneWidth[top & 0xF]; }

// Appends the mnemonic suffix of the record's type ("_l " for 4); types
// without a suffix append nothing.
void append_optype(const TComandRecord* record, std::string* text);

}  // namespace qvmodel
