// The execution unit of one command: its two fetched operands seen as lanes
// of the command's type, the operations over those lanes, and the typed
// result that goes back to the switchboard. The decoder builds one on the
// stack for each command it executes and calls the operation its command
// table names:
//
//   TCoreD6 core(first, second, &allData, command);   // add_ps
//   core.PrepareForCore();     // Ua = a's four 16-bit lanes, Ub = b's
//   OperationResult r = (core.*operation)();   // lane sums, packed back
//
// Only the views that the type's result reads are filled: integer lanes for
// every type that has them, float halves for f and pf, the double for d.
#pragma once

#include <cstdint>
#include <cstring>

#include "qvmodel_all_data.h"
#include "qvmodel_command.h"

namespace qvmodel {

// Every operation of the unit, as X(member).
#define D6_OPERATIONS(X)                                                                                  \
  /* Lane arithmetic. */                                                                                \
  X(add) X(sub) X(mul) X(mulu) X(max_) X(max_u) X(min_) X(min_u) X(mul_c) X(of) X(cr)                   \
  /* Comparisons. */                                                                                    \
  X(ge) X(lt) X(geu) X(ltu) X(abs_)                                                                     \
  /* Bitwise, scans, selection, bytes. */                                                               \
  X(and_) X(or_) X(xor_) X(not_) X(andnot_) X(xorrol1_) X(patch) X(pack) X(bsf) X(bsr) X(bc) X(st) X(sf) \
  X(bswap) X(expb) X(expbs) X(pckb) X(pckbs)                                                            \
  /* Loads and data-memory writes. */                                                                   \
  X(load) X(loadu) X(wr) X(mod) X(tas)                                                                  \
  /* Registers and paragraph addresses. */                                                              \
  X(get) X(set) X(modrg) X(setjt) X(setjf) X(setjelse) X(setjcnt)                                       \
  /* Shifts and rotations. */                                                                           \
  X(sll) X(slr) X(sar) X(sllcn) X(slrcn) X(sarcn) X(rol) X(ror) X(rolcn) X(rorcn)                       \
  /* Division, root, conversions. */                                                                    \
  X(div_f) X(div_d) X(divrem) X(divremu) X(sqrt_f) X(cslf) X(cfsl) X(cfd) X(cdf)

// The bits of one arithmetic value as another of the same size.
template <class To, class From>
inline To d6BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From), "bit cast between different sizes");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

class TCoreD6 {
 public:
  TCoreD6(const TDataExchangeRecord& first, const TDataExchangeRecord& second, sAllData* data,
          const TComandRecord& command)
      : First(first), Second(second), AllData(data), Command(command) {}

  // Lane width in bytes of the command's type.
  int CountSize() const { return static_cast<int>(d6LaneWidth(Command.top)); }

  // Fills the operand views of the command's type.
  void PrepareForCore();
  // The result word the type's views make: lanes packed at their width, or
  // the float bits; 0 for a type without views.
  uint64_t PostCore() const;

  // The operations (D6_OPERATIONS): each reads the operands, writes
  // its effects and returns what the trace shows.
#define D6_DECLARE_OPERATION(name) OperationResult name();
  D6_OPERATIONS(D6_DECLARE_OPERATION)
#undef D6_DECLARE_OPERATION

  TDataExchangeRecord First;
  TDataExchangeRecord Second;
  sAllData* AllData;
  TComandRecord Command;
  // Lanes of a and b: zero-extended, sign-extended. Lanes past the type's
  // count are not set.
  uint64_t Ua[4];
  uint64_t Ub[4];
  int64_t Sa[4];
  int64_t Sb[4];
  // Float halves (index 0 the low half) and the double; set for f, pf and d.
  float Fa[2];
  float Fb[2];
  double Da;
  double Db;

 private:
  // Whether the typed result reads the integer lanes (b, s, l, q, ps, pl).
  bool IntegerLanes() const;
  int LaneCount() const;
  int FloatCount() const;
  bool DoubleView() const;
  unsigned LaneBits() const;
  unsigned ShiftBits() const;

  // Writes the switchboard value and reports a, b and it to the trace.
  OperationResult Deliver(uint64_t value) { return Deliver(First.value, Second.value, value, value); }
  OperationResult Deliver(uint64_t first, uint64_t second, uint64_t result, uint64_t switchboard);

  template <class LaneOp, class FloatOp>
  void Arithmetic(LaneOp onLane, FloatOp onFloat);
  template <class Relation>
  OperationResult Compare(Relation holds, bool isSigned);
  template <class Shift>
  OperationResult ShiftLanes(Shift shift);
  OperationResult RotateAll(uint64_t count, bool left);
  void DelayWrite(uint64_t value);
  void Jump(bool taken);
};

// One operation: reads the unit's operands, writes its effects, returns what
// the trace shows.
using TOperationD6 = OperationResult (TCoreD6::*)();

// What the model's fast path runs its commands with: the operands fetched
// last (the cell's slot keeps them) and where the result the trace would
// show goes (the decoder's).
struct TFastStateD6 {
  sAllData* data;
  OperationResult* result;
  TDataExchangeRecord first;
  TDataExchangeRecord second;
};

// A command as the fast path keeps it: its record, the form of its operand
// fetch, and its step, which fetches the operands, runs the operation
// compiled for the command's type and moves the switchboard on, as the
// cell's path would, then goes on to the next command of the run (the one
// after it in memory) until the one that ends the run:
//
//   run[0].step(run[0], &state);   // add_l @4, @1; sub_l @1, 1; ...
//
// Each operation under each type has two steps. The short one takes the
// two forms without memory (Short(): switchboard and value operands) and
// leaves of the command only its effects; the keeping one takes every form
// and also keeps the operands and what the trace would show in the state.
// A run's commands take the short step where they can, its last command the
// keeping one: the state after the run is then what the cell's path would
// leave.
struct TFastCommandD6 {
  // Forms of the operand fetch: four common ones, decoded here, and any
  // other as the decoder fetches it.
  enum Fetch : uint8_t {
    kGeneral,
    kTwoDistances,      // switchboard, switchboard
    kDistanceAndSum,    // switchboard, V2 plus a register
    kDistanceAndMemory,      // switchboard, data memory at a switchboard value
    kDistanceAndMemoryAtSum  // switchboard, data memory at V2 plus a register
  };
  using Step = void (*)(const TFastCommandD6& command, TFastStateD6* state);
  struct Steps {
    Step step = nullptr;  // short
    Step last = nullptr;  // keeping
  };

  // The steps of an opcode with its operation under a type code; none for a
  // null operation but the empty command's (opcode 0: operands fetched,
  // nothing executed).
  static Steps StepsOf(uint32_t cop, TOperationD6 operation, uint32_t top);

  // The command with its fetch decoded: form and operand fields.
  void Decode(const TComandRecord& command);
  // Whether the short step takes the command's fetch.
  bool Short() const { return fetch == kTwoDistances || fetch == kDistanceAndSum; }

  TComandRecord record;
  Step step = nullptr;
  uint32_t address = 0;  // where it was fetched
  int code = 0;          // its result code: CMD_EXECUTED, or CMD_EMPTY_FIELD for opcode 0
  Fetch fetch = kGeneral;
  bool ends = false;   // the last command of its run
  // The common forms' fields: the first operand's switchboard distance; the
  // second's distance (of its memory address for kDistanceAndMemory), or the
  // register added to V2 (0: none) for it or its memory address.
  uint8_t first = 0;
  uint8_t second = 0;
};

}  // namespace qvmodel
