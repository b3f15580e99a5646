// Debugger threads at work while the model runs: one polls, steps,
// continues, stops, reads and writes registers, memory and flags, the other
// stops and resets as the console reader does. Built with QV_TSAN=ON this
// is the race check of the model's threads.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "model_rig.h"

namespace model_test {
namespace {

class ModelStress : public ProgramTest {};

using qvmodel::TInputJTag;

// An endless loop: L counts GPR0 up and stores it, paragraph after paragraph.
Code endlessLoop(uint32_t* l) {
  Code c;
  c.setrg(kGPR0, 0);
  c.jump(0x10, true);
  *l = c.here();
  c.getrg(kGPR0);
  c.add(1, 1);
  c.setrgFrom(kGPR0, 1);
  c.wrFrom(2, kDataBase);
  c.jump(*l, true);
  return c;
}

bool waitStopped(qvmodel::TModelD6* model, int ms) {
  for (int i = 0; i < ms * 5; ++i) {
    if ((TInputJTag(model, 0, nullptr).DBG_STAT_REG_RD() & 0xC) == 0xC) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// The bridge's stop: halt and clear until the model shows stopped.
void stop(qvmodel::TModelD6* model) {
  if (!model->ThreadIsRunning.load()) return;
  for (int i = 0; i < 1000 && !waitStopped(model, 1); ++i) {
    model->fSetHalt(true);
    model->fSetClear(true);
  }
}

TEST_F(ModelStress, DebuggerThreadsWhileTheModelRuns) {
  uint32_t l = 0;
  ModelRig rig(endlessLoop(&l), std::string(64, '\0'));
  qvmodel::TModelD6* m = rig.model.get();
  std::atomic<bool> done{false};
  std::atomic<int> actions{0};

  std::thread reader([&] {
    std::mt19937 random(7);
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3 + random() % 5));
      if (random() % 4 == 0) {
        m->Reset();
      } else {
        stop(m);
      }
    }
  });

  std::mt19937 random(11);
  // At least 1.5 s and 200 actions, however slowly a loaded machine runs
  // them; a model that deadlocks ends the loop at the last limit.
  const auto start = std::chrono::steady_clock::now();
  const auto ran = [&](int ms) { return std::chrono::steady_clock::now() >= start + std::chrono::milliseconds(ms); };
  while (!ran(60000) && (!ran(1500) || actions.load() < 200)) {
    TInputJTag port(m, 0, nullptr);
    const uint32_t reg = random() % 40;
    const uint32_t word = kDataBase / 8 + random() % 8;
    switch (random() % 12) {
      case 0: port.DBG_STAT_REG_RD(); break;
      case 1:
        m->fSetHalt(true);
        m->fSetClear(true);
        m->fStartThread();
        waitStopped(m, 50);
        break;
      case 2:
        m->fSetHalt(false);
        m->fSetClear(true);
        m->fStartThread();
        break;
      case 3: port.CPU_REGS_WR(reg, random()); break;
      case 4: port.CPU_REGS_RD(reg); break;
      case 5: port.DM_WR(word, random()); break;
      case 6: port.DM_RD(word); break;
      case 7: m->SetPMInteruption(l, random() % 2 == 0); break;
      case 8: port.DM_WR_BP(word, random() % 2 == 0); break;
      case 9: {
        int next = 0;
        m->GetCurrentProcessorState(&next);
        m->NextPosValidance(false);
        break;
      }
      case 10: port.DBG_CMD_REG_WR(random() % 4); break;
      case 11: rig.Options({random() % 2 ? "byte" : "ddo", "from", "0x10000", "to", "0x10010"}); break;
    }
    ++actions;
  }
  done.store(true);
  reader.join();

  // Still a working model: a clean reset runs a step.
  m->Reset();
  m->SetPMInteruption(l, false);
  EXPECT_EQ(rig.Step(), 0x0C);
  EXPECT_EQ(rig.Step(), 0x0C);
  EXPECT_EQ(rig.Where().first, l);
  EXPECT_EQ(m->PrintReg(kGPR0), 1u);
  EXPECT_EQ(rig.Word(kDataBase), 1u);
  EXPECT_GT(actions.load(), 100);
}

}  // namespace
}  // namespace model_test
