// Numbers, register names and "*" address arguments: see qvdbg_address.h.
#include "qvdbg_address.h"

#include <iterator>
#include <ostream>

namespace {

// The number goes back to the caller as decimal text and is parsed again by StrToNumb. A name
// matches only in one of its two listed spellings, so "Psw" finds nothing.
struct RegisterName {
  const char* upper;
  const char* lower;
  int number;
};

// Processor code 1: the control registers of the D6 cell.
const RegisterName kCode1Registers[] = {
    {"PSW", "psw", 48},         {"INTR", "intr", 49},         {"MSKR", "mskr", 50},
    {"ER", "er", 51},           {"IRETADDR", "iretaddr", 52}, {"STVALR", "stvalr", 53},
    {"STCR", "stcr", 54},       {"IHOOKADDR", "ihookaddr", 55}, {"INTNUMR", "intnumr", 56},
    {"MODR", "modr", 57},
};

// Processor code 2: peripheral and control registers. The lower-case names
// of the four channel registers lack the L of their upper-case names.
const RegisterName kCode2Registers[] = {
    {"PLLCR", "pllcr", 16},
    {"PLLSTR", "pllstr", 17},
    {"PLLMCR", "pllmcr", 18},
    {"MCTRL_CH0_CPR", "mctr_ch0_cpr", 19},
    {"MCTRL_CH1_CPR", "mctr_ch1_cpr", 20},
    {"MCTRL_CH2_CPR", "mctr_ch2_cpr", 21},
    {"MCTRL_CH3_CPR", "mctr_ch3_cpr", 22},
    {"ST0PRDR", "st0prdr", 23},
    {"ST1PRDR", "st1prdr", 24},
    {"ST2PRDR", "st2prdr", 25},
    {"ST3PRDR", "st3prdr", 26},
    {"ST0CR", "st0cr", 27},
    {"ST1CR", "st1cr", 28},
    {"ST2CR", "st2cr", 29},
    {"ST3CR", "st3cr", 30},
    {"ST0VAL", "st0val", 32},
    {"ST1VAL", "st1val", 33},
    {"ST2VAL", "st2val", 34},
    {"ST3VAL", "st3val", 35},
    {"DTC_CTRL", "dtc_ctrl", 40},
    {"DTC_ST", "dtc_st", 41},
    {"DTC_IMASK0", "dtc_imask0", 42},
    {"DTC_IMASK1", "dtc_imask1", 43},
    {"DTC_DATA", "dtc_data", 44},
    {"DTC_S_ADDR", "dtc_s_addr", 45},
    {"DTC_D_ADDR", "dtc_d_addr", 46},
    {"ROM_CTRL", "rom_ctrl", 47},
    {"PSW", "psw", 48},
    {"INTR", "intr", 49},
    {"MSKR", "mskr", 50},
    {"ER", "er", 51},
    {"IRETADDR", "iretaddr", 52},
    {"FORCE", "force", 53},
    {"IHOOKADDR", "ihookaddr", 55},
    {"INTNUM", "intnum", 56},
    {"REGMOD", "regmod", 57},
    {"LASTADDR", "lastaddr", 58},
    {"CURRENTADDR", "currentaddr", 59},
    {"NEWADDR", "newaddr", 60},
    {"LASTPSW", "lastpsw", 61},
    {"ICR", "icr", 63},
};

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 exceeds every base in use, so the one comparison in readDigits rejects both a non-digit
  // such as 'G' and a digit too big for its base, such as '8' in octal.
  return 99;
}

// The digits of `text` in `base`; a wrong one is reported and fails, and so
// does a number past 64 bits (no address is that large).
uint64_t readDigits(const char* text, unsigned base, bool* failed, std::ostream& out) {
  // With no digits the loop does not run and the result is 0 without failure, which is how "0" and
  // a bare "0x" read.
  uint64_t value = 0;
  bool tooLarge = false;
  for (const char* p = text; *p != '\0'; ++p) {
    int digit = digitValue(*p);
    if (digit >= static_cast<int>(base)) {
      out << "Invalid digit " << *p << '\n';
      *failed = true;
      return 0;
    }
    // Tests before multiplying, since the unsigned product would wrap unnoticed. In base 16 with
    // digit F the limit is 0x0FFFFFFFFFFFFFFF: a value of 0x1000000000000000 has no room for
    // another digit. The loop goes on, so a wrong digit further along is reported in preference to
    // the size.
    if (value > (~uint64_t(0) - static_cast<unsigned>(digit)) / base) tooLarge = true;
    value = value * base + static_cast<unsigned>(digit);
  }
  if (tooLarge) {
    out << "Wrong address\n";
    *failed = true;
    return 0;
  }
  return value;
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

uint64_t StrToNumb(const char* text, bool* isLabel, bool* isData, bool* failed,
                   const LabelResolver& labels, std::ostream& out) {
  *isLabel = false;
  *failed = false;
  // The prefix must be tested before the octal case, which would take the same leading 0 and stop
  // at the 'x' as a wrong digit.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return readDigits(text + 2, 16, failed, out);
  if (text[0] == '0') return readDigits(text + 1, 8, failed, out);
  if (text[0] >= '1' && text[0] <= '9') return readDigits(text, 10, failed, out);
  *isLabel = true;
  // Only the label lookup can write *isData; for a number it keeps the caller's value. An empty
  // resolver counts as an unknown label, because calling it would throw.
  uint64_t address = labels ? labels(text, isData) : kNoLabel;
  // Unlike a bad number, an unknown label prints nothing here. Callers must test *failed, not the
  // result: 0 is also a valid address, and 0xFFFFFFFFFFFFFFFF typed as a number succeeds.
  if (address == kNoLabel) {
    *failed = true;
    return 0;
  }
  return address;
}

std::string DefineRegByName(const std::string& text, int code) {
  auto find = [&](const RegisterName* begin, const RegisterName* end) -> std::string {
    for (const RegisterName* r = begin; r != end; ++r)
      if (text == r->upper || text == r->lower) return std::to_string(r->number);
    return text;
  };
  if (code == 1) return find(std::begin(kCode1Registers), std::end(kCode1Registers));
  if (code == 2) return find(std::begin(kCode2Registers), std::end(kCode2Registers));
  return text;
}

uint64_t DefineAddress(const char* text, bool* isLabel, bool* isData, bool* notAddress,
                       bool verbose, int code, const LabelResolver& labels, std::ostream& out,
                       bool* failed) {
  bool unresolved = false;
  // Cleared before the branch, so text without a "*" leaves it false and only *notAddress tells
  // that case.
  if (failed != nullptr) *failed = false;
  if (text[0] == '*') {
    *notAddress = false;
    // Register names are replaced first, so they win over a label of the same name: on code 1
    // "*PSW" becomes "48", which StrToNumb reads as a decimal number.
    const std::string rest = DefineRegByName(text + 1, code);
    const uint64_t address = StrToNumb(rest.c_str(), isLabel, isData, &unresolved, labels, out);
    if (failed != nullptr) *failed = unresolved;
    return address;
  }
  *notAddress = true;
  *isLabel = !isDecimalDigit(text[0]);
  if (verbose) out << "Argument " << text << " is not an address\n";
  return 0;
}
