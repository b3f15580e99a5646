// qv-dbg on the example (examples/sum.s) under address-space limits from
// the lowest at which the dynamic loader hands over to qv-dbg up to the
// lowest at which each session runs without running out: every 128 pages
// over the whole band (qv-dbg cannot start, the console reader's thread or
// the model thread cannot be had), and every page over the last 64 pages
// below the top, where memory runs out anywhere: in the model thread, in a
// command's own work, in the kill, in the console reader. Whatever runs
// out, every session ends (no hang, no signal) with status 0, or with a
// start message and status 1; a kill is said ("Model killed") or the line
// refused; every run is answered; and no run passes for an ordinary program
// end: a stop without a next paragraph other than the program's real end
// follows "Not enough memory. Program stopped.".
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbg_image.h"

#if DBG_IMAGE_TOOLS && defined(QV_DBG_PATH) && !defined(__SANITIZE_ADDRESS__)  // ASan needs more address space

namespace {

using dbg_test::PipedRun;
using dbg_test::quote;
using dbg_test::runPiped;

const char* const kStarted = "QV-DBG started, enter your command:\n";
const char* const kOutOfMemory = "Not enough memory. Program stopped.\n";
const char* const kNoMemoryForCommand = "Not enough memory for this command\n";
constexpr long kPage = 4096;
constexpr unsigned kSecondsPerRun = 15;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    result.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return result;
}

bool endsTheProgram(const std::string& line) {
  return line.rfind("Stopped ", 0) == 0 && line.find("hasn`t been set.") != std::string::npos;
}

struct Session {
  const char* name;
  std::string input;
  size_t runs;   // lines that run the model: each is answered by a stop or refused
  size_t kills;  // each is said or refused
};

// What is wrong with one limited session; "" when nothing is. `realEnd` is
// the stop line of the program's own end.
std::string fault(const Session& session, const PipedRun& run, const std::string& realEnd) {
  if (run.status == 124) return "hangs";
  if (run.status < 0 || run.status > 128) return "ends by a signal";
  if (run.status == 1) {
    if (run.output == "Can`t start: not enough memory\n" ||
        run.output == "Can`t load the image: not enough memory for its debug tables\n")
      return "";
    return "ends with status 1";
  }
  if (run.status != 0) return "ends with status " + std::to_string(run.status);
  if (run.output.rfind(kStarted, 0) != 0) return "does not start";
  const size_t refused = count(run.output, kNoMemoryForCommand);
  if (count(run.output, "\nStopped ") + refused < session.runs) return "leaves a run unanswered";
  if (count(run.output, "Model killed\n") + refused < session.kills) return "leaves a kill unsaid";
  // The model's message comes between the stop before and this one (a
  // kill said at once may come between it and the report).
  const std::vector<std::string> out = lines(run.output);
  bool said = false;
  for (const std::string& line : out) {
    if (line + "\n" == kOutOfMemory) said = true;
    if (line.rfind("Stopped ", 0) != 0) continue;
    if (endsTheProgram(line) && line != realEnd && !said) return "a stop passes for the program's end: " + line;
    said = false;
  }
  return "";
}

TEST(MemoryBand, EverySessionEndsAndSaysWhatMemoryStopped) {
  const std::string image = dbg_test::buildImage(
      qv_test::readFile(std::string(QV_FIXTURES_DIR) + "/../../examples/sum.s"), "sum");
  ASSERT_FALSE(image.empty());
  const std::string dir = qv_test::makeTempDir("qvdbg_band_");
  // A kill acts at once, also in a script: it may end the "c" before it.
  const std::vector<Session> sessions = {
      {"c, q", "c\nq\n", 1, 0},
      {"c, k, n, q", "c\nk\nn\nq\n", 2, 1},
      // Statistics, the trace, the report, the dump, a print, a kill and a
      // step; the end of the input quits.
      {"stat, trace, dump, k, n",
       "stat b\nm a\nc\nstat e\nstat " + dir + "stat.txt\nm dump " + dir + "dump.txt\np #7\nk\nn\n", 2, 1},
  };
  auto limit = [](long pages) { return "prlimit --as=" + std::to_string(pages * kPage); };
  auto runAt = [&](const Session& session, long pages) {
    return runPiped(quote(image) + " 2>&1", session.input, pages > 0 ? limit(pages) : "", kSecondsPerRun);
  };
  auto programStarted = [&](long pages) {
    const PipedRun run = runPiped(quote(image) + " 2>&1", "q\n", limit(pages) + " env LD_DEBUG=files");
    return run.output.find("initialize program: " + std::string(QV_DBG_PATH)) != std::string::npos;
  };
  auto whole = [](const PipedRun& run) {
    return run.status == 0 && run.output.find("Not enough memory") == std::string::npos &&
           run.output.find("Can`t") == std::string::npos;
  };
  const PipedRun plain = runAt(sessions[0], 0);
  ASSERT_TRUE(whole(plain)) << plain.output;
  std::string realEnd;
  for (const std::string& line : lines(plain.output))
    if (endsTheProgram(line)) realEnd = line;
  ASSERT_NE(realEnd, "") << plain.output;
  // Limits: every 128 pages from the loader's hand-over, every page over
  // the 64 below each session's top.
  std::vector<long> tops;
  for (const Session& session : sessions) {
    ASSERT_TRUE(whole(runAt(session, 0))) << session.name;
    tops.push_back(qv_test::lowest(0, 1 << 16, [&](long pages) { return whole(runAt(session, pages)); }));
  }
  const long start = qv_test::lowest(0, *std::min_element(tops.begin(), tops.end()), programStarted);
  std::vector<std::pair<size_t, long>> jobs;  // session, pages
  for (size_t s = 0; s < sessions.size(); ++s) {
    ASSERT_GT(tops[s] - start, 64) << sessions[s].name << ": no band between the loader's hand-over and the top";
    for (long pages = start; pages < tops[s] - 64; pages += 128) jobs.emplace_back(s, pages);
    for (long pages = tops[s] - 64; pages < tops[s]; ++pages) jobs.emplace_back(s, pages);
  }
  // Two sessions at a time.
  std::vector<PipedRun> results(jobs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w)
    workers.emplace_back([&] {
      for (size_t j; (j = next.fetch_add(1)) < jobs.size();) results[j] = runAt(sessions[jobs[j].first], jobs[j].second);
    });
  for (std::thread& worker : workers) worker.join();
  for (size_t j = 0; j < jobs.size(); ++j) {
    const Session& session = sessions[jobs[j].first];
    EXPECT_EQ(fault(session, results[j], realEnd), "")
        << session.name << " under " << limit(jobs[j].second) << " (" << jobs[j].second * kPage / 1024
        << " KB), status " << results[j].status << ":\n"
        << results[j].output;
  }
}

}  // namespace

#endif
