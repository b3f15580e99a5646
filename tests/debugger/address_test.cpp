// Numbers and "*" address arguments: the three number bases, wrong digits,
// register names by processor code, and labels through the lookup.
#include <gtest/gtest.h>

#include <sstream>

#include "qvdbg_address.h"

namespace {

// Two known labels: Start in code, Buffer in data.
uint64_t lookUp(const char* name, bool* isData) {
  // Compared as a std::string so that == tests the characters, not the pointers. The match is
  // exact, case included.
  const std::string text = name;
  if (text == "Start") return 0x40;
  if (text == "Buffer") {
    *isData = true;
    // Written for a data label alone and never reset to false, so a caller has to clear the flag
    // before the lookup.
    return 0x200;
  }
  // This result is what the "Missing" and "" rows below turn into: value 0, with both isLabel and
  // failed set and nothing printed.
  return kNoLabel;
}

struct NumberCase {
  const char* text;
  uint64_t value;
  bool isLabel;
  bool failed;
  const char* output;
};

TEST(Address, StrToNumbTable) {
  // The prefix picks the base: "0x10", "020" and "16" all give 16. A digit outside the base fails
  // with value 0, as 8 does in "08", which is read as octal.
  const NumberCase cases[] = {
      {"0x10", 16, false, false, ""},
      {"0X1f", 31, false, false, ""},
      {"020", 16, false, false, ""},
      {"16", 16, false, false, ""},
      {"0", 0, false, false, ""},
      {"0xFFFFFFFFFFFFFFFF", ~uint64_t(0), false, false, ""},
      {"0x1G", 0, false, true, "Invalid digit G\n"},
      {"08", 0, false, true, "Invalid digit 8\n"},
      {"12a", 0, false, true, "Invalid digit a\n"},
      {"1-", 0, false, true, "Invalid digit -\n"},
      {"Start", 0x40, true, false, ""},
      {"Missing", 0, true, true, ""},
      {"", 0, true, true, ""},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    // isLabel and failed start true, so a row expecting false passes only if StrToNumb clears them
    // itself. isData starts false because lookUp can only set it.
    bool isLabel = true, isData = false, failed = true;
    std::ostringstream out;
    EXPECT_EQ(StrToNumb(c.text, &isLabel, &isData, &failed, lookUp, out), c.value);
    EXPECT_EQ(isLabel, c.isLabel);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(out.str(), c.output);
  }
  bool isLabel, isData = false, failed;
  std::ostringstream out;
  EXPECT_EQ(StrToNumb("Buffer", &isLabel, &isData, &failed, lookUp, out), 0x200u);
  EXPECT_TRUE(isData);
}

// notAddress and failed are separate outcomes: text without the leading "*" sets the first and
// leaves the second false.
struct AddressCase {
  const char* text;
  int code;
  uint64_t value;
  bool notAddress;
  bool isLabel;
  bool failed;
  const char* output;  // with verbose
};

TEST(Address, DefineAddressTable) {
  // The code decides which register names exist: FORCE is 53 under code 2, but under code 1 it
  // falls through to the label lookup and fails.
  const AddressCase cases[] = {
      {"*0x10", 0, 16, false, false, false, ""},
      {"*020", 0, 16, false, false, false, ""},
      {"*16", 0, 16, false, false, false, ""},
      {"*0x1G", 0, 0, false, false, true, "Invalid digit G\n"},
      {"*PSW", 1, 48, false, false, false, ""},
      {"*psw", 2, 48, false, false, false, ""},
      {"*PSW", 0, 0, false, true, true, ""},  // no registers: looked up as a label
      {"*STVALR", 1, 53, false, false, false, ""},
      {"*FORCE", 2, 53, false, false, false, ""},
      {"*FORCE", 1, 0, false, true, true, ""},
      {"*mctr_ch2_cpr", 2, 21, false, false, false, ""},
      {"*MCTRL_CH2_CPR", 2, 21, false, false, false, ""},
      {"*mctrl_ch2_cpr", 2, 0, false, true, true, ""},
      {"*Start", 0, 0x40, false, true, false, ""},
      {"*", 0, 0, false, true, true, ""},
      {"Start", 1, 0, true, true, false, "Argument Start is not an address\n"},
      {"206", 1, 0, true, false, false, "Argument 206 is not an address\n"},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " code " + std::to_string(c.code));
    bool isLabel = false, isData = false, notAddress = false, failed = false;
    std::ostringstream out;
    EXPECT_EQ(DefineAddress(c.text, &isLabel, &isData, &notAddress, true, c.code, lookUp, out,
                            &failed),
              c.value);
    EXPECT_EQ(notAddress, c.notAddress);
    EXPECT_EQ(isLabel, c.isLabel);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(out.str(), c.output);
  }
  // Quiet without verbose.
  bool isLabel, isData, notAddress;
  std::ostringstream out;
  // The flags may stay uninitialized because only the output is checked; the trailing failed
  // pointer is optional and omitted here.
  DefineAddress("Start", &isLabel, &isData, &notAddress, false, 0, lookUp, out);
  EXPECT_EQ(out.str(), "");
}

TEST(Address, RegisterNamesByProcessorCode) {
  // A known name comes back as its number in decimal text, an unknown one unchanged. ICR is known
  // to code 2 but not to code 1, and the mixed-case "Psw" does not match.
  EXPECT_EQ(DefineRegByName("MODR", 1), "57");
  EXPECT_EQ(DefineRegByName("ICR", 2), "63");
  EXPECT_EQ(DefineRegByName("ICR", 1), "ICR");
  EXPECT_EQ(DefineRegByName("PSW", 3), "PSW");
  EXPECT_EQ(DefineRegByName("Psw", 1), "Psw");
}

}  // namespace
