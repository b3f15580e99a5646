// Printers of the object model's enumerations and of numbers by their view.
//
//   PrintSectionFlag(out, sfA | sfW | sfI);   // "aw" in double quotes (sfI is not shown)
//   PrintConstantValue(out, 5, cvBINARY);     // 0b000...101 (64 digits)
#include "qvas_type.h"

#include <bitset>
#include <cstring>

#include "qv_assert.h"

namespace qvas {

// Writes section types, flag sets and 64-bit numbers as assembler text to the caller's stream and
// hands that stream back, so that calls chain. A value without a spelling, stRELOCATION among
// them, leaves its switch for the assertion, and nothing is written for it.
std::ostream& PrintSectionType(std::ostream& out, SectionType type) {
  switch (type) {
    case SectionType::stUNKNOWN: return out << "<UNKNOWN>";
    case SectionType::stPROGBITS: return out << "@progbits";
    case SectionType::stNOBITS: return out << "@nobits";
    case SectionType::stNOTE: return out << "@note";
    case SectionType::stABS: return out << "<*ABS*>";
    case SectionType::stCOMMON: return out << "<*COMMON*>";
    case SectionType::stRELOCATION: break;
  }
  QV_ASSERT(false, "unknown section type");
  return out;
}

std::ostream& PrintSectionFlag(std::ostream& out, SectionFlag flags) {
  // Row order fixes letter order. sfI has no row, so sfI alone prints an empty pair of quotes.
  static const struct {
    SectionFlag flag;
    char letter;
  } kLetters[] = {{sfA, 'a'}, {sfW, 'w'}, {sfE, 'x'}, {sfM, 'M'}, {sfS, 'S'}};

  out << '"';
  for (const auto& l : kLetters)
    if ((flags & l.flag) != sfN) out << l.letter;
  return out << '"';
}

std::ostream& PrintConstantValue(std::ostream& out, int64_t value, ConstantView view) {
  // Binary, octal and hexadecimal show the two's complement pattern: -1 prints as 0x and sixteen
  // f's. Decimal keeps the sign by using the value itself.
  const uint64_t bits = static_cast<uint64_t>(value);
  switch (view) {
    case cvBINARY: return out << "0b" << std::bitset<64>(bits);
    case cvOCTAL: return out << '0' << std::oct << bits;
    case cvDECIMAL: return out << std::dec << value;
    case cvHEXADECIMAL: return out << "0x" << std::hex << bits;
    case cvLITERAL: return out << '\'' << static_cast<char>(bits & 0xFF);
    case cvREAL: {
      double real;
      // The number's 64 bits are the double's own representation, not an integer to convert:
      // 0x3FF0000000000000 prints as 0f1.
      std::memcpy(&real, &bits, sizeof real);
      // Precision and float format are saved and put back below, so a caller's fixed or scientific
      // setting neither shapes this number nor gets lost.
      const std::streamsize precision = out.precision(16);
      const std::ios_base::fmtflags floatfield = out.flags() & std::ios_base::floatfield;
      out.unsetf(std::ios_base::floatfield);
      out << "0f" << std::dec << real;
      out.precision(precision);
      out.setf(floatfield, std::ios_base::floatfield);
      return out;
    }
  }
  QV_ASSERT(false, "unknown constant view");
  return out;
}

}  // namespace qvas
