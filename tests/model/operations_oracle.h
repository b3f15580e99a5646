// An independent statement of what each D6 operation does, for the oracle
// test: plain per-type formulas over whole 64-bit operands, sharing nothing
// with the model's lane code.
//
//   OracleCase c{1, 10, 0x000300020001FFFF, 0x0001000100010001};   // add_ps
//   oracle(c).switchboard == 0x0004000300020000
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace model_test {

// One command with its operands and the state it may read.
struct OracleCase {
  uint32_t cop = 0;
  uint32_t top = 0;
  uint64_t a = 0;
  uint64_t b = 0;
  uint32_t F1 = 0;
  uint32_t F2 = 0;
  uint64_t reg = 0;  // register F1 & 31 before the command
  uint64_t mem = 0;  // data memory at b's low 32 bits, at the type's width
};

// How float bits in the switchboard value compare: a NaN that arithmetic
// produced matches any NaN (its payload is the hardware's).
enum class FloatLayout { kExact, kLowFloat, kTwoFloats, kDouble };

struct OracleResult {
  uint64_t switchboard = 0;
  uint64_t first = 0;
  uint64_t second = 0;
  uint64_t result = 0;
  FloatLayout layout = FloatLayout::kExact;
  // Register F1 & 31 after the command (written at once) and its pending write.
  uint64_t reg = 0;
  bool pending = false;
  uint64_t pendingValue = 0;
  bool next = false;
  uint32_t nextAddress = 0;
  bool elseSet = false;
  uint32_t elseAddress = 0;
  bool fallThrough = false;
  // The delayed data-memory write, if any.
  bool write = false;
  uint32_t writeAddress = 0;
  unsigned writeWidth = 0;
  uint64_t writeValue = 0;
};

namespace oracle_detail {

inline uint64_t ones(unsigned bits) { return bits == 64 ? ~0ull : (1ull << bits) - 1; }
inline float f32(uint64_t bits) {
  const uint32_t b = static_cast<uint32_t>(bits);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
inline double f64(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline uint64_t bits32(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
inline uint64_t bits64(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

inline bool isIntegerType(uint32_t top) {
  return top == 1 || top == 2 || top == 4 || top == 8 || top == 10 || top == 12;
}
// Bits per lane and lanes of an integer-laned type (including the floats'
// integer view); 0 lanes for the codes without views.
inline unsigned laneBits(uint32_t top) {
  switch (top) {
    case 1: return 8;
    case 2: case 10: return 16;
    case 4: case 5: case 12: case 13: return 32;
    case 8: case 9: return 64;
    default: return 0;
  }
}
inline unsigned laneCount(uint32_t top) { return top == 10 ? 4 : (top == 12 || top == 13) ? 2 : laneBits(top) ? 1 : 0; }
// Widths: of rotations and scans, of shifts, of memory.
inline unsigned countBits(uint32_t top) {
  static const unsigned k[16] = {8, 8, 16, 64, 32, 32, 32, 32, 64, 64, 16, 64, 32, 32, 64, 64};
  return k[top];
}
inline unsigned shiftBits(uint32_t top) {
  static const unsigned k[16] = {8, 8, 16, 8, 32, 32, 8, 8, 64, 64, 16, 8, 32, 32, 8, 8};
  return k[top];
}
inline unsigned memBytes(uint32_t top) { return top == 1 ? 1 : top == 2 ? 2 : (top == 4 || top == 5) ? 4 : 8; }

inline uint64_t field(uint64_t x, unsigned k, unsigned bits) { return (x >> (k * bits)) & ones(bits); }
inline int64_t sfield(uint64_t x, unsigned k, unsigned bits) {
  const uint64_t v = field(x, k, bits);
  if (bits < 64 && (v >> (bits - 1)) != 0) return static_cast<int64_t>(v | ~ones(bits));
  return static_cast<int64_t>(v);
}
// Lane 0 of an operand: zero- and sign-extended; 0 for a type without lanes.
inline uint64_t ub0(uint32_t top, uint64_t x) { return laneBits(top) ? field(x, 0, laneBits(top)) : 0; }
inline int64_t sb0(uint32_t top, uint64_t x) { return laneBits(top) ? sfield(x, 0, laneBits(top)) : 0; }

// What an untouched view gives: a at the type's width, 0 without views.
inline uint64_t keepA(uint32_t top, uint64_t a) {
  switch (top) {
    case 1: return a & 0xFF;
    case 2: return a & 0xFFFF;
    case 4: case 5: return a & 0xFFFFFFFF;
    case 8: case 9: case 10: case 12: case 13: return a;
    default: return 0;
  }
}
// a's typed value with its integer lane 0 replaced by v (float types keep a).
inline uint64_t withLane0(uint32_t top, uint64_t a, uint64_t v) {
  if (!isIntegerType(top)) return keepA(top, a);
  const unsigned bits = laneBits(top);
  return (keepA(top, a) & ~ones(bits)) | (v & ones(bits));
}

template <class Fn>  // fn(ua, ub, sa, sb) -> lane value
uint64_t integerLanes(uint32_t top, uint64_t a, uint64_t b, Fn fn) {
  const unsigned bits = laneBits(top);
  uint64_t r = 0;
  for (unsigned k = 0; k < laneCount(top); ++k)
    r |= (fn(field(a, k, bits), field(b, k, bits), sfield(a, k, bits), sfield(b, k, bits)) & ones(bits)) << (k * bits);
  return r;
}

// Float arithmetic by type: f on the low halves (upper 0), pf on both, d on
// the double; integer types through `lanes`, the rest 0.
template <class Lanes, class FloatFn>
uint64_t typed(uint32_t top, uint64_t a, uint64_t b, Lanes lanes, FloatFn fn, bool highToo = true) {
  if (isIntegerType(top)) return integerLanes(top, a, b, lanes);
  if (top == 5) return bits32(fn(f32(a), f32(b)));
  if (top == 13) {
    const uint64_t high = highToo ? bits32(fn(f32(a >> 32), f32(b >> 32))) : (a >> 32);
    return bits32(fn(f32(a), f32(b))) | high << 32;
  }
  if (top == 9) return bits64(fn(f64(a), f64(b)));
  return 0;
}

inline FloatLayout layoutOf(uint32_t top) {
  return top == 5 ? FloatLayout::kLowFloat : top == 13 ? FloatLayout::kTwoFloats
                                                        : top == 9 ? FloatLayout::kDouble : FloatLayout::kExact;
}

inline uint64_t rotl(uint64_t x, uint64_t n, unsigned w) {
  n %= w;
  if (n == 0) return x;
  return ((x << n) | (x >> (w - n))) & ones(w);
}
inline uint64_t rotr(uint64_t x, uint64_t n, unsigned w) { return rotl(x, (w - n % w) % w, w); }

}  // namespace oracle_detail

inline OracleResult oracle(const OracleCase& c) {
  using namespace oracle_detail;
  const uint32_t top = c.top;
  const uint64_t a = c.a, b = c.b;
  OracleResult r;
  r.first = a;
  r.second = b;
  r.reg = c.reg;
  uint64_t v = 0;  // the switchboard value
  auto cmp = [&](auto holdsInt, auto holdsFloat) -> uint64_t {
    if (isIntegerType(top)) return integerLanes(top, a, b, holdsInt);
    if (top == 5) return holdsFloat(f32(a), f32(b)) ? 0x3F800000 : 0;
    if (top == 13) return (holdsFloat(f32(a), f32(b)) ? 0x3F800000 : 0) | (a >> 32) << 32;
    if (top == 9) return holdsFloat(f64(a), f64(b)) ? 0x3FF0000000000000 : 0;
    return 0;
  };
  auto setJump = [&](bool taken) {
    if (taken) {
      r.next = true;
      r.nextAddress = static_cast<uint32_t>(b);
    }
    v = b;
  };
  auto write = [&](uint64_t value) {
    r.write = true;
    r.writeAddress = static_cast<uint32_t>(b);
    r.writeWidth = memBytes(top);
    r.writeValue = value & ones(8 * memBytes(top));
  };
  const unsigned cw = countBits(top), sw = shiftBits(top);
  switch (c.cop) {
    case 1:
      v = typed(top, a, b, [](uint64_t x, uint64_t y, int64_t, int64_t) { return x + y; },
                [](auto x, auto y) { return x + y; });
      r.layout = layoutOf(top);
      break;
    case 2:
      v = typed(top, a, b, [](uint64_t x, uint64_t y, int64_t, int64_t) { return x - y; },
                [](auto x, auto y) { return x - y; });
      r.layout = layoutOf(top);
      break;
    case 3:
    case 19:
      if (top == 4) {
        v = c.cop == 3 ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b))
                       : uint64_t{static_cast<uint32_t>(a)} * static_cast<uint32_t>(b);
      } else {
        v = typed(top, a, b, [](uint64_t x, uint64_t y, int64_t, int64_t) { return x * y; },
                  [](auto x, auto y) { return x * y; });
      }
      r.layout = layoutOf(top);
      break;
    case 4:
      if (top == 5) {
        v = bits32(f32(a) / f32(b));
        r.layout = FloatLayout::kLowFloat;
      } else if (top == 9) {
        v = bits64(f64(a) / f64(b));
        r.layout = FloatLayout::kDouble;
      } else if (top == 13) {
        v = bits32(f32(a) / f32(b)) | (a >> 32) << 32;
        r.layout = FloatLayout::kTwoFloats;
      } else if (isIntegerType(top)) {
        const int64_t x = sfield(a, 0, laneBits(top)), y = sfield(b, 0, laneBits(top));
        int64_t q, rem;
        if (y == 0) {
          q = -1;
          rem = x;
        } else if (x == INT64_MIN && y == -1) {
          q = INT64_MIN;
          rem = 0;
        } else {
          q = x / y;
          rem = x % y;
        }
        const uint64_t word = static_cast<uint64_t>(rem) << 32 | static_cast<uint32_t>(q);
        v = top == 1 ? (q & 0xFF) : top == 2 ? (q & 0xFFFF) : (top == 4 || top == 8) ? word : withLane0(top, a, word);
      }
      break;
    case 5:
    case 21:
    case 6:
    case 22: {
      const bool isMax = c.cop == 5 || c.cop == 21, isSigned = c.cop == 5 || c.cop == 6;
      v = typed(top, a, b,
                [&](uint64_t x, uint64_t y, int64_t sx, int64_t sy) {
                  if (isSigned) return static_cast<uint64_t>(isMax ? (sx < sy ? sy : sx) : (sy < sx ? sy : sx));
                  return isMax ? (x < y ? y : x) : (y < x ? y : x);
                },
                [&](auto x, auto y) { return isMax ? (y > x ? y : x) : (y < x ? y : x); });
      break;
    }
    case 7:
      if (isIntegerType(top)) {
        v = integerLanes(top, a, b, [&](uint64_t, uint64_t, int64_t, int64_t y) {
          const unsigned bits = laneBits(top);
          const uint64_t m = y < 0 ? 0 - static_cast<uint64_t>(y) : static_cast<uint64_t>(y);
          return bits < 64 && m == 1ull << (bits - 1) ? m - 1 : m;
        });
      } else if (top == 5 || top == 13) {
        const uint64_t low = b & 0xFFFFFFFF;
        v = (f32(b) < 0 ? low ^ 0x80000000 : low) | (top == 13 ? (a >> 32) << 32 : 0);
      } else if (top == 9) {
        v = f64(b) < 0 ? b ^ 0x8000000000000000 : b;
      }
      break;
    case 8:
    case 24:
      v = cmp([&](uint64_t x, uint64_t y, int64_t sx, int64_t sy) -> uint64_t { return c.cop == 8 ? sx >= sy : x >= y; },
              [](auto x, auto y) { return x >= y; });
      break;
    case 9:
    case 25:
      v = cmp([&](uint64_t x, uint64_t y, int64_t sx, int64_t sy) -> uint64_t { return c.cop == 9 ? sx < sy : x < y; },
              [](auto x, auto y) { return y > x; });
      break;
    case 10:
      if (top == 5 || top == 13) {
        v = bits32(std::sqrt(f32(b))) | (top == 13 ? (a >> 32) << 32 : 0);
      } else if (top == 9) {
        v = bits64(std::sqrt(f64(b)));
      } else {
        v = keepA(top, a);
      }
      r.layout = layoutOf(top);
      break;
    case 11:
      if (top == 5 || top == 13) {
        const float a0 = f32(a), a1 = f32(a >> 32), b0 = f32(b), b1 = f32(b >> 32);
        const float im = a0 * b1 + a1 * b0, re = a1 * b1 - a0 * b0;
        v = bits32(im) | (top == 13 ? bits32(re) << 32 : 0);
        r.layout = layoutOf(top);
      } else {
        v = keepA(top, a);
      }
      break;
    case 12:
      v = bits32(static_cast<float>(sb0(top, b)));
      break;
    case 13: {
      const double f = f32(b);  // exact
      const double limit = std::ldexp(1.0, 63);
      const int64_t i = std::isnan(f) || f >= limit || f < -limit ? INT64_MIN : static_cast<int64_t>(f);
      v = static_cast<uint32_t>(i);
      break;
    }
    case 14:
      v = bits64(static_cast<double>(f32(b)));
      r.layout = FloatLayout::kDouble;
      break;
    case 15:
      v = bits32(static_cast<float>(f64(b)));
      r.layout = FloatLayout::kLowFloat;
      break;
    case 29:
      v = withLane0(top, a, ub0(top, a) + ub0(top, b) < ub0(top, b) ? 1 : 0);
      break;
    case 30:
      v = withLane0(top, a, ub0(top, a) < ub0(top, b) ? ~0ull : 0);
      break;
    case 20: {
      const uint64_t x = ub0(top, a), y = ub0(top, b);
      const uint64_t q = y == 0 ? ~0ull : x / y, rem = y == 0 ? x : x % y;
      v = rem << 32 | (q & 0xFFFFFFFF);
      break;
    }
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 50:
    case 52: {
      const uint64_t x = ub0(top, a), y = ub0(top, b);
      uint64_t lane = 0;
      switch (c.cop) {
        case 32: lane = x << 32 | (y & 0xFFFFFFFF); break;
        case 33: lane = x << 32 | y >> 32; break;
        case 34: lane = x & y; break;
        case 35: lane = x | y; break;
        case 36: lane = x ^ y; break;
        case 37: lane = ~y; break;
        case 50: lane = x & ~y; break;
        default: lane = x ^ rotl(y & ones(cw), 1, cw); break;
      }
      v = withLane0(top, a, lane);
      break;
    }
    case 38:
    case 39:
    case 42: {
      const uint64_t y = ub0(top, b) & ones(cw);
      unsigned found = cw, count = 0;
      for (unsigned i = 0; i < cw; ++i) {
        if ((y >> i & 1) == 0) continue;
        ++count;
        if (c.cop == 39 || found == cw) found = i;
      }
      v = c.cop == 42 ? count : found;
      break;
    }
    case 40:
      v = a != 0 ? ub0(top, b) : 0;
      break;
    case 41:
      v = a == 0 ? ub0(top, b) : 0;
      break;
    case 43:
    case 44:
      for (unsigned i = 0; i < 4; ++i) {
        uint64_t byte = b >> (8 * i) & 0xFF;
        if (c.cop == 43 && byte >= 0x80) byte |= 0xFF00;
        v |= byte << (16 * i);
      }
      r.first = 0;
      break;
    case 45: {
      const int16_t x = static_cast<int16_t>(ub0(top, b) & 0xFFFF);
      const uint64_t byte = x < 0 ? 0x81 : x > 0xFF ? 0x7F : static_cast<uint64_t>(x);
      v = byte * 0x01010101;
      break;
    }
    case 46:
      v = (ub0(top, b) & 0xFF) * 0x01010101;
      break;
    case 47:
      if (isIntegerType(top)) {
        const unsigned bytes = laneBits(top) / 8;
        v = integerLanes(top, a, b, [&](uint64_t, uint64_t y, int64_t, int64_t) {
          uint64_t s = 0;
          for (unsigned k = 0; k < bytes; ++k) s = s << 8 | (y >> (8 * k) & 0xFF);
          return s;
        });
      } else {
        v = keepA(top, a);
      }
      break;
    case 80:
    case 81:
    case 82:
    case 88:
    case 89:
    case 90:
      if (isIntegerType(top)) {
        const bool constant = c.cop >= 88;
        const uint32_t kind = c.cop - (constant ? 88 : 80);
        v = integerLanes(top, a, b, [&](uint64_t x, uint64_t y, int64_t sx, int64_t) -> uint64_t {
          const uint64_t n = constant ? c.F2 : y;
          if (n >= sw) return kind == 2 && !constant && sx < 0 ? ~0ull : 0;
          if (kind == 0) return x << n;
          if (kind == 1) return x >> n;
          // Arithmetic shift as a division rounding toward minus infinity.
          const uint64_t u = static_cast<uint64_t>(sx);
          return sx < 0 ? ~(~u >> n) : u >> n;
        });
      } else {
        v = keepA(top, a);
      }
      break;
    case 83:
    case 91:
    case 92: {
      const uint64_t n = c.cop == 83 ? b : c.F2;
      if (n > cw) {
        v = 0;
      } else if (isIntegerType(top)) {
        v = integerLanes(top, a, b, [&](uint64_t x, uint64_t, int64_t, int64_t) {
          return c.cop == 92 ? rotr(x, n, cw) : rotl(x, n, cw);
        });
      } else {
        v = keepA(top, a);
      }
      break;
    }
    case 84:
      if (isIntegerType(top)) {
        v = integerLanes(top, a, b,
                         [&](uint64_t x, uint64_t y, int64_t, int64_t) { return y > cw ? 0 : rotr(x, y, cw); });
      } else {
        v = keepA(top, a);
      }
      break;
    case 96:
      r.first = c.F1;
      if (top == 1 || top == 2 || top == 4 || top == 5) {
        r.pending = true;
        r.pendingValue = b & ones(8 * memBytes(top));
        v = memBytes(top);
      } else {
        r.reg = b;
        v = 6;
      }
      r.result = 0;
      r.switchboard = v;
      return r;
    case 97:
      r.elseSet = true;
      r.elseAddress = static_cast<uint32_t>(b);
      v = b;
      break;
    case 98:
      setJump(a != 0);
      break;
    case 99:
      setJump(a == 0);
      break;
    case 100:
      r.first = c.F1;
      r.second = 0;
      v = c.reg & ones(8 * memBytes(top));
      break;
    case 103:
      r.first = c.F1;
      r.reg = c.reg + b;
      r.result = 0;
      r.switchboard = 0;
      return r;
    case 104:
      r.first = c.F1;
      if (c.reg != 0) {
        r.reg = c.reg - 1;
        setJump(true);
      } else {
        r.fallThrough = true;
        v = b;
      }
      break;
    case 112:
    case 120:
      v = static_cast<uint64_t>(sb0(top, b));
      break;
    case 113:
    case 121:
      v = isIntegerType(top) ? integerLanes(top, a, b, [](uint64_t, uint64_t y, int64_t, int64_t) { return y; })
                             : keepA(top, a);
      break;
    case 117:
    case 125:
      write(a);
      v = withLane0(top, a, static_cast<uint64_t>(sb0(top, b)));
      break;
    case 118:
    case 126:
      write(a);
      v = 0;
      break;
    case 119:
    case 127:
      write(c.mem + a);
      v = 0;
      break;
    default:
      break;
  }
  r.switchboard = v;
  r.result = v;
  return r;
}

}  // namespace model_test
