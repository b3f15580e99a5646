// The model thread runs a paragraph's commands either through the first cell
// and the decoder (with trace or statistics on, or for an invalid command)
// or straight by operations compiled per type. Random programs of random
// valid commands, with jumps between their paragraphs, breakpoints and
// watches, run both ways paragraph by paragraph: every stop must show the
// same registers, switchboard, memory, addresses, cell, decoder and status.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "model_rig.h"

namespace model_test {
namespace {

using qv::D6OperandFormat;

class FastPath : public ProgramTest {};

constexpr uint32_t kDataBytes = 512;

// Paragraphs with a breakpoint at their start in a program whose loops all
// meet one (randomProgram's `loopsMeetBreakpoints`).
bool breaksAt(size_t paragraph) { return paragraph % 3 == 0; }

// A random program: paragraphs of 1 to 24 commands (more than a cell holds),
// each ending with jumps to random paragraphs; value words are small
// numbers, data addresses or anything. With `loopsMeetBreakpoints` a jump
// goes only forward or to a paragraph breaksAt() picks, so a run in
// continue mode stops in every loop. `starts` gets the paragraphs'
// addresses.
std::string randomProgram(std::mt19937* random, bool withInvalid, bool loopsMeetBreakpoints = false,
                          std::vector<uint32_t>* starts = nullptr) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>((*random)() % n); };
  std::vector<uint32_t> valid;
  for (uint32_t cop = 0; cop < 128; ++cop)
    if (qvmodel::TCmdD6::IsValidOpcode(cop)) valid.push_back(cop);
  auto valueWord = [&] {
    switch (pick(4)) {
      case 0: return pick(70);
      case 1: return kDataBase + pick(kDataBytes);
      case 2: return kDataBase + 8 * pick(kDataBytes / 8);
      default: return static_cast<uint32_t>((*random)());
    }
  };
  constexpr int kParagraphs = 12;
  Code c;
  struct Target {
    size_t word;      // the value word to patch with a paragraph's address
    size_t from;      // the paragraph jumping
  };
  std::vector<Target> targets;
  std::vector<uint32_t> at;  // paragraph addresses
  for (int p = 0; p < kParagraphs; ++p) {
    at.push_back(c.here());
    const uint32_t commands = 1 + pick(24);
    for (uint32_t k = 0; k < commands; ++k) {
      const bool end = k + 1 == commands;
      if (end || pick(8) == 0) {
        // A jump: setjt, setjf, setjelse or setjcnt to a paragraph.
        static const uint32_t kJumps[] = {98, 99, 97, 104};
        c.cmd2(kJumps[pick(4)], 4, pick(8), 0, end);
        targets.push_back({c.lastWord(), static_cast<size_t>(p)});
        continue;
      }
      uint32_t cop = valid[pick(static_cast<uint32_t>(valid.size()))];
      if (withInvalid && pick(200) == 0) cop = 16;  // not a D6 opcode
      const auto format = static_cast<D6OperandFormat>(pick(4));
      const uint32_t type = pick(16);
      // Register fields stay among the general registers now and then, so
      // register-relative addresses land in data memory.
      const uint32_t f1 = pick(3) == 0 ? 2 * (kGPR0 + pick(4)) + pick(2) : pick(64);
      const uint32_t f2 = pick(3) == 0 ? 2 * (kGPR0 + pick(4)) + pick(2) : pick(64);
      c.cmd(cop, format, type, f1, f2, false);
      if (format == D6OperandFormat::ofVALUE12) c.w.push_back(valueWord());
      if (format == D6OperandFormat::ofVALUE2 || format == D6OperandFormat::ofVALUE12) c.w.push_back(valueWord());
    }
  }
  for (const Target& t : targets) {
    size_t to = (*random)() % at.size();
    while (loopsMeetBreakpoints && to <= t.from && !breaksAt(to)) to = (*random)() % at.size();
    c.patch(t.word, at[to]);
  }
  // A prologue paragraph at 0 would need room: the first paragraph is it,
  // with the general registers set to data addresses first.
  Code prologue;
  for (uint32_t r = 0; r < 4; ++r) prologue.setrg(kGPR0 + r, kDataBase + 8 * pick(kDataBytes / 8 - 8));
  prologue.jump(0, true);
  const size_t toFirst = prologue.lastWord();
  const uint32_t shift = prologue.here();
  prologue.patch(toFirst, shift);
  // Move the program after the prologue: its paragraph addresses shift too.
  for (const Target& t : targets) c.patch(t.word, c.w[t.word] + shift);
  if (starts != nullptr) {
    starts->clear();
    for (uint32_t a : at) starts->push_back(a + shift);
  }
  return codeBytes(prologue) + codeBytes(c);
}

// Everything a stop shows, as text, so a difference reads as a diff.
std::string snapshot(ModelRig& rig) {
  std::ostringstream s;
  qvmodel::TModelD6& m = *rig.model;
  s << std::hex << "status " << int{m.StatusReg.load()} << " halt " << int{m.HaltReg.load()} << " error '"
    << m.ErrorTextCopy() << "'\n";
  m.Access([&] {
    qvmodel::sAllData& d = m.AllData;
    s << "fetch " << d.FetchAddress << " next " << d.NextAddress << " set " << d.NextAddressSet.load() << " else "
      << d.ElseAddress << " " << d.ElseAddressSet << " fall " << d.FallThrough << " current " << d.CurrentParagraph
      << " flags " << m.CommandFlags << "\n";
    for (unsigned r = 0; r < qvmodel::D6_REGISTER_COUNT; ++r)
      s << "r" << r << "=" << d.Registers.Regs[r] << (d.Registers.PendingValid(r) ? "*" : "") << " ";
    s << "\nswitchboard at " << d.Commutator.Position << ":";
    for (const auto& slot : d.Commutator.Slots) s << " " << slot.value << "/" << int{slot.flags};
    const auto& cmd = m.Decoder.Cmd;
    const auto& last = m.Decoder.LastResult;
    s << "\ndecoder " << cmd.Word() << " " << cmd.V1 << " " << cmd.V2 << " result " << last.first << " "
      << last.second << " " << last.result << " current " << m.ProgramMemory.CurrentCmd.Word() << "\n";
    const qvmodel::TCellD6& cell = m.Cells[0];
    s << "cell " << cell.LoadIndex << " " << cell.ExecIndex << ":";
    for (const auto& slot : cell.Slots)
      s << " " << slot.command.Word() << "," << slot.command.V1 << "," << slot.command.V2 << "," << slot.first.value
        << "," << slot.first.address << "," << slot.second.value << "," << slot.second.address << ","
        << slot.free;
    s << "\nmemory";
    for (uint32_t a = kDataBase; a < kDataBase + kDataBytes; a += 8) {
      uint64_t v = 0;
      d.DataMemory.ReadMem_q(&v, a);
      s << " " << v;
    }
  });
  return s.str();
}

struct Stops {
  std::unique_ptr<ModelRig> rig;
  std::vector<std::string> stops;
};

// Steps the program `steps` paragraphs (or to its end), one way; with
// `continueMode`, runs it to `steps` stops instead.
Stops run(const std::string& code, bool cellPath, const std::vector<uint32_t>& breaks, uint32_t watchAt, int steps,
          bool continueMode = false) {
  Stops r;
  r.rig = std::make_unique<ModelRig>(code, std::string(kDataBytes, '\x5A'));
  qvmodel::TModelD6& m = *r.rig->model;
  if (cellPath) m.gdbReturnOutput(true);  // the trace keeps every command on the cell's path
  for (uint32_t at : breaks) m.SetPMInteruption(at, true);
  m.SetDMInteruption(watchAt / 8, true);
  for (int step = 0; step < steps; ++step) {
    const uint8_t status = continueMode ? r.rig->Continue() : r.rig->Step();
    r.stops.push_back(snapshot(*r.rig));
    if (status != 0x0C && status != 0x0D && status != 0x0E && status != 0x0F) break;
    if (m.HaltReg.load() == 3 && !m.AllData.NextAddressSet.load()) break;  // parked at the end
  }
  return r;
}

TEST_F(FastPath, RandomProgramsStopInTheSameStateBothWays) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::mt19937 random(seed);
    const std::string code = randomProgram(&random, seed % 3 == 0);
    const uint32_t breakAt = 4 * (random() % (code.size() / 4));
    const uint32_t watchAt = kDataBase + random() % kDataBytes;
    const Stops cell = run(code, true, {breakAt}, watchAt, 40);
    const Stops fast = run(code, false, {breakAt}, watchAt, 40);
    ASSERT_EQ(cell.stops.size(), fast.stops.size()) << "seed " << seed;
    for (size_t i = 0; i < cell.stops.size(); ++i)
      ASSERT_EQ(cell.stops[i], fast.stops[i]) << "seed " << seed << " stop " << i;
  }
}

// In continue mode the fast path goes from paragraph to paragraph without
// returning to the thread's loop while nothing is to be answered: the
// stops at breakpoints and watches must still come where the cell's path,
// paragraph by paragraph, makes them.
TEST_F(FastPath, RandomProgramsRunToTheSameStopsInContinueMode) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> starts;
    const std::string code = randomProgram(&random, seed % 3 == 0, true, &starts);
    std::vector<uint32_t> breaks;
    for (size_t p = 0; p < starts.size(); ++p)
      if (breaksAt(p)) breaks.push_back(starts[p]);
    breaks.push_back(4 * (random() % (code.size() / 4)));  // one anywhere
    const uint32_t watchAt = kDataBase + random() % kDataBytes;
    const Stops cell = run(code, true, breaks, watchAt, 30, true);
    const Stops fast = run(code, false, breaks, watchAt, 30, true);
    ASSERT_EQ(cell.stops.size(), fast.stops.size()) << "seed " << seed;
    for (size_t i = 0; i < cell.stops.size(); ++i)
      ASSERT_EQ(cell.stops[i], fast.stops[i]) << "seed " << seed << " stop " << i;
  }
}

// Memory operands whose address passes 32 bits are read at the low 32
// bits; the operand keeps a value field's whole sum but a switchboard
// address's low 32 bits, both ways.
TEST_F(FastPath, MemoryOperandAddressesBeyond32Bits) {
  Code c;
  c.setrg(kGPR0, 0x20);
  c.jump(0, true);
  c.patch(c.lastWord(), c.here());
  c.setjelse(0);  // the paragraph's last command reads memory: its operands show at the stop
  const size_t toP2 = c.lastWord();
  c.cmd(112, D6OperandFormat::ofVALUE2, 4, 0, 2 * kGPR0 + 1, true);  // load_l [#GPR0 + 0xFFFFFFF0]
  c.w.push_back(0xFFFFFFF0);
  c.patch(toP2, c.here());
  c.cmd(112, D6OperandFormat::ofVALUE2, 8, 0, 1, false);  // load_q [0x10000]: 0x5A5A5A5A5A5A5A5A
  c.w.push_back(kDataBase);
  c.cmd(112, D6OperandFormat::ofDM_SWITCHBOARD, 4, 0, 1, true);  // load_l [@1]
  const std::string code = codeBytes(c);
  const Stops cell = run(code, true, {0xFFFFFFF0}, kDataBase + kDataBytes - 8, 4);
  const Stops fast = run(code, false, {0xFFFFFFF0}, kDataBase + kDataBytes - 8, 4);
  ASSERT_EQ(cell.stops, fast.stops);
  ASSERT_GE(fast.stops.size(), 3u);
  EXPECT_NE(fast.stops[1].find(",100000010,"), std::string::npos) << fast.stops[1];
  EXPECT_NE(fast.stops[2].find(",5a5a5a5a,"), std::string::npos) << fast.stops[2];
}

// A write into the code at a stop: the kept decodings of its page are
// dropped and the loop runs the new command from then on.
TEST_F(FastPath, AWriteIntoTheCodeAtAStopReplacesTheKeptCommand) {
  Code c;
  c.setrg(kGPR0, 5);
  c.jump(0, true);
  const size_t toLoop = c.lastWord();
  const uint32_t loop = c.here();
  c.patch(toLoop, loop);
  const uint32_t valueWord = c.here() + 4;
  c.add(0, 1);  // add_q @0, 1: the value word becomes 2 below
  c.setrgFrom(kGPR0 + 1, 1);
  c.setjcnt(kGPR0, loop, true);
  c.getrg(kGPR0 + 1, true);
  ModelRig rig(c);
  EXPECT_EQ(rig.Step(), 0x0C);
  EXPECT_EQ(rig.Step(), 0x0C);
  EXPECT_EQ(rig.model->PrintReg(kGPR0 + 1), 1u);
  // Memory words are 8 bytes: the value word's other half stays.
  const uint64_t old = rig.model->PrintMem(valueWord / 8);
  const unsigned shift = 8 * (valueWord % 8);
  rig.model->SetMem(valueWord / 8, (old & ~(uint64_t{0xFFFFFFFF} << shift)) | uint64_t{2} << shift);
  EXPECT_EQ(rig.Continue(), 0x0C);
  EXPECT_EQ(rig.model->PrintReg(kGPR0 + 1), 2u);
  EXPECT_EQ(rig.model->PrintReg(kGPR0), 0u);
}

}  // namespace
}  // namespace model_test
