// The D6 operations: lane views by operand type, the arithmetic of every
// opcode over them, the typed result, and the effects on registers,
// paragraph addresses and delayed data-memory writes.
//
//   add_ps  a = 0x000300020001FFFF, b = 0x0001000100010001
//           lanes (0xFFFF,1,2,3) + (1,1,1,1) = (0,2,3,4): 0x0004000300020000
//
// Integer arithmetic runs on u64 (signed values as their two's complement
// bits), floats in float and doubles in double. Nothing here traps: zero
// divisors, out-of-range counts and conversions all have a defined result.
// At the end, the model's fast path: each operation under each type code
// compiled into one step with the operand fetch and the switchboard move.
#include "qvmodel_core.h"

#include <array>
#include <cmath>
#include <utility>

#include "qvmodel_decoder.h"

namespace qvmodel {

namespace {

// The views of one type code: integer lanes (count and width in bits), float
// halves and the double.
struct TypeShape {
  uint8_t lanes;
  uint8_t laneBits;
  uint8_t floats;
  bool isDouble;
};

constexpr TypeShape kShapes[16] = {
    {0, 0, 0, false},  {1, 8, 0, false},  {1, 16, 0, false}, {0, 0, 0, false},
    {1, 32, 0, false}, {1, 32, 1, false}, {0, 0, 0, false},  {0, 0, 0, false},
    {1, 64, 0, false}, {1, 64, 0, true},  {4, 16, 0, false}, {0, 0, 0, false},
    {2, 32, 0, false}, {2, 32, 2, false}, {0, 0, 0, false},  {0, 0, 0, false},
};

// Bits of a shift's lane: the shift width rule.
constexpr uint8_t kShiftBits[16] = {8, 8, 16, 8, 32, 32, 8, 8, 64, 64, 16, 8, 32, 32, 8, 8};

constexpr uint64_t mask(unsigned bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

constexpr uint64_t signExtend(uint64_t value, unsigned bits) {
  const uint64_t sign = uint64_t{1} << (bits - 1);
  return ((value & mask(bits)) ^ sign) - sign;
}

uint64_t rotateLeft(uint64_t x, uint64_t n, unsigned bits) {
  if (n == 0 || n >= bits) return x;
  return ((x << n) | (x >> (bits - n))) & mask(bits);
}

uint64_t rotateRight(uint64_t x, uint64_t n, unsigned bits) {
  if (n == 0 || n >= bits) return x;
  return ((x >> n) | (x << (bits - n))) & mask(bits);
}

// Arithmetic right shift of a sign-extended lane, n < 64.
uint64_t shiftRightSigned(uint64_t x, uint64_t n) {
  const uint64_t fill = (x >> 63) != 0 ? ~(~uint64_t{0} >> n) : 0;
  return (x >> n) | fill;
}

float lowFloat(uint64_t bits) { return d6BitCast<float>(static_cast<uint32_t>(bits)); }
uint64_t floatBits(float f) { return d6BitCast<uint32_t>(f); }
uint64_t doubleBits(double d) { return d6BitCast<uint64_t>(d); }

uint64_t byteSwap(uint64_t x, unsigned bytes) {
  uint64_t r = 0;
  for (unsigned k = 0; k < bytes; ++k) r |= (x >> (8 * k) & 0xFF) << (8 * (bytes - 1 - k));
  return r;
}

// Float to signed 64 bits, toward zero; NaN, infinities and values out of
// range give the most negative value.
int64_t floatToInt64(float f) {
  constexpr float kLimit = 9223372036854775808.0f;  // 2^63
  if (!(f >= -kLimit && f < kLimit)) return INT64_MIN;
  return static_cast<int64_t>(f);
}

constexpr float kFloatTrue = 1.0f;
constexpr double kDoubleTrue = 1.0;

}  // namespace

bool TCoreD6::IntegerLanes() const {
  const TypeShape& s = kShapes[Command.top & 0xF];
  return s.lanes != 0 && s.floats == 0 && !s.isDouble;
}
int TCoreD6::LaneCount() const { return kShapes[Command.top & 0xF].lanes; }
int TCoreD6::FloatCount() const { return kShapes[Command.top & 0xF].floats; }
bool TCoreD6::DoubleView() const { return kShapes[Command.top & 0xF].isDouble; }
unsigned TCoreD6::LaneBits() const { return kShapes[Command.top & 0xF].laneBits; }
unsigned TCoreD6::ShiftBits() const { return kShiftBits[Command.top & 0xF]; }

void TCoreD6::PrepareForCore() {
  const TypeShape& s = kShapes[Command.top & 0xF];
  const uint64_t a = First.value, b = Second.value;
  switch (s.lanes) {
    case 0:
      // No lanes: operations that read lane 0 directly see a zero operand.
      Ua[0] = Ub[0] = 0;
      Sa[0] = Sb[0] = 0;
      break;
    case 1: {
      const unsigned bits = s.laneBits;
      Ua[0] = a & mask(bits);
      Ub[0] = b & mask(bits);
      Sa[0] = static_cast<int64_t>(signExtend(a, bits));
      Sb[0] = static_cast<int64_t>(signExtend(b, bits));
      break;
    }
    default:
      for (unsigned i = 0; i < s.lanes; ++i) {
        const unsigned shift = i * s.laneBits;  // < 64: packed lanes are 16 or 32 bits
        Ua[i] = (a >> shift) & mask(s.laneBits);
        Ub[i] = (b >> shift) & mask(s.laneBits);
        Sa[i] = static_cast<int64_t>(signExtend(Ua[i], s.laneBits));
        Sb[i] = static_cast<int64_t>(signExtend(Ub[i], s.laneBits));
      }
      break;
  }
  if (s.floats != 0) {
    Fa[0] = lowFloat(a);
    Fa[1] = lowFloat(a >> 32);
    Fb[0] = lowFloat(b);
    Fb[1] = lowFloat(b >> 32);
  }
  if (s.isDouble) {
    Da = d6BitCast<double>(a);
    Db = d6BitCast<double>(b);
  }
}

uint64_t TCoreD6::PostCore() const {
  switch (Command.top & 0xF) {
    case 1:
      return Ua[0] & 0xFF;
    case 2:
      return Ua[0] & 0xFFFF;
    case 4:
      return Ua[0] & 0xFFFFFFFF;
    case 8:
      return Ua[0];
    case 5:
      return floatBits(Fa[0]);
    case 9:
      return doubleBits(Da);
    case 10:
      return (Ua[0] & 0xFFFF) | (Ua[1] & 0xFFFF) << 16 | (Ua[2] & 0xFFFF) << 32 | (Ua[3] & 0xFFFF) << 48;
    case 12:
      return (Ua[0] & 0xFFFFFFFF) | (Ua[1] & 0xFFFFFFFF) << 32;
    case 13:
      return floatBits(Fa[0]) | floatBits(Fa[1]) << 32;
    default:
      return 0;
  }
}

OperationResult TCoreD6::Deliver(uint64_t first, uint64_t second, uint64_t result, uint64_t switchboard) {
  AllData->Commutator.Write_q(switchboard, 0);
  OperationResult r;
  r.first = first;
  r.second = second;
  r.result = result;
  return r;
}

// Lane arithmetic: integer lanes, float halves and the double, each only
// when the type's result reads it.
template <class LaneOp, class FloatOp>
void TCoreD6::Arithmetic(LaneOp onLane, FloatOp onFloat) {
  if (IntegerLanes())
    for (int i = 0, n = LaneCount(); i < n; ++i) Ua[i] = onLane(i);
  for (int j = 0, n = FloatCount(); j < n; ++j) Fa[j] = onFloat(Fa[j], Fb[j]);
  if (DoubleView()) Da = onFloat(Da, Db);
}

OperationResult TCoreD6::add() {
  Arithmetic([this](int i) { return Ua[i] + Ub[i]; }, [](auto x, auto y) { return x + y; });
  return Deliver(PostCore());
}

OperationResult TCoreD6::sub() {
  Arithmetic([this](int i) { return Ua[i] - Ub[i]; }, [](auto x, auto y) { return x - y; });
  return Deliver(PostCore());
}

// The long forms keep the whole 64-bit product of two 32-bit operands.
OperationResult TCoreD6::mul() {
  Arithmetic([this](int i) { return static_cast<uint64_t>(Sa[i]) * static_cast<uint64_t>(Sb[i]); },
             [](auto x, auto y) { return x * y; });
  return Deliver(Command.top == 4 ? Ua[0] : PostCore());
}

OperationResult TCoreD6::mulu() {
  Arithmetic([this](int i) { return Ua[i] * Ub[i]; }, [](auto x, auto y) { return x * y; });
  return Deliver(Command.top == 4 ? Ua[0] : PostCore());
}

// Float max and min keep the first operand unless the second wins the
// comparison, so a NaN on either side leaves the first.
OperationResult TCoreD6::max_() {
  Arithmetic([this](int i) { return static_cast<uint64_t>(Sb[i] > Sa[i] ? Sb[i] : Sa[i]); },
             [](auto x, auto y) { return y > x ? y : x; });
  return Deliver(PostCore());
}

OperationResult TCoreD6::max_u() {
  Arithmetic([this](int i) { return Ub[i] > Ua[i] ? Ub[i] : Ua[i]; }, [](auto x, auto y) { return y > x ? y : x; });
  return Deliver(PostCore());
}

OperationResult TCoreD6::min_() {
  Arithmetic([this](int i) { return static_cast<uint64_t>(Sb[i] < Sa[i] ? Sb[i] : Sa[i]); },
             [](auto x, auto y) { return y < x ? y : x; });
  return Deliver(PostCore());
}

OperationResult TCoreD6::min_u() {
  Arithmetic([this](int i) { return Ub[i] < Ua[i] ? Ub[i] : Ua[i]; }, [](auto x, auto y) { return y < x ? y : x; });
  return Deliver(PostCore());
}

// (a1 + i·a0) × (b1 + i·b0): the imaginary part goes to the low half.
OperationResult TCoreD6::mul_c() {
  if (FloatCount() != 0) {
    const float a0 = Fa[0], a1 = Fa[1], b0 = Fb[0], b1 = Fb[1];
    Fa[0] = a0 * b1 + a1 * b0;
    Fa[1] = a1 * b1 - a0 * b0;
  }
  return Deliver(PostCore());
}

// The upper word of the 128-bit sum and difference of lane 0.
OperationResult TCoreD6::of() {
  Ua[0] = Ua[0] + Ub[0] < Ua[0] ? 1 : 0;
  return Deliver(PostCore());
}

OperationResult TCoreD6::cr() {
  Ua[0] = Ua[0] < Ub[0] ? ~uint64_t{0} : 0;
  return Deliver(PostCore());
}

template <class Relation>
OperationResult TCoreD6::Compare(Relation holds, bool isSigned) {
  if (IntegerLanes()) {
    for (int i = 0, n = LaneCount(); i < n; ++i)
      Ua[i] = isSigned ? holds(Sa[i], Sb[i]) : holds(Ua[i], Ub[i]);
  }
  if (FloatCount() != 0) Fa[0] = holds(Fa[0], Fb[0]) ? kFloatTrue : 0.0f;
  if (DoubleView()) Da = holds(Da, Db) ? kDoubleTrue : 0.0;
  return Deliver(PostCore());
}

// Float relations are false with a NaN on either side.
OperationResult TCoreD6::ge() {
  return Compare([](auto x, auto y) { return x >= y; }, true);
}
OperationResult TCoreD6::lt() {
  return Compare([](auto x, auto y) { return y > x; }, true);
}
OperationResult TCoreD6::geu() {
  return Compare([](auto x, auto y) { return x >= y; }, false);
}
OperationResult TCoreD6::ltu() {
  return Compare([](auto x, auto y) { return y > x; }, false);
}

// |b| per lane; packed and narrow lanes saturate the one value without a
// positive twin, the 64-bit lane keeps it. Float abs keeps the sign of -0.0
// and NaN.
OperationResult TCoreD6::abs_() {
  if (IntegerLanes()) {
    const unsigned bits = LaneBits();
    const uint64_t most = uint64_t{1} << (bits - 1);
    for (int i = 0, n = LaneCount(); i < n; ++i) {
      const uint64_t v = static_cast<uint64_t>(Sb[i]);
      Ua[i] = Sb[i] < 0 ? 0 - v : v;
      if (bits < 64 && Ua[i] == most) Ua[i] = most - 1;
    }
  }
  if (FloatCount() != 0) Fa[0] = Fb[0] < 0 ? -Fb[0] : Fb[0];
  if (DoubleView()) Da = Db < 0 ? -Db : Db;
  return Deliver(PostCore());
}

OperationResult TCoreD6::and_() {
  Ua[0] &= Ub[0];
  return Deliver(PostCore());
}
OperationResult TCoreD6::or_() {
  Ua[0] |= Ub[0];
  return Deliver(PostCore());
}
OperationResult TCoreD6::xor_() {
  Ua[0] ^= Ub[0];
  return Deliver(PostCore());
}
OperationResult TCoreD6::not_() {
  Ua[0] = ~Ub[0];
  return Deliver(PostCore());
}
OperationResult TCoreD6::andnot_() {
  Ua[0] &= ~Ub[0];
  return Deliver(PostCore());
}
OperationResult TCoreD6::xorrol1_() {
  const unsigned bits = 8 * static_cast<unsigned>(CountSize());
  Ua[0] ^= rotateLeft(Ub[0] & mask(bits), 1, bits);
  return Deliver(PostCore());
}
OperationResult TCoreD6::patch() {
  Ua[0] = Ua[0] << 32 | (Ub[0] & 0xFFFFFFFF);
  return Deliver(PostCore());
}
OperationResult TCoreD6::pack() {
  Ua[0] = Ua[0] << 32 | Ub[0] >> 32;
  return Deliver(PostCore());
}

// Scans and counts give the number itself, within the lane width.
OperationResult TCoreD6::bsf() {
  const unsigned bits = 8 * static_cast<unsigned>(CountSize());
  const uint64_t x = Ub[0] & mask(bits);
  return Deliver(x == 0 ? bits : static_cast<uint64_t>(__builtin_ctzll(x)));
}
OperationResult TCoreD6::bsr() {
  const unsigned bits = 8 * static_cast<unsigned>(CountSize());
  const uint64_t x = Ub[0] & mask(bits);
  return Deliver(x == 0 ? bits : static_cast<uint64_t>(63 - __builtin_clzll(x)));
}
OperationResult TCoreD6::bc() {
  const unsigned bits = 8 * static_cast<unsigned>(CountSize());
  return Deliver(static_cast<uint64_t>(__builtin_popcountll(Ub[0] & mask(bits))));
}

OperationResult TCoreD6::st() { return Deliver(First.value != 0 ? Ub[0] : 0); }
OperationResult TCoreD6::sf() { return Deliver(First.value == 0 ? Ub[0] : 0); }

OperationResult TCoreD6::bswap() {
  if (IntegerLanes()) {
    const unsigned bytes = LaneBits() / 8;
    for (int i = 0, n = LaneCount(); i < n; ++i) Ua[i] = byteSwap(Ub[i], bytes);
  }
  return Deliver(PostCore());
}

OperationResult TCoreD6::expb() {
  const uint64_t b = Second.value;
  uint64_t r = 0;
  for (unsigned i = 0; i < 4; ++i) r |= (b >> (8 * i) & 0xFF) << (16 * i);
  return Deliver(0, b, r, r);
}

OperationResult TCoreD6::expbs() {
  const uint64_t b = Second.value;
  uint64_t r = 0;
  for (unsigned i = 0; i < 4; ++i) r |= (signExtend(b >> (8 * i), 8) & 0xFFFF) << (16 * i);
  return Deliver(0, b, r, r);
}

OperationResult TCoreD6::pckb() { return Deliver((Ub[0] & 0xFF) * 0x01010101); }

// Saturates a signed 16-bit value to a byte: above 0xFF 0x7F, negative 0x81.
OperationResult TCoreD6::pckbs() {
  const uint64_t x = signExtend(Ub[0], 16);
  uint64_t byte = 0;
  if (x >> 63 != 0)
    byte = 0x81;
  else if (x > 0xFF)
    byte = 0x7F;
  else
    byte = x;
  return Deliver(byte * 0x01010101);
}

OperationResult TCoreD6::load() {
  Ua[0] = static_cast<uint64_t>(Sb[0]);
  return Deliver(Ua[0]);
}

OperationResult TCoreD6::loadu() {
  if (IntegerLanes())
    for (int i = 0, n = LaneCount(); i < n; ++i) Ua[i] = Ub[i];
  return Deliver(PostCore());
}

// Queued until the paragraph's writes are made, at the type's memory width
// and the low 32 bits of b.
void TCoreD6::DelayWrite(uint64_t value) {
  AllData->DataMemory.DelayWrite(value, static_cast<uint32_t>(Second.value), d6MemoryWidth(Command.top));
}

OperationResult TCoreD6::wr() {
  DelayWrite(First.value);
  return Deliver(0);
}

OperationResult TCoreD6::mod() {
  const uint64_t old = AllData->DataMemory.fReadD6(static_cast<uint32_t>(Second.value), Command);
  DelayWrite(old + First.value);
  return Deliver(0);
}

OperationResult TCoreD6::tas() {
  DelayWrite(First.value);
  Ua[0] = static_cast<uint64_t>(Sb[0]);
  return Deliver(PostCore());
}

OperationResult TCoreD6::get() {
  const uint64_t value = AllData->Registers.ReadReg(Command.F1) & mask(8 * d6MemoryWidth(Command.top));
  return Deliver(Command.F1, 0, value, value);
}

// Narrow types write at the paragraph's end, the rest at once; the
// switchboard tells which width was written.
OperationResult TCoreD6::set() {
  TRegistersD6& regs = AllData->Registers;
  const uint64_t b = Second.value;
  uint64_t written = 6;
  switch (Command.top & 0xF) {
    case 1:
      regs.Write_b(b, Command.F1);
      written = 1;
      break;
    case 2:
      regs.Write_s(b, Command.F1);
      written = 2;
      break;
    case 4:
    case 5:
      regs.Write_l(b, Command.F1);
      written = 4;
      break;
    default:
      regs.Write_q(b, Command.F1);
      break;
  }
  return Deliver(Command.F1, b, 0, written);
}

OperationResult TCoreD6::modrg() {
  TRegistersD6& regs = AllData->Registers;
  regs.Write_q(regs.ReadReg(Command.F1) + Second.value, Command.F1);
  return Deliver(Command.F1, Second.value, 0, 0);
}

void TCoreD6::Jump(bool taken) {
  if (!taken) return;
  AllData->NextAddress = static_cast<uint32_t>(Second.value);
  AllData->NextAddressSet = true;
}

OperationResult TCoreD6::setjt() {
  Jump(First.value != 0);
  return Deliver(Second.value);
}
OperationResult TCoreD6::setjf() {
  Jump(First.value == 0);
  return Deliver(Second.value);
}
OperationResult TCoreD6::setjelse() {
  AllData->ElseAddress = static_cast<uint32_t>(Second.value);
  AllData->ElseAddressSet = true;
  return Deliver(Second.value);
}

// Counts register F1 down to 0, jumping while it was not 0; at 0 the
// paragraph end that follows is passed over.
OperationResult TCoreD6::setjcnt() {
  TRegistersD6& regs = AllData->Registers;
  const uint64_t count = regs.ReadReg(Command.F1);
  if (count != 0) {
    regs.Write_q(count - 1, Command.F1);
    Jump(true);
  } else {
    AllData->FallThrough = true;
  }
  return Deliver(Command.F1, Second.value, Second.value, Second.value);
}

template <class Shift>
OperationResult TCoreD6::ShiftLanes(Shift shift) {
  if (IntegerLanes()) {
    const unsigned bits = ShiftBits();
    for (int i = 0, n = LaneCount(); i < n; ++i) Ua[i] = shift(i, bits);
  }
  return Deliver(PostCore());
}

// Counts of w or more shift everything out, except that sar fills with the
// sign and sarcn gives 0.
OperationResult TCoreD6::sll() {
  return ShiftLanes([this](int i, unsigned w) { return Ub[i] < w ? Ua[i] << Ub[i] : 0; });
}
OperationResult TCoreD6::slr() {
  return ShiftLanes([this](int i, unsigned w) { return Ub[i] < w ? Ua[i] >> Ub[i] : 0; });
}
OperationResult TCoreD6::sar() {
  return ShiftLanes([this](int i, unsigned w) {
    const uint64_t x = static_cast<uint64_t>(Sa[i]);
    return Ub[i] < w ? shiftRightSigned(x, Ub[i]) : (Sa[i] < 0 ? ~uint64_t{0} : 0);
  });
}
OperationResult TCoreD6::sllcn() {
  const uint32_t n = Command.F2 & 63;
  return ShiftLanes([this, n](int i, unsigned w) { return n < w ? Ua[i] << n : 0; });
}
OperationResult TCoreD6::slrcn() {
  const uint32_t n = Command.F2 & 63;
  return ShiftLanes([this, n](int i, unsigned w) { return n < w ? Ua[i] >> n : 0; });
}
OperationResult TCoreD6::sarcn() {
  const uint32_t n = Command.F2 & 63;
  return ShiftLanes(
      [this, n](int i, unsigned w) { return n < w ? shiftRightSigned(static_cast<uint64_t>(Sa[i]), n) : 0; });
}

// Every lane by one count; a count above the lane width gives 0.
OperationResult TCoreD6::RotateAll(uint64_t count, bool left) {
  const unsigned bits = 8 * static_cast<unsigned>(CountSize());
  if (count > bits) return Deliver(0);
  if (IntegerLanes()) {
    for (int i = 0, n = LaneCount(); i < n; ++i)
      Ua[i] = left ? rotateLeft(Ua[i], count, bits) : rotateRight(Ua[i], count, bits);
  }
  return Deliver(PostCore());
}

OperationResult TCoreD6::rol() { return RotateAll(Second.value, true); }
OperationResult TCoreD6::rolcn() { return RotateAll(Command.F2 & 63, true); }
OperationResult TCoreD6::rorcn() { return RotateAll(Command.F2 & 63, false); }

// Each lane by its own count; a lane whose count exceeds the width is 0.
OperationResult TCoreD6::ror() {
  const unsigned bits = 8 * static_cast<unsigned>(CountSize());
  return ShiftLanes([this, bits](int i, unsigned) { return Ub[i] > bits ? 0 : rotateRight(Ua[i], Ub[i], bits); });
}

OperationResult TCoreD6::div_f() {
  if (FloatCount() != 0) Fa[0] /= Fb[0];
  return Deliver(PostCore());
}

OperationResult TCoreD6::div_d() {
  if (DoubleView()) Da /= Db;
  return Deliver(PostCore());
}

// Truncating signed division; a zero divisor gives quotient all ones and
// the dividend as remainder, the most negative value by -1 gives itself
// and remainder 0. Remainder in the upper half, quotient in the lower.
OperationResult TCoreD6::divrem() {
  const int64_t x = Sa[0], y = Sb[0];
  uint64_t q = ~uint64_t{0}, r = static_cast<uint64_t>(x);
  if (y == -1) {
    q = 0 - static_cast<uint64_t>(x);
    r = 0;
  } else if (y != 0) {
    q = static_cast<uint64_t>(x / y);
    r = static_cast<uint64_t>(x % y);
  }
  Ua[0] = r << 32 | (q & 0xFFFFFFFF);
  if (FloatCount() != 0) Fa[0] /= Fb[0];
  if (DoubleView()) Da /= Db;
  switch (Command.top & 0xF) {
    case 1:
      return Deliver(q & 0xFF);
    case 2:
      return Deliver(q & 0xFFFF);
    case 4:
    case 8:
      return Deliver(Ua[0]);
    default:
      return Deliver(PostCore());
  }
}

OperationResult TCoreD6::divremu() {
  const uint64_t x = Ua[0], y = Ub[0];
  const uint64_t q = y == 0 ? ~uint64_t{0} : x / y;
  const uint64_t r = y == 0 ? x : x % y;
  Ua[0] = r << 32 | (q & 0xFFFFFFFF);
  return Deliver(Ua[0]);
}

// The correctly rounded root of each width; a negative operand gives NaN.
OperationResult TCoreD6::sqrt_f() {
  if (FloatCount() != 0) Fa[0] = std::sqrt(Fb[0]);
  if (DoubleView()) Da = std::sqrt(Db);
  return Deliver(PostCore());
}

OperationResult TCoreD6::cslf() {
  Fa[0] = static_cast<float>(Sb[0]);
  return Deliver(floatBits(Fa[0]));
}

OperationResult TCoreD6::cfsl() {
  return Deliver(static_cast<uint32_t>(floatToInt64(lowFloat(Second.value))));
}

OperationResult TCoreD6::cfd() {
  Da = static_cast<double>(lowFloat(Second.value));
  return Deliver(doubleBits(Da));
}

OperationResult TCoreD6::cdf() {
  Fa[0] = static_cast<float>(d6BitCast<double>(Second.value));
  return Deliver(floatBits(Fa[0]));
}

// ---- the fast path's steps

namespace {

uint64_t switchboard(const TCommutatorD6& sw, uint32_t distance) {
  return distance == 0 ? 0 : sw.Slots[(static_cast<unsigned>(sw.Position) - distance) % TCommutatorD6::kSlots].value;
}

// Any form, as the decoder fetches, into the state: the first operand's
// address stays there for later commands.
void fetchGeneral(const TFastCommandD6& c, TFastStateD6* s) {
  TCmdD6::FetchFirst(s->data, c.record, &s->first);
  TCmdD6::FetchSecond(s->data, c.record, &s->second);
}

// V2 plus the register of the second operand's field.
uint64_t valuePlusRegister(const TFastCommandD6& c, const sAllData* d) {
  return uint64_t{c.record.V2} + (c.second == 0 ? 0 : d->Registers.ReadReg(c.second));
}

// The forms of the short step: switchboard and value operands, no memory,
// no first operand's address; false for the others.
bool fetchShort(const TFastCommandD6& c, const sAllData* d, TDataExchangeRecord* first,
                TDataExchangeRecord* second) {
  switch (c.fetch) {
    case TFastCommandD6::kTwoDistances:
      second->value = switchboard(d->Commutator, c.second);
      break;
    case TFastCommandD6::kDistanceAndSum:
      second->value = valuePlusRegister(c, d);
      break;
    default:
      return false;
  }
  second->address = ~uint64_t{0};
  first->value = switchboard(d->Commutator, c.first);
  return true;
}

// Any form, into the state; a memory operand is read at the width of type
// Top.
template <uint32_t Top>
void keepOperands(const TFastCommandD6& c, TFastStateD6* s) {
  TDataExchangeRecord first, second;
  if (fetchShort(c, s->data, &first, &second)) {
    s->first.value = first.value;
    s->second = second;
  } else if (c.fetch == TFastCommandD6::kDistanceAndMemory || c.fetch == TFastCommandD6::kDistanceAndMemoryAtSum) {
    // As the decoder: an address from the switchboard counts by its low 32
    // bits, a sum is kept whole; memory is read at the low 32 bits.
    const uint64_t at = c.fetch == TFastCommandD6::kDistanceAndMemory
                            ? static_cast<uint32_t>(switchboard(s->data->Commutator, c.second))
                            : valuePlusRegister(c, s->data);
    s->first.value = switchboard(s->data->Commutator, c.first);
    s->second.address = at;
    s->second.value = s->data->DataMemory.ReadOperand(static_cast<uint32_t>(at), d6MemoryWidth(Top));
  } else {
    fetchGeneral(c, s);
  }
}

// The whole unit inlined with the type a constant: the lane views, the
// operation and the typed result fold to the type's own code. The short
// step takes the forms without memory only and leaves nothing but the
// command's effects; the keeping step takes every form and keeps the
// operands and what the trace would show in the state.
template <TOperationD6 Operation, uint32_t Top>
OperationResult runOperation(const TDataExchangeRecord& first, const TDataExchangeRecord& second, sAllData* data,
                             const TComandRecord& record) {
  TCoreD6 core(first, second, data, record);
  core.Command.top = Top;
  core.PrepareForCore();
  return (core.*Operation)();
}

// The next command of the run, as a tail call: a jump, so a run costs no
// loop (and at most kRunLength frames where calls are not turned into
// jumps).
inline void runNext(const TFastCommandD6& c, TFastStateD6* s) {
  const TFastCommandD6& next = (&c)[1];
  next.step(next, s);
}

template <TOperationD6 Operation, uint32_t Top>
__attribute__((flatten)) void shortStep(const TFastCommandD6& c, TFastStateD6* s) {
  TDataExchangeRecord first, second;
  fetchShort(c, s->data, &first, &second);
  runOperation<Operation, Top>(first, second, s->data, c.record);
  s->data->Commutator.ComMovePos();
  return runNext(c, s);
}

template <TOperationD6 Operation, uint32_t Top>
__attribute__((flatten)) void keepingStep(const TFastCommandD6& c, TFastStateD6* s) {
  keepOperands<Top>(c, s);
  *s->result = runOperation<Operation, Top>(s->first, s->second, s->data, c.record);
  s->data->Commutator.ComMovePos();
  if (c.ends) return;
  return runNext(c, s);
}

// Opcode 0: operands fetched, nothing executed, nothing to show. Its short
// forms read no memory.
void emptyShortStep(const TFastCommandD6& c, TFastStateD6* s) {
  s->data->Commutator.ComMovePos();
  return runNext(c, s);
}

void emptyKeepingStep(const TFastCommandD6& c, TFastStateD6* s) {
  keepOperands<0>(c, s);
  *s->result = OperationResult{};
  s->data->Commutator.ComMovePos();
  if (c.ends) return;
  return runNext(c, s);
}

using ByType = std::array<TFastCommandD6::Steps, 16>;

template <TOperationD6 Operation, uint32_t... Tops>
constexpr ByType byType(std::integer_sequence<uint32_t, Tops...>) {
  return {{{&shortStep<Operation, Tops>, &keepingStep<Operation, Tops>}...}};
}

struct StepRow {
  TOperationD6 operation;
  ByType byType;
};

const StepRow kSteps[] = {
#define D6_STEPS(name) {&TCoreD6::name, byType<&TCoreD6::name>(std::make_integer_sequence<uint32_t, 16>())},
    D6_OPERATIONS(D6_STEPS)
#undef D6_STEPS
};

}  // namespace

TFastCommandD6::Steps TFastCommandD6::StepsOf(uint32_t cop, TOperationD6 operation, uint32_t top) {
  if (cop == 0) return {&emptyShortStep, &emptyKeepingStep};
  if (operation == nullptr || top > 15) return {};
  for (const StepRow& row : kSteps)
    if (row.operation == operation) return row.byType[top];
  return {};
}

void TFastCommandD6::Decode(const TComandRecord& r) {
  record = r;
  fetch = kGeneral;
  first = static_cast<uint8_t>(r.F1 & 63);
  second = 0;
  if ((r.size & 3) == 0) {
    fetch = kTwoDistances;
    second = static_cast<uint8_t>(r.F2 & 63);
  } else if ((r.size & 3) == 2 && (r.F2 & 1) == 0) {
    fetch = kDistanceAndSum;
    second = static_cast<uint8_t>((r.F2 & 63) >> 1);
  } else if (r.cop == 0) {
    // The empty command reads memory at the width of its own type.
  } else if ((r.size & 3) == 1) {
    fetch = kDistanceAndMemory;
    second = static_cast<uint8_t>(r.F2 & 63);
  } else if ((r.size & 3) == 2) {
    fetch = kDistanceAndMemoryAtSum;
    second = static_cast<uint8_t>((r.F2 & 63) >> 1);
  }
}

}  // namespace qvmodel
