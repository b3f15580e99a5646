// Command reading, re-packing, opcode check, operand fetch, naming and
// dispatch; and the model's command table against the assembler's.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "model_machine.h"
#include "qv_d6_command_word.h"
#include "qvas_d6_architecture.h"
#include "qvmodel_decoder.h"

namespace model_test {
namespace {

using qvmodel::TCmdD6;
using qvmodel::TComandRecord;
using qvmodel::TDataExchangeRecord;

// Expected address of an operand that was not read from memory. Zero could not serve as the mark,
// because a memory operand at switchboard distance 0 really reads address 0.
constexpr uint64_t kNoAddress = ~uint64_t{0};

class DecoderTest : public ::testing::Test {
 protected:
  void Place(uint32_t address, std::initializer_list<uint32_t> ws) {
    for (uint32_t w : ws) {
      m.data.DataMemory.Write_l(w, address);
      address += 4;
    }
  }
  // The read moves FetchAddress past the command and its value words. A test that wants the
  // following command therefore calls fReadCmdFromBuf again instead of ReadAt, which would set the
  // address back.
  TComandRecord ReadAt(uint32_t address) {
    m.data.FetchAddress = address;
    return m.pm.fReadCmdFromBuf(nullptr, &m.data.FetchAddress);
  }
  // The preset text shows whether fDefineCMD wrote anything: for an invalid opcode it survives.
  // The result of the check is ignored because the record is loaded either way.
  std::string Name(uint32_t cop, uint32_t top) {
    TComandRecord r;
    r.cop = cop;
    r.top = top;
    m.decoder.fCheckAndLoadIfCmdIsValid(r);
    std::string name = "(unchanged)";
    m.decoder.fDefineCMD(&name);
    return name;
  }

  Machine m;
};

TEST_F(DecoderTest, ReadsTheBytesOfAnAddB) {
  // The set bits are 0 and 6 (the two operand fields), 19 (top), 23 (size) and 25 (cop), so each
  // of these fields reads 1. Bit 18, the paragraph end, is clear. Size 1 takes no value word,
  // hence the fetch address moves by 4 only.
  m.data.DataMemory.Write_l(0x02880041, 0x40);  // bytes 41 00 88 02
  const TComandRecord r = ReadAt(0x40);
  EXPECT_EQ(r.cop, 1u);
  EXPECT_EQ(r.size, 1u);
  EXPECT_EQ(r.top, 1u);
  EXPECT_EQ(r.cmp, 0u);
  EXPECT_EQ(r.F1, 1u);
  EXPECT_EQ(r.F2, 1u);
  EXPECT_EQ(r.V1, 0u);
  EXPECT_EQ(r.V2, 0u);
  EXPECT_EQ(r.form, 0u);
  EXPECT_EQ(m.data.FetchAddress, 0x44u);
  m.decoder.fCheckAndLoadIfCmdIsValid(r);
  std::string name;
  m.decoder.fDefineCMD(&name);
  EXPECT_EQ(name, "add_b ");
}

TEST_F(DecoderTest, ValueWordsFollowTheCommandWord) {
  // Two value words are stored as V1, then V2; a single one belongs to V2 and leaves V1 at 0. The
  // commands take 12 and 8 bytes, so the fetch address goes 0x100, 0x10C, 0x114.
  const uint32_t size3 = qv::packD6CommandWord({1, qv::D6OperandFormat::ofVALUE12, 4, true, 0, 0});
  const uint32_t size2 = qv::packD6CommandWord({1, qv::D6OperandFormat::ofVALUE2, 4, false, 1, 0});
  Place(0x100, {size3, 0xAAAA0001, 0xBBBB0002, size2, 0xCCCC0003, 0x00000000});
  TComandRecord r = ReadAt(0x100);
  EXPECT_EQ(r.V1, 0xAAAA0001u);
  EXPECT_EQ(r.V2, 0xBBBB0002u);
  EXPECT_EQ(r.cmp, 1u);
  EXPECT_EQ(m.data.FetchAddress, 0x10Cu);
  r = m.pm.fReadCmdFromBuf(nullptr, &m.data.FetchAddress);
  EXPECT_EQ(r.V1, 0u);
  EXPECT_EQ(r.V2, 0xCCCC0003u);
  EXPECT_EQ(m.data.FetchAddress, 0x114u);
  // The next command starts right after: the zero word is opcode 0.
  r = m.pm.fReadCmdFromBuf(nullptr, &m.data.FetchAddress);
  EXPECT_EQ(r.cop, 0u);
  EXPECT_EQ(m.data.FetchAddress, 0x118u);
}

// Never-loaded memory reads as all ones, which is not rejected as a command: opcode 127 is valid,
// and size 3 makes it swallow two value words, 12 bytes in all.
TEST_F(DecoderTest, RunningIntoNeverLoadedBytes) {
  TComandRecord r = ReadAt(0x7000);
  EXPECT_EQ(r.cop, 127u);
  EXPECT_EQ(r.size, 3u);
  EXPECT_EQ(r.top, 15u);
  EXPECT_EQ(r.cmp, 1u);
  EXPECT_EQ(r.F1, 63u);
  EXPECT_EQ(r.F2, 63u);
  EXPECT_EQ(r.spare, 63u);
  EXPECT_EQ(r.V1, 0xFFFFFFFFu);
  EXPECT_EQ(r.V2, 0xFFFFFFFFu);
  EXPECT_EQ(m.data.FetchAddress, 0x700Cu);
  EXPECT_EQ(Name(r.cop, r.top), "dmod");
  EXPECT_EQ(qvmodel::TMemoryD6::fInstructionDeConvertor(r), 0xFFFFFFFFu);
  // The fetch address wraps past the top of memory.
  Place(0, {0x11111111, 0x22222222});
  // The command word at the last address is still all ones, so its two value words come from
  // addresses 0 and 4 and the fetch ends at 8.
  r = ReadAt(0xFFFFFFFC);
  EXPECT_EQ(r.V1, 0x11111111u);
  EXPECT_EQ(r.V2, 0x22222222u);
  EXPECT_EQ(m.data.FetchAddress, 8u);
}

TEST_F(DecoderTest, EveryWordPacksBackToItself) {
  // The fixed seed gives the same words on each run, so a failure can be repeated. The hand-picked
  // samples add the extremes: 0x0003F000 sets only the spare bits, 0xFFFC0FFF all the others.
  std::mt19937 random(15);
  std::vector<uint32_t> samples = {0, 0xFFFFFFFF, 0x0003F000, 0x02880041, 0xFFFC0FFF};
  for (int i = 0; i < 2000; ++i) samples.push_back(static_cast<uint32_t>(random()));
  for (uint32_t word : samples) {
    // The words 1 and 2 are there for formats that take value words. With both taken, the fetch
    // address ends at 0x24 + 8 = 0x2C.
    Place(0x20, {word, 1, 2});
    const TComandRecord r = ReadAt(0x20);
    ASSERT_EQ(qvmodel::TMemoryD6::fInstructionDeConvertor(r), word) << std::hex << word;
    EXPECT_EQ(r.spare, (word >> 12) & 63);
    EXPECT_EQ(m.data.FetchAddress, 0x24u + 4 * qv::d6ValueWordCount(qv::D6OperandFormat(r.size)));
  }
  // Bit 18 alone ends a paragraph: the first word has only that bit set, the second every bit
  // except it.
  m.pm.CurrentCmd = TComandRecord::FromWord(0x00040000);
  EXPECT_TRUE(m.pm.fChekIfComandeIsEndOfPar());
  m.pm.CurrentCmd = TComandRecord::FromWord(0xFFFBFFFF);
  EXPECT_FALSE(m.pm.fChekIfComandeIsEndOfPar());
}

TEST_F(DecoderTest, ValidOpcodes) {
  std::set<uint32_t> invalid = {16, 17, 18, 23, 26, 27, 28, 31, 48, 49, 51, 85, 86, 87, 93, 94, 95,
                                101, 102, 105, 106, 107, 108, 109, 110, 111, 114, 115, 116, 122, 123, 124};
  // The list above holds 32 codes and this range adds 27, which leaves 128 - 59 = 69 valid ones,
  // the count checked below.
  for (uint32_t c = 53; c <= 79; ++c) invalid.insert(c);
  int valid = 0;
  for (uint32_t cop = 0; cop < 128; ++cop) {
    TComandRecord r;
    r.cop = cop;
    r.top = cop % 16;
    r.size = cop % 4;
    r.F1 = 7;
    EXPECT_EQ(m.decoder.fCheckAndLoadIfCmdIsValid(r), invalid.count(cop) == 0) << cop;
    EXPECT_EQ(m.decoder.Cmd.cop, cop);  // loaded, valid or not
    EXPECT_EQ(m.decoder.Cmd.F1, 7u);
    valid += invalid.count(cop) == 0;
  }
  EXPECT_EQ(valid, 69);
  // Codes wider than the 7-bit field must not be masked: 128 would become 0 and 0xFFFFFFFF would
  // become 127, both valid.
  EXPECT_FALSE(TCmdD6::IsValidOpcode(128));
  EXPECT_FALSE(TCmdD6::IsValidOpcode(0xFFFFFFFF));
}

TEST_F(DecoderTest, NamesByOpcodeAndType) {
  // A type with a suffix gives the name, the suffix and a trailing space; one without gives the
  // bare name, as getrg with type 3. Opcode 4 changes its name with the type: div for 5 and 9,
  // divrem for the other types here. Opcode 0 ignores the type.
  const struct {
    uint32_t cop, top;
    const char* name;
  } cases[] = {
      {1, 4, "add_l "},      {4, 5, "div_f "},     {4, 9, "div_d "},        {4, 4, "divrem_l "},
      {4, 0, "divrem"},      {4, 13, "divrem_pf "}, {98, 4, "setjt_l "},    {125, 8, "dtas_q "},
      {0, 4, "Do nothing \n"}, {0, 0, "Do nothing \n"}, {127, 15, "dmod"}, {113, 10, "loadu_ps "},
      {96, 12, "setrg_pl "}, {11, 13, "cmul_pf "},  {100, 3, "getrg"},       {47, 2, "bswap_s "},
      {16, 4, "(unchanged)"}, {124, 8, "(unchanged)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Name(c.cop, c.top), c.name) << c.cop << " " << c.top;
}

// Every command of the assembler's table but move_q runs in the model and
// is named as the assembler spells it.
TEST_F(DecoderTest, AgreesWithTheAssemblersCommandTable) {
  const char* const bases[] = {
      "load",  "loadu",  "dload",  "dloadu",  "tas",     "dtas",    "wr",       "dwr",     "mod",
      "dmod",  "move",   "getrg",  "setrg",   "modrg",   "setjt",   "setjf",    "setjelse", "setjcnt",
      "add",   "of",     "cr",     "sub",     "max",     "maxu",    "min",      "minu",    "abs",
      "mul",   "mulu",   "divrem", "divremu", "ge",      "lt",      "geu",      "ltu",     "patch",
      "pack",  "and",    "or",     "xor",     "not",     "andnot",  "xorrol1",  "bsf",     "bsr",
      "sll",   "slr",    "sar",    "rol",     "ror",     "sllcn",   "slrcn",    "sarcn",   "rolcn",
      "rorcn", "st",     "sf",     "bc",      "expbs",   "expb",    "pckbs",    "pckb",    "bswap",
      "cmul",  "div",    "sqrt",   "cif",     "cfi",     "cfd",     "cdf",
  };
  const char* const suffixes[] = {"b", "s", "l", "q", "f", "d", "ps", "pl", "pf"};
  qv::WordMap words;
  qvas::D6Architecture arch(&words);
  int commands = 0;
  for (const char* base : bases) {
    for (const char* suffix : suffixes) {
      const std::string name = std::string(base) + "_" + suffix;
      const auto* command = dynamic_cast<const qvas::Command*>(arch.getInstruction(*words.get(name)));
      // Not every base exists with every suffix, so unknown combinations are skipped. The total at
      // the end keeps the test from passing when lookups merely fail.
      if (command == nullptr) continue;
      ++commands;
      // Already counted above, so move_q is part of the 276 although the model must reject its
      // opcode.
      if (name == "move_q") {
        EXPECT_FALSE(TCmdD6::IsValidOpcode(command->code()));
        continue;
      }
      EXPECT_TRUE(TCmdD6::IsValidOpcode(command->code())) << name;
      EXPECT_EQ(Name(command->code(), command->type()), name + " ");
    }
  }
  EXPECT_EQ(commands, 276);
}

// Operands by format and value-field code.
TEST_F(DecoderTest, OperandFetch) {
  auto& regs = m.data.Registers;
  regs.Write_q(0x1000, 7);                  // GPR0
  regs.Write_q(0xFFFFFFFFFFFFFFF8, 8);      // GPR1: -8
  m.data.DataMemory.Write_q(0x1122334455667788, 0x1008);
  m.data.DataMemory.Write_q(0x99AABBCCDDEEFF00, 0x80000000);
  m.data.DataMemory.Write_q(0x0102030405060708, 0);
  // Switchboard: distance 1 holds 0x1008, distance 2 holds 0x80000000.
  m.data.Commutator.Write_q(0x80000000, 0);
  m.data.Commutator.ComMovePos();
  // The bits above 32 are deliberate: as a plain operand the whole value must come back, as an
  // address only 0x1008 may count. Written last, it is at distance 1.
  m.data.Commutator.Write_q(0xABCD00001008, 0);
  m.data.Commutator.ComMovePos();

  // The type sets how many bytes a memory read takes: 0x7788 for type 2, the whole word for type
  // 8. In a value field, an even code from 14 on adds register code / 2 to the word, and the odd
  // code after it reads memory at that sum. Codes 16 and 17 thus use GPR1, which is -8: 8 - 8
  // wraps to 0, and 0x1010 - 8 = 0x1008 is read.
  const struct {
    const char* what;
    uint32_t size, top, F1, F2, V1, V2;
    uint64_t first, firstAddress, second, secondAddress;
  } cases[] = {
      {"switchboard both", 0, 8, 1, 2, 0, 0, 0xABCD00001008, kNoAddress, 0x80000000, kNoAddress},
      {"distance 0", 0, 8, 0, 0, 0, 0, 0, kNoAddress, 0, kNoAddress},
      {"memory at distance 1, low 32 bits", 1, 8, 2, 1, 0, 0, 0x80000000, kNoAddress,
       0x1122334455667788, 0x1008},
      {"memory at distance 0 is address 0", 1, 4, 0, 0, 0, 0, 0, kNoAddress, 0x05060708, 0},
      {"code 0 is the word, unsigned", 2, 8, 1, 0, 0, 0x80000000, 0xABCD00001008, kNoAddress,
       0x80000000, kNoAddress},
      {"code 1 reads at the word", 2, 2, 1, 1, 0, 0x1008, 0xABCD00001008, kNoAddress, 0x7788, 0x1008},
      {"code 14 adds GPR0", 2, 8, 1, 14, 0, 8, 0xABCD00001008, kNoAddress, 0x1008, kNoAddress},
      {"code 15 reads at GPR0 plus the word", 2, 8, 1, 15, 0, 8, 0xABCD00001008, kNoAddress,
       0x1122334455667788, 0x1008},
      {"64-bit sum wraps", 3, 8, 16, 17, 8, 0x1010, 0, kNoAddress, 0x1122334455667788, 0x1008},
      {"both value fields", 3, 1, 0, 15, 0xFFFFFFFF, 0x7FFFF000, 0xFFFFFFFF, kNoAddress, 0x00,
       0x80000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TComandRecord r;
    r.cop = 1;
    r.size = c.size;
    r.top = c.top;
    r.F1 = c.F1;
    r.F2 = c.F2;
    r.V1 = c.V1;
    r.V2 = c.V2;
    ASSERT_TRUE(m.decoder.fCheckAndLoadIfCmdIsValid(r));
    TDataExchangeRecord first, second;
    EXPECT_EQ(m.decoder.fGetArgument1(&first), 1);
    EXPECT_EQ(m.decoder.fGetArgument2(&second), 1);
    EXPECT_EQ(first.value, c.first);
    EXPECT_EQ(first.address, c.firstAddress);
    EXPECT_EQ(second.value, c.second);
    EXPECT_EQ(second.address, c.secondAddress);
  }
  // No watch is set here, so reading operands must leave the status alone.
  EXPECT_EQ(m.status.load(), 0);
}

TEST_F(DecoderTest, OperandReadsMakeTheWatchTest) {
  // Watches are set by 8-byte word number: 0x200 * 8 = 0x1000.
  m.pm.SetDMInteruption(0x200, true);  // byte 0x1000
  m.data.Commutator.Write_q(0xFFC, 0);
  m.data.Commutator.ComMovePos();
  TComandRecord r = TComandRecord::FromWord(qv::packD6CommandWord({112, qv::D6OperandFormat::ofDM_SWITCHBOARD, 4, false, 0, 1}));
  m.decoder.fCheckAndLoadIfCmdIsValid(r);
  TDataExchangeRecord a, b;
  m.decoder.fGetArgument1(&a);
  m.decoder.fGetArgument2(&b);  // 4 bytes at 0xFFC: misses 0x1000
  EXPECT_EQ(m.status.load(), 0);
  r.top = 8;  // 8 bytes at 0xFFC: 0x1000 is the fifth
  // The new type counts only once loaded, since fGetArgument2 works from the decoder's Cmd and not
  // from r.
  m.decoder.fCheckAndLoadIfCmdIsValid(r);
  m.decoder.fGetArgument2(&b);
  EXPECT_EQ(m.status.load(), qvmodel::DBG_STAT_DM_BP);
}

TEST_F(DecoderTest, DispatchOfEmptyAndUnknownCodes) {
  // A marker in the slot where a result would go, to show that the empty command writes none.
  m.data.Commutator.Write_q(0x1234, 0);
  TComandRecord r;
  r.cop = 0;
  // Stale values make the clearing visible. They are set again before the second dispatch, because
  // this one has already zeroed them.
  m.decoder.LastResult = {1, 2, 3, 0};
  m.decoder.fCheckAndLoadIfCmdIsValid(r);
  EXPECT_EQ(m.decoder.fDoCMD({}, {}), qvmodel::CMD_EMPTY_FIELD);
  EXPECT_EQ(m.decoder.LastResult.first, 0u);
  EXPECT_EQ(m.decoder.LastResult.result, 0u);
  uint64_t slot = 0;
  m.data.Commutator.ReadCom_q(&slot, 64);  // the current slot, untouched
  EXPECT_EQ(slot, 0x1234u);
  // Dispatch is reached even though the check refuses this code. It returns 0, unlike the empty
  // command's CMD_EMPTY_FIELD, but clears the last result too.
  r.cop = 124;
  m.decoder.LastResult = {1, 2, 3, 0};
  m.decoder.fCheckAndLoadIfCmdIsValid(r);
  EXPECT_EQ(m.decoder.fDoCMD({}, {}), 0);
  EXPECT_EQ(m.decoder.LastResult.result, 0u);
}

}  // namespace
}  // namespace model_test
