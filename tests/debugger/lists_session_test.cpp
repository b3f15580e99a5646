// Breakpoints, watchpoints, displays and statistics typed at qv-dbg through
// a pseudo-terminal, on examples/sum.s (real qv-as and qv-ld) and on the
// C-compiler fixture (gcc -m32, DWARF 4): the session a user would have.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "dbg_image.h"

#if DBG_IMAGE_TOOLS && defined(QV_DBG_PATH)

namespace {

std::string sumImage() {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/../../examples/sum.s");
  std::stringstream source;
  source << in.rdbuf();
  return dbg_test::buildImage(source.str(), "sum");
}

// The transcript from `from` on, for checks of what one line printed.
std::string after(const std::string& text, const std::string& from) {
  const size_t at = text.find(from);
  return at == std::string::npos ? "" : text.substr(at);
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The session of docs/qv-dbg.md (and scripts/example.sh): the total in GPR0 (#7) before and after one round.
TEST(ListsSession, TheExampleSession) {
  const std::string image = sumImage();
  ASSERT_FALSE(image.empty());
  const dbg_test::SessionResult result =
      dbg_test::sessionWithArgs({image}, {"b 24", "c", "@wait:Stopped by ", "p #7", "n", "@wait:Stopped by ",
                                          "p #7", "q"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;
  const std::string source = image.substr(0, image.size() - 4) + ".s";
  EXPECT_EQ(text,
            "QV-DBG started, enter your command:\n"
            "Set breakpoint at sum.s:24(0x24)\n"
            "\nStopped by break point at 0x0 " + source + ":17 before 0x24 " + source + ":24\n\n"
            " #7 = 0x0000000000000000\n"
            "\nStopped by break point at 0x24 " + source + ":24 before 0x24 " + source + ":24\n\n"
            " #7 = 0x0000000000000003\n");
}

TEST(ListsSession, BreakpointsWatchesDisplaysAndStatistics) {
  const std::string image = sumImage();
  ASSERT_FALSE(image.empty());
  const std::string dir = qv_test::makeTempDir("qvdbg_lists_session_");
  const dbg_test::SessionResult result = dbg_test::sessionWithArgs(
      {image}, {"b 24", "b 42", "b *0x6c", "delete b 2", "b 42", "delete b 4", "b 42", "info b",
                "di #7", "stat b", "c", "@wait:Stopped by ", "disable b 1", "c", "@wait:Stopped by ",
                "delete b all", "wa *(int*)0x88", "c", "@wait:Stopped by ", "stat " + dir + "out .txt",
                "info wa", "q"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;
  // 1, 2, 3; deleting 2 leaves a gap (the next is 4); deleting the last
  // (4) gives its index back.
  EXPECT_TRUE(has(text,
                  "Index|Enabled|Address| Name\n"
                  "   1. true    0x24    sum.s:24\n"
                  "   3. true    0x6C    *0x6c\n"
                  "   4. true    0x6C    sum.s:42\n"))
      << text;
  // The first continue stops before the loop, and the display follows.
  EXPECT_TRUE(has(after(text, "Starting statistics collection"),
                  "\nStopped by break point at 0x0 "))
      << text;
  EXPECT_TRUE(has(text, ":24\n\n #7 = 0x0000000000000000\n")) << text;
  // Disabled, line 24 is not met again: the next stop is line 42's.
  const std::string second = after(text, "Disable :");
  EXPECT_TRUE(has(second, "\nStopped by break point at 0x24 ")) << text;
  EXPECT_TRUE(has(second, " before 0x6C ")) << text;
  EXPECT_TRUE(has(second, "\n #7 = 0x000000000000001a\n")) << text;
  // With the breakpoints gone, the watch on total stops the store.
  const std::string third = after(text, "Set watch at *0x88");
  EXPECT_TRUE(has(third, "\nStopped by watch point at 0x6C ")) << text;
  EXPECT_TRUE(has(text, "Statistical information has been droped into file " + dir + "out.txt\n"))
      << text;
  EXPECT_TRUE(has(text, "Index|Enabled|Address| Name\n   1. true    0x11    *0x88\n")) << text;
  const std::string report = qv_test::readFile(dir + "out.txt");
  EXPECT_TRUE(has(report, "Paragraphs executed: 6[time(s)]\n")) << report;
  EXPECT_TRUE(has(report, ":24\nLength: 13[command(s)]\nExecutions: 4[time(s)]\n")) << report;
}

// The C-compiler fixture: data labels from the debug tables. x is an int at
// an address that is a multiple of 4 (0x...64): x@2 flags bytes 0x64 and
// 0x65, two entries in one 8-byte word.
TEST(ListsSession, DataLabelsOfTheCompilerFixture) {
  const std::string dir = qv_test::makeTempDir("qvdbg_lists_gcc_");
  const std::string fixtures = std::string(QV_FIXTURES_DIR) + "/debugger/";
  const std::string built = qv_test::run(
      "cd '" + dir + "' && cp '" + fixtures + "units_a.c' '" + fixtures + "units_b.c' '" +
      fixtures + "values.c' . && gcc -m32 -gdwarf-4 -O0 -c units_a.c units_b.c values.c && " +
      "ld -m elf_i386 -e 0 -o image units_a.o units_b.o values.o && echo built 2>&1");
  ASSERT_TRUE(has(built, "built")) << built;
  const std::string x = qv_test::run("nm '" + dir + "image' | awk '$3 == \"x\" {print $1}'");
  ASSERT_EQ(x.size(), 9u) << x;
  const uint64_t address = std::stoull(x, nullptr, 16);
  char first[32], second[32], word[32];
  std::snprintf(first, sizeof first, "*0x%llx", static_cast<unsigned long long>(address));
  std::snprintf(second, sizeof second, "*0x%llx", static_cast<unsigned long long>(address + 1));
  std::snprintf(word, sizeof word, "0x%llX", static_cast<unsigned long long>(address / 8));

  const dbg_test::SessionResult result = dbg_test::sessionWithArgs(
      {dir + "image"},
      {"wa x@2", "info wa", "b sum", "b x", "wa sum", "wa x:y@2", "delete b 2", "di g",
       "info di", "info b", "q"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;
  EXPECT_TRUE(has(text, std::string("Set watch at ") + first + "\nSet watch at " + second + "\n"))
      << text;
  // The address and the text stand apart however long the address is.
  EXPECT_TRUE(has(text, std::string("   1. true    ") + word + " " + first + "\n   2. true    " + word +
                            " " + second + "\n"))
      << text;
  EXPECT_TRUE(has(text, "Set breakpoint at sum(0x")) << text;
  EXPECT_TRUE(has(text, "Can`t find \"x\" label\n")) << text;  // data, not code
  EXPECT_TRUE(has(text, "Unidentified address\n")) << text;    // a function is no data
  EXPECT_TRUE(has(text, "You can`t use ':' and '@' at the same argument\nSet watch at " +
                            std::string(first) + "\n"))
      << text;
  EXPECT_TRUE(has(text, "Index|Enabled|Name\n   1. true     g\n")) << text;
  // delete b 2 took the second watch; sum's breakpoint and the rest stay.
  EXPECT_TRUE(has(after(text, "Delete :"), std::string("2. ") + second)) << text;
  EXPECT_TRUE(has(after(text, "Index|Enabled|Name"), "sum\n")) << text;
  // info b: the address, a blank, the name.
  EXPECT_TRUE(std::regex_search(after(text, "Index|Enabled|Name"), std::regex(" true    0x[0-9A-F]{7,} sum\n"))) << text;
}

}  // namespace

#endif
