// TInterface in this process, as the IDE drives it: loading with the
// plug-in flag, the Pl execution entries, PlPutCMD (quit ends the process
// with status 1; stop and kill while another thread's command runs the
// model; other lines then are dropped), teardown.
#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <thread>

#include "dbg_image.h"
#include "qvmodel_model.h"

#if DBG_IMAGE_TOOLS

namespace {

using dbg_test::kStraight;

const char* const kEndless = R"(
        .file 1 "endless.s"
        .text
start:
        .loc 1 4 basic_block
        setrg_q #GPR0, 0
        setjt_l 1, one
        complete
one:
        .loc 1 9 basic_block
        setrg_q #GPR1, 1
        setjt_l 1, start
        complete
)";


class Interface : public ::testing::Test {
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

  static void waitUntilRunning(TInterface& dbg) {
    for (int i = 0; i < 5000 && !dbg.Bridge.Waiting; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};
std::string Interface::endless, Interface::straight;

TEST_F(Interface, LoadsWithThePluginFlag) {
  dbg_test::LoadedInterface dbg(straight);
  EXPECT_TRUE(dbg.loaded());
  EXPECT_TRUE(dbg->PluginLoadFlag);
  ASSERT_NE(dbg->DwarfTree, nullptr);
  ASSERT_NE(dbg->Bridge.Model, nullptr);
  EXPECT_TRUE(dbg->Bridge.Model->DrivenByDebugger);
  EXPECT_EQ(dbg->ModelErrorText, &dbg->Bridge.Model->ErrorText);
  EXPECT_EQ(dbg->ElfHandle, dbg->Bridge.ElfHandle);
  std::list<std::string> files{"stale"};
  dbg->PlLoadFiles(&files);
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files.front();
  EXPECT_EQ(name.substr(name.size() - std::string("/straight.s").size()), "/straight.s") << name;
}

// With the plug-in flag an image failure returns quietly and reads as a
// failed load; the entries then do nothing.
TEST_F(Interface, AFailedLoadClearsThePluginFlag) {
  for (const std::string& path : {std::string("/nonexistent/image.bin"), std::string(QV_AS_PATH)}) {
    dbg_test::LoadedInterface dbg(path);
    EXPECT_FALSE(dbg.loaded());
    EXPECT_FALSE(dbg->PluginLoadFlag);
    EXPECT_EQ(dbg.output(), "");
    char file[1024];
    uint64_t line = 7;
    bool valid = true;
    EXPECT_FALSE(dbg->PlStep(file, &line, &valid, 0));
    EXPECT_FALSE(dbg->PlContinue(file, &line, &valid));
    EXPECT_FALSE(valid);
    dbg.run("c");
    dbg.run("until *0x10");
    std::list<std::string> files{"stale"};
    dbg->PlLoadFiles(&files);
    EXPECT_TRUE(files.empty());
  }
}

TEST_F(Interface, PlEntriesReportWhereTheProgramGoesOn) {
  dbg_test::LoadedInterface dbg(straight);
  char file[1024];
  uint64_t line = 0;
  bool valid = false;
  dbg->PlStep(file, &line, &valid, 0);  // start: next is "next"
  EXPECT_TRUE(valid);
  EXPECT_EQ(dbg->Bridge.PrintReg(7), 1u);
  dbg->PlContinue(file, &line, &valid);  // to the end
  EXPECT_FALSE(valid);
  EXPECT_EQ(dbg->Bridge.PrintReg(8), 2u);
  // Stop with no model thread running returns at once.
  dbg->PlStop(file, &line, &valid);
  dbg->PlRun(file, &line, &valid);
  EXPECT_FALSE(valid);
  EXPECT_NE(dbg.output().find("\nStopped at "), std::string::npos);
}

TEST_F(Interface, PlPutCmdQuitEndsTheProcessWithStatusOne) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        dbg_test::LoadedInterface dbg(straight);
        dbg.run("n");
        dbg.run("quit");
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(Interface, PlPutCmdTakesStopKillAndQuitWords) {
  dbg_test::LoadedInterface dbg(straight);
  dbg.run("q x");
  dbg.run("exit -h");
  dbg.run("st");
  dbg.run("stop now");
  dbg.run("k");
  dbg.run("KILL x");
  dbg.run("c0");
  EXPECT_EQ(dbg.output(),
            "To many arguments\nTo many arguments\nSending signal to stop\nTo many arguments\n"
            "Model killed\nTo many arguments\nDebugging cell 0\n");
  EXPECT_FALSE(dbg->QuitFlag);
  EXPECT_EQ(dbg->Cell, 0);
  EXPECT_TRUE(dbg->LineHandled);
  EXPECT_TRUE(dbg->CmdWords.empty());
}

// One thread continues the endless loop; the caller's lines meanwhile: a
// print is dropped with the note (its words would overwrite those of the
// running command), stop ends the run.
TEST_F(Interface, WhileAnotherThreadRunsTheModelOtherLinesAreDropped) {
  dbg_test::LoadedInterface dbg(endless);
  std::thread runner([&] { dbg.run("c"); });
  waitUntilRunning(*dbg);
  dbg.run("h");
  dbg.run("st");
  runner.join();
  const std::string text = dbg.output();
  EXPECT_NE(text.find("Unknown command\nNote that you can stop modeling thread (s), kill modeling "
                      "thread (k) or quit (q) while processor is busy\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Command list"), std::string::npos) << text;
  EXPECT_NE(text.find("Sending signal to stop\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nStopped at "), std::string::npos) << text;
  EXPECT_FALSE(dbg->Bridge.Waiting);
}

TEST_F(Interface, KillEndsTheWaitOfARunningContinue) {
  dbg_test::LoadedInterface dbg(endless);
  std::thread runner([&] {
    char file[1024];
    uint64_t line = 0;
    bool valid = false;
    dbg->PlContinue(file, &line, &valid);
  });
  waitUntilRunning(*dbg);
  dbg.run("k");
  runner.join();
  EXPECT_NE(dbg.output().find("Model killed\n"), std::string::npos);
  EXPECT_FALSE(dbg->Bridge.Waiting);
  EXPECT_FALSE(dbg->Bridge.Model->ThreadIsRunning);
  // The killed model starts over at paragraph 0.
  uint64_t next = 1;
  EXPECT_EQ(dbg->Bridge.GetCurrentProcessorState(&next), 0u);
  EXPECT_EQ(next, 0u);
}

// Destroying the interface while its model thread waits at a stop.
TEST_F(Interface, TeardownWithAStoppedModelThread) {
  dbg_test::LoadedInterface dbg(endless);
  dbg.run("n");
  EXPECT_TRUE(dbg->Bridge.Model->ThreadIsRunning);
  dbg->Teardown();
  EXPECT_EQ(dbg->Bridge.Model, nullptr);
  EXPECT_EQ(dbg->DwarfTree, nullptr);
  dbg->Teardown();  // once only
}

}  // namespace

#endif
