// Debug sessions through libqvdbg.so as the IDE plug-in drives them: the
// bundled examples/sum.s (3 + 5 + 7 + 11 into `total`) and a program that
// loops for ever, each assembled and linked by the real qv-as and qv-ld into
// a folder of over 49 characters with a space in its path.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <list>
#include <sstream>

#include "hostile_images.h"
#include "ide_library.h"

namespace {

using ide_test::Library;
using ide_test::Recorder;
using ide_test::Report;
using namespace std::chrono_literals;

// Breakpoints by line and source positions come with the debugger's line
// resolution, on its own branch; until it lands reports carry no position.
constexpr bool kResolutionLanded = true;

constexpr const char* kSpinSource =
    "; spin.s: one paragraph that jumps to itself for ever.\n"
    "        .file 1 \"spin.s\"\n"
    "        .text\n"
    "        .globl start\n"
    "start:\n"
    "        .loc 1 7 basic_block\n"
    "        n := getrg_l #GPR0\n"
    "        m := add_l @n, 1\n"
    "        setrg_q #GPR0, @m\n"
    "        yes := geu_l @m, 0\n"
    "        setjt_l @yes, start\n"
    "        complete\n";

void exitThree() { _exit(3); }

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The 4-byte word at a data address, as an expression.
std::string wordAt(uint64_t address) {
  char text[48];
  std::snprintf(text, sizeof text, "*(int*)0x%llx", static_cast<unsigned long long>(address));
  return text;
}

class IdeSession : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.ok()) << lib.error;
    mFolder = ide_test::longFolder();
    image = mFolder + "sum image.bin";
    std::string log;
    source = mFolder + "sum.s";
    ide_test::writeFile(source, qv_test::readFile(ide_test::examplePath("sum.s")));
    ASSERT_TRUE(ide_test::buildImage(source, image, &log)) << log;
    ASSERT_GT(image.size(), 49u);
    total = wordAt(ide_test::dataAddress(image, "total"));
  }

  // tests/fixtures/debugger/writer.s, which asks for about 5 GB of memory.
  std::string writerImage() {
    const std::string writer = mFolder + "writer image.bin";
    std::string log;
    EXPECT_TRUE(ide_test::buildImage(std::string(QV_FIXTURES_DIR) + "/debugger/writer.s", writer, &log)) << log;
    return writer;
  }

  std::string spinImage() {
    const std::string source = mFolder + "spin.s";
    ide_test::writeFile(source, kSpinSource);
    std::string log;
    const std::string spin = mFolder + "spin image.bin";
    EXPECT_TRUE(ide_test::buildImage(source, spin, &log)) << log;
    return spin;
  }

  // One step and its report.
  Report step(int mode = 0) {
    const size_t before = panel.count();
    lib.PlStep(file, nullptr, nullptr, &panel, mode);
    EXPECT_TRUE(panel.waitFor(before + 1));
    EXPECT_TRUE(workerDone());
    return panel.reports().back();
  }

  bool workerDone() { return ide_test::workerDone(lib); }

  std::string print(const std::string& expression) {
    const char* text = lib.Print(expression.c_str(), 1);
    return text != nullptr ? text : "(null)";
  }

  Library lib;
  Recorder panel;
  std::string source;  // as the debug tables name it
  std::string image;
  std::string total;  // "*(int*)0x..": the word `total`
  char file[1024] = {};
  const std::thread::id mCaller = std::this_thread::get_id();

 private:
  std::string mFolder;
};

// A refused image prints nothing and keeps nothing: no descriptor, no
// model thread; then the good image loads, once.
TEST_F(IdeSession, InitRefusesBadImagesQuietlyThenLoadsOnce) {
  const std::string dir = qv_test::makeTempDir("ide_bad_");
  ide_test::writeFile(dir + "empty.bin", "");
  ide_test::writeFile(dir + "text.bin", "not an image at all\n");
  std::string elf64 = qv_test::readFile("/bin/true");
  ide_test::writeFile(dir + "elf64.bin", elf64);
  // Its debug tables can't be opened, which refuses the load.
  ide_test::writeFile(dir + "abbrev.bin", hostile::withSectionSize(qv_test::readFile(image), ".debug_abbrev", 0));
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"missing", dir + "missing.bin"},   {"empty", dir + "empty.bin"},
      {"not ELF", dir + "text.bin"},      {"64-bit", dir + "elf64.bin"},
      {"no program headers", image + ".o"},  // the relocatable object
      {"a folder", dir},                  {"a .debug_abbrev of no bytes", dir + "abbrev.bin"},
  };
  const int descriptors = ide_test::descriptorCount();
  const int threads = ide_test::threadCount();
  for (int round = 0; round < 2; ++round) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(lib.Init(nullptr));
    for (const auto& [what, path] : refused) EXPECT_FALSE(lib.Init(path.c_str())) << what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ide_test::descriptorCount(), descriptors);
    EXPECT_EQ(ide_test::threadCountBackTo(threads), threads);
  }
  EXPECT_TRUE(lib.PlLoadFiles()->empty());

  EXPECT_TRUE(lib.Init(image.c_str()));
  EXPECT_FALSE(lib.Init(image.c_str()));
  EXPECT_FALSE(lib.Init(nullptr));
  EXPECT_EQ(lib.PlLoadFiles()->size(), 1u);
}

// Hostile images through Init, each in a child under limits of memory and
// processor time (and an alarm for a load that would wait for ever): a
// FIFO is refused at once, headers naming the same bytes thousands of times
// load in proportion to the file, an image numbering its sections the
// extended way keeps its source files, and a path longer than a console
// line loads its own image, not the one its first 1023 characters name.
TEST_F(IdeSession, HostileImagesLoadWithinLimits) {
  const std::string dir = qv_test::makeTempDir("ide_hostile_");
  ASSERT_EQ(mkfifo((dir + "fifo.bin").c_str(), 0600), 0);
  const std::string sum = qv_test::readFile(image);
  ide_test::writeFile(dir + "many.bin", hostile::overlappingHeaders(65533, 4000000));
  ide_test::writeFile(dir + "extended.bin", hostile::withExtendedNumbering(sum, true, true));
  std::string folder = dir;
  const size_t folderSize = 1023 - std::string("sum.bin").size();
  while (folder.size() < folderSize)
    folder += std::string(std::min<size_t>(200, folderSize - folder.size() - 1), 'd') + "/";
  ASSERT_EQ(qv_test::run("mkdir -p " + ide_test::shellQuote(folder + "sum.bin2") + " && echo ok"), "ok\n");
  ide_test::writeFile(folder + "sum.bin", sum);
  ide_test::writeFile(folder + "sum.bin2/no_lines.bin", hostile::overlappingHeaders(1, 16));
  const struct {
    const char* what;
    std::string path;
    std::string result;  // Init's answer, the source files, what was printed
  } cases[] = {
      {"a FIFO", dir + "fifo.bin", "false 0\n"},
      {"65,533 headers over the same 4 MB", dir + "many.bin", "true 0\nThere is no dwarf entry in file\n"},
      {"sections numbered the extended way", dir + "extended.bin", "true 1\n"},
      {"a path past 1023 characters", folder + "sum.bin2/no_lines.bin", "true 0\nThere is no dwarf entry in file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string result = dir + "result";
    const qv_test::LimitedRun run = qv_test::runLimited(
        [&] {
          testing::internal::CaptureStdout();
          const bool loaded = lib.Init(c.path.c_str());
          const size_t files = lib.PlLoadFiles()->size();
          lib.DeInit();
          const std::string printed = testing::internal::GetCapturedStdout();
          std::ofstream(result) << (loaded ? "true " : "false ") << files << "\n" << printed;
          return 0;
        },
        120, size_t(1) << 30, 120);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(qv_test::readFile(result), c.result);
  }
}

// Small images whose debug tables cost minutes and gigabytes when each
// function read its own copy of a shared range list, each list's table was
// found by walking the tables, or each compressed header inflated the
// stream they all name: Init loads each in a child under 10 s of processor
// time and 512 MB of address space. Tables that do not fit in the address
// space left refuse Init with a message, and the next Init loads.
TEST_F(IdeSession, DebugTablesLoadInProportionToTheirBytes) {
  const std::string dir = qv_test::makeTempDir("ide_tables_");
  const std::string lying = hostile::zlibStream("", (uint64_t(100) << 20) + 1);
  const std::string refused = "false 0\nCan`t load the image: not enough memory for its debug tables\n";
  const struct {
    const char* what;
    std::string bytes;
    size_t addressSpace;
    std::string result;  // Init's answer, the source files, what was printed; then a second Init's
  } cases[] = {
      {"1,000 functions naming one list of 10,000 pairs of .debug_ranges", hostile::sharedRangeList(1000, 10000, false),
       size_t(512) << 20, "true 1\n"},
      {"1,000 functions naming one list of 10,000 offset pairs of .debug_rnglists",
       hostile::sharedRangeList(1000, 10000, true), size_t(512) << 20, "true 1\n"},
      {"40,000 range-list tables, 40,000 functions naming lists of the last", hostile::manyRangeListTables(40000, 40000),
       size_t(512) << 20, "true 1\n"},
      {"200 compressed headers over one stream of 100 MiB and a byte, claiming 100 MiB",
       hostile::compressedHeadersOverOneStream(200, lying, 100u << 20), size_t(512) << 20, "true 1\n"},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      {"a million functions in 256 MB", hostile::sharedRangeList(1000000, 1, false), size_t(256) << 20,
       refused + "true 1\n"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ide_test::writeFile(dir + "tables.bin", c.bytes);
    const std::string result = dir + "result";
    const qv_test::LimitedRun run = qv_test::runLimited(
        [&] {
          std::ofstream out(result);
          for (const std::string& path : {dir + "tables.bin", image}) {
            testing::internal::CaptureStdout();
            const bool loaded = lib.Init(path.c_str());
            const size_t files = lib.PlLoadFiles()->size();
            lib.DeInit();
            const std::string printed = testing::internal::GetCapturedStdout();
            out << (loaded ? "true " : "false ") << files << "\n" << printed;
            if (loaded) break;
          }
          return 0;
        },
        10, c.addressSpace, 120);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(qv_test::readFile(result), c.result);
  }
}

TEST_F(IdeSession, BreakContinueStepPrintSetAndJump) {
  if (!kResolutionLanded) GTEST_SKIP() << "breakpoints by line are not built yet";
  ASSERT_TRUE(lib.Init(image.c_str()));
  const std::list<std::string>* files = lib.PlLoadFiles();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(*files, std::list<std::string>{source});

  // Breakpoint at the loop: one report, from the worker.
  char name[] = "sum.s";
  lib.PlBreak(name, 24);
  lib.PlContinue(file, nullptr, nullptr, &panel);
  ASSERT_TRUE(panel.waitFor(1));
  ASSERT_TRUE(workerDone());
  std::vector<Report> seen = panel.reports();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].file, source);
  EXPECT_EQ(seen[0].line, 24u);
  EXPECT_TRUE(seen[0].valid);
  EXPECT_NE(seen[0].thread, mCaller);
  EXPECT_EQ(file, source);

  // A second step while the first one's report holds the worker is dropped:
  // one step, one report. The loop then has three rounds left before done.
  panel.hold();
  lib.PlStep(file, nullptr, nullptr, &panel, 0);
  ASSERT_TRUE(panel.waitFor(2));
  lib.PlStep(file, nullptr, nullptr, &panel, 0);
  {
    // Busy: the caller's functions act as without a session.
    testing::internal::CaptureStdout();
    EXPECT_EQ(lib.Print(total.c_str(), 1), nullptr);
    char busyTarget[1024] = "sum.s";
    EXPECT_FALSE(lib.PlJump(busyTarget, 17, &panel));
    char busyName[] = "sum.s";
    lib.PlBreak(busyName, 42);
    std::vector<char> destination(total.begin(), total.end());
    destination.push_back('\0');
    char value[] = "99";
    lib.PlSet(destination.data(), value);
    lib.ClearBreaks();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  panel.release();
  ASSERT_TRUE(workerDone());
  ASSERT_EQ(panel.count(), 2u);
  EXPECT_EQ(panel.reports()[1].line, 24u);
  EXPECT_EQ(step().line, 24u);
  EXPECT_EQ(step().line, 24u);
  EXPECT_EQ(step().line, 42u);

  // To the end: no next paragraph.
  lib.PlContinue(file, nullptr, nullptr, &panel);
  ASSERT_TRUE(panel.waitFor(6));
  ASSERT_TRUE(workerDone());
  EXPECT_FALSE(panel.reports().back().valid);
  EXPECT_EQ(print(total), "26");

  std::vector<char> destination(total.begin(), total.end());
  destination.push_back('\0');
  char value[] = "40";
  lib.PlSet(destination.data(), value);
  EXPECT_EQ(print(total), "40");
  // A huge block is refused with a message; the session goes on.
  EXPECT_EQ(print("*(char*)0x0@4294967295"), "Print range is too wide: at most 65536 bytes at once");
  EXPECT_EQ(print(total), "40");

  // Jumps report on the caller's thread; a line without code is refused.
  char target[1024] = "sum.s";
  EXPECT_FALSE(lib.PlJump(target, 20, &panel));
  EXPECT_EQ(panel.count(), 6u);
  EXPECT_TRUE(lib.PlJump(target, 17, &panel));
  ASSERT_EQ(panel.count(), 7u);
  const Report jumped = panel.reports().back();
  EXPECT_EQ(jumped.file, source);
  EXPECT_EQ(jumped.line, 17u);
  EXPECT_TRUE(jumped.valid);
  EXPECT_EQ(jumped.thread, mCaller);
  EXPECT_EQ(step().line, 24u);
}

// Null texts, buffers and callbacks, and step modes outside 0-2, start no
// job and give no report; the session goes on.
TEST_F(IdeSession, RefusedArgumentsStartNothing) {
  ASSERT_TRUE(lib.Init(image.c_str()));
  uint64_t line = 0;
  bool valid = false;
  lib.PlStep(nullptr, nullptr, nullptr, &panel, 0);
  lib.PlStep(file, nullptr, nullptr, nullptr, 0);
  lib.PlStep(file, nullptr, nullptr, &panel, 3);
  lib.PlStep(file, nullptr, nullptr, &panel, -1);
  lib.PlRun(nullptr, nullptr, nullptr, &panel);
  lib.PlRun(file, nullptr, nullptr, nullptr);
  lib.PlContinue(nullptr, nullptr, nullptr, &panel);
  lib.PlContinue(file, nullptr, nullptr, nullptr);
  EXPECT_EQ(lib.Print(nullptr, 1), nullptr);
  EXPECT_FALSE(lib.PlJump(nullptr, 17, &panel));
  char target[1024] = "sum.s";
  EXPECT_FALSE(lib.PlJump(target, 17, nullptr));
  lib.PlBreak(nullptr, 24);
  char value[] = "1";
  lib.PlSet(nullptr, value);
  lib.PlSet(value, nullptr);
  EXPECT_FALSE(lib.PlStop(nullptr, &line, &valid));
  EXPECT_FALSE(lib.PlStop(file, nullptr, &valid));
  EXPECT_FALSE(lib.PlStop(file, &line, nullptr));
  ASSERT_TRUE(workerDone());
  EXPECT_EQ(panel.count(), 0u);

  step();
  EXPECT_EQ(panel.count(), 1u);
}

// PlStop during an endless continue returns and the continue reports once;
// DeInit during one returns too, a later step does nothing, and a new Init
// works.
TEST_F(IdeSession, StopAndDeInitEndAnEndlessContinue) {
  const std::string spin = spinImage();
  ASSERT_TRUE(lib.Init(spin.c_str()));
  lib.PlContinue(file, nullptr, nullptr, &panel);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(panel.count(), 0u);
  char stopFile[1024] = {};
  uint64_t line = 0;
  bool valid = false;
  lib.PlStop(stopFile, &line, &valid);
  ASSERT_TRUE(panel.waitFor(1));
  ASSERT_TRUE(workerDone());
  EXPECT_EQ(panel.count(), 1u);
  EXPECT_TRUE(panel.reports()[0].valid);
  if (kResolutionLanded) {
    EXPECT_EQ(baseName(panel.reports()[0].file), "spin.s");
    EXPECT_EQ(panel.reports()[0].line, 7u);
  }

  lib.PlContinue(file, nullptr, nullptr, &panel);
  std::this_thread::sleep_for(100ms);
  lib.DeInit();
  EXPECT_EQ(panel.count(), 2u);
  lib.PlStep(file, nullptr, nullptr, &panel, 0);
  ASSERT_TRUE(ide_test::waitForWorker(lib));
  EXPECT_EQ(panel.count(), 2u);

  ASSERT_TRUE(lib.Init(image.c_str()));
  ASSERT_TRUE(workerDone());
  step();
  EXPECT_EQ(panel.count(), 3u);
}

// Starts `count` threads that run `body(index)` together, and joins them.
void together(int count, const std::function<void(int)>& body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t)
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < count) std::this_thread::yield();
      body(t);
    });
  for (std::thread& thread : threads) thread.join();
}

// From several threads at once: one Init wins and the others fail; several
// DeInits end that one session once, also while a continue runs; Inits and
// DeInits mixed leave one session or none. (Under ThreadSanitizer this is
// the race check of the session's state.)
TEST_F(IdeSession, InitAndDeInitFromSeveralThreads) {
  const std::string spin = spinImage();
  const int threads = ide_test::threadCount();
  const int descriptors = ide_test::descriptorCount();
  constexpr int kThreads = 6;
  auto live = [this] { return print("1+1") == "2"; };
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> won{0};
    together(kThreads, [&](int) {
      if (lib.Init(round == 1 ? spin.c_str() : image.c_str())) won.fetch_add(1);
    });
    EXPECT_EQ(won.load(), 1) << "round " << round;
    EXPECT_TRUE(live());
    if (round == 1) {  // DeInits during an endless continue
      lib.PlContinue(file, nullptr, nullptr, &panel);
      std::this_thread::sleep_for(50ms);
    }
    together(kThreads, [&](int) { lib.DeInit(); });
    EXPECT_FALSE(live());
  }
  EXPECT_EQ(panel.count(), 1u);  // the continue's report

  together(kThreads, [&](int t) {
    for (int k = 0; k < 6; ++k) {
      if ((t + k) % 2 == 0)
        lib.Init(image.c_str());
      else
        lib.DeInit();
    }
  });
  lib.DeInit();
  EXPECT_FALSE(live());
  EXPECT_EQ(ide_test::threadCountBackTo(threads), threads);
  EXPECT_EQ(ide_test::descriptorCount(), descriptors);
  ASSERT_TRUE(lib.Init(image.c_str()));
  EXPECT_EQ(step().line, 24u);
}

// PlStop right after PlContinue, before the worker has started the run,
// still ends that run: every round brings its report.
TEST_F(IdeSession, AStopRightAfterContinueEndsThatRun) {
  const std::string spin = spinImage();
  ASSERT_TRUE(lib.Init(spin.c_str()));
  char stopFile[1024] = {};
  uint64_t line = 0;
  bool valid = false;
  for (size_t round = 1; round <= 20; ++round) {
    lib.PlContinue(file, nullptr, nullptr, &panel);
    lib.PlStop(stopFile, &line, &valid);
    ASSERT_TRUE(panel.waitFor(round, 10s)) << "round " << round;
    ASSERT_TRUE(workerDone());
    EXPECT_TRUE(panel.reports().back().valid);
  }
  EXPECT_EQ(panel.count(), 20u);
}

// The host's own std::cout buffer, written by several threads: each write
// lands in one piece.
class LockedCapture : public std::streambuf {
 public:
  std::string text() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mText;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard<std::mutex> lock(mMutex);
    mText += traits_type::to_char_type(c);
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mText.append(text, static_cast<size_t>(n));
    return n;
  }

 private:
  std::mutex mMutex;
  std::string mText;
};

// Continues with the model's trace on, each stopped by PlStop from the
// caller's thread, while a thread of the host writes its own lines to
// std::cout: the worker's stop reports and the model thread's trace reach
// the host's buffer in whole lines. std::cout keeps the host's buffer, and
// the host's unfinished text goes out at its flush.
TEST_F(IdeSession, ReportsAndTraceReachTheHostsCoutInWholeLines) {
  const std::string spin = spinImage();
  LockedCapture capture;
  std::streambuf* const hostBuffer = std::cout.rdbuf(&capture);
  ASSERT_TRUE(lib.Init(spin.c_str()));
  lib.PlPutCMD("model asm");
  ASSERT_TRUE(workerDone());
  std::cout << "prompt> " << std::flush;
  const std::string prompt = capture.text();
  EXPECT_EQ(prompt.substr(prompt.size() - 8), "prompt> ");
  std::cout << "\n";

  std::atomic<bool> writing{true};
  std::thread host([&] {
    for (unsigned n = 0; writing.load(); ++n) {
      const std::string line = "host " + std::to_string(n) + "\n";
      std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
      std::this_thread::sleep_for(20us);
    }
  });
  char stopFile[1024] = {};
  uint64_t line = 0;
  bool valid = false;
  constexpr size_t kRounds = 12;
  for (size_t round = 1; round <= kRounds; ++round) {
    lib.PlContinue(file, nullptr, nullptr, &panel);
    std::this_thread::sleep_for(2ms);
    lib.PlStop(stopFile, &line, &valid);
    ASSERT_TRUE(panel.waitFor(round)) << "round " << round;
    ASSERT_TRUE(workerDone());
  }
  writing.store(false);
  host.join();
  EXPECT_EQ(std::cout.rdbuf(), &capture);
  lib.DeInit();
  std::cout.rdbuf(hostBuffer);

  const std::string at = "0x0 " + panel.reports()[0].file + ":7";
  const std::vector<std::string> whole = {
      "", "prompt> ", "Working with model", "Stopped at " + at + " before " + at,
      "getrg_l #GPR0", "add_l   @1, 0x1", "setrg_q #GPR0, @1", "geu_l   @2, 0x0", "setjt_l @1, 0x0",
      "----------------------------------Complete----------------------------------Move to 0x0"};
  std::istringstream lines(capture.text());
  size_t reports = 0;
  size_t hostLines = 0;
  for (std::string text; std::getline(lines, text);) {
    const bool known = std::find(whole.begin(), whole.end(), text) != whole.end();
    const bool ofHost = text.rfind("host ", 0) == 0 && text.find_first_not_of("0123456789", 5) == std::string::npos;
    EXPECT_TRUE(known || ofHost) << "a cut line: " << text;
    reports += text.rfind("Stopped at", 0) == 0;
    hostLines += ofHost;
  }
  EXPECT_EQ(reports, kRounds);
  EXPECT_GT(hostLines, 0u);
}

// Source file names reach the plug-in's buffers cut at 1023 characters and
// the terminator; DeInit's own buffer takes them too.
TEST_F(IdeSession, LongSourceNamesAreCutToTheBuffer) {
  std::string deep = qv_test::makeTempDir("ide_deep_");
  while (deep.size() < 1100) deep += std::string(200, 'd') + "/";
  qv_test::run("mkdir -p " + ide_test::shellQuote(deep));
  const std::string longSource = deep + "sum.s";
  ide_test::writeFile(longSource, qv_test::readFile(source));
  std::string log;
  const std::string deepImage = deep + "sum.bin";
  ASSERT_TRUE(ide_test::buildImage(longSource, deepImage, &log)) << log;

  ASSERT_TRUE(lib.Init(deepImage.c_str()));
  EXPECT_EQ(lib.PlLoadFiles()->front(), longSource);
  std::vector<char> guarded(2048, 'x');
  lib.PlStep(guarded.data(), nullptr, nullptr, &panel, 0);
  ASSERT_TRUE(panel.waitFor(1));
  ASSERT_TRUE(workerDone());
  EXPECT_EQ(panel.reports()[0].file, longSource.substr(0, 1023));
  EXPECT_EQ(panel.reports()[0].line, 24u);
  EXPECT_EQ(guarded[1023], '\0');
  EXPECT_EQ(guarded[1024], 'x');

  lib.PlContinue(guarded.data(), nullptr, nullptr, &panel);
  lib.DeInit();
}

// With a project open, names given to PlBreak are normalised as the project
// functions do: backslashes become '/', also in the plug-in's buffer.
TEST_F(IdeSession, PlBreakNormalisesNamesWhileAProjectIsOpen) {
  ASSERT_TRUE(lib.Init(image.c_str()));
  char name[] = "src\\sum.s";
  lib.PlBreak(name, 24);  // no project: the whole text is the name
  EXPECT_STREQ(name, "src\\sum.s");
  std::string ignored;
  lib.ProjInitNew(ignored);
  testing::internal::CaptureStdout();
  lib.PlBreak(name, 24);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Set breakpoint at sum.s:24"), std::string::npos);
  EXPECT_STREQ(name, "src/sum.s");
  lib.ProjDeInit();
  lib.PlContinue(file, nullptr, nullptr, &panel);
  ASSERT_TRUE(panel.waitFor(1));
  EXPECT_EQ(panel.reports()[0].line, 24u);
}

// Texts a host may send that would otherwise give wrong answers or take
// long: register numbers past 32 bits are refused as #32 is, texts and
// command lines over the console's 1023 characters are refused whole, and a
// command line holding a NUL byte runs nothing.
TEST_F(IdeSession, HostileTextsAreRefused) {
  using namespace std::string_literals;
  ASSERT_TRUE(lib.Init(image.c_str()));
  testing::internal::CaptureStdout();
  const std::string wrongRegister = print("#32");
  EXPECT_EQ(print("#4294967296"), wrongRegister);
  EXPECT_EQ(print("#4294967303"), wrongRegister);
  const std::string tooLong = "Expression is too long: at most 1023 characters";
  std::string casts;
  for (int i = 0; i < 20000; ++i) casts += "(int)";
  EXPECT_EQ(print(casts + "1"), tooLong);
  EXPECT_EQ(print(std::string(128000, '(') + "1"), tooLong);
  std::vector<char> destination(total.begin(), total.end());
  destination.insert(destination.end(), 1024 - destination.size(), ' ');
  destination.push_back('\0');
  char value[] = "99";
  lib.PlSet(destination.data(), value);
  char seven[] = "#7";
  lib.PlSet(seven, value);
  lib.PlPutCMD("set #7 = 5\0 junk"s);
  ASSERT_TRUE(workerDone());
  // Cut at 1023 characters, these would set #7 to 0x29c and end the host.
  lib.PlPutCMD("s #7 = " + std::string(1011, '0') + "012345");
  ASSERT_TRUE(workerDone());
  lib.PlPutCMD("q" + std::string(1100, ' '));
  ASSERT_TRUE(workerDone());
  EXPECT_EQ(print(total), "0");
  EXPECT_EQ(print("#7"), "99");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string lineTooLong = "The line is longer than 1023 characters and is refused\n";
  EXPECT_EQ(out, "Wrong register #32: the registers are #0 to #31\n"
                 "Wrong register #4294967296: the registers are #0 to #31\n"
                 "Wrong register #4294967303: the registers are #0 to #31\n" +
                     tooLong + "\nSet #7 to 0x63\nThe line holds a NUL character and is refused\n" + lineTooLong +
                     lineTooLong);
}

// A dump or a statistics report asked through PlPutCMD never waits on its
// file: to a FIFO without a reader, a folder or a socket it is refused at
// once, the session answers and DeInit ends it (in a child under an alarm,
// so a wait would end there rather than hold the test).
TEST_F(IdeSession, OutputsThatWouldWaitAreRefused) {
  const std::string dir = qv_test::makeTempDir("ide_outputs_");
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(qv_test::makeSocketFile(dir + "socket"));
  const std::string refused[] = {dir + "fifo", dir + "socket", dir};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    auto fail = [](const std::string& why) {
      std::cerr << why << std::endl;
      _exit(1);
    };
    testing::internal::CaptureStdout();
    if (!lib.Init(image.c_str())) fail("Init");
    std::string expected;
    for (const std::string& path : refused) {
      for (const std::string& line : {"m dump " + path, "stat " + path}) {
        lib.PlPutCMD(line);
        if (!workerDone()) fail("no answer after " + line);
      }
      expected += "Working with model\nCannot create output file " + path + ".\nFailed to create file " + path + "\n";
    }
    if (print("1") != "1") fail("Print");
    lib.DeInit();
    const std::string out = testing::internal::GetCapturedStdout();
    if (out != expected) fail("output: " + out);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // they need more address space
// In a child under an address-space limit of 512 MiB, a continue of the
// writer stops where memory ran out: the report says the program goes no
// further, the host's output says why, the pages written read back, and the
// host lives on to end the session.
TEST_F(IdeSession, MemoryRunningOutStopsTheProgramNotTheHost) {
  const std::string writer = writerImage();
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{512u << 20, 512u << 20};
    auto fail = [](const std::string& why) {
      std::cerr << why << std::endl;
      _exit(1);
    };
    if (setrlimit(RLIMIT_AS, &limit) != 0) fail("setrlimit");
    testing::internal::CaptureStdout();
    if (!lib.Init(writer.c_str())) fail("Init");
    lib.PlContinue(file, nullptr, nullptr, &panel);
    // Writing half a GiB of pages takes about 20 s alone, longer on a loaded machine.
    if (!panel.waitFor(1, std::chrono::minutes(3))) fail("no report");
    if (panel.reports()[0].valid) fail("the report says the program goes on");
    if (!workerDone()) fail("the worker did not end");
    if (print("*(int*)0x10000") != "1000000") fail("the first page reads " + print("*(int*)0x10000"));
    lib.DeInit();
    const std::string out = testing::internal::GetCapturedStdout();
    if (out.find("Not enough memory. Program stopped.\n") == std::string::npos) fail("output: " + out);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
#endif

// Only "quit" without arguments ends the host, with status 1.
TEST_F(IdeSession, QuitEndsTheHostWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The worker ends the process at once: buffered output is written, but no
  // exit handler (nor static destructor) runs while threads still live.
  // The child runs this test again from the start: the file is named after
  // this process.
  auto pending = [](pid_t parent) { return testing::TempDir() + "ide_quit_" + std::to_string(parent); };
  EXPECT_EXIT(
      {
        std::atexit(exitThree);
        FILE* out = std::fopen(pending(getppid()).c_str(), "w");
        std::fputs("written before quit", out);
        lib.Init(image.c_str());
        lib.PlPutCMD("quit");
        std::this_thread::sleep_for(20s);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(qv_test::readFile(pending(getpid())), "written before quit");
  std::remove(pending(getpid()).c_str());

  ASSERT_TRUE(lib.Init(image.c_str()));
  testing::internal::CaptureStdout();
  lib.PlPutCMD("quit x");
  ASSERT_TRUE(workerDone());
  lib.PlPutCMD("print " + std::string(3000, '1'));  // cut at 1023 characters
  ASSERT_TRUE(workerDone());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("To many arguments"), std::string::npos) << out;
  step();
  EXPECT_EQ(panel.count(), 1u);
}

// On a C image (tests/fixtures/debugger/cdata.c), the IDE's print of a
// structure is the text of its block of bytes, as "EXPR@1" gives it; its
// set copies one of the same type whole and refuses an integer.
TEST(IdeCData, AStructurePrintsItsBytesAndIsSetWhole) {
  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.error;
  const std::string folder = ide_test::longFolder();
  const std::string log = qv_test::run("cd '" + folder + "' && cp '" + QV_FIXTURES_DIR +
                                       "/debugger/cdata.c' . && gcc -m32 -gdwarf-4 -O0 -c cdata.c 2>&1 && "
                                       "ld -m elf_i386 -e 0 -o 'c image' cdata.o 2>&1 && echo built");
  ASSERT_NE(log.find("built"), std::string::npos) << log;
  ASSERT_TRUE(lib.Init((folder + "c image").c_str()));
  auto print = [&](const char* expression, int format) {
    const char* text = lib.Print(expression, format);
    return std::string(text != nullptr ? text : "(null)");
  };
  EXPECT_EQ(print("y12", 0), "0xffffffff\t0xfffffffe\t0xfffffffd");
  EXPECT_EQ(print("y12@1", 0), print("y12", 0));
  char destination[] = "x12", integer[] = "5", same[] = "y12";
  testing::internal::CaptureStdout();
  lib.PlSet(destination, integer);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can`t convert one type to another\n");
  EXPECT_EQ(print("x12", 1), "10\t20\t30");
  lib.PlSet(destination, same);
  EXPECT_EQ(print("x12", 1), "4294967295\t4294967294\t4294967293");
}

// The debugger's threads end with DeInit, so the host may unload us.
TEST(IdeUnload, NoThreadOfTheLibraryOutlivesDlclose) {
  const int threads = ide_test::threadCount();
  const std::string folder = ide_test::longFolder();
  const std::string source = folder + "spin.s";
  ide_test::writeFile(source, kSpinSource);
  const std::string spin = folder + "spin image.bin";
  std::string log;
  ASSERT_TRUE(ide_test::buildImage(source, spin, &log)) << log;
  const int descriptors = ide_test::descriptorCount();
  {
    Library lib;
    ASSERT_TRUE(lib.ok()) << lib.error;
    Recorder panel;
    char file[1024];
    ASSERT_TRUE(lib.Init(spin.c_str()));
    lib.PlContinue(file, nullptr, nullptr, &panel);
    // The worker and the model; a loaded machine may take a while to start them.
    for (int i = 0; i < 200 && ide_test::threadCount() <= threads + 1; ++i) std::this_thread::sleep_for(25ms);
    EXPECT_GT(ide_test::threadCount(), threads + 1);
    lib.DeInit();
    const std::string settings = folder + "QV.log";
    *lib.ConfigFile = settings.c_str();
    lib.ProjDeInitAll();
  }  // dlclose
  EXPECT_EQ(ide_test::threadCountBackTo(threads), threads);
  EXPECT_EQ(ide_test::descriptorCount(), descriptors);
}

}  // namespace
