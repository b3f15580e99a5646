// The library example of docs/ide.md and the one
// in dbg/plugin/qvplugin_ide.h, run as they are written, through
// libqvdbg.so, on examples/sum.s built in a temp folder that stands for
// /w/p. Each statement is one call; what its comment says is checked:
//
//   Init("/w/p/sum.bin");                 // true (...)
//   PlContinue(file, nullptr, nullptr, &panel);
//   // panel.ReportPosition("/w/p/sum.s", 24, true)
//   Print("*(int*)0x88", 1);              // "0": ...
//
// Init's comment starts with its result, a Print's first quoted text is its
// answer, and a comment line holding panel.ReportPosition(...) is the report
// the call before it gives on the worker (waited for, then the worker until
// it is free again, as a host waits before it asks for values). A
// statement the test does not know fails it: the example cannot grow past
// what is checked.
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "ide_library.h"

namespace {

using ide_test::Library;
using ide_test::Recorder;

const char kExampleFolder[] = "/w/p";

// The example's lines without their leading `prefix`, from the line that
// declares the Panel to the first line that does not carry the prefix.
std::vector<std::string> ExampleLines(const std::string& path, const std::string& prefix) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    const bool carries = line.compare(0, prefix.size(), prefix) == 0;
    if (!inside && carries && line.find("struct Panel : TDBGParrent") != std::string::npos) inside = true;
    if (!inside) continue;
    if (!carries) break;
    lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Runs the example's lines one by one against the library; `folder` stands
// for /w/p.
void RunExample(const std::vector<std::string>& lines, const std::string& folder) {
  ASSERT_FALSE(lines.empty()) << "the example was not found";
  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.error;
  Recorder panel;
  char file[1024] = {};
  std::map<std::string, std::vector<char>> buffers;  // char NAME[] = "TEXT"
  const std::regex call(R"(^(\w+)\((.*)\);$)");
  const std::regex report(R"rx(panel\.ReportPosition\("([^"]*)", (\d+), (true|false)\))rx");
  const std::regex buffer(R"rx((\w+)\[\] = "([^"]*)")rx");
  const std::regex quoted(R"rx("([^"]*)")rx");
  const std::regex declaration(R"(^(struct Panel : TDBGParrent \{|int ReportPosition\(.*\) override;|\} panel;|char .*;)$)");
  size_t reports = 0;

  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const size_t slashes = line.find("//");
    std::string code = line.substr(0, slashes);
    const std::string comment = slashes == std::string::npos ? "" : line.substr(slashes + 2);
    code.erase(code.find_last_not_of(' ') + 1);
    code.erase(0, code.find_first_not_of(' '));
    std::smatch m;
    if (code.empty()) {
      // A report the call before gives on the worker.
      if (!std::regex_search(comment, m, report)) continue;
      ASSERT_TRUE(panel.waitFor(++reports));
      ASSERT_TRUE(ide_test::workerDone(lib));
      const ide_test::Report got = panel.reports().back();
      EXPECT_EQ(got.file, Replaced(m[1], kExampleFolder, folder));
      EXPECT_EQ(got.line, std::stoul(m[2]));
      EXPECT_EQ(got.valid, m[3] == "true");
      continue;
    }
    if (std::regex_match(code, declaration)) {
      for (auto it = std::sregex_iterator(code.begin(), code.end(), buffer); it != std::sregex_iterator(); ++it) {
        const std::string text = (*it)[2];
        buffers[(*it)[1]] = std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
      }
      continue;
    }
    ASSERT_TRUE(std::regex_match(code, m, call)) << "not a statement the test runs";
    const std::string function = m[1], args = m[2];
    std::smatch q;
    const bool hasText = std::regex_search(args, q, quoted);
    const std::string text = hasText ? Replaced(q[1], kExampleFolder, folder) : "";
    if (function == "Init") {
      ASSERT_TRUE(hasText);
      const bool expected = comment.find(" true") == 0;
      ASSERT_TRUE(expected || comment.find(" false") == 0) << "Init's comment gives no result";
      EXPECT_EQ(lib.Init(text.c_str()), expected);
    } else if (function == "PlBreak") {
      const std::string name = args.substr(0, args.find(','));
      ASSERT_EQ(buffers.count(name), 1u) << name;
      lib.PlBreak(buffers[name].data(), std::stoi(args.substr(args.find(',') + 1)));
    } else if (function == "PlContinue") {
      ASSERT_EQ(args, "file, nullptr, nullptr, &panel");
      lib.PlContinue(file, nullptr, nullptr, &panel);
    } else if (function == "Print") {
      ASSERT_TRUE(hasText);
      std::smatch answer;
      ASSERT_TRUE(std::regex_search(comment, answer, quoted)) << "Print's comment gives no answer";
      const char* got = lib.Print(text.c_str(), std::stoi(args.substr(args.rfind(',') + 1)));
      EXPECT_EQ(got != nullptr ? std::string(got) : "(null)", answer[1].str());
    } else if (function == "ClearBreaks" && args.empty()) {
      lib.ClearBreaks();
    } else if (function == "DeInit" && args.empty()) {
      lib.DeInit();
    } else {
      FAIL() << "a call the test does not run";
    }
  }
  EXPECT_EQ(panel.count(), reports) << "a report no comment tells of";
}

class ReadmeExample : public testing::Test {
 protected:
  void SetUp() override {
    folder = qv_test::makeTempDir("ide_readme_") + "p";
    qv_test::run("mkdir -p " + ide_test::shellQuote(folder));
    ide_test::writeFile(folder + "/sum.s", qv_test::readFile(ide_test::examplePath("sum.s")));
    // Built in its folder, as the manual's session builds it: the debug
    // tables name the source with that folder.
    const std::string log = qv_test::run("cd " + ide_test::shellQuote(folder) + " && " + QV_AS_PATH +
                                         " -o sum.o sum.s 2>&1 && " + QV_LD_PATH + " -o sum.bin sum.o 2>&1 && echo linked");
    ASSERT_NE(log.find("linked"), std::string::npos) << log;
  }
  std::string folder;
  const std::string root = std::string(QV_FIXTURES_DIR) + "/../../";
};

// What the library prints goes to the host's std::cout, through whatever
// buffer it has: here a text of the test's (gtest's own lines go to stdout).
class CoutText {
 public:
  CoutText() : mOld(std::cout.rdbuf(mText.rdbuf())) {}
  ~CoutText() { std::cout.rdbuf(mOld); }
  std::string text() const { return mText.str(); }

 private:
  std::ostringstream mText;
  std::streambuf* mOld;
};

TEST_F(ReadmeExample, TheManualsLibraryExampleHolds) {
  CoutText printed;
  RunExample(ExampleLines(root + "docs/ide.md", "    "), folder);
  EXPECT_NE(printed.text().find("Set breakpoint at sum.s:24(0x24)\n"), std::string::npos) << printed.text();
}

TEST_F(ReadmeExample, TheHeadersExampleHolds) {
  CoutText printed;
  RunExample(ExampleLines(root + "dbg/plugin/qvplugin_ide.h", "//   "), folder);
}

}  // namespace
