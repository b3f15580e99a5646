// The D6 command table, registers and identity, and the command-word layout.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "qv_d6_command_word.h"
#include "qvas_d6_architecture.h"

namespace {

using namespace qvas;

class D6TableTest : public ::testing::Test {
protected:
  // Gives null when the architecture has no such mnemonic, or when the instruction found is not a
  // Command. Tests rely on this to probe names that may not exist.
  const Command* command(const std::string& name) {
    return dynamic_cast<const Command*>(arch.getInstruction(*words.get(name)));
  }

  // Must stay above `arch`: members are built in the order of declaration, and the architecture
  // receives the address of this map. Names are looked up through the same map.
  qv::WordMap words;
  D6Architecture arch{&words};
};

// Base names written independently of the table; every one is tried with
// every type suffix, so a missing or extra variant changes the counts.
const char* const kBaseNames[] = {
    "load",   "loadu",  "dload", "dloadu", "tas",   "dtas",    "wr",      "dwr",   "mod",     "dmod",
    "move",   "getrg",  "setrg", "modrg",  "setjt", "setjf",   "setjelse", "setjcnt", "add",   "of",
    "cr",     "sub",    "max",   "maxu",   "min",   "minu",    "abs",     "mul",   "mulu",    "divrem",
    "divremu", "ge",    "lt",    "geu",    "ltu",   "patch",   "pack",    "and",   "or",      "xor",
    "not",    "andnot", "xorrol1", "bsf",  "bsr",   "sll",     "slr",     "sar",   "rol",     "ror",
    "sllcn",  "slrcn",  "sarcn", "rolcn",  "rorcn", "st",      "sf",      "bc",    "expbs",   "expb",
    "pckbs",  "pckb",   "bswap", "cmul",   "div",   "sqrt",    "cif",     "cfi",   "cfd",     "cdf",
};
// Nine suffixes; with the 70 base names the test tries 630 mnemonics, of which 276 exist.
const char* const kSuffixes[] = {"b", "s", "l", "q", "f", "d", "ps", "pl", "pf"};

// A new base name has to be added to the list above, and its variants to the total and to the
// count of their tag. The tag counts add up to the total: 52 + 197 + 20 + 3 + 4 = 276.
TEST_F(D6TableTest, CountsPerOperandTag) {
  EXPECT_EQ(std::size(kBaseNames), 70u);
  std::map<int, int> byTag;
  int total = 0;
  for (const char* base : kBaseNames) {
    int variants = 0;
    for (const char* suffix : kSuffixes) {
      if (const Command* c = command(std::string(base) + "_" + suffix)) {
        ++byTag[c->tag()];
        ++total;
        ++variants;
      }
    }
    // Catches a base name that matches nothing, which the totals alone would not point to.
    EXPECT_GT(variants, 0) << base;
  }
  EXPECT_EQ(total, 276);
  EXPECT_EQ(byTag[Instruction::CMD_ARG1], 52);
  EXPECT_EQ(byTag[Instruction::CMD_ARG2], 197);
  EXPECT_EQ(byTag[Instruction::CMD_ARG_AND_IMM], 20);
  EXPECT_EQ(byTag[Instruction::CMD_SETMODRG], 3);
  EXPECT_EQ(byTag[Instruction::CMD_GETRG], 4);
  // operator[] creates a missing entry with 0, so this holds when no suffixed mnemonic carries the
  // tag.
  EXPECT_EQ(byTag[Instruction::CMD_ARG0], 0);
}

TEST_F(D6TableTest, EntriesCarryCodeTypeTagAndResult) {
  struct Row {
    const char* name;
    uint32_t code;
    // Number of the suffix, as the rows show: b 1, s 2, l 4, f 5, q 8, d 9, ps 10, pl 12 and pf
    // 13.
    uint32_t type;
    Instruction::Tag tag;
    // False for commands that leave nothing a switchboard reference could fetch, such as wr_l or
    // setrg_q.
    bool result;
  };
  const Row rows[] = {
      {"load_b", 112, 1, Instruction::CMD_ARG1, true},
      {"loadu_pl", 113, 12, Instruction::CMD_ARG1, true},
      {"dtas_ps", 125, 10, Instruction::CMD_ARG2, true},
      {"wr_l", 118, 4, Instruction::CMD_ARG2, false},
      {"dmod_q", 127, 8, Instruction::CMD_ARG2, false},
      {"move_q", 124, 8, Instruction::CMD_ARG2, false},
      {"getrg_b", 100, 1, Instruction::CMD_GETRG, true},
      {"setrg_q", 96, 8, Instruction::CMD_SETMODRG, false},
      {"modrg_l", 103, 4, Instruction::CMD_SETMODRG, false},
      {"setjelse_l", 97, 4, Instruction::CMD_ARG1, false},
      {"setjcnt_l", 104, 4, Instruction::CMD_SETMODRG, false},
      {"add_pf", 1, 13, Instruction::CMD_ARG2, true},
      {"add_d", 1, 9, Instruction::CMD_ARG2, true},
      {"abs_f", 7, 5, Instruction::CMD_ARG1, true},
      {"sllcn_q", 88, 8, Instruction::CMD_ARG_AND_IMM, true},
      {"rorcn_b", 92, 1, Instruction::CMD_ARG_AND_IMM, true},
      {"xorrol1_s", 52, 2, Instruction::CMD_ARG2, true},
      {"cdf_d", 15, 9, Instruction::CMD_ARG1, true},
      // Shared codes: the type field tells these apart.
      {"divrem_l", 4, 4, Instruction::CMD_ARG2, true},
      {"div_f", 4, 5, Instruction::CMD_ARG2, true},
      {"div_d", 4, 9, Instruction::CMD_ARG2, true},
      {"cmul_pf", 11, 13, Instruction::CMD_ARG2, true},
  };
  for (const Row& row : rows) {
    const Command* c = command(row.name);
    // Ends the test on an unknown name, as the checks below go through the pointer.
    ASSERT_NE(c, nullptr) << row.name;
    EXPECT_EQ(c->code(), row.code) << row.name;
    EXPECT_EQ(c->type(), row.type) << row.name;
    EXPECT_EQ(c->tag(), row.tag) << row.name;
    EXPECT_EQ(c->hasResult(), row.result) << row.name;
    EXPECT_EQ(c->asString(), row.name);
  }
  EXPECT_EQ(ccMULH, ccCMUL);
  EXPECT_EQ(ccMULHU, 27);
}

// Lookup minds upper and lower case, wants the underscore and the suffix, and accepts a suffix
// just where the base has that variant: div_f exists but div_l does not, move_q but not move_l.
TEST_F(D6TableTest, OnlyTheExactMnemonicsExist) {
  for (const char* name : {"add_PF", "add", "addl", "div_l", "move_l", "getrg_ps", "sqrt_l", "ADD_L"})
    EXPECT_EQ(arch.getInstruction(*words.get(name)), nullptr) << name;
}

// `complete` is found by its bare name. With code and type both 0, the tag is what marks it.
TEST_F(D6TableTest, CompleteHasNoResult) {
  const Command* complete = command("complete");
  ASSERT_NE(complete, nullptr);
  EXPECT_EQ(complete->tag(), Instruction::CMD_COMPLETE);
  EXPECT_EQ(complete->code(), 0u);
  EXPECT_EQ(complete->type(), 0u);
  EXPECT_FALSE(complete->hasResult());
}

// GPR numbers follow the seven special registers, so GPRn is 7 + n. GPR24 is then 31, the last
// one, and both GPR25 and number 32 must give null.
TEST_F(D6TableTest, RegistersByNameAndNumber) {
  const std::pair<const char*, uint32_t> named[] = {{"PSW", 0}, {"RETA", 1}, {"NXTP", 2}, {"BP", 3},
                                                    {"SP", 4},  {"RETV", 5}, {"AOR", 6},  {"GPR0", 7},
                                                    {"GPR1", 8}, {"GPR24", 31}};
  for (const auto& [name, number] : named) {
    const ArchRegister* byName = arch.getRegister(*words.get(name));
    ASSERT_NE(byName, nullptr) << name;
    EXPECT_EQ(byName->number(), number) << name;
    // Compares pointers: looking up by name and by number has to reach the same object, not an
    // equal copy.
    EXPECT_EQ(arch.getRegister(number), byName) << name;
  }
  EXPECT_EQ(arch.getRegister(7)->name()->lexeme(), "GPR0");
  EXPECT_EQ(arch.getRegister(*words.get("GPR25")), nullptr);
  EXPECT_EQ(arch.getRegister(*words.get("gpr1")), nullptr);
  EXPECT_EQ(arch.getRegister(32), nullptr);
}

TEST_F(D6TableTest, Identity) {
  EXPECT_EQ(arch.code(), 0x8200);
  EXPECT_EQ(arch.name(), "Vostrel D6");
  EXPECT_EQ(arch.encoding(), qv::eLITTLE_ENDIAN);
  EXPECT_EQ(arch.flags(), 0u);
  // The farthest distance back a reference may have, which is also the largest number a 6-bit
  // operand field can hold.
  EXPECT_EQ(arch.getSwitchboardSpace(), 63u);
  // In bytes: one 32-bit command word, without its value words.
  EXPECT_EQ(arch.commandWidth(), 4u);
}

// The first row worked out: code 1 << 25 is 0x02000000, type 4 << 19 is 0x00200000, field1 1 << 6
// is 0x40 and field2 is 2, together 0x02200042. The paragraph end adds bit 18, 0x00040000, in the
// second row.
TEST(D6CommandWordTest, PacksAndUnpacksEveryField) {
  using qv::D6OperandFormat;
  struct Case {
    // Rows that leave out the last member have 0 in `spare`, bits 17 to 12 of the word.
    qv::D6CommandWord word;
    uint32_t packed;
  };
  const Case cases[] = {
      {{1, D6OperandFormat::ofDIRECT, 4, false, 1, 2}, 0x02200042},
      {{1, D6OperandFormat::ofDIRECT, 4, true, 1, 2}, 0x02240042},
      {{7, D6OperandFormat::ofVALUE2, 4, false, 0, 16}, 0x0F200010},
      {{112, D6OperandFormat::ofVALUE2, 8, false, 0, 15}, 0xE140000F},
      {{118, D6OperandFormat::ofDM_SWITCHBOARD, 4, false, 1, 2}, 0xECA00042},
      {{1, D6OperandFormat::ofVALUE12, 4, false, 0, 1}, 0x03A00001},
      {{127, D6OperandFormat::ofVALUE12, 15, true, 63, 63}, 0xFFFC0FFF},
      {{0, D6OperandFormat::ofDIRECT, 0, false, 0, 0, 0x3F}, 0x0003F000},
      {{127, D6OperandFormat::ofVALUE12, 15, true, 63, 63, 0x3F}, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    // The packed number is compared on its own, since two fields swapped in both directions would
    // still survive the round trip below. The last row fills every field and gives 0xFFFFFFFF, so
    // the fields cover the word without a gap.
    EXPECT_EQ(qv::packD6CommandWord(c.word), c.packed);
    const qv::D6CommandWord back = qv::unpackD6CommandWord(c.packed);
    EXPECT_EQ(back.code, c.word.code);
    EXPECT_EQ(back.format, c.word.format);
    EXPECT_EQ(back.type, c.word.type);
    EXPECT_EQ(back.paragraphEnd, c.word.paragraphEnd);
    EXPECT_EQ(back.field1, c.word.field1);
    EXPECT_EQ(back.field2, c.word.field2);
    EXPECT_EQ(back.spare, c.word.spare);
  }
  // A field never spills into its neighbour.
  EXPECT_EQ(qv::packD6CommandWord({0, D6OperandFormat::ofDIRECT, 0, false, 64, 64, 64}), 0u);
  // VALUE12 means that both operands are values, and each brings one word after the command word;
  // switchboard formats bring none.
  EXPECT_EQ(qv::d6ValueWordCount(D6OperandFormat::ofVALUE12), 2u);
  EXPECT_EQ(qv::d6ValueWordCount(D6OperandFormat::ofDM_SWITCHBOARD), 0u);
  // A value field holds the register times two, plus 1 for a data memory operand: 7 * 2 + 1 = 15.
  // The largest register gives 31 * 2 + 1 = 63, which still fits into six bits.
  EXPECT_EQ(qv::encodeD6ValueField(7, true), 15u);
  EXPECT_EQ(qv::d6ValueFieldRegister(15), 7u);
  EXPECT_TRUE(qv::d6ValueFieldIsDataMemory(15));
}

}  // namespace
