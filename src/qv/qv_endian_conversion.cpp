// Byte reversal of 16-, 32- and 64-bit values (see qv_endian_conversion.h).
#include "qv_endian_conversion.h"

namespace qv {

void EndianConversion::convert(uint16_t& x) { x = static_cast<uint16_t>((x >> 8) | (x << 8)); }

void EndianConversion::convert(uint32_t& x) {
  x = ((x & 0x000000FFu) << 24) | ((x & 0x0000FF00u) << 8) | ((x & 0x00FF0000u) >> 8) |
      ((x & 0xFF000000u) >> 24);
}

void EndianConversion::convert(uint64_t& x) {
  uint32_t lo = static_cast<uint32_t>(x);
  uint32_t hi = static_cast<uint32_t>(x >> 32);
  convert(lo);
  convert(hi);
  x = (static_cast<uint64_t>(lo) << 32) | hi;
}

// The signed forms reverse the same bits as the unsigned ones.
void EndianConversion::convert(int16_t& x) {
  uint16_t u = static_cast<uint16_t>(x);
  convert(u);
  x = static_cast<int16_t>(u);
}

void EndianConversion::convert(int32_t& x) {
  uint32_t u = static_cast<uint32_t>(x);
  convert(u);
  x = static_cast<int32_t>(u);
}

void EndianConversion::convert(int64_t& x) {
  uint64_t u = static_cast<uint64_t>(x);
  convert(u);
  x = static_cast<int64_t>(u);
}

}  // namespace qv
