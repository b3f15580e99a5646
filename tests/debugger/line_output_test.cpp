// Whole lines from several threads: each thread writes its lines in pieces,
// flushing between them, and every line reaches the stream whole and in
// its thread's order; what no newline ended goes out at the end. In front
// of a stream, the stream keeps its buffer and each line goes to the buffer
// it has when the line ends. With memory used up, text is sent at once
// instead of being kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "memory_budget.h"
#include "qvdbg_line_output.h"

namespace {

TEST(LineOutput, LinesOfSeveralThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 400;
  std::ostringstream target;
  std::streambuf* const before = target.rdbuf();
  {
    TLineOutput lines(target);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&lines, t] {
        std::ostream out(&lines);  // a stream of this thread's own
        for (int i = 0; i < kLines; ++i) {
          out << "thread " << t << " line ";
          out.flush();
          out << i << " of " << kLines;
          out.put('\n');
        }
        out << "rest of " << t;  // no newline
      });
    }
    for (std::thread& w : writers) w.join();
    target << "main\n";  // through the line output too
  }
  EXPECT_EQ(target.rdbuf(), before);  // given back
  // Finished lines first, "main" last of them; then the unfinished texts.
  const std::string all = target.str();
  const size_t main = all.rfind("main\n");
  ASSERT_NE(main, std::string::npos);
  const std::string rests = all.substr(main + 5);
  EXPECT_EQ(rests.size(), kThreads * std::string("rest of 0").size()) << rests;
  std::istringstream text(all.substr(0, main));
  std::map<int, int> next;  // thread -> its next line
  for (std::string line; std::getline(text, line);) {
    int t = -1, i = -1, n = -1;
    char tail = 0;
    if (std::sscanf(line.c_str(), "thread %d line %d of %d%c", &t, &i, &n, &tail) != 3) {
      ADD_FAILURE() << "a cut line: " << line;
      continue;
    }
    EXPECT_EQ(i, next[t]++) << line;
    EXPECT_EQ(n, kLines) << line;
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(next[t], kLines) << t;
    EXPECT_NE(rests.find("rest of " + std::to_string(t)), std::string::npos) << rests;
  }
}

TEST(LineOutput, InFrontOfAStreamThatKeepsItsBuffer) {
  std::ostream host(nullptr);
  std::stringbuf first, second;
  host.rdbuf(&first);
  {
    TLineStream lines(host);
    EXPECT_EQ(host.rdbuf(), &first);
    lines << "report " << 1 << std::flush;
    EXPECT_EQ(first.str(), "");  // not yet a line
    host << "host's own text ";  // as the host writes it
    lines << " ends\n" << "next";
    EXPECT_EQ(first.str(), "host's own text report 1 ends\n");
    host.rdbuf(&second);  // the host moves its stream
    lines << " line\nlast";
    EXPECT_EQ(second.str(), "next line\n");
    EXPECT_TRUE(lines.good());
  }
  EXPECT_EQ(second.str(), "next line\nlast");  // the unfinished text, at the end
  EXPECT_EQ(host.rdbuf(), &second);
}

// A stream buffer over a fixed array: what it takes needs no memory.
class FixedText : public std::streambuf {
 public:
  FixedText() { setp(mText, mText + sizeof mText); }
  std::string str() const { return std::string(pbase(), pptr()); }

 private:
  char mText[1024];
};

// With memory used up, the text that says so is not lost: a thread's
// unfinished line and the text go out together at once, the stream stays
// good, and another thread's unfinished line stays whole. Once memory is
// back, lines are kept apart again.
TEST(LineOutput, TextWithoutMemoryGoesOutAtOnce) {
  FixedText fixed;
  std::ostream target(&fixed);
  {
    TLineOutput lines(target);
    std::ostream out(&lines);
    std::thread([&lines] {
      std::ostream other(&lines);
      other << "other thread's ";
    }).join();
    out << "trace of a command ";
    static const char kSaid[] = "Not enough memory. Program stopped.\n";
    bool good = false;
    {
      memory_budget::AllocationFailure failure(0, memory_budget::kLasting);
      out.write(kSaid, sizeof kSaid - 1);
      out.flush();
      good = out.good();
    }
    EXPECT_TRUE(good);
    EXPECT_EQ(fixed.str(), "trace of a command Not enough memory. Program stopped.\n");
    out << "next\n";
    EXPECT_EQ(fixed.str(), "trace of a command Not enough memory. Program stopped.\nnext\n");
  }
  EXPECT_EQ(fixed.str(), "trace of a command Not enough memory. Program stopped.\nnext\nother thread's ");
}

}  // namespace
