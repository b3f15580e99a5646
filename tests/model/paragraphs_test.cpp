// Small programs run paragraph by paragraph through program memory, the
// cell, the decoder and the operations: value fields with registers, memory
// operands, delayed writes, pending register writes, counted loops with
// their fall-through and a pending else address. And random command words
// with random operands, which must all yield a defined result.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model_machine.h"
#include "qv_d6_command_word.h"

namespace model_test {
namespace {

using qv::D6OperandFormat;

struct Cmd {
  uint32_t cop;
  D6OperandFormat format;
  uint32_t type;
  bool end;
  uint32_t F1, F2;
  uint32_t V1, V2;
};

constexpr auto kDirect = D6OperandFormat::ofDIRECT;
constexpr auto kMemory = D6OperandFormat::ofDM_SWITCHBOARD;
constexpr auto kValue2 = D6OperandFormat::ofVALUE2;
constexpr auto kValue12 = D6OperandFormat::ofVALUE12;

// The paragraph loop of the model thread, without trace, statistics and
// stops: the paragraph at FetchAddress, then the else rule.
class ParagraphRunner {
 public:
  void Place(uint32_t address, std::initializer_list<Cmd> program) {
    for (const Cmd& c : program) {
      Word(address, qv::packD6CommandWord({c.cop, c.format, c.type, c.end, c.F1, c.F2}));
      if (c.format == kValue12) Word(address, c.V1);
      if (c.format == kValue12 || c.format == kValue2) Word(address, c.V2);
    }
  }

  // Runs one paragraph; the results the trace shows, command by command.
  std::vector<uint64_t> Paragraph() {
    qvmodel::sAllData& d = m.data;
    std::vector<uint64_t> results;
    d.NextAddressSet = false;
    d.CurrentParagraph = d.FetchAddress;
    d.DataMemory.Write_execute();
    for (;;) {
      m.pm.CurrentCmd = m.pm.fReadCmdFromBuf(nullptr, &d.FetchAddress);
      int code = m.cell.fLoardNewRecordToProc(m.pm.CurrentCmd);
      if (code == 0) code |= m.cell.fDoFirstCmd();
      if ((code & 3) < 2) {
        d.NextAddressSet = false;
        break;
      }
      results.push_back(m.decoder.LastResult.result);
      d.Commutator.ComMovePos();
      if (!m.pm.fChekIfComandeIsEndOfPar()) continue;
      if (d.FallThrough) {
        d.FallThrough = false;
        continue;
      }
      if (!d.NextAddressSet && d.ElseAddressSet) {
        d.NextAddress = d.ElseAddress;
        d.NextAddressSet = true;
        d.ElseAddressSet = false;
      }
      break;
    }
    d.FetchAddress = d.NextAddress;
    d.Registers.ReWriteReg();
    return results;
  }

  // Paragraph addresses run until the program sets no next address.
  std::vector<uint32_t> Run(int limit = 32) {
    std::vector<uint32_t> trail;
    m.data.FetchAddress = m.data.NextAddress = 0;
    do {
      trail.push_back(m.data.FetchAddress);
      Paragraph();
    } while (m.data.NextAddressSet && --limit > 0);
    return trail;
  }

  uint64_t Reg(unsigned r) const { return m.data.Registers.ReadReg(r); }
  uint32_t Mem(uint32_t address) { return static_cast<uint32_t>(m.pm.Map.ReadLE(address, 4)); }

  Machine m;

 private:
  void Word(uint32_t& address, uint32_t word) {
    m.data.DataMemory.Write_l(word, address);
    address += 4;
  }
};

TEST(ParagraphTest, ValueFieldsMemoryOperandsAndDelayedWrites) {
  ParagraphRunner p;
  p.m.data.DataMemory.Write_l(0xAABBCCDD, 0x1010);
  p.m.data.DataMemory.Write_l(0x55667788, 0x1000);
  p.Place(0x0, {
                   {96, kValue2, 8, false, 5, 0, 0, 0x1000},            // setrg_q GPR5, 0x1000 (at once)
                   {96, kValue2, 4, false, 11, 0, 0, 0x12345678},       // setrg_l GPR11 (at the end)
                   {118, kValue12, 4, false, 0, 10, 0x11223344, 0x10},  // wr_l 0x11223344, [GPR5 + 0x10]
                   {112, kValue2, 4, false, 0, 11, 0, 0x10},            // load_l [GPR5 + 0x10]: the old value
                   {1, kValue2, 8, false, 1, 0, 0, 1},                  // add_q @1, 1
                   {100, kDirect, 8, false, 11, 0, 0, 0},               // getrg_q GPR11: not yet written
                   {98, kValue12, 8, true, 0, 0, 1, 0x40},              // setjt 1, 0x40
               });
  p.Place(0x40, {
                    {112, kValue2, 4, false, 0, 11, 0, 0x10},  // load_l [GPR5 + 0x10]: written now
                    {100, kDirect, 8, false, 5, 0, 0, 0},      // getrg_q GPR5
                    {113, kMemory, 4, false, 0, 1, 0, 0},      // loadu_l [@1]: memory at 0x1000
                    {100, kDirect, 8, false, 11, 0, 0, 0},     // getrg_q GPR11
                    {2, kDirect, 2, true, 4, 1, 0, 0},         // sub_s @4, @1
                });
  std::vector<uint64_t> first = p.Paragraph();
  EXPECT_EQ(first, (std::vector<uint64_t>{0, 0, 0, 0xFFFFFFFFAABBCCDD, 0xFFFFFFFFAABBCCDE, 0, 0x40}));
  EXPECT_EQ(p.Mem(0x1010), 0xAABBCCDDu);  // still queued
  EXPECT_EQ(p.m.data.FetchAddress, 0x40u);
  EXPECT_EQ(p.Reg(11), 0x12345678u);
  std::vector<uint64_t> second = p.Paragraph();
  EXPECT_EQ(second, (std::vector<uint64_t>{0x11223344, 0x1000, 0x55667788, 0x12345678, 0xDCCC}));
  EXPECT_EQ(p.Mem(0x1010), 0x11223344u);
  EXPECT_FALSE(p.m.data.NextAddressSet);
}

TEST(ParagraphTest, CountedLoopFallsThroughAndElseStaysPending) {
  ParagraphRunner p;
  p.Place(0x0, {
                   {96, kValue2, 8, false, 7, 0, 0, 3},          // setrg_q GPR7, 3
                   {97, kValue2, 8, false, 0, 0, 0, 0x300},      // setjelse 0x300
                   {98, kValue12, 8, true, 0, 0, 1, 0x100},      // setjt 1, 0x100: the else waits
               });
  p.Place(0x100, {
                     {103, kValue2, 8, false, 8, 0, 0, 1},        // modrg GPR8, 1
                     {104, kValue2, 8, true, 7, 0, 0, 0x100},     // setjcnt GPR7, 0x100
                     {96, kValue2, 8, false, 9, 0, 0, 0x99},      // after the fall-through
                     {98, kValue12, 8, true, 0, 0, 1, 0x180},     // setjt 1, 0x180
                 });
  p.Place(0x180, {
                     {99, kValue12, 8, true, 0, 0, 1, 0x200},  // setjf 1: not taken, so the else
                 });
  p.Place(0x300, {
                     {96, kValue2, 8, true, 10, 0, 0, 0x77},  // setrg_q GPR10, 0x77; no jump: the end
                 });
  EXPECT_EQ(p.Run(), (std::vector<uint32_t>{0x0, 0x100, 0x100, 0x100, 0x100, 0x180, 0x300}));
  EXPECT_EQ(p.Reg(7), 0u);
  EXPECT_EQ(p.Reg(8), 4u);
  EXPECT_EQ(p.Reg(9), 0x99u);
  EXPECT_EQ(p.Reg(10), 0x77u);
  EXPECT_FALSE(p.m.data.ElseAddressSet);
  EXPECT_FALSE(p.m.data.FallThrough);
}

TEST(ParagraphTest, SetjcntCountsTwoThenFallsThrough) {
  ParagraphRunner p;
  p.m.data.Registers.Write_q(2, 4);
  p.Place(0x0, {
                   {104, kValue2, 8, true, 4, 0, 0, 0x0},  // setjcnt GPR4, 0x0
                   {0, kDirect, 0, true, 0, 0, 0, 0},      // reached only by falling through
               });
  p.Paragraph();
  EXPECT_EQ(p.Reg(4), 1u);
  EXPECT_TRUE(p.m.data.NextAddressSet);
  p.Paragraph();
  EXPECT_EQ(p.Reg(4), 0u);
  EXPECT_TRUE(p.m.data.NextAddressSet);
  // Third time: no jump; the paragraph end is passed over once and the
  // paragraph runs on into the empty field after it, which ends it.
  EXPECT_EQ(p.Paragraph().size(), 2u);
  EXPECT_EQ(p.Reg(4), 0u);
  EXPECT_FALSE(p.m.data.NextAddressSet);
  EXPECT_FALSE(p.m.data.FallThrough);
}

// Random command words, operands and value words through the decoder: each
// is refused as invalid or yields its result code, without a fault.
TEST(RandomCommandTest, EveryWordHasADefinedOutcome) {
  Machine m;
  std::mt19937_64 random(20261216);
  size_t executed = 0, empty = 0, invalid = 0;
  constexpr int kCommands = 300000;
  for (int n = 0; n < kCommands; ++n) {
    if (n % 16 == 0) {
      m.data.DataMemory.Write_execute();
      m.data.Registers.ReWriteReg();
      for (int k = 0; k < 4; ++k) {
        m.data.Commutator.Write_q(random(), 0);
        m.data.Commutator.ComMovePos();
      }
      m.data.Registers.Write_q(random(), static_cast<unsigned>(random() % 32));
    }
    if (n % 4096 == 0) m.pm.Map.Clear();  // random addresses make pages
    qvmodel::TComandRecord record = qvmodel::TComandRecord::FromWord(static_cast<uint32_t>(random()));
    record.V1 = static_cast<uint32_t>(random());
    record.V2 = static_cast<uint32_t>(random());
    if (!m.decoder.fCheckAndLoadIfCmdIsValid(record)) {
      ++invalid;
      continue;
    }
    qvmodel::TDataExchangeRecord first, second;
    m.decoder.fGetArgument1(&first);
    m.decoder.fGetArgument2(&second);
    const int code = m.decoder.fDoCMD(first, second);
    if (record.cop == 0) {
      ASSERT_EQ(code, qvmodel::CMD_EMPTY_FIELD);
      ++empty;
    } else {
      ASSERT_EQ(code, qvmodel::CMD_EXECUTED) << "word 0x" << std::hex << record.Word();
      ++executed;
    }
    std::string name;
    m.decoder.fDefineCMD(&name);
    ASSERT_FALSE(name.empty());
    m.data.Commutator.ComMovePos();
  }
  EXPECT_EQ(executed + empty + invalid, static_cast<size_t>(kCommands));
  EXPECT_GT(executed, kCommands / 3u);
  EXPECT_GT(invalid, kCommands / 4u);
}

}  // namespace
}  // namespace model_test
