// Every opcode under all 16 type codes against the independent oracle over
// edge operands, through the decoder's fDoCMD; and literal values for the
// cases where a shared misreading of oracle and model would go unnoticed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "model_machine.h"
#include "operations_oracle.h"

namespace model_test {
namespace {

using qvmodel::TCmdD6;
using qvmodel::TComandRecord;
using qvmodel::TDataExchangeRecord;

// Integer edges of every width, bits above the width, mixed packed lanes,
// and shift counts 0, 1, w - 1, w, w + 1, 63, 64, 2^32 + 1.
const std::vector<uint64_t> kIntegers = {
    0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 0x100000001,
    ~0ull, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000,
    0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFF9, 0xF9, 0xFFF9, 0xFFFFFFF9, 0xFFFFFFFFFFFFFFFE,
    0x123456789ABCDEF0, 0xFEDCBA9876543210, 0x80007FFFFFFF0001, 0x000300020001FFFF, 0x8000000080000000,
    0x7FFFFFFF80000000, 0x00C8, 0x0123, 0xFF00, 0x0081, 0x0011001000020001,
};

// ±0, ±1, ±inf, quiet and signalling NaNs of both signs, denormal ends,
// largest finite, the conversion range ends, values whose sums and
// products round.
const std::vector<uint32_t> kFloats = {
    0, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000, 0x7FA00000,
    0xFFA00001, 0x00000001, 0x007FFFFF, 0x80000001, 0x7F7FFFFF, 0xFF7FFFFF, 0x40400000, 0x3DCCCCCD,
    0x3F800001, 0x40000000, 0x5F000000, 0xDF000000, 0x5F000001, 0x4F000000, 0xCF000001, 0x00800000,
    0x3EAAAAAB,
};

// Every float-using case gets these as well, whatever its width, so the single-precision types
// also meet them as two packed 32-bit patterns. The set holds both sides of narrowing to float:
// 2^-149 (0x36A0...) is the smallest float denormal, while 2^-150 (0x3690...) is a tie that rounds
// to even 0.
const std::vector<uint64_t> kDoubles = {
    0, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000, 0x7FF0000000000000, 0xFFF0000000000000,
    0x7FF8000000000000, 0xFFF8000000000000, 0x7FF4000000000000, 0xFFF0000000000001, 0x0000000000000001,
    0x000FFFFFFFFFFFFF, 0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF, 0x4008000000000000, 0x3FB999999999999A,
    0x3FF0000000000001, 0x0010000000000000, 0x01A56E1FC2F8F359, 0x7E37E43C8800759C, 0x3FD5555555555555,
    0x43E0000000000000, 0x47EFFFFFF0000000, 0x36A0000000000000, 0x3690000000000000, 0x4000000000000000,
};

// Opcodes 12 to 15 are the conversions. They get the float operands under all 16 types, so a type
// code that does not match the conversion is tried with them too.
bool usesFloatOperands(uint32_t cop, uint32_t top) {
  return top == 5 || top == 9 || top == 13 || (cop >= 12 && cop <= 15);
}

// The integers are always included, even for float types, where they act as arbitrary bit
// patterns. That makes 46 values for an integer type and 46 + 2 * 26 + 26 = 124 for a float type.
std::vector<uint64_t> operandsFor(uint32_t cop, uint32_t top) {
  std::vector<uint64_t> values = kIntegers;
  if (!usesFloatOperands(cop, top)) return values;
  for (size_t i = 0; i < kFloats.size(); ++i) {
    values.push_back(kFloats[i]);
    // The upper half gets a different float, so a mix-up of the two lanes shows. The step 5 shares
    // no factor with the 26 entries, so each value is also an upper half exactly once, and none
    // meets itself: i = 0 pairs with entry 3, giving 0xBF80000000000000. The widening to 64 bits
    // has to come before the shift by 32.
    values.push_back(kFloats[i] | uint64_t{kFloats[(i * 5 + 3) % kFloats.size()]} << 32);
  }
  values.insert(values.end(), kDoubles.begin(), kDoubles.end());
  return values;
}

// For these opcodes F1 is a register number, so the sweep varies it; for the others it stays 0.
bool isRegisterOp(uint32_t cop) { return cop == 96 || cop == 100 || cop == 103 || cop == 104; }
// These take their shift count from the F2 field and not from the second operand.
bool isConstantShift(uint32_t cop) { return cop >= 88 && cop <= 92; }
// The oracle has no memory of its own, so for these opcodes check() hands it the bytes found at
// address b.
bool readsMemory(uint32_t cop) { return cop == 119 || cop == 127; }

// 32 and 63 lie past the register file and must fold to registers 0 and 31.
const std::vector<uint32_t> kRegisterFields = {0, 1, 7, 31, 32, 63};
// Counts just below, at and just above the lane widths 8, 16 and 32, where a shift by the full
// width has to behave as defined.
const std::vector<uint32_t> kShiftFields = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63};

// Any NaN matches any other NaN, whatever its sign and payload. All else is compared bit by bit,
// so +0 and -0 differ. Infinity, 0x7F800000, has an empty mantissa and therefore counts as an
// ordinary value.
bool sameFloat32(uint32_t want, uint32_t got) {
  const bool wantNaN = (want & 0x7F800000) == 0x7F800000 && (want & 0x7FFFFF) != 0;
  const bool gotNaN = (got & 0x7F800000) == 0x7F800000 && (got & 0x7FFFFF) != 0;
  // A NaN where a number is wanted fails too, since its bits cannot equal those of a number.
  return wantNaN ? gotNaN : want == got;
}

// The oracle's layout says which parts of the 64 bits are floats; only those parts get the NaN
// tolerance, and the rest must match exactly.
bool sameValue(uint64_t want, uint64_t got, FloatLayout layout) {
  switch (layout) {
    case FloatLayout::kExact:
      return want == got;
    case FloatLayout::kLowFloat:
      // The upper half is not part of the float, so stray bits left there are an error even when
      // the float itself is a NaN.
      return (want >> 32) == (got >> 32) && sameFloat32(static_cast<uint32_t>(want), static_cast<uint32_t>(got));
    case FloatLayout::kTwoFloats:
      return sameFloat32(static_cast<uint32_t>(want >> 32), static_cast<uint32_t>(got >> 32)) &&
             sameFloat32(static_cast<uint32_t>(want), static_cast<uint32_t>(got));
    case FloatLayout::kDouble: {
      const bool wantNaN = (want & 0x7FF0000000000000) == 0x7FF0000000000000 && (want & 0xFFFFFFFFFFFFF) != 0;
      const bool gotNaN = (got & 0x7FF0000000000000) == 0x7FF0000000000000 && (got & 0xFFFFFFFFFFFFF) != 0;
      return wantNaN ? gotNaN : want == got;
    }
  }
  // A layout without a case above counts as a mismatch, so it cannot pass unnoticed.
  return false;
}

// The factor is odd, so the 32 products differ from each other modulo 2^64, and r + 1 keeps
// register 0 from being zero. A write to the wrong register, or a copy between two of them,
// therefore shows.
uint64_t registerPattern(unsigned r) { return 0x9E3779B97F4A7C15ull * (r + 1); }

// Runs commands through the decoder on one machine, from a known state.
class Runner {
 public:
  // Copies of what the next Run overwrites. Registers, addresses and the write queue are read from
  // the machine itself, before another Run.
  struct Outcome {
    int code = 0;
    uint64_t switchboard = 0;
    uint8_t flags = 0;
    qvmodel::OperationResult last;
  };

  // Resets addresses, flags and registers, but neither memory nor the queue of delayed writes: the
  // caller has to call Write_execute before the next case. The switchboard position does not move
  // either, so each result lands in the same slot. The validity answer is not looked at; the sweep
  // draws its opcodes from validOpcodes().
  Outcome Run(const OracleCase& c) {
    qvmodel::sAllData& d = m.data;
    // The two addresses start from marker values, so check() also notices a command that changes
    // an address without setting its flag.
    d.NextAddress = 0x5A5A;
    d.NextAddressSet = false;
    d.ElseAddress = 0xA5A5;
    d.ElseAddressSet = false;
    d.FallThrough = false;
    for (unsigned r = 0; r < 32; ++r) d.Registers.Regs[r] = registerPattern(r);
    // Without this a register write left pending by the previous case would be taken for one of
    // this case.
    d.Registers.PendingMask = 0;
    // This has to follow the pattern loop, which would overwrite it. A field of 37 selects
    // register 5.
    d.Registers.Regs[c.F1 & 31] = c.reg;
    TComandRecord record;
    record.cop = c.cop;
    record.top = c.top;
    record.F1 = c.F1;
    record.F2 = c.F2;
    m.decoder.fCheckAndLoadIfCmdIsValid(record);
    // The operands go straight to fDoCMD, so operand formats and fetching play no part in these
    // tests.
    TDataExchangeRecord first, second;
    first.value = c.a;
    second.value = c.b;
    Outcome out;
    out.code = m.decoder.fDoCMD(first, second);
    // The position has not moved since the command ran, so this is the slot it wrote.
    const auto& slot = d.Commutator.Slots[d.Commutator.Position];
    out.switchboard = slot.value;
    out.flags = slot.flags;
    out.last = m.decoder.LastResult;
    return out;
  }

  // Reads the memory map directly, so a delayed write is visible only after Write_execute.
  uint64_t Memory(uint32_t address, unsigned width) { return m.pm.Map.ReadLE(address, width); }

  // Shared by all cases of one Runner; what one case writes to memory, later cases can read.
  Machine m;
};

std::string describe(const OracleCase& c) {
  // snprintf cuts the text at the buffer's end. The casts match %llx on platforms where uint64_t
  // is unsigned long.
  char text[160];
  std::snprintf(text, sizeof text, "cop %u top %u a 0x%016llx b 0x%016llx F1 %u F2 %u reg 0x%llx", c.cop, c.top,
                static_cast<unsigned long long>(c.a), static_cast<unsigned long long>(c.b), c.F1, c.F2,
                static_cast<unsigned long long>(c.reg));
  return text;
}

// Compares one case with the oracle; the first difference found, or "".
std::string check(Runner& runner, OracleCase c) {
  // Bytes a memory read takes for this type: 1, 2 or 4, and 8 for all the rest, type codes without
  // lanes included. It is used only to fill c.mem.
  const unsigned width = c.top == 1 ? 1 : c.top == 2 ? 2 : (c.top == 4 || c.top == 5) ? 4 : 8;
  // Read before the run, because earlier cases may have changed this address. The address is the
  // low half of b, and c is a private copy, so the caller's case stays as it was.
  if (readsMemory(c.cop)) c.mem = runner.Memory(static_cast<uint32_t>(c.b), width);
  const OracleResult want = oracle(c);
  const Runner::Outcome got = runner.Run(c);
  // A reference to the live machine: the pending writes looked at below are still uncommitted at
  // this point.
  const qvmodel::sAllData& d = runner.m.data;
  const unsigned reg = c.F1 & 31;
  char why[160] = "";
  auto hex = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  // The result code comes first, since nothing below means much if the command did not execute.
  // The chain stops at the first difference, so one message is given per case.
  if (got.code != qvmodel::CMD_EXECUTED) {
    std::snprintf(why, sizeof why, "code %d", got.code);
  } else if (!sameValue(want.switchboard, got.switchboard, want.layout) || got.flags != 0) {
    std::snprintf(why, sizeof why, "switchboard 0x%llx, want 0x%llx", hex(got.switchboard), hex(want.switchboard));
  } else if (!sameValue(want.result, got.last.result, want.layout)) {
    std::snprintf(why, sizeof why, "result 0x%llx, want 0x%llx", hex(got.last.result), hex(want.result));
  } else if (got.last.first != want.first || got.last.second != want.second || got.last.flags != 0) {
    std::snprintf(why, sizeof why, "first/second 0x%llx/0x%llx, want 0x%llx/0x%llx", hex(got.last.first),
                  hex(got.last.second), hex(want.first), hex(want.second));
  } else if (d.Registers.Regs[reg] != want.reg || d.Registers.PendingValid(reg) != want.pending ||
             (want.pending && d.Registers.Pending[reg] != want.pendingValue)) {
    // The pending value is compared only when the oracle expects a pending write; the register
    // itself must still hold the value it has before the commit.
    std::snprintf(why, sizeof why, "register 0x%llx pending %d 0x%llx", hex(d.Registers.Regs[reg]),
                  d.Registers.PendingValid(reg), hex(d.Registers.Pending[reg]));
  } else if (d.NextAddressSet != want.next || (want.next && d.NextAddress != want.nextAddress) ||
             (!want.next && d.NextAddress != 0x5A5A)) {
    // Reached also when the flag is right but the address is not: without a jump the marker 0x5A5A
    // has to survive.
    std::snprintf(why, sizeof why, "next %d 0x%x", d.NextAddressSet.load(), d.NextAddress);
  } else if (d.ElseAddressSet != want.elseSet || d.ElseAddress != (want.elseSet ? want.elseAddress : 0xA5A5)) {
    std::snprintf(why, sizeof why, "else %d 0x%x", d.ElseAddressSet, d.ElseAddress);
  } else if (d.FallThrough != want.fallThrough) {
    std::snprintf(why, sizeof why, "fall-through %d", d.FallThrough);
  } else if (d.DataMemory.DelayedCount() != (want.write ? 1u : 0u)) {
    // A command queues one write at most, and the count starts from 0 because every earlier case
    // drained the queue.
    std::snprintf(why, sizeof why, "%zu queued writes", d.DataMemory.DelayedCount());
  }
  // The other 31 registers must keep their pattern and have nothing pending; this is skipped once
  // a difference has been found.
  for (unsigned r = 0; r < 32 && why[0] == 0; ++r)
    if (r != reg && (d.Registers.Regs[r] != registerPattern(r) || d.Registers.PendingValid(r)))
      std::snprintf(why, sizeof why, "register %u changed", r);
  // Runs after a failure too: a write left in the queue would be counted against the next case. It
  // also has to come before the memory comparison, which sees only committed bytes.
  runner.m.data.DataMemory.Write_execute();
  if (why[0] == 0 && want.write && runner.Memory(want.writeAddress, want.writeWidth) != want.writeValue)
    std::snprintf(why, sizeof why, "memory 0x%llx, want 0x%llx",
                  hex(runner.Memory(want.writeAddress, want.writeWidth)), hex(want.writeValue));
  return why[0] == 0 ? std::string() : describe(c) + ": " + why;
}

// The parameter is the opcode, so each opcode passes or fails as a test of its own.
class OracleTest : public ::testing::TestWithParam<uint32_t> {};

// For most opcodes this pairs every operand with every other: 46 * 46 = 2116 cases for an integer
// type and 124 * 124 = 15376 for a float type. Register opcodes multiply that by 6 register
// fields; constant shifts use 3 second operands and 12 counts.
TEST_P(OracleTest, EveryTypeAndEdgeOperandAgrees) {
  const uint32_t cop = GetParam();
  Runner runner;
  size_t cases = 0, failures = 0;
  for (uint32_t top = 0; top < 16; ++top) {
    const std::vector<uint64_t> values = operandsFor(cop, top);
    // Constant shifts ignore b: a few stand for all.
    const std::vector<uint64_t> seconds =
        isConstantShift(cop) ? std::vector<uint64_t>{0, ~0ull, 0x8000000000000080} : values;
    // A single 0 keeps the loops below running once for opcodes that do not vary the field.
    std::vector<uint32_t> f1s = {0}, f2s = {0};
    if (isRegisterOp(cop)) f1s = kRegisterFields;
    if (isConstantShift(cop)) f2s = kShiftFields;
    for (uint32_t F1 : f1s) {
      for (uint32_t F2 : f2s) {
        for (uint64_t a : values) {
          for (uint64_t b : seconds) {
            OracleCase c;
            c.cop = cop;
            c.top = top;
            c.a = a;
            c.b = b;
            c.F1 = F1;
            c.F2 = F2;
            c.reg = a;  // register ops: the register holds the first operand's edges
            ++cases;
            const std::string why = check(runner, c);
            if (why.empty()) continue;
            // Only the first ten differences are printed, as one mistake can fail thousands of
            // cases; all of them are still counted for the total below.
            if (++failures <= 10) ADD_FAILURE() << why;
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u) << "of " << cases << " cases";
}

// Opcode 0 is left out: it is the empty field, which yields CMD_EMPTY_FIELD and not CMD_EXECUTED,
// so check() would reject it.
std::vector<uint32_t> validOpcodes() {
  std::vector<uint32_t> codes;
  for (uint32_t cop = 1; cop < 128; ++cop)
    if (TCmdD6::IsValidOpcode(cop)) codes.push_back(cop);
  return codes;
}

INSTANTIATE_TEST_SUITE_P(Opcodes, OracleTest, ::testing::ValuesIn(validOpcodes()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           // Names the tests by opcode, as in cop96, instead of by position in the
                           // list.
                           return "cop" + std::to_string(info.param);
                         });

// The sweep follows IsValidOpcode, so an opcode dropped there would quietly lose its test; the
// fixed count makes that visible.
TEST(OracleTest, CoversAllSixtyEightExecutingOpcodes) { EXPECT_EQ(validOpcodes().size(), 68u); }

// Literal results, written from the command descriptions by hand.
struct Pin {
  const char* what;
  uint32_t cop, top;
  uint64_t a, b;
  uint32_t F2;
  // The whole 64-bit switchboard value, compared bit by bit.
  uint64_t want;
};

// Where a result has two parts, the low half comes first: -7 by 2 gives the quotient -3
// (0xFFFFFFFD) below and the remainder -1 (0xFFFFFFFF) above. Packed types treat lanes apart: in
// add_ps the lane 0xFFFF + 1 becomes 0 and carries nothing into its neighbour.
const Pin kPins[] = {
    {"add_b wraps", 1, 1, 0xFF, 0x01, 0, 0x00},
    {"add_ps lanes wrap apart", 1, 10, 0x000300020001FFFF, 0x0001000100010001, 0, 0x0004000300020000},
    {"mul_l full signed product", 3, 4, 0x80000000, 2, 0, 0xFFFFFFFF00000000},
    {"mulu_l full unsigned product", 19, 4, 0x80000000, 2, 0, 0x0000000100000000},
    {"of_q carries", 29, 8, ~0ull, 1, 0, 1},
    {"of_l never carries", 29, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
    {"cr_q borrow", 30, 8, 1, 2, 0, ~0ull},
    {"cr_l borrow at width", 30, 4, 1, 2, 0, 0xFFFFFFFF},
    {"abs_b saturates", 7, 1, 0, 0x80, 0, 0x7F},
    {"abs_q keeps the minimum", 7, 8, 0, 0x8000000000000000, 0, 0x8000000000000000},
    {"abs_ps saturates per lane", 7, 10, 0, 0x80010005FFFF8000, 0, 0x7FFF000500017FFF},
    {"abs_f keeps -0.0", 7, 5, 0, 0x80000000, 0, 0x80000000},
    {"abs_f keeps a negative NaN", 7, 5, 0, 0xFFC00000, 0, 0xFFC00000},
    {"abs_f of -1.5", 7, 5, 0, 0xBFC00000, 0, 0x3FC00000},
    {"ge_f 2.0 >= 1.0", 8, 5, 0x40000000, 0x3F800000, 0, 0x3F800000},
    {"lt_d 1.0 < 2.0", 9, 9, 0x3FF0000000000000, 0x4000000000000000, 0, 0x3FF0000000000000},
    {"lt_ps signed lanes", 9, 10, 0x0000FFFF00050001, 0x0000000000020002, 0, 0x0000000100000001},
    {"max_f with a NaN second keeps the first", 5, 5, 0x3F800000, 0x7FC00000, 0, 0x3F800000},
    {"max_f with a NaN first keeps it", 5, 5, 0x7FA00000, 0x3F800000, 0, 0x7FA00000},
    {"bsf_l of 0", 38, 4, 0, 0, 0, 32},
    {"bsr_q of 1", 39, 8, 0, 1, 0, 0},
    {"bc_l of all ones", 42, 4, 0, 0xFFFFFFFF, 0, 32},
    {"load_l sign-extends", 112, 4, 0, 0x80000000, 0, 0xFFFFFFFF80000000},
    {"load_b sign-extends", 112, 1, 0, 0x80, 0, 0xFFFFFFFFFFFFFF80},
    {"loadu_l zero-extends", 113, 4, 0, 0x80000000, 0, 0x0000000080000000},
    {"sllcn_b by 8", 88, 1, 1, 0, 8, 0},
    {"sarcn_b by 8 gives 0", 90, 1, 0x80, 0, 8, 0},
    {"sar_b by 8 fills the sign", 82, 1, 0x80, 8, 0, 0xFF},
    {"sar_b of a positive by 8", 82, 1, 0x40, 8, 0, 0},
    {"sllcn_ps shifts every lane", 88, 10, 0x0001000100010001, 0, 4, 0x0010001000100010},
    {"rol_b by 1", 83, 1, 0x81, 1, 0, 0x03},
    {"rol_b by the width", 83, 1, 0x81, 8, 0, 0x81},
    {"rol_b past the width", 83, 1, 0x81, 9, 0, 0},
    {"rol_q by 0", 83, 8, 0x123456789ABCDEF0, 0, 0, 0x123456789ABCDEF0},
    {"rolcn_q by 63", 91, 8, 1, 0, 63, 0x8000000000000000},
    {"ror_ps by lane counts", 84, 10, 0x0001000100010001, 0x0011001000020001, 0, 0x0000000140008000},
    {"divrem_l of -7 by 2", 4, 4, 0xFFFFFFF9, 2, 0, 0xFFFFFFFFFFFFFFFD},
    {"divremu_l of 7 by 2", 20, 4, 7, 2, 0, 0x0000000100000003},
    {"divrem_q by zero", 4, 8, 5, 0, 0, 0x00000005FFFFFFFF},
    {"divrem_q of the minimum by -1", 4, 8, 0x8000000000000000, ~0ull, 0, 0},
    {"divrem_b gives the quotient", 4, 1, 0xF9, 2, 0, 0xFD},
    {"divremu_q by zero", 20, 8, 9, 0, 0, 0x00000009FFFFFFFF},
    {"pckbs_q of 0x00C8", 45, 8, 0, 0x00C8, 0, 0xC8C8C8C8},
    {"pckbs_q of 0x0123", 45, 8, 0, 0x0123, 0, 0x7F7F7F7F},
    {"pckbs_q of 0xFF00", 45, 8, 0, 0xFF00, 0, 0x81818181},
    {"xorrol1_b", 52, 1, 0, 0x81, 0, 0x03},
    {"patch_q", 32, 8, 0x1111111122222222, 0x3333333344444444, 0, 0x2222222244444444},
    {"pack_q", 33, 8, 0x1111111122222222, 0x3333333344444444, 0, 0x2222222233333333},
    {"and_f returns a's low half", 34, 5, 0xAAAAAAAA12345678, 0, 0, 0x12345678},
    {"expbs", 43, 8, 0, 0x7F01FF80, 0, 0x007F0001FFFFFF80},
    {"expb", 44, 8, 0, 0x80402010, 0, 0x0080004000200010},
    {"cmul_pf (2+i)(4+3i) = 5+10i", 11, 13, 0x400000003F800000, 0x4080000040400000, 0, 0x40A0000041200000},
    {"cmul_f is the imaginary part", 11, 5, 0x400000003F800000, 0x4080000040400000, 0, 0x41200000},
    {"cfi of NaN", 13, 5, 0, 0x7FC00000, 0, 0},
    {"cfi of 1e20", 13, 5, 0, 0x60AD78EC, 0, 0},
    {"cfi of 2^63", 13, 5, 0, 0x5F000000, 0, 0},
    {"cfi of -infinity", 13, 5, 0, 0xFF800000, 0, 0},
    {"cfi of -2.5 truncates", 13, 5, 0, 0xC0200000, 0, 0xFFFFFFFE},
    {"cfi of 2^31", 13, 5, 0, 0x4F000000, 0, 0x80000000},
    {"cif_l of -1", 12, 4, 0, 0xFFFFFFFF, 0, 0xBF800000},
    {"cfd of 1.0f", 14, 5, 0, 0x3F800000, 0, 0x3FF0000000000000},
    {"cdf of 1e300 overflows", 15, 9, 0, 0x7E37E43C8800759C, 0, 0x7F800000},
    {"cdf of 2^-150 rounds to even 0", 15, 9, 0, 0x3690000000000000, 0, 0},
    {"sqrt_d of 2", 10, 9, 0, 0x4000000000000000, 0, 0x3FF6A09E667F3BCD},
    {"sqrt_f of 2", 10, 5, 0, 0x40000000, 0, 0x3FB504F3},
    {"add_f of two denormals", 1, 5, 0x00000001, 0x00000001, 0, 0x00000002},
    {"mul_d into the denormal range", 3, 9, 0x0170000000000000, 0x3C30000000000000, 0, 0x0000000000004000},
    {"div_d by zero is infinity", 4, 9, 0x3FF0000000000000, 0, 0, 0x7FF0000000000000},
    {"no lanes: bsf is the width", 38, 0, 0, ~0ull, 0, 8},
    {"no lanes: load is 0", 112, 7, 0, ~0ull, 0, 0},
    {"no lanes: divremu by zero", 20, 14, ~0ull, ~0ull, 0, 0xFFFFFFFF},
    {"no lanes: add is 0", 1, 3, 1, 1, 0, 0},
};

// The oracle is not asked here. Equality is exact, so unlike in the sweep a NaN must keep its sign
// and payload: max_f has to return 0x7FA00000 itself.
TEST(OperationPins, LiteralResults) {
  Runner runner;
  for (const Pin& p : kPins) {
    OracleCase c;
    c.cop = p.cop;
    c.top = p.top;
    c.a = p.a;
    c.b = p.b;
    c.F2 = p.F2;
    EXPECT_EQ(runner.Run(c).switchboard, p.want) << p.what;
    // Run leaves the queue alone, so it is emptied between pins.
    runner.m.data.DataMemory.Write_execute();
  }
}

// The switchboard receives the target address 0x40 even when the jump is not taken.
TEST(OperationPins, SetjtJumpsOnAnyBit) {
  Runner runner;
  OracleCase c;
  c.cop = 98;
  c.top = 8;
  c.b = 0x40;
  EXPECT_EQ(runner.Run(c).switchboard, 0x40u);
  EXPECT_FALSE(runner.m.data.NextAddressSet);
  // Only bit 32 is set, so a condition that looked at the low half alone would not jump.
  c.a = 0x100000000;
  runner.Run(c);
  EXPECT_TRUE(runner.m.data.NextAddressSet);
  EXPECT_EQ(runner.m.data.NextAddress, 0x40u);
}

TEST(OperationPins, RegisterOperations) {
  Runner runner;
  OracleCase c;
  c.cop = 96;  // setrg_b
  c.top = 1;
  c.F1 = 5;
  c.reg = ~0ull;
  c.b = 0x1234;
  Runner::Outcome out = runner.Run(c);
  EXPECT_EQ(out.switchboard, 1u);
  EXPECT_EQ(out.last.first, 5u);
  EXPECT_EQ(out.last.result, 0u);
  // The write is still pending, so the old value is read; after the commit the low byte of 0x1234
  // stands alone, with the upper 56 bits cleared.
  EXPECT_EQ(runner.m.data.Registers.ReadReg(5), ~0ull);
  runner.m.data.Registers.ReWriteReg();
  EXPECT_EQ(runner.m.data.Registers.ReadReg(5), 0x34u);

  c.cop = 100;  // getrg_s of register 37, that is 5
  c.top = 2;
  c.F1 = 37;
  c.reg = 0xABCD1234;
  out = runner.Run(c);
  EXPECT_EQ(out.switchboard, 0x1234u);
  // The reported operand keeps the raw field 37, although the value came from register 5.
  EXPECT_EQ(out.last.first, 37u);

  c.cop = 103;  // modrg wraps
  c.F1 = 3;
  c.reg = ~0ull;
  c.b = 2;
  out = runner.Run(c);
  // Read without a commit: modrg changes the register at once, and ~0 + 2 wraps to 1.
  EXPECT_EQ(runner.m.data.Registers.ReadReg(3), 1u);
  EXPECT_EQ(out.switchboard, 0u);
}

}  // namespace
}  // namespace model_test
