// Numbers of the linker script printed in the radix they were written in.
#include "qvld_type.h"

namespace qvld {

std::ostream& PrintConstantValue(std::ostream& out, int64_t value, ConstantView view) {
  const uint64_t bits = static_cast<uint64_t>(value);
  switch (view) {
    case cvBINARY: {
      char digits[64];
      for (int i = 0; i < 64; ++i) digits[i] = (bits >> (63 - i)) & 1 ? '1' : '0';
      return out.write("0b", 2).write(digits, sizeof digits);
    }
    case cvOCTAL:
      return out << "0" << std::oct << bits;
    case cvHEXADECIMAL:
      return out << "0x" << std::hex << bits;
    case cvDECIMAL:
    default:
      return out << std::dec << value;
  }
}

}  // namespace qvld
