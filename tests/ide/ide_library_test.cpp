// libqvdbg.so as the IDE plug-in sees it, without an image: what it
// exports, that every function before Init does nothing, the worker's jobs,
// and the project functions with the settings file at a path of ours.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "ide_library.h"

namespace {

using ide_test::Library;
using ide_test::Recorder;
using namespace std::chrono_literals;

TEST(IdeLibrary, ExportsExactlyThePluginInterface) {
  const std::string listing = qv_test::run(std::string("nm -D --defined-only ") + QV_LIBQVDBG_PATH);
  std::set<std::string> exported;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) exported.insert(line.substr(line.rfind(' ') + 1));
  const std::vector<std::string> names = ide_test::exportedNames();
  EXPECT_EQ(exported, std::set<std::string>(names.begin(), names.end())) << listing;

  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.error;
  EXPECT_EQ(*lib.PrepFileOutput, lib.PFileOutput);
  EXPECT_EQ(*lib.ConfigFile, nullptr);
}

// Each function before Init, and again after a DeInit without a session:
// no result, no report, no output, nothing left running.
TEST(IdeLibrary, WithoutASessionEveryFunctionDoesNothing) {
  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.error;
  Recorder panel;
  char file[1024] = "untouched";
  uint64_t line = 7;
  bool valid = true;
  uint32_t a = 1, b = 2;
  const int threads = ide_test::threadCount();

  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"ClearBreaks", [&] { lib.ClearBreaks(); return true; }},
      {"PlStop", [&] { return !lib.PlStop(file, &line, &valid); }},
      {"PlBreak", [&] { lib.PlBreak(file, 24); return true; }},
      {"PlJump", [&] { return !lib.PlJump(file, 17, &panel); }},
      {"Print", [&] { return lib.Print("1+1", 1) == nullptr; }},
      {"PlSet", [&] { lib.PlSet(file, file); return true; }},
      {"FreeCharString", [&] { lib.FreeCharString(); return true; }},
      {"PlLoadFiles", [&] { auto* files = lib.PlLoadFiles(); return files != nullptr && files->empty(); }},
      {"PlSetCell", [&] { lib.PlSetCell(2); return true; }},
      {"ConnectByJtagPart1", [&] { return lib.ConnectByJtagPart1(&a, &b) == nullptr; }},
      {"ConnectByJtagPart2", [&] { lib.ConnectByJtagPart2(a, b); return true; }},
      {"PlStep", [&] { lib.PlStep(file, &line, &valid, &panel, 0); return true; }},
      {"PlRun", [&] { lib.PlRun(file, &line, &valid, &panel); return true; }},
      {"PlContinue", [&] { lib.PlContinue(file, &line, &valid, &panel); return true; }},
      {"PlPutCMD", [&] { lib.PlPutCMD("quit"); return true; }},  // ends nothing
      {"DeInit", [&] { lib.DeInit(); return true; }},
  };
  for (int round = 0; round < 2; ++round) {
    testing::internal::CaptureStdout();
    for (const auto& [name, call] : calls) EXPECT_TRUE(call()) << name << ", round " << round;
    ASSERT_TRUE(ide_test::waitForWorker(lib));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(file, "untouched");
    EXPECT_EQ(line, 7u);
    EXPECT_TRUE(valid);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(panel.count(), 0u);
    lib.DeInit();
  }
  EXPECT_EQ(ide_test::threadCountBackTo(threads), threads);
}

struct Calls {
  std::mutex mutex;
  std::vector<std::pair<int, std::thread::id>> seen;
};
Calls gCalls;

void recordCall(void* argument) {
  std::lock_guard<std::mutex> lock(gCalls.mutex);
  gCalls.seen.emplace_back(*static_cast<int*>(argument), std::this_thread::get_id());
}

std::atomic<bool> gGateOpen{false};
std::atomic<bool> gGateReached{false};
void waitAtGate(void*) {
  gGateReached = true;
  while (!gGateOpen) std::this_thread::sleep_for(1ms);
}

void throwFromJob(void*) { throw std::runtime_error("a job's own fault"); }

// Asks for a job until `ran` says it ran (at most 20 s).
template <typename Ask, typename Ran>
void runUntil(const Library&, Ask ask, Ran ran) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!ran() && std::chrono::steady_clock::now() < deadline) {
    ask();
    for (int i = 0; i < 50 && !ran(); ++i) std::this_thread::sleep_for(1ms);
  }
}

TEST(IdeLibrary, PlExecute2CallsInOrderOnTheWorkerAndDropsWhileBusy) {
  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.error;
  static int first = 1, second = 2, third = 3;
  gGateOpen = false;
  gGateReached = false;
  {
    std::lock_guard<std::mutex> lock(gCalls.mutex);
    gCalls.seen.clear();
  }

  lib.PlExecute2(&first, &second, recordCall);
  ASSERT_TRUE(ide_test::waitForWorker(lib));
  {
    std::lock_guard<std::mutex> lock(gCalls.mutex);
    ASSERT_EQ(gCalls.seen.size(), 2u);
    EXPECT_EQ(gCalls.seen[0].first, 1);
    EXPECT_EQ(gCalls.seen[1].first, 2);
    EXPECT_EQ(gCalls.seen[0].second, gCalls.seen[1].second);
    EXPECT_NE(gCalls.seen[0].second, std::this_thread::get_id());
    gCalls.seen.clear();
  }

  // While a job waits at the gate, every further job is dropped.
  // The worker frees itself just after a job's last call, so a job asked at
  // once may be dropped: ask again until it runs (a job asked while it is
  // pending is dropped, so it never runs twice).
  runUntil(lib, [&] { lib.PlExecute(nullptr, waitAtGate); }, [] { return gGateReached.load(); });
  ASSERT_TRUE(gGateReached);
  lib.PlExecute2(&first, &second, recordCall);
  lib.PlExecute(&third, recordCall);
  gGateOpen = true;
  ASSERT_TRUE(ide_test::waitForWorker(lib));
  // Null functions are refused; a job that throws still frees the worker.
  lib.PlExecute(&third, nullptr);
  lib.PlExecute2(&first, &second, nullptr);
  lib.PlExecute(nullptr, throwFromJob);
  ASSERT_TRUE(ide_test::waitForWorker(lib));
  runUntil(lib, [&] { lib.PlExecute(&third, recordCall); }, [] {
    std::lock_guard<std::mutex> lock(gCalls.mutex);
    return !gCalls.seen.empty();
  });
  ASSERT_TRUE(ide_test::waitForWorker(lib));
  std::lock_guard<std::mutex> lock(gCalls.mutex);
  ASSERT_EQ(gCalls.seen.size(), 1u);
  EXPECT_EQ(gCalls.seen[0].first, 3);
}

// Without a session DeInit still waits for a plug-in job, so that nothing
// of ours runs once it returns.
TEST(IdeLibrary, DeInitWaitsForARunningJob) {
  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.error;
  const int threads = ide_test::threadCount();
  gGateOpen = false;
  gGateReached = false;
  // The worker frees itself just after a job's last call, so a job asked at
  // once may be dropped: ask again until it runs (a job asked while it is
  // pending is dropped, so it never runs twice).
  runUntil(lib, [&] { lib.PlExecute(nullptr, waitAtGate); }, [] { return gGateReached.load(); });
  ASSERT_TRUE(gGateReached);
  std::thread opener([] {
    std::this_thread::sleep_for(50ms);
    gGateOpen = true;
  });
  lib.DeInit();
  EXPECT_TRUE(gGateOpen);
  opener.join();
  EXPECT_EQ(ide_test::threadCountBackTo(threads), threads);
}

TEST(IdeLibrary, ProjectFunctionsKeepTheSettingsFileWhereConfigFileSays) {
  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.error;
  const std::string dir = qv_test::makeTempDir("ide_projects_");
  const std::string settings = dir + "plugins/QV.log";
  *lib.ConfigFile = settings.c_str();

  std::string text;
  EXPECT_FALSE(lib.ProjInitNew(text));
  EXPECT_TRUE(lib.ProjIsInizialized());
  TextList* files = lib.ProjDefineHeadder("Files#");
  ASSERT_NE(files, nullptr);
  files->assign({dir + "src/sum.s"});
  std::string joined;
  lib.GetFiles(joined);
  EXPECT_EQ(joined, dir + "src/sum.s");
  ASSERT_TRUE(lib.ProjSave((dir + "demo").c_str()));
  ASSERT_NE(lib.GetName(), nullptr);
  EXPECT_EQ(*lib.GetName(), dir + "demo.proj");
  EXPECT_TRUE(lib.ProjMake());
  struct stat st;
  EXPECT_EQ(stat((dir + "makefile").c_str(), &st), 0);
  lib.ProjDeInitAll();
  EXPECT_FALSE(lib.ProjIsInizialized());

  const std::string written = qv_test::readFile(settings);
  EXPECT_EQ(written.rfind("Geany qv-dbg plugin v1.4.2\n", 0), 0u) << written;
  EXPECT_NE(written.find("@Projects@\n" + dir + "demo.proj\n@END@"), std::string::npos) << written;

  // The next IDE run opens it again from the list.
  EXPECT_TRUE(lib.OpenResentProj());
  ASSERT_NE(lib.GetName(), nullptr);
  EXPECT_EQ(*lib.GetName(), dir + "demo.proj");
  EXPECT_EQ(lib.PFilePrintOutput("plain"), "plain");
  EXPECT_EQ((*lib.PrepFileOutput)("plain"), "plain");
}

TEST(IdeLibrary, ANewProjectSavedAndReopenedBuildsAsItDid) {
  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.error;
  const std::string dir = qv_test::makeTempDir("ide_reopen_");
  const std::string settings = dir + "QV.log";
  *lib.ConfigFile = settings.c_str();
  lib.RestorGlobalSettingsToDefault();

  std::string text;
  lib.ProjInitNew(text);
  lib.ProjDefineHeadder("Files#")->assign({dir + "sum.s"});
  lib.ProjDefineHeadder("BinStr#")->assign({dir + "tools/"});
  EXPECT_FALSE(lib.ProjSave((dir + "missing/demo").c_str()));
  EXPECT_EQ(*lib.GetName(), "Add new project here");  // a failed save names nothing
  ASSERT_TRUE(lib.ProjSave((dir + "demo").c_str()));
  ASSERT_TRUE(lib.ProjMake());
  const std::string makefile = qv_test::readFile(dir + "makefile");
  EXPECT_NE(makefile.find("'" + dir + "tools/qv-as'"), std::string::npos) << makefile;
  lib.ProjDeInitAll();

  ASSERT_TRUE(lib.OpenResentProj());
  EXPECT_EQ(*lib.GetName(), dir + "demo.proj");
  EXPECT_EQ(*lib.ProjDefineHeadder("IsDefault#"), TextList{"FALSE"});
  ASSERT_TRUE(lib.ProjMake());
  EXPECT_EQ(qv_test::readFile(dir + "makefile"), makefile);
  lib.ProjDeInitAll();
}

}  // namespace
