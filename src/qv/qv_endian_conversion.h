// Byte orders and the byte reversal that moves a value between them.
//
//   uint32_t v = 0x11223344;
//   convert(v);              // v == 0x44332211
//
// The host is taken to be little-endian: the toolchain runs on x86-64 only.
#pragma once

#include <cstdint>

namespace qv {

// The order in which multi-byte values are stored.
enum Encoding : uint8_t {
  eUNKNOWN = 0,        // nothing chosen; stored like big-endian (anything but the host order)
  eBIG_ENDIAN = 1,     // most significant byte first
  eLITTLE_ENDIAN = 2,  // least significant byte first
};

class EndianConversion {
 public:
  Encoding getSystemEncoding() const { return mSysEncoding; }

 protected:
  // Reverse all bytes of the value in place.
  static void convert(int16_t& x);
  static void convert(uint16_t& x);
  static void convert(int32_t& x);
  static void convert(uint32_t& x);
  static void convert(int64_t& x);
  static void convert(uint64_t& x);

  // The host's order.
  static constexpr Encoding mSysEncoding = eLITTLE_ENDIAN;
};

}  // namespace qv
