// The console sessions of the manual (README.md and docs/*.md) on
// examples/sum.s, run as written by the real qv-as, qv-ld and qv-dbg, and
// compared line for line with the text the manual shows. A session is an
// indented block that opens with "$ " command lines:
//
//   $ cd /w/d6 && qv-as -o sum.o sum.s && qv-ld -o sum.bin sum.o
//   $ qv-dbg sum.bin                  <- typed at the terminal from here on
//   QV-DBG started, enter your command:
//   n
//   ...
//
// The folders the manual names (/w/d6, and "..." for the folder of
// scripts/example.sh) stand for folders of a temp folder. A command line
// that pipes into qv-dbg runs as it is, its output the rest of the block;
// the last "$ qv-dbg IMAGE" of a block is a typed session: which of the
// block's lines are typed is found by running it, each line followed by
// the unknown command "@@", whose refusal closes that line's answer. The
// answer read so far must be the block's next lines; the line after them
// is the next one typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dbg_image.h"

#if DBG_IMAGE_TOOLS && defined(QV_DBG_PATH)

namespace {

using dbg_test::quote;

const char kSentinel[] = "@@";
const char kSentinelAnswer[] = "Command @@ is incorrect\n";

// The manual's sessions, by their first command line, with the folder each
// runs in (as the manual names it).
struct Session {
  const char* head;
  const char* folder;
};
const Session kSessions[] = {
    {"$ cd /w/d6 && qv-as -o sum.o sum.s && qv-ld -o sum.bin sum.o", "/w/d6"},
    {"$ printf 'b 24\\nc\\np #7\\nn\\np #7\\n' | qv-dbg sum.bin", "/w/d6"},
    {"$ qv-dbg build/example/sum.bin", "..."},
};

// The pages of the manual: README.md, then docs/*.md by name.
std::vector<std::string> ManualPages() {
  const std::string root = std::string(QV_FIXTURES_DIR) + "/../../";
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(root + "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path().string());
  std::sort(pages.begin(), pages.end());
  pages.insert(pages.begin(), root + "README.md");
  return pages;
}

// The indented blocks of a page that open with "$ ", without their
// indentation and trailing empty lines.
void AddCommandBlocks(const std::string& page, std::vector<std::vector<std::string>>& blocks) {
  std::ifstream in(page);
  std::vector<std::string> block;
  bool inside = false;
  auto close = [&] {
    while (!block.empty() && block.back().empty()) block.pop_back();
    if (inside) blocks.push_back(block);
    block.clear();
    inside = false;
  };
  for (std::string line; std::getline(in, line);) {
    const bool indented = line.compare(0, 4, "    ") == 0;
    if (!indented && !line.empty()) {
      close();
      continue;
    }
    if (indented && block.empty() && line.compare(4, 2, "$ ") == 0) inside = true;
    if (!inside && indented) continue;
    if (inside) block.push_back(indented ? line.substr(4) : "");
  }
  close();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A block of the manual ends at its last line that holds text.
std::string WithoutEmptyLinesAtTheEnd(std::string text) {
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
  return text;
}

std::string Joined(const std::vector<std::string>& lines, size_t from = 0, size_t to = std::string::npos) {
  std::string text;
  for (size_t i = from; i < std::min(to, lines.size()); ++i) text += lines[i] + "\n";
  return text;
}

class ReadmeSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    root = qv_test::makeTempDir("qvdbg_readme_");
    const std::string example = std::string(QV_FIXTURES_DIR) + "/../../examples/sum.s";
    // qv-as, qv-ld and qv-dbg by their names; sum.s in /w/d6, and where
    // scripts/example.sh finds it, with the image that script makes.
    const std::string made = qv_test::run(
        "cd " + quote(root) + " && mkdir -p bin w/d6 examples build/example && ln -s " + quote(QV_AS_PATH) +
        " bin/qv-as && ln -s " + quote(QV_LD_PATH) + " bin/qv-ld && ln -s " + quote(QV_DBG_PATH) +
        " bin/qv-dbg && cp " + quote(example) + " w/d6/sum.s && cp " + quote(example) +
        " examples/sum.s && cd build/example && ../../bin/qv-as -t -o sum.o " + quote(root + "examples/sum.s") +
        " 2>&1 && ../../bin/qv-ld -M -t -o sum.bin sum.o >/dev/null 2>&1 && echo made");
    ASSERT_NE(made.find("made"), std::string::npos) << made;
  }

  // The manual's folder names, and "...", made ours.
  std::string Local(const std::string& text) const {
    return Replaced(Replaced(text, "/w/d6", root + "w/d6"), "...", root.substr(0, root.size() - 1));
  }

  // What a command line prints, run by bash in `folder` with our programs.
  std::string Shell(const std::string& folder, const std::string& command) const {
    return qv_test::run("cd " + quote(folder) + " && PATH=" + quote(root + "bin") + ":\"$PATH\" bash -c " +
                        quote(command) + " 2>&1");
  }

  // Runs `lines` typed into qv-dbg: each line is the next the block shows
  // once the answers so far are the block's lines before it.
  void Typed(const std::string& folder, const std::string& start, const std::vector<std::string>& shown) {
    std::vector<std::string> typed;
    for (size_t rounds = 0; rounds <= shown.size(); ++rounds) {
      std::string input = std::string(kSentinel) + "\n";
      for (const std::string& line : typed) input += line + "\n" + kSentinel + "\n";
      std::ofstream(root + "typed.txt") << input;
      const std::string output = Shell(folder, start + " < " + quote(root + "typed.txt"));
      // The answers: the start, then each typed line's, each closed by the
      // sentinel's refusal; the typed lines go before their answers.
      std::string transcript;
      size_t from = 0;
      for (size_t i = 0; i <= typed.size(); ++i) {
        const size_t end = output.find(kSentinelAnswer, from);
        if (i > 0) transcript += typed[i - 1] + "\n";
        transcript += output.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (end == std::string::npos) {
          from = output.size();
          break;
        }
        from = end + std::strlen(kSentinelAnswer);
      }
      transcript += output.substr(from);
      const size_t lines = std::count(transcript.begin(), transcript.end(), '\n');
      if (lines >= shown.size()) {  // the end: what follows the block is empty lines
        EXPECT_EQ(WithoutEmptyLinesAtTheEnd(transcript), Local(Joined(shown)));
        return;
      }
      ASSERT_EQ(transcript, Local(Joined(shown, 0, lines))) << "typed so far: " << typed.size();
      typed.push_back(shown[lines]);
    }
    FAIL() << "the session did not end";
  }

  std::string root;  // stands for /, with bin/, w/d6/, examples/ and build/example/
};

TEST_F(ReadmeSessions, TheManualsConsoleSessionsHold) {
  std::vector<std::vector<std::string>> blocks;
  for (const std::string& page : ManualPages()) AddCommandBlocks(page, blocks);
  size_t run = 0;
  for (const auto& block : blocks) {
    const std::string& head = block.front();
    if (Joined(block).find("qv-dbg") == std::string::npos) continue;
    SCOPED_TRACE(head);
    const Session* session = nullptr;
    for (const Session& s : kSessions)
      if (head == s.head) session = &s;
    ASSERT_NE(session, nullptr) << "a session of the manual that this test does not run";
    ++run;
    const std::string folder = Local(std::string(session->folder) + "/");
    size_t commands = 0;
    while (commands < block.size() && block[commands].compare(0, 2, "$ ") == 0) ++commands;
    const std::vector<std::string> shown(block.begin() + long(commands), block.end());
    for (size_t i = 0; i + 1 < commands; ++i) EXPECT_EQ(Shell(folder, Local(block[i].substr(2))), "") << block[i];
    const std::string last = Local(block[commands - 1].substr(2));
    if (last.find('|') != std::string::npos) {
      EXPECT_EQ(WithoutEmptyLinesAtTheEnd(Shell(folder, last)), Local(Joined(shown)));
    } else {
      ASSERT_EQ(last.compare(0, 7, "qv-dbg "), 0) << last;
      Typed(folder, last, shown);
    }
  }
  EXPECT_EQ(run, std::size(kSessions));
}

}  // namespace

#endif
