// qv-dbg over programs that never stop by themselves, driven through a
// pseudo-terminal and through a pipe: st, k and q act whatever the model is
// doing, inside a paragraph that never ends (a jump into a segment of zeros
// up to the top of memory, a segment of 4 GiB of zeros with no file bytes)
// too, a line too long is refused during a run, and a stop that comes right
// after c, before the run has begun, ends that run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbg_image.h"
#include "qv_d6_command_word.h"
#include "qv_oelf.h"

#if DBG_IMAGE_TOOLS && defined(QV_DBG_PATH)

namespace {


struct Segment {
  uint32_t address;
  std::string bytes;  // the file bytes
  uint32_t memsz;     // bytes in memory: zeros past the file bytes
};

// An image of PT_LOAD segments (no sections), written as the linker would.
std::string writeImage(const std::string& path, const std::vector<Segment>& segments) {
  qv::OElf out(path);
  out.init(ELFDATA2LSB, ET_EXEC, 0x8200, 0, 0);
  Elf32_Off at = sizeof(Elf32_Ehdr);
  for (const Segment& s : segments) {
    const Elf32_Half index = out.addPHEntry(PT_LOAD, at, s.address, s.address, 0, s.memsz, PF_R | PF_X, 4);
    if (!s.bytes.empty()) out.addSegmentData(s.bytes.data(), static_cast<Elf32_Word>(s.bytes.size()), index);
    at += static_cast<Elf32_Off>(s.bytes.size());
  }
  out.accomplish();
  out.close();
  return path;
}

// setjf_l @0, target with the paragraph end: a jump always taken.
std::string jumpTo(uint32_t target) {
  const uint32_t words[] = {qv::packD6CommandWord({99, qv::D6OperandFormat::ofVALUE2, 4, true, 0, 0}), target};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class EndlessRun : public ::testing::Test {
 protected:
  static std::string dir, endless, zeros, jumpIntoZeros;
  static void SetUpTestSuite() {
    endless = dbg_test::buildImage(dbg_test::endlessSource(), "endless");
    dir = qv_test::makeTempDir("qvdbg_endless_");
    zeros = writeImage(dir + "zeros.bin", {{0, "", 0xFFFFFFFF}});
    jumpIntoZeros = writeImage(dir + "jump.bin", {{0, jumpTo(0x100000), 8}, {0x100000, "", 0xFFFFFFFFu - 0x100000}});
  }
  void SetUp() override { ASSERT_FALSE(endless.empty()); }
};
std::string EndlessRun::dir, EndlessRun::endless, EndlessRun::zeros, EndlessRun::jumpIntoZeros;

// Inside a paragraph of empty commands: st stops it (a report, and the
// debugger answers), a step resumes it, k resets it, q ends the session,
// each while it runs.
TEST_F(EndlessRun, StopKillAndQuitInsideAParagraphThatNeverEnds) {
  // On pipes q waits for the run before it, which never ends here.
  if (!dbg_test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  for (const std::string* image : {&zeros, &jumpIntoZeros}) {
    SCOPED_TRACE(*image);
    const dbg_test::SessionResult result = dbg_test::sessionWithArgs(
        {*image}, {"c", "st", "@wait:Stopped at ", "p #7", "n", "st", "@wait:Stopped at ", "c", "k",
                   "@wait:Model killed", "c", "q"});
    const std::string& text = result.transcript;
    EXPECT_EQ(result.status, 0) << text;
    EXPECT_EQ(count(text, "Sending signal to stop\n"), 2u) << text;
    EXPECT_NE(text.find("Model killed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#7 = 0x0"), std::string::npos) << text;
    // c by st, n by st, c by k, c by q: four reports, none of them an end.
    EXPECT_EQ(count(text, "\nStopped at "), 4u) << text;
    EXPECT_EQ(text.find("hasn`t been set"), std::string::npos) << text;
  }
}

// At a terminal, a line too long typed while c runs is refused at once,
// whatever its words: "q" followed by blanks would quit, cut.
TEST_F(EndlessRun, ALineTooLongDuringARunIsRefusedAtOnce) {
  if (!dbg_test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  const dbg_test::SessionResult result = dbg_test::sessionWithArgs(
      {endless}, {"c", "q" + std::string(1100, ' '), "@wait:The line is longer than 1023 characters and is refused\n",
                  "st", "@wait:Stopped at ", "q"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;
  EXPECT_EQ(count(text, "The line is longer than 1023 characters and is refused\n"), 1u) << text;
  EXPECT_EQ(count(text, "Sending signal to stop\n"), 1u) << text;
  EXPECT_LT(text.find("refused"), text.find("\nStopped at ")) << text;
}

// "st" written together with "c": the stop can come before the run's
// model thread has started. Every round must stop and report.
TEST_F(EndlessRun, AStopRightAfterContinueEndsThatRun) {
  std::vector<std::string> lines;
  for (int round = 0; round < 15; ++round) {
    lines.push_back("@raw:c\\nst\\n");
    lines.push_back("@wait:Stopped at ");  // a c typed while the last still runs is dropped
  }
  lines.push_back("q");
  const dbg_test::SessionResult result = dbg_test::sessionWithArgs({endless}, lines);
  EXPECT_EQ(result.status, 0) << result.transcript;
  EXPECT_EQ(count(result.transcript, "\nStopped at "), 15u) << result.transcript;
}

// The same from a pipe: the input ends after st, and qv-dbg ends once the
// stopped run has reported.
TEST_F(EndlessRun, PipedContinueAndStopEndEveryTime) {
  for (int round = 0; round < 25; ++round) {
    const std::string text = qv_test::run("printf 'c\\nst\\n' | timeout -k 5 60 " + dbg_test::quote(QV_DBG_PATH) +
                                          " " + dbg_test::quote(endless) + " 2>&1; echo \"status $?\"");
    ASSERT_NE(text.find("\nStopped at "), std::string::npos) << "round " << round << "\n" << text;
    ASSERT_NE(text.find("status 0\n"), std::string::npos) << "round " << round << "\n" << text;
  }
}

}  // namespace

#endif
