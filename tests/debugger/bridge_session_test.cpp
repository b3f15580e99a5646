// qv-dbg driven as a user would, through a pseudo-terminal, on images from
// the real qv-as and qv-ld: startup, steps, continue, and st, k and q while
// an endless loop runs.
#include <gtest/gtest.h>

#include <sstream>

#include "dbg_image.h"

#if DBG_IMAGE_TOOLS && defined(QV_DBG_PATH)

namespace {

using dbg_test::kStraight;
using dbg_test::kLoop;

class Session : public ::testing::Test {
 protected:
  static std::string endless, straight, loop;
  static void SetUpTestSuite() {
    endless = dbg_test::buildImage(dbg_test::endlessSource(), "endless");
    straight = dbg_test::buildImage(kStraight, "straight");
    loop = dbg_test::buildImage(kLoop, "loop");
  }
  void SetUp() override {
    ASSERT_FALSE(endless.empty());
    ASSERT_FALSE(straight.empty());
    ASSERT_FALSE(loop.empty());
  }
  static std::string dirOf(const std::string& image) {
    return image.substr(0, image.rfind('/') + 1);
  }
};
std::string Session::endless, Session::straight, Session::loop;

const char* const kStarted = "QV-DBG started, enter your command:\n";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Session, StopKillAndQuitWhileTheEndlessLoopRuns) {
  if (!dbg_test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  const dbg_test::SessionResult result = dbg_test::sessionWithArgs(
      {endless}, {"c", "p x", "st", "@wait:Stopped at ", "c", "k", "@wait:Model killed", "c", "q"});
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
      dbg_test::sessionWithArgs({straight}, {"n", "@wait:Stopped at ", "n", "@wait:Stopped at ", "n",
                                             "@wait:Stopped at ", "q"});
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
      dbg_test::sessionWithArgs({straight}, {"m a", "n", "@wait:Stopped at ", "m a-", "n", "@wait:Stopped at ", "q"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;
  EXPECT_EQ(count(text, "Working with model\n"), 2u) << text;
  EXPECT_NE(text.find("setrg_q #GPR0, 0x1"), std::string::npos) << text;
  EXPECT_EQ(text.find("setrg_q #GPR1"), std::string::npos) << text;  // trace off again
}

// A line typed while the model runs is never run: not then, and not once
// the model has stopped. (Here alone lines go while the model runs; every
// other session waits for the answer to a line that runs the model.)
TEST_F(Session, ALineTypedWhileTheModelRunsIsDropped) {
  if (!dbg_test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  const dbg_test::SessionResult result =
      dbg_test::sessionWithArgs({endless}, {"c", "h c", "n", "st", "@wait:Stopped at ", "h", "@eof"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;  // the end of the input quits
  EXPECT_EQ(count(text, "Note that you can stop modeling thread (st)"), 2u) << text;
  EXPECT_EQ(text.find("continue or c \n"), std::string::npos) << text;  // the help of c
  EXPECT_EQ(count(text, "\nStopped at "), 1u) << text;
  EXPECT_NE(text.find("Command list: "), std::string::npos) << text;  // "h" after the stop
}

// Through pipes (a script) st and k still end a running "c" at once, and
// the lines after them run once it has ended; no line gets the busy note.
TEST_F(Session, OnPipesStopAndKillActAtOnce) {
  const dbg_test::SessionResult result = dbg_test::sessionWithArgs(
      {endless}, {"c", "@sleep:300", "st", "p #8", "c", "@sleep:300", "k", "h c", "q"},
      QV_DBG_PATH, 30, true);
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;
  EXPECT_EQ(count(text, "Note that you can stop modeling thread"), 0u) << text;
  EXPECT_EQ(count(text, "\nStopped at "), 2u) << text;
  std::ostringstream help;
  GetHelpForOption("c", help);
  // (The kill's report and "Model killed" come in either order.)
  EXPECT_LT(text.find("Model killed\n"), text.rfind(help.str())) << text;
  const std::string ordered[] = {"Sending signal to stop\n", "\nStopped at ",
                                 " #8 = 0x0000000000000001\n", "\nStopped at ", help.str()};
  size_t at = 0;
  for (const std::string& part : ordered) {
    const size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing, in order: " << part << "\n" << text;
    at = found + part.size();
  }
}

// A script's closing q waits for the command before it: c and r run to the
// program's end, until and where to their targets, as they do without the
// q; k still ends an endless c at once, and the q after it then quits.
TEST_F(Session, AScriptsQuitWaitsForTheCommandBeforeIt) {
  const std::string counted = dbg_test::buildImage(dbg_test::loopOfRounds(1000000), "counted");
  const std::string rounds = dbg_test::buildImage(dbg_test::loopOfRounds(300), "rounds");
  ASSERT_FALSE(counted.empty());
  ASSERT_FALSE(rounds.empty());
  const std::string end = ". The address of the next paragraph hasn`t been set.\n\n";
  const struct {
    std::string image, script, wanted;
    size_t reports;
  } cases[] = {
      {counted, "c\\nq\\n", "\nStopped at 0x3C " + dirOf(counted) + "loop.s:19" + end, 1},
      {counted, "r\\nq\\n", "\nStopped at 0x3C " + dirOf(counted) + "loop.s:19" + end, 1},
      {rounds, "until *0x14\\nq\\n", "\nStopped at 0x14 before 0x3C\n", 1},
      {loop, "where *0x3C\\nq\\n", "->0x14->0x14->0x14->0x3C\n", 0},
      {endless, "c\\nk\\nq\\n", "Model killed\n", 1},
  };
  for (const auto& c : cases) {
    const std::string text = qv_test::run("printf '" + c.script + "' | timeout -k 5 60 " + dbg_test::quote(QV_DBG_PATH) +
                                          " " + dbg_test::quote(c.image) + " 2>&1; echo \"status $?\"");
    EXPECT_NE(text.find(c.wanted), std::string::npos) << c.script << "\n" << text;
    EXPECT_EQ(count(text, "\nStopped at "), c.reports) << text;
    EXPECT_EQ(text.find("\nEnd"), std::string::npos) << text;
    EXPECT_NE(text.find("status 0\n"), std::string::npos) << text;
  }
}

// until and where; the line after them is taken (no wait is left
// pending); an address that does not resolve runs nothing.
TEST_F(Session, UntilAndWhere) {
  const dbg_test::SessionResult result = dbg_test::sessionWithArgs(
      {loop}, {"n", "@wait:Stopped at ", "until *0x14", "@wait:Stopped at ", "h c", "until nosuch",
               "where *0x1G", "until", "where a b", "k", "@wait:Model killed", "where *0x3C", "@wait:->0x3C",
               "n", "@wait:Stopped at ", "q"});
  const std::string file = dirOf(loop) + "loop.s";
  std::ostringstream help;
  GetHelpForOption("c", help);
  EXPECT_EQ(result.transcript,
            std::string(kStarted) + "\nStopped at 0x0 " + file + ":5 before 0x14 " + file +
                ":10\n\n" +
                "\nStopped at 0x14 before 0x3C\n" + help.str() +
                "Can`t find \"nosuch\" label\n"
                "Invalid digit G\n"
                "To mutch parameters\n"
                "This command can have only one argument\n"
                "Model killed\n"
                "->0x14->0x14->0x14->0x3C\n"
                "\nStopped at 0x3C " + file + ":19. The address of the next paragraph hasn`t been set.\n\n");
  EXPECT_EQ(result.status, 0);
}

}  // namespace

#endif
