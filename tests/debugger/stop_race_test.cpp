// Stops that race the model's own stops. tests/fixtures/debugger/stops.s
// loops start 0x0 -> counted 0x14 -> plain 0x30 -> store 0x44 -> counted
// ...; with a breakpoint on 0x14 and a watch on 0x60 (cnt, which store
// writes) a continue from any paragraph must stop at the first of start
// (the breakpoint before counted), counted (its breakpoint, met again as
// it runs) and store (the watch, and the breakpoint before counted). A
// stop request may end it sooner, at plain, which meets nothing. A report
// past such a stop, or without its cause, is a stop the request lost.
//
// Rounds of continue and stop: in this process, the stop aimed at the
// moment the model runs again (or up to 4 ms later); and through qv-dbg on
// pipes, where "Sending signal to stop" must be a line of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "dbg_image.h"
#include "qvmodel_model.h"

#if DBG_IMAGE_TOOLS

namespace {

struct Paragraph {
  uint32_t address, next;
  const char* head;  // the report's head when a run stops after it
  bool mustStop;     // a run never goes past it
};
const Paragraph kParagraphs[] = {
    {0x00, 0x14, "Stopped by break point at ", true},
    {0x14, 0x30, "Stopped by break point at ", true},
    {0x30, 0x44, "Stopped at ", false},
    {0x44, 0x14, "Stopped by break and watch points at ", true},
};

const Paragraph* paragraphAt(uint32_t address) {
  for (const Paragraph& p : kParagraphs)
    if (p.address == address) return &p;
  return nullptr;
}

// What is wrong with the report "HEAD AT before ..." of a continue that
// began at `from`; empty when nothing is.
std::string faultOfReport(uint32_t from, const std::string& head, uint32_t at) {
  const Paragraph* p = paragraphAt(from);
  for (int steps = 0; p != nullptr && steps < 4; ++steps, p = paragraphAt(p->next)) {
    if (p->address == at) return head == p->head ? "" : "a stop without its cause";
    if (p->mustStop) return "a run past the stop at " + std::to_string(p->address);
  }
  return "a stop where the program never goes";
}

// Checks every report of `transcript` in order, each continue beginning
// where the report before it said; returns the faults found, one a line,
// and the number of reports.
std::string faultsOfReports(const std::string& transcript, size_t* reports) {
  static const std::regex report("\n(Stopped (?:by [a-z ]+ )?at )0x([0-9A-F]+) before 0x([0-9A-F]+)\n");
  std::string faults;
  uint32_t from = 0;
  *reports = 0;
  for (std::sregex_iterator it(transcript.begin(), transcript.end(), report), end; it != end; ++it) {
    ++*reports;
    const uint32_t at = static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 16));
    const std::string fault = faultOfReport(from, (*it)[1], at);
    if (!fault.empty()) faults += fault + ": " + it->str().substr(1);
    from = static_cast<uint32_t>(std::stoul((*it)[3], nullptr, 16));
  }
  return faults;
}

class StopRace : public ::testing::Test {
 protected:
  static std::string image;
  static void SetUpTestSuite() {
    image = dbg_test::buildImage(qv_test::readFile(std::string(QV_FIXTURES_DIR) + "/debugger/stops.s"), "stops");
  }
  void SetUp() override { ASSERT_FALSE(image.empty()); }
};
std::string StopRace::image;

TEST(StopRaceReports, TheCheckerFindsLostStops) {
  const struct {
    const char* transcript;
    size_t faults;
  } cases[] = {
      {"\nStopped by break point at 0x0 before 0x14\n\n"
       "\nStopped by break point at 0x14 before 0x30\n\n"
       "\nStopped at 0x30 before 0x44\n\n"
       "\nStopped by break and watch points at 0x44 before 0x14\n\n", 0},
      {"\nStopped by break point at 0x14 before 0x30\n\n", 1},                            // past start
      {"\nStopped by break point at 0x0 before 0x14\n\nStopped at 0x14 before 0x30\n\n", 1},  // no cause
      {"\nStopped at 0x0 before 0x14\n\n\nStopped by break point at 0x30 before 0x44\n\n", 2},
  };
  for (const auto& c : cases) {
    size_t reports = 0;
    const std::string faults = faultsOfReports(c.transcript, &reports);
    EXPECT_EQ(static_cast<size_t>(std::count(faults.begin(), faults.end(), '\n')), c.faults) << c.transcript;
  }
}

// The stop comes as the model runs again, or a little later: a model that
// has stopped by itself meanwhile stays stopped as it stopped.
TEST_F(StopRace, AStopNeverLosesABreakpointOrAWatch) {
  dbg_test::LoadedInterface dbg(image);
  ASSERT_TRUE(dbg.loaded());
  dbg.run("b *0x14");
  dbg.run("wa *(char*)0x60");
  dbg.clear();
  TBridge& bridge = dbg->Bridge;
  auto showsStopped = [&] { return (bridge.Model->fReadStatusReg() & 0xC) == 0xC; };
  std::mt19937 random(37);
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    bridge.StopRequest = false;  // as the hand-over of a line does
    std::atomic<bool> done{false};
    std::thread runner([&] {
      bridge.Continue();
      done = true;
    });
    if (round % 2 == 0) {
      while (!done && showsStopped()) std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    }
    bridge.Stop();
    runner.join();
  }
  size_t reports = 0;
  EXPECT_EQ(faultsOfReports(dbg.output(), &reports), "");
  EXPECT_EQ(reports, static_cast<size_t>(kRounds));
}

// Through qv-dbg: a script of c and st pairs, each st read as soon as its c
// has been handed over.
TEST_F(StopRace, ContinueAndStopPairsOnPipesKeepEveryStopAndWholeLines) {
  constexpr int kRounds = 80;
  std::string script = "b *0x14\\nwa *(char*)0x60\\n";
  for (int round = 0; round < kRounds; ++round) script += "c\\nst\\n";
  const std::string text = qv_test::run("printf '" + script + "q\\n' | timeout -k 5 120 " +
                                        dbg_test::quote(QV_DBG_PATH) + " " + dbg_test::quote(image) +
                                        " 2>&1; echo \"status $?\"");
  size_t reports = 0;
  EXPECT_EQ(faultsOfReports(text, &reports), "");
  EXPECT_EQ(reports, static_cast<size_t>(kRounds)) << text;
  std::istringstream lines(text);
  size_t signals = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Sending signal to stop") == std::string::npos) continue;
    EXPECT_EQ(line, "Sending signal to stop");
    ++signals;
  }
  EXPECT_EQ(signals, static_cast<size_t>(kRounds));
  EXPECT_NE(text.find("status 0\n"), std::string::npos) << text;
}

}  // namespace

#endif  // DBG_IMAGE_TOOLS
