// How a script number was written, and the writer of a number in that radix.
//
//   PrintConstantValue(out, 8, cvOCTAL);         // "010"
//   PrintConstantValue(out, -1, cvHEXADECIMAL);  // "0xffffffffffffffff"
//   PrintConstantValue(out, 5, cvBINARY);        // "0b" and 64 binary digits
//
// The stream is left in the radix of the last number written; its upper-case
// flag decides the case of hexadecimal digits.
#pragma once

#include <cstdint>
#include <ostream>

namespace qvld {

enum ConstantView : uint8_t {
  cvBINARY = 0,
  cvOCTAL = 1,
  cvDECIMAL = 2,
  cvHEXADECIMAL = 3,
};

std::ostream& PrintConstantValue(std::ostream& out, int64_t value, ConstantView view);

}  // namespace qvld
