// The console sessions of the manual (README.md and docs/*.md), run as
// written by the real qv-as, qv-ld and qv-dbg (and gcc, ld and g++ where a
// session calls them), and compared line for line with the text the manual
// shows. A session is an indented block that opens with "$ " command lines:
//
//   $ cd /tmp/d6 && qv-as -o sum.o sum.s && qv-ld -o sum.bin sum.o
//   $ qv-dbg sum.bin                  <- typed at the terminal from here on
//   QV-DBG started, enter your command:
//   n
//   ...
//
// The command lines of a block run in one shell, in the folder the table
// below gives, as a user types them one after the other: a `cd` or an
// `export` holds for the lines after it. They print nothing but the last,
// whose output is the rest of the block. A last line "qv-dbg IMAGE" with no
// pipe is a typed session: which of the block's lines are typed is found by
// running it, each line followed by the unknown command "@@", whose refusal
// closes that line's answer. The answer read so far must be the block's
// next lines; the line after them is the next one typed.
//
// The folders the manual names stand for folders of a temp folder: "..." and
// the folder the manual starts in for the toolchain's folder (with
// examples/, dbg/plugin/ and the programs where a build puts them), /tmp/d6
// for the folder the first program makes. The blocks run in the manual's
// order, README.md first, as a reader follows them: later pages use the
// files that README.md's blocks made in /tmp/d6.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dbg_image.h"

#if DBG_IMAGE_TOOLS && defined(QV_DBG_PATH)

namespace {

using dbg_test::quote;

const char kSentinel[] = "@@";
const char kSentinelAnswer[] = "Command @@ is incorrect\n";
const char kToolchain[] = "...";  // the toolchain's folder

// The manual's sessions, by their first command line, with the folder each
// runs in (as the manual names it). Every block of the manual is one of
// them, and each of them is met.
struct Session {
  const char* head;
  const char* folder;
};
const Session kSessions[] = {
    // README.md: the first program, the C image, the IDE host.
    {"$ export QV=$PWD", kToolchain},
    {"$ gcc -m32 -g -S m.c && sed -i 's/^\\(\\s*\\.loc\\s[^#]*\\)/\\1 basic_block /' m.s && gcc -m32 -g -c m.s && "
     "ld -m elf_i386 -e 0 -o m m.o",
     "/tmp/d6"},
    {"$ g++ -std=c++17 -I $QV/dbg/plugin -o ide_host ide_host.cpp -L $QV/build/dbg/plugin -lqvdbg "
     "-Wl,-rpath,$QV/build/dbg/plugin",
     "/tmp/d6"},
    // The pages' openers.
    {"$ printf 'p there\\np there->x\\np sizeof(origin)\\nj 15\\np i\\n' | qv-dbg m", "/tmp/d6"},
    {"$ printf 'start:  x := getrg_l #GPR25\\n        complete\\n' > bad.s", "/tmp/d6"},
    {"$ printf 'n\\np #7:#9\\n' | qv-dbg sum.bin", "/tmp/d6"},
    {"$ echo 'SECTIONS { .text 0 : { *(.text) } .data 0x400 : { *(.data) } }' > link.ld", "/tmp/d6"},
    // docs/qv-dbg.md
    {"$ cd /tmp/d6 && qv-as -o sum.o sum.s && qv-ld -o sum.bin sum.o", "/tmp/d6"},
    {"$ printf 'b 24\\nc\\np #7\\nn\\np #7\\n' | qv-dbg sum.bin", "/tmp/d6"},
    {"$ qv-dbg build/example/sum.bin", kToolchain},
    {"$ qv-dbg sum.bin", "/tmp/d6"},  // its files, lines and lists
    {"$ qv-dbg m", "/tmp/d6"},        // a breakpoint on the C image
};

// The examples that README.md shows whole.
const char* const kShownWhole[] = {"m.c", "ide_host.cpp"};

std::string SourceRoot() { return std::string(QV_FIXTURES_DIR) + "/../../"; }

// The pages of the manual: README.md, then docs/*.md by name.
std::vector<std::string> ManualPages() {
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(SourceRoot() + "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path().string());
  std::sort(pages.begin(), pages.end());
  pages.insert(pages.begin(), SourceRoot() + "README.md");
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

// Where the command lines before a block's last left the shell.
struct ShellState {
  std::string folder, path;
};

class ReadmeSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    root = qv_test::makeTempDir("qvdbg_readme_");
    toolchain = root + "qv";
    // The toolchain's folder: the examples, the plug-in's headers, the
    // programs where a build puts them, and the image scripts/example.sh
    // makes.
    std::string made = "cd " + quote(root) + " && mkdir -p qv/examples qv/dbg qv/build/src/qvas qv/build/src/qvld " +
                       "qv/build/dbg/debugger qv/build/dbg/plugin qv/build/example tmp && cd qv && cp " +
                       quote(SourceRoot()) + "examples/* examples/ && ln -s " + quote(SourceRoot() + "dbg/plugin") +
                       " dbg/plugin && ln -s " + quote(QV_AS_PATH) + " build/src/qvas/qv-as && ln -s " +
                       quote(QV_LD_PATH) + " build/src/qvld/qv-ld && ln -s " + quote(QV_DBG_PATH) +
                       " build/dbg/debugger/qv-dbg";
#ifdef QV_LIBQVDBG_PATH
    made += " && ln -s " + quote(QV_LIBQVDBG_PATH) + " build/dbg/plugin/libqvdbg.so";
#endif
    made += " && cd build/example && ../src/qvas/qv-as -t -o sum.o " + quote(toolchain + "/examples/sum.s") +
            " 2>&1 && ../src/qvld/qv-ld -M -t -o sum.bin sum.o >/dev/null 2>&1 && echo made";
    made = qv_test::run(made);
    ASSERT_NE(made.find("made"), std::string::npos) << made;
  }

  // The manual's folder names made ours.
  std::string Local(const std::string& text) const {
    return Replaced(Replaced(text, "/tmp/d6", root + "tmp/d6"), kToolchain, toolchain);
  }

  // A command line as it runs here. A sanitized library loads only into a
  // program built with the same sanitizers.
  static std::string Runnable(const std::string& line) {
#ifdef QV_SANITIZE_FLAGS
    if (line.compare(0, 4, "g++ ") == 0) return "g++ " QV_SANITIZE_FLAGS " " + line.substr(4);
#endif
    return line;
  }

  // What `script` prints (standard output and error), run by bash in
  // `state`, with QV naming the toolchain's folder as the README sets it.
  std::string Shell(const ShellState& state, const std::string& script) const {
    return qv_test::run("cd " + quote(state.folder) + " && QV=" + quote(toolchain) + " PATH=" + quote(state.path) +
                        " bash -c " + quote(script) + " 2>&1");
  }

  // Runs `lines` (command lines of the manual) one after the other in one
  // shell from `folder`; they must print nothing. Gives the folder and PATH
  // they leave. The programs are on the PATH as the README puts them, unless
  // the lines put them there themselves.
  ShellState Prepared(const std::string& folder, const std::vector<std::string>& lines) const {
    std::string path = "$PATH", script;
    bool setsPath = false;
    for (const std::string& line : lines) {
      script += Runnable(Local(line)) + "\n";
      setsPath = setsPath || line.compare(0, 12, "export PATH=") == 0;
    }
    ShellState start{folder, qv_test::run("printf %s \"$PATH\"")};
    if (!setsPath)
      start.path = toolchain + "/build/src/qvas:" + toolchain + "/build/src/qvld:" + toolchain +
                   "/build/dbg/debugger:" + start.path;
    const std::string mark = "@@state\n";
    const std::string output = Shell(start, script + "printf '" + mark + "%s\\n%s' \"$PWD\" \"$PATH\"");
    const size_t at = output.rfind(mark);
    EXPECT_NE(at, std::string::npos) << output;
    if (at == std::string::npos) return start;
    EXPECT_EQ(output.substr(0, at), "") << script;
    const std::string state = output.substr(at + mark.size());
    const size_t end = state.find('\n');
    return {state.substr(0, end), state.substr(end + 1)};
  }

  // Runs `lines` typed into qv-dbg: each line is the next the block shows
  // once the answers so far are the block's lines before it.
  void Typed(const ShellState& state, const std::string& start, const std::vector<std::string>& shown) {
    std::vector<std::string> typed;
    for (size_t rounds = 0; rounds <= shown.size(); ++rounds) {
      std::string input = std::string(kSentinel) + "\n";
      for (const std::string& line : typed) input += line + "\n" + kSentinel + "\n";
      std::ofstream(root + "typed.txt") << input;
      const std::string output = Shell(state, start + " < " + quote(root + "typed.txt"));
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

  std::string root;       // stands for /, with qv/ and tmp/
  std::string toolchain;  // root + "qv": the toolchain's folder
};

TEST_F(ReadmeSessions, TheManualsConsoleSessionsHold) {
  std::vector<std::vector<std::string>> blocks;
  for (const std::string& page : ManualPages()) AddCommandBlocks(page, blocks);
  std::vector<bool> met(std::size(kSessions));
  for (const auto& block : blocks) {
    const std::string& head = block.front();
    SCOPED_TRACE(head);
    const Session* session = nullptr;
    for (const Session& s : kSessions)
      if (head == s.head) session = &s;
    ASSERT_NE(session, nullptr) << "a session of the manual that this test does not run";
    met[size_t(session - kSessions)] = true;
#ifndef QV_LIBQVDBG_PATH
    if (Joined(block).find("-lqvdbg") != std::string::npos) continue;  // no library to link with
#endif
    size_t commands = 0;
    std::vector<std::string> before;
    for (; commands < block.size() && block[commands].compare(0, 2, "$ ") == 0; ++commands)
      before.push_back(block[commands].substr(2));
    const std::vector<std::string> shown(block.begin() + long(commands), block.end());
    const std::string last = Local(before.back());
    before.pop_back();
    const ShellState state = Prepared(Local(session->folder), before);
    if (last.compare(0, 7, "qv-dbg ") == 0 && last.find('|') == std::string::npos)
      Typed(state, last, shown);
    else
      EXPECT_EQ(WithoutEmptyLinesAtTheEnd(Shell(state, Runnable(last))), Local(Joined(shown)));
  }
  for (size_t i = 0; i < met.size(); ++i) EXPECT_TRUE(met[i]) << "not in the manual: " << kSessions[i].head;
}

// README.md shows the examples it builds whole, as the files hold them.
TEST_F(ReadmeSessions, TheReadmeShowsItsExamplesWhole) {
  const std::string readme = qv_test::readFile(SourceRoot() + "README.md");
  for (const char* name : kShownWhole) {
    std::string shown;
    std::istringstream lines(qv_test::readFile(SourceRoot() + "examples/" + name));
    for (std::string line; std::getline(lines, line);) shown += (line.empty() ? "" : "    ") + line + "\n";
    EXPECT_NE(readme.find("\n\n" + shown + "\n"), std::string::npos) << name;
  }
}

}  // namespace

#endif
