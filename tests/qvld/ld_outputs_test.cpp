// What the outputs of a run may and may not be: a program started with its
// standard streams closed writes no listing into its outputs (qv-as, qv-ld
// and qv-dbg alike); no output of qv-ld is a file the link reads or another
// output of the same run; "-o /dev/null" links in full and writes nothing;
// a run stopped by any signal that ends it leaves the earlier files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "ld_link_support.h"

#if defined(QV_LD_PATH) && defined(QV_AS_PATH)

namespace {

using qvld_test::LdRun;
using qvld_test::LinkDir;

// The names in the directory, hidden ones (temporaries) too, but for the
// captured output of LinkDir::ld.
std::string names(const LinkDir& d) { return qv_test::run("ls -A " + d.dir() + " | grep -v '^\\.ld\\.'"); }

// `command` run by the shell in the directory; its exit status.
int shell(const LinkDir& d, const std::string& command) {
  const int raw = std::system(("cd " + d.dir() + " && " + command).c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string quoted(const char* path) { return std::string("'") + path + "'"; }

// An object of many global words: its map and -v listing are long enough
// to matter where they go.
std::string manyGlobals(int count) {
  std::string source = ".text\n.globl start\nstart: .long ext\n.data\n";
  for (int i = 0; i < count; ++i)
    source += ".globl word" + std::to_string(i) + "\nword" + std::to_string(i) + ": .long " + std::to_string(i) + "\n";
  return source;
}

// Each program started with standard descriptors closed writes its files as
// it does with them open: the listing, the map or the console output that
// would have gone to a closed descriptor goes nowhere, never into a file, and
// qv-dbg reads no commands out of its image.
TEST(LdOutputs, ClosedStandardStreamsLeaveTheOutputsAsTheyAre) {
  LinkDir d("ld_closed_");
  d.write("base.s", manyGlobals(500));
  d.write("ext.s", ".text\n.globl ext\next: .long 2\n.data\n.long 3\n");
  const std::string as = quoted(QV_AS_PATH), ld = quoted(QV_LD_PATH);
  ASSERT_EQ(shell(d, as + " -o ext.o ext.s"), 0);
  const std::vector<std::string> allClosed = {">&-", "2>&- >&-", "<&- >&- 2>&-"};
  struct Run {
    const char* what;
    std::string command;  // "@" stands for the redirections
    std::string open;     // the redirections of the run with open streams
    std::vector<std::string> closings;
    std::vector<std::string> files;  // what it writes
  };
  std::vector<Run> runs = {
      {"qv-as", "(" + as + " -v -t -o base.o base.s) @", ">/dev/null 2>&1", allClosed,
       {"base.o", "tcom.ipm.txt", "tcom.idm.txt"}},
      {"qv-ld", "(" + ld + " -M -v -t -o image.bin base.o ext.o) @", ">/dev/null 2>&1", allClosed,
       {"image.bin", "tcom.ipm.txt", "tcom.idm.txt"}},
  };
#ifdef QV_DBG_PATH
  const std::string dbg = quoted(QV_DBG_PATH);
  runs.push_back({"qv-dbg", "(printf 'm dump dm.txt\\nq\\n' | " + dbg + " image.bin) @", ">/dev/null 2>&1",
                  allClosed, {"dm.txt"}});
  // Its commands from a closed standard input: none, not the image's bytes.
  runs.push_back({"qv-dbg without commands", dbg + " image.bin @ >console.txt 2>&1", "</dev/null", {"<&-"},
                  {"console.txt"}});
#endif
  auto with = [](std::string command, const std::string& redirections) {
    return command.replace(command.find('@'), 1, redirections);
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(shell(d, with(r.command, r.open)), 0);
    std::vector<std::string> expected;
    for (const std::string& file : r.files) expected.push_back(qv_test::readFile(d.path(file)));
    for (const std::string& closing : r.closings) {
      SCOPED_TRACE(closing);
      for (const std::string& file : r.files) std::remove(d.path(file).c_str());
      EXPECT_EQ(shell(d, with(r.command, closing)), 0);
      for (size_t i = 0; i < r.files.size(); ++i)
        EXPECT_TRUE(qv_test::readFile(d.path(r.files[i])) == expected[i]) << r.files[i] << " differs";
    }
  }
}

// No output may be a file the link reads, nor another output of the run,
// compared as files (also through another name): refused before anything is
// written, every file left as it was.
TEST(LdOutputs, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
  LinkDir d("ld_collide_");
  d.assemble("base", ".text\n.globl start\nstart: .long ext\n");
  d.assemble("ext", ".text\n.globl ext\next: .long 2\n");
  d.assemble("unused", ".data\n.globl unused\nunused: .long 3\n");
  d.archive("libu.a", "unused.o");
  d.archive("libe.a", "ext.o");
  ASSERT_EQ(::mkdir(d.path("L").c_str(), 0700), 0);
  d.archive("L/libn.a", "unused.o");
  d.write("inc.ld", "SECTIONS { .text 0 : { *(.text) } }\n");
  d.write("main.ld", "INCLUDE inc.ld\n");
  d.write("input.ld", "INPUT(ext.o)\nSECTIONS { .text 0 : { *(.text) } }\n");
  ASSERT_EQ(shell(d, "ln base.o hard.o"), 0);
  struct Case {
    const char* what;
    std::string args;
    std::string err;
  };
  const Case cases[] = {
      {"a script INCLUDE reads", "-T main.ld -o inc.ld base.o ext.o",
       "qv-ld: fatal error: inc.ld: output file is also an input file\n"},
      {"the -T script", "-T main.ld -o main.ld base.o ext.o",
       "qv-ld: fatal error: main.ld: output file is also an input file\n"},
      {"an object", "-o ext.o base.o ext.o", "qv-ld: fatal error: ext.o: output file is also an input file\n"},
      {"an object by another name", "-o ./hard.o base.o ext.o",
       "qv-ld: fatal error: ./hard.o: output file is also an input file\n"},
      {"an object a script INPUT names", "-T input.ld -o ext.o base.o",
       "qv-ld: fatal error: ext.o: output file is also an input file\n"},
      {"an archive that gave a member", "-o libe.a base.o -L. -le",
       "qv-ld: fatal error: libe.a: output file is also an input file\n"},
      {"an archive searched in vain", "-o libu.a base.o -L. -lu -le",
       "qv-ld: fatal error: libu.a: output file is also an input file\n"},
      // Nothing is pending: the search opens no archive.
      {"an archive never opened", "-o L/libn.a base.o ext.o -L L -ln",
       "qv-ld: fatal error: L/libn.a: output file is also an input file\n"},
      {"an archive named with -l: and never opened", "-o libu.a base.o ext.o -l:./libu.a",
       "qv-ld: fatal error: libu.a: output file is also an input file\n"},
      {"a text image that is an object", "-t base.o ext.o tcom.ipm.txt",
       "qv-ld: fatal error: tcom.ipm.txt: output file is also an input file\n"},
      {"the image and the program-memory image", "-t -o tcom.ipm.txt base.o ext.o",
       "qv-ld: fatal error: tcom.ipm.txt: output file is also the text image 'tcom.ipm.txt'\n"},
      {"the image and the data-memory image", "-t -o ./tcom.idm.txt base.o ext.o",
       "qv-ld: fatal error: ./tcom.idm.txt: output file is also the text image 'tcom.idm.txt'\n"},
      {"the image and the whole-memory image", "-t -r -o tcom.ram.txt base.o ext.o",
       "qv-ld: fatal error: tcom.ram.txt: output file is also the text image 'tcom.ram.txt'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text image among the inputs is an object by that name.
    d.write("tcom.ipm.txt", qv_test::readFile(d.path("unused.o")));
    const std::string before = names(d);
    const std::string inc = qv_test::readFile(d.path("inc.ld")), ext = qv_test::readFile(d.path("ext.o"));
    LdRun r = d.ld(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(names(d), before);
    EXPECT_TRUE(qv_test::readFile(d.path("inc.ld")) == inc);
    EXPECT_TRUE(qv_test::readFile(d.path("ext.o")) == ext);
    std::remove(d.path("tcom.ipm.txt").c_str());
  }
}

// "-o /dev/null" links in full and keeps nothing: errors are still found;
// other outputs that are no regular file stay refused.
TEST(LdOutputs, TheNullDeviceAsOutput) {
  LinkDir d("ld_null_");
  d.assemble("base", ".text\n.globl start\nstart: .long ext\n");
  d.assemble("ext", ".text\n.globl ext\next: .long 2\n");
  ASSERT_EQ(::mkfifo(d.path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(d.path("dir").c_str(), 0700), 0);
  struct Case {
    const char* args;
    int status;
    std::string err;
    std::string out;  // a part of stdout
  };
  const Case cases[] = {
      {"-o /dev/null base.o ext.o", 0, "", ""},
      {"-M -o /dev/null base.o ext.o", 0, "", "\tGLOBAL ext                                                        0x00000004\n"},
      {"-o /dev/null base.o", 1, "base.o:(.text+0x00000000): undefined reference to 'ext'\n", ""},
      {"-o fifo base.o ext.o", 1, "qv-ld: fatal error: can't open 'fifo' for writing: not a regular file\n", ""},
      {"-o dir base.o ext.o", 1, "qv-ld: fatal error: can't open 'dir' for writing: not a regular file\n", ""},
  };
  const std::string before = names(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    LdRun r = d.ld(c.args, "timeout 20");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(names(d), before);
  }
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Any signal whose default ends the process, sent while the map fills a
// pipe that nobody reads: the process dies of it, and the earlier image and
// text images stay byte for byte, with no temporary beside them.
TEST(LdOutputs, EverySignalThatEndsTheLinkLeavesTheEarlierFiles) {
  LinkDir d("ld_signals_");
  // A map of some 240 KB, which fills the pipe.
  d.write("base.s", manyGlobals(3000));
  d.write("ext.s", ".text\n.globl ext\next: .long 2\n");
  for (const char* name : {"base", "ext"}) d.assemble(name, qv_test::readFile(d.path(std::string(name) + ".s")));
  d.write("image.bin", "earlier image");
  d.write("tcom.ipm.txt", "earlier program image");
  d.write("tcom.idm.txt", "earlier data image");
  const std::string before = names(d);
  for (int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signal));
    bool seen = false;
    const int status = qv_test::stopWhileOutputsArePending(
        QV_LD_PATH, "qv-ld", d.dir(), {"-t", "-M", "-o", "image.bin", "base.o", "ext.o"}, signal, &seen);
    EXPECT_TRUE(seen);
    EXPECT_EQ(status, 128 + signal);
    EXPECT_EQ(names(d), before);
    EXPECT_EQ(qv_test::readFile(d.path("image.bin")), "earlier image");
    EXPECT_EQ(qv_test::readFile(d.path("tcom.ipm.txt")), "earlier program image");
    EXPECT_EQ(qv_test::readFile(d.path("tcom.idm.txt")), "earlier data image");
  }
}

}  // namespace

#endif
