// qv-dbg driven as a user would, through a pseudo-terminal, on images from
// the real qv-as and qv-ld: startup, steps, continue, and st, k and q while
// an endless loop runs.
#include <gtest/gtest.h>

#include "dbg_image.h"

#if DBG_IMAGE_TOOLS && defined(QV_DBG_PATH)

namespace {

// Three paragraphs that jump round for ever: start -> one -> two -> one ...
const char* const kEndless = R"(
        .text
start:
        setrg_q #GPR0, 0
        setjt_l 1, one
        complete
one:
        setrg_q #GPR1, 1
        setjt_l 1, two
        complete
two:
        setrg_q #GPR2, 2
        setjt_l 1, one
        complete
)";

// start -> next, then the program ends.
const char* const kStraight = R"(
        .file 1 "straight.s"
        .text
start:
        .loc 1 5 basic_block
        setrg_q #GPR0, 1
        setjt_l 1, next
        complete
next:
        .loc 1 10 basic_block
        setrg_q #GPR1, 2
        complete
)";

class Session : public ::testing::Test {
 protected:
  static std::string endless, straight;
  static void SetUpTestSuite() {
    endless = dbg_test::buildImage(kEndless, "endless");
    straight = dbg_test::buildImage(kStraight, "straight");
  }
  void SetUp() override {
    ASSERT_FALSE(endless.empty());
    ASSERT_FALSE(straight.empty());
  }
};
std::string Session::endless, Session::straight;

const char* const kStarted = "QV-DBG started, enter your command:\n";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Session, StopKillAndQuitWhileTheEndlessLoopRuns) {
  const dbg_test::SessionResult result = dbg_test::sessionWithArgs(
      {endless}, {"c", "p x", "st", "c", "k", "c", "q"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;
  EXPECT_NE(text.find("QV-DBG started, enter your command:\n"), std::string::npos) << text;
  EXPECT_EQ(count(text, "Note that you can stop modeling thread (st)"), 1u) << text;
  EXPECT_NE(text.find("Sending signal to stop\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Model killed\n"), std::string::npos) << text;
  // Each of the three continues ends with a report: by st, by k, by q.
  EXPECT_EQ(count(text, "\nStopped at "), 3u) << text;
}

TEST_F(Session, StepsToTheEndOfTheProgram) {
  const dbg_test::SessionResult result =
      dbg_test::sessionWithArgs({straight}, {"n", "n", "n", "q"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;
  EXPECT_EQ(text.find(kStarted), text.find("QV-DBG")) << text;
  EXPECT_EQ(count(text, "\nStopped at "), 3u) << text;
  EXPECT_EQ(count(text, ". The address of the next paragraph hasn`t been set.\n\n"), 2u) << text;
  EXPECT_EQ(count(text, " before "), 1u) << text;
}

TEST_F(Session, QuitWithArgumentsGoesOnAndCellsAreChosen) {
  const dbg_test::SessionResult result =
      dbg_test::sessionWithArgs({straight}, {"q x", "quit now", "c0", "Cell2", "c3 x", "q"});
  EXPECT_EQ(result.status, 0) << result.transcript;
  const std::string tail = std::string(kStarted) + "To many arguments\nTo many arguments\n" +
                           "Debugging cell 0\nDebugging cell 2\nTo many arguments\n";
  ASSERT_GE(result.transcript.size(), tail.size());
  EXPECT_EQ(result.transcript.substr(result.transcript.size() - tail.size()), tail);
}

TEST_F(Session, ModelTraceShowsTheCommandsOfAStep) {
  const dbg_test::SessionResult result =
      dbg_test::sessionWithArgs({straight}, {"m a", "n", "m a-", "n", "q"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;
  EXPECT_EQ(count(text, "Working with model\n"), 2u) << text;
  EXPECT_NE(text.find("setrg_q #GPR0, 0x1"), std::string::npos) << text;
  EXPECT_EQ(text.find("setrg_q #GPR1"), std::string::npos) << text;  // trace off again
}

// A line typed while the model runs is never run: not then, and not once
// the model has stopped.
TEST_F(Session, ALineTypedWhileTheModelRunsIsDropped) {
  const dbg_test::SessionResult result =
      dbg_test::sessionWithArgs({endless}, {"c", "h c", "n", "st", "@sleep:300", "h", "@eof"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;  // the end of the input quits
  EXPECT_EQ(count(text, "Note that you can stop modeling thread (st)"), 2u) << text;
  EXPECT_EQ(text.find("continue or c \n"), std::string::npos) << text;  // the help of c
  EXPECT_EQ(count(text, "\nStopped at "), 1u) << text;
  EXPECT_NE(text.find("Command list: "), std::string::npos) << text;  // "h" after the stop
}

}  // namespace

#endif
