// End-to-end runs of the qv-as program: options and their messages, exit
// statuses, the input and output checks, where a failing run stops, and the
// files a run leaves behind (object, text images).
//
//   qv-as -o a.o -o b.o prog.s   ->  stderr "qv-as: reuse '-o' option\n",
//                                    the usage text on stdout, status 1
//
// Every run happens in a private temporary directory, which is also the
// program's working directory, with argv[0] set to "qv-as".
#ifdef QV_AS_PATH

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include "qv_test_support.h"
#include "qvas_run.h"

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "Usage: qv-as [options] <file>\n"
    "\n"
    "options:\n"
    "\t-I, --include-path=DIR - add DIR to search list for .include directives\n"
    "\t-o, --output=objfile - place output in file objfile\n"
    "\t-v, --verbose - show verbose assembly log\n"
    "\t-t, --tcom - also generate files with raw code and data\n"
    "\t-V - print assembler version number\n"
    "\t-h, --help - show this message and exit\n"
    "\n"
    "file - source file for compilation\n";

const char* const kVersion = "QV D6 assembler version 1.0.0\n";

using namespace qvas_run;

// --- The command line ------------------------------------------------------

struct CommandLineCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  std::string object;  // the file the run must leave; "" when no "prog.o" may exist
};

// Each case runs in a fresh directory holding the clean source "prog.s", the
// directory "sub" and the file "sub/x.s".
TEST(CliTest, CommandLineMessagesAndStatuses) {
  const std::string usage = kUsage;
  const std::vector<CommandLineCase> cases = {
      {{}, usage, "", 1, ""},
      {{"prog.s"}, "", "", 0, "prog.o"},
      {{"-h", "prog.s"}, usage, "", 0, ""},
      {{"--help", "prog.s", "other.s"}, usage, "", 0, ""},
      {{"-q", "-h", "prog.s"}, usage, "qv-as: unrecognized option '-q'\n", 0, ""},
      {{"-V"}, kVersion, "", 0, ""},
      {{"-V", "prog.s"}, kVersion, "", 0, "prog.o"},
      {{"-o", "a.o", "-o", "b.o", "prog.s"}, usage, "qv-as: reuse '-o' option\n", 1, ""},
      {{"-I", "nodir", "prog.s"},
       "",
       "qv-as: invalid value 'nodir' for '--include-path' option: no such directory; ignore\n",
       0,
       "prog.o"},
      {{"--include-path=prog.s", "prog.s"},
       "",
       "qv-as: invalid value 'prog.s' for '--include-path' option: is not a directory; ignore\n",
       0,
       "prog.o"},
      {{"-I", "sub", "prog.s"}, "", "", 0, "prog.o"},
      {{"-q", "prog.s"}, usage, "qv-as: unrecognized option '-q'\n", 1, ""},
      {{"-vq", "prog.s"}, usage, "qv-as: unrecognized option '-q'\n", 1, ""},
      {{"--frobnicate=3", "prog.s"}, usage, "qv-as: unrecognized option '--frobnicate=3'\n", 1, ""},
      {{"--tcom=1", "prog.s"}, usage, "qv-as: unrecognized option '--tcom=1'\n", 1, ""},
      {{"prog.s", "-o"}, usage, "qv-as: option '-o' requires an argument\n", 1, ""},
      {{"prog.s", "--output"}, usage, "qv-as: option '-o' requires an argument\n", 1, ""},
      {{"prog.s", "-I"}, usage, "qv-as: option '-I' requires an argument\n", 1, ""},
      {{"prog.s", "other.s"}, usage, "qv-as: to many files specified:\n\tprog.s\n\tother.s\n", 1, ""},
      {{"-v"}, usage, "qv-as: no file specified\n", 1, ""},
      {{"nope.s"}, "", "Error: can't open 'nope.s' for reading: no such file\n", 1, ""},
      {{"sub"}, "", "Error: can't open 'sub' for reading: no regular file\n", 1, ""},
      // A backslash is a file-name character: "sub\\x.s" is not "sub/x.s".
      {{"sub\\x.s"}, "", "Error: can't open 'sub\\x.s' for reading: no such file\n", 1, ""},
      {{"a\\b.s"}, "", "", 0, "a\\b.o"},
      {{"-o", "sub", "prog.s"}, "", "Error: 'sub' is not a regular file\n", 1, ""},
      {{"-o", "nodir/x.o", "prog.s"}, "", "Error: can't create 'nodir/x.o': no 'nodir/' directory\n", 1, ""},
      {{"--output=sub/p.o", "prog.s"}, "", "", 0, "sub/p.o"},
  };
  for (const CommandLineCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("qv-as" + line);
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ws.copyFixture("ok.s", "prog.s");
    ws.mkdir("sub");
    ws.copyFixture("ok.s", "sub/x.s");
    ws.copyFixture("ok.s", "a\\b.s");

    Outcome r = ws.run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    if (c.object.empty())
      EXPECT_FALSE(ws.exists("prog.o"));
    else
      EXPECT_TRUE(ws.exists(c.object));
  }
}

// The default object goes to the working directory, named after the source
// without its last suffix.
TEST(CliTest, DefaultOutputIsInTheWorkingDirectory) {
  struct Case {
    std::string source, object, notThere;
  };
  const std::vector<Case> cases = {
      {"dir/prog.old.s", "prog.old.o", "dir/prog.old.o"},
      {"prog", "prog.o", "prog.old.o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ws.mkdir("dir");
    ws.copyFixture("ok.s", c.source);
    Outcome r = ws.run({c.source});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ws.exists(c.object));
    EXPECT_FALSE(ws.exists(c.notThere));
  }
}

// Removing the old output first would delete the source: such a run is
// refused and leaves the source alone, however the output is named. "@DIR@"
// stands for the name of the workspace directory.
TEST(CliTest, OutputNamingTheInputIsRefused) {
  struct Case {
    std::string source;
    std::vector<std::string> args;
    std::string output;  // as the message shows it
  };
  const std::vector<Case> cases = {
      {"prog.s", {"-o", "prog.s", "prog.s"}, "prog.s"},
      {"prog.s", {"-o", "./prog.s", "prog.s"}, "./prog.s"},
      {"prog.s", {"--output=../@DIR@/prog.s", "prog.s"}, "../@DIR@/prog.s"},
      {"prog.o", {"prog.o"}, "./prog.o"},
      // The text images of -t, whose names are fixed.
      {"tcom.ipm.txt", {"-t", "-o", "x.o", "tcom.ipm.txt"}, "tcom.ipm.txt"},
      {"tcom.idm.txt", {"--tcom", "-o", "x.o", "tcom.idm.txt"}, "tcom.idm.txt"},
  };
  for (Case c : cases) {
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    const std::string dirName = fs::path(ws.path("x")).parent_path().filename().string();
    for (std::string* text : {&c.args[0], &c.output}) {
      size_t at = text->find("@DIR@");
      if (at != std::string::npos) text->replace(at, 5, dirName);
    }
    SCOPED_TRACE(c.args[0]);
    const std::string source = readFile(fixture("ok.s"));
    ws.write(c.source, source);
    Outcome r = ws.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: '" + c.output + "' is the input file\n");
    EXPECT_EQ(ws.read(c.source), source);
  }
}

// A file read through .include is an input too: an output that is the same
// file (by device and inode, whatever the names) is refused at the
// directive, nothing is written and every earlier file stays as it was.
TEST(CliTest, OutputNamingAnIncludedFileIsRefused) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string source;  // of prog.s
    std::string err;
  };
  const std::string object = "an object of an earlier run";
  const std::vector<Case> cases = {
      {"default object", {"prog.s"}, "        .include \"prog.o\"\n",
       "prog.s:1:9: error: 'prog.o' is the output file './prog.o'; not included\n"},
      {"named object", {"-o", "out.o", "prog.s"}, ".long 1\n.include \"out.o\"\n",
       "prog.s:2:1: error: 'out.o' is the output file 'out.o'; not included\n"},
      {"found on the include path", {"-I", "lib", "-o", "lib/x.o", "prog.s"}, ".include \"x.o\"\n",
       "prog.s:1:1: error: 'x.o' is the output file 'lib/x.o'; not included\n"},
      {"included from an included file", {"-o", "out.o", "prog.s"}, ".include \"lib/a.inc\"\n",
       "lib/a.inc:2:1: error: 'out.o' is the output file 'out.o'; not included\n"},
      {"another name of the object", {"-o", "out.o", "prog.s"}, ".include \"alias.o\"\n",
       "prog.s:1:1: error: 'alias.o' is the output file 'out.o'; not included\n"},
      {"text image of -t", {"-t", "-o", "out.o", "prog.s"}, ".include \"tcom.ipm.txt\"\n",
       "prog.s:1:1: error: 'tcom.ipm.txt' is the output file 'tcom.ipm.txt'; not included\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ws.mkdir("lib");
    ws.write("prog.s", c.source);
    ws.write("lib/a.inc", ".long 2\n.include \"out.o\"\n");
    for (const char* name : {"prog.o", "out.o", "lib/x.o", "tcom.ipm.txt", "tcom.idm.txt"}) ws.write(name, object);
    ASSERT_EQ(::link(ws.path("out.o").c_str(), ws.path("alias.o").c_str()), 0);
    Outcome r = ws.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    for (const char* name : {"prog.o", "out.o", "lib/x.o", "tcom.ipm.txt", "tcom.idm.txt"}) EXPECT_EQ(ws.read(name), object) << name;
    EXPECT_EQ(ws.names(), (std::vector<std::string>{"alias.o", "lib", "out.o", "prog.o", "prog.s", "tcom.idm.txt",
                                                    "tcom.ipm.txt"}));
  }
  // Without -t the text images are no outputs: including one is allowed.
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.write("prog.s", ".include \"tcom.ipm.txt\"\n");
  ws.write("tcom.ipm.txt", ".long 3\n");
  Outcome r = ws.run({"-o", "out.o", "prog.s"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ws.exists("out.o"));
}

// --- Where a run stops -----------------------------------------------------

// Each stage that leaves an error ends the run: its messages are all that is
// printed, no object or image is written and earlier ones stay as they were.
TEST(CliTest, FirstStageWithErrorsEndsTheRun) {
  struct Case {
    std::string fixture;
    std::string err;
    int status;
  };
  const std::vector<Case> cases = {
      // The parser's error hides the switchboard fault: the check never runs.
      {"parse_error.s", "prog.s:7:16: error: stop here\n", 1},
      {"semantic_error.s", "prog.s:4:9: error: switchboard reference to command without result\n", 1},
      {"calc_error.s", "prog.s:3:15: error: division by zero in expression\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ws.copyFixture(c.fixture, "prog.s");
    ws.write("prog.o", "an object of an earlier run");
    ws.write("other.o", "another object of an earlier run");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-t", "prog.s"}, std::vector<std::string>{"-t", "-o", "other.o", "prog.s"}}) {
      Outcome r = ws.run(args);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(ws.names(), (std::vector<std::string>{"other.o", "prog.o", "prog.s"}));
    EXPECT_EQ(ws.read("prog.o"), "an object of an earlier run");
    EXPECT_EQ(ws.read("other.o"), "another object of an earlier run");
  }
}

// Runs qv-as with `args` and its standard output on a pipe that nobody
// reads, so that a long listing blocks it after the outputs were written
// to temporaries and before they are renamed into place; ends it there
// with `signal` (SIGPIPE: by closing the pipe's reading end). The outcome's
// status is 128 + the signal that ended it.
Outcome stopWhileOutputsArePending(const Workspace& ws, const std::vector<std::string>& args, int signal) {
  Outcome result;
  bool seen = false;
  result.status = qv_test::stopWhileOutputsArePending(QV_AS_PATH, "qv-as", fs::path(ws.path("")).string(), args,
                                                       signal, &seen);
  result.err = seen ? "" : "no temporary seen";
  return result;
}

// The standard output and error of a shell command run in the workspace,
// followed by "status N".
Outcome shellRun(const Workspace& ws, const std::string& command) {
  Outcome result;
  result.err = ws.shell("{ " + command + "; } 2>&1; echo status $?");
  result.status = 0;
  return result;
}

// A run that fails at any point, or is stopped, leaves the object and the
// text images of an earlier run byte for byte as they were, and no
// temporary.
TEST(CliTest, FailingRunKeepsEarlierFilesByteForByte) {
  // 16 KB of .data: an object of 16.5 KB, a data image of 34 KB.
  std::string big = "        .data\n        .fill 4000, 1, 0x55\n";
  for (int i = 0; i < 3000; ++i) big += "        .long " + std::to_string(i) + "\n";
  // 48 KB of .data: an object of 48.5 KB, a data image of 102 KB and a
  // listing of 181 KB, which fills a pipe.
  std::string listed = "        .data\n";
  for (int i = 0; i < 12000; ++i) listed += "        .long " + std::to_string(i) + "\n";
  const std::string qvas = "'" QV_AS_PATH "'";
  struct Case {
    const char* what;
    std::string source;
    std::function<Outcome(const Workspace&)> run;
    int status;
    std::string err;  // a prefix of stderr
  };
  const std::vector<Case> cases = {
      {"parse error", "        .error \"no\"\n", [](const Workspace& ws) { return ws.run({"-t", "prog.s"}); }, 1,
       "prog.s:1:16: error: no\n"},
      {"object past the file-size limit", big,
       [](const Workspace& ws) { return ws.run({"-t", "prog.s"}, false, 1000); }, 1,
       "qv-as-d6: error: can't write into specified file './prog.o': File too large\n"},
      {"data image past the file-size limit", big,
       [](const Workspace& ws) { return ws.run({"-t", "prog.s"}, false, 20000); }, 1,
       "qv-as-d6: error: failed to write file 'tcom.idm.txt': File too large\n"},
      {"listing past the file-size limit", listed,
       [](const Workspace& ws) { return ws.run({"-v", "-t", "prog.s"}, false, 150000); }, 1,
       "qv-as: error: can't write to the standard output\n"},
      {"standard output full", big,
       [qvas](const Workspace& ws) { return shellRun(ws, qvas + " -v -t prog.s >/dev/full"); }, 0,
       "qv-as: error: can't write to the standard output\nstatus 1\n"},
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer needs more address space
      {"out of memory", "        .byte 1\n        .p2align 38\n        .byte 2\n",
       [qvas](const Workspace& ws) { return shellRun(ws, "ulimit -v 1000000; " + qvas + " -t prog.s"); }, 0,
       "qv-as: error: out of memory\nstatus 1\n"},
#endif
      {"SIGTERM while the listing is written", listed,
       [](const Workspace& ws) { return stopWhileOutputsArePending(ws, {"-v", "-t", "prog.s"}, SIGTERM); },
       128 + SIGTERM, ""},
      {"SIGINT while the listing is written", listed,
       [](const Workspace& ws) { return stopWhileOutputsArePending(ws, {"-v", "-t", "prog.s"}, SIGINT); },
       128 + SIGINT, ""},
      {"reader of the listing goes away", listed,
       [](const Workspace& ws) { return stopWhileOutputsArePending(ws, {"-v", "-t", "prog.s"}, SIGPIPE); },
       128 + SIGPIPE, ""},
      {"SIGQUIT while the listing is written", listed,
       [](const Workspace& ws) { return stopWhileOutputsArePending(ws, {"-v", "-t", "prog.s"}, SIGQUIT); },
       128 + SIGQUIT, ""},
      {"SIGUSR1 while the listing is written", listed,
       [](const Workspace& ws) { return stopWhileOutputsArePending(ws, {"-v", "-t", "prog.s"}, SIGUSR1); },
       128 + SIGUSR1, ""},
      {"SIGXFSZ sent while the listing is written", listed,
       [](const Workspace& ws) { return stopWhileOutputsArePending(ws, {"-v", "-t", "prog.s"}, SIGXFSZ); },
       128 + SIGXFSZ, ""},
      {"the object named as the data image", "        .long 1\n",
       [](const Workspace& ws) { return ws.run({"-t", "-o", "tcom.idm.txt", "prog.s"}); }, 1,
       "qv-as-d6: error: failed to open file 'tcom.idm.txt' for writing\n"},
  };
  // An object with every byte value, and images without a final line break.
  std::string earlierObject;
  for (int i = 0; i < 256; ++i) earlierObject += char(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ws.write("prog.s", c.source);
    ws.write("prog.o", earlierObject);
    ws.write("tcom.idm.txt", "earlier data image\r\n");
    ws.write("tcom.ipm.txt", "earlier program image");
    Outcome r = c.run(ws);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(ws.names(), (std::vector<std::string>{"prog.o", "prog.s", "tcom.idm.txt", "tcom.ipm.txt"}));
    // Compared, not printed: a replaced file would flood the report.
    EXPECT_TRUE(ws.read("prog.o") == earlierObject);
    EXPECT_TRUE(ws.read("tcom.idm.txt") == "earlier data image\r\n");
    EXPECT_TRUE(ws.read("tcom.ipm.txt") == "earlier program image");
  }
}

// The exit status is the error count, capped so that no count reads as
// success.
TEST(CliTest, ExitStatusIsTheErrorCountUpTo255) {
  const std::vector<std::pair<int, int>> cases = {{2, 2}, {255, 255}, {256, 255}, {300, 255}};
  for (const auto& [errors, status] : cases) {
    SCOPED_TRACE(errors);
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    std::string source;
    for (int i = 0; i < errors; ++i) source += "        .error \"e\"\n";
    ws.write("many.s", source);
    Outcome r = ws.run({"many.s"});
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.err.find("many.s:1:16: error: e\n"), 0u);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), errors);
    EXPECT_FALSE(ws.exists("many.o"));
  }
}

// Warnings do not count; with -v they follow the section listing.
TEST(CliTest, WarningsFollowTheVerboseListingAndExitZero) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.copyFixture("warning.s");
  Outcome separate = ws.run({"-v", "warning.s"});
  EXPECT_EQ(separate.status, 0);
  EXPECT_EQ(separate.err, "warning.s:4:18: warning: careful\n");
  EXPECT_NE(separate.out.find(".data (flags: \"aw\", type: @progbits, entsize: 0)\n"), std::string::npos);

  Outcome merged = ws.run({"-v", "warning.s"}, true);
  EXPECT_EQ(merged.status, 0);
  EXPECT_EQ(merged.out, separate.out + separate.err);
  EXPECT_TRUE(ws.exists("warning.o"));
}

// --- Text images -----------------------------------------------------------

// Two hex digits per byte, eight bytes a line; a short last line is padded
// with "00" and has no line break, a full one keeps its break.
TEST(CliTest, TextImagesOfProgramAndDataMemory) {
  struct Case {
    std::string source, ipm, idm;
  };
  const std::vector<Case> cases = {
      {"        .text\n        .long 0x11223344, 0x55667788, 0x99AABBCC\n",
       "4433221188776655\nCCBBAA9900000000", ""},
      {"        .data\n        .byte 1, 0xAB, 0x10\n", "", "01AB100000000000"},
      {"        .data\n        .long 1, 2, 3, 4\n", "", "0100000002000000\n0300000004000000\n"},
      {"        .data\n        .byte 0,1,2,3,4,5,6,7,8\n", "", "0001020304050607\n0800000000000000"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ws.write("img.s", c.source);
    ws.write("tcom.ipm.txt", "stale content of an earlier run\n");
    Outcome r = ws.run({"--tcom", "img.s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(ws.exists("tcom.ipm.txt"));
    ASSERT_TRUE(ws.exists("tcom.idm.txt"));
    EXPECT_EQ(ws.read("tcom.ipm.txt"), c.ipm);
    EXPECT_EQ(ws.read("tcom.idm.txt"), c.idm);
  }
}

// The images hold exactly the bytes of .text and .data that the object holds.
TEST(CliTest, TextImagesMatchTheObjectSections) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.write("sum.s", readFile(std::string(QV_FIXTURES_DIR) + "/../../examples/sum.s"));
  Outcome r = ws.run({"-t", "sum.s"});
  ASSERT_EQ(r.status, 0);
  for (const auto& [section, imageName] : {std::pair<std::string, std::string>{".text", "tcom.ipm.txt"},
                                           std::pair<std::string, std::string>{".data", "tcom.idm.txt"}}) {
    SCOPED_TRACE(section);
    std::string hex = ws.shell("objcopy -I elf32-little -O binary -j " + section +
                               " sum.o section.bin && od -An -v -tx1 section.bin | tr -d ' \\n' | tr a-f A-F");
    ASSERT_FALSE(hex.empty());
    while (hex.size() % 16 != 0) hex += "00";
    std::string image = ws.read(imageName);
    image.erase(std::remove(image.begin(), image.end(), '\n'), image.end());
    EXPECT_EQ(image, hex);
  }
}

// The object and the text images appear together or not at all: a run that
// fails at any point keeps the images of an earlier run, leaves no object and
// no temporary file behind.
TEST(CliTest, OutputsAppearTogetherOrNotAtAll) {
  // 4000 bytes of .data: an object of about 4.5 KB, a data image of 9 KB.
  const std::string big = "        .data\n        .fill 4000, 1, 0x55\n";
  struct Case {
    const char* what;
    std::string source;
    rlim_t fileSizeLimit;
    bool programImageIsADirectory;
    std::string err;  // a prefix when it ends without a line break
    int status;
  };
  const std::vector<Case> cases = {
      {"program-memory image cannot be opened", "        .data\n        .long 1\n", RLIM_INFINITY, true,
       "qv-as-d6: error: failed to open file 'tcom.ipm.txt' for writing\n", 1},
      {"object cannot be written (disk full)", big, 1000, false, "qv-as-d6: error: ", 1},
      {"data-memory image cannot be written (disk full)", big, 6000, false,
       "qv-as-d6: error: failed to write file 'tcom.idm.txt': File too large\n", 1},
      {"assembly fails before writing", "        .long 1 / 0\n", RLIM_INFINITY, false,
       "prog.s:1:15: error: division by zero in expression\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ws.write("prog.s", c.source);
    ws.write("tcom.idm.txt", "earlier data image");
    if (c.programImageIsADirectory)
      ws.mkdir("tcom.ipm.txt");
    else
      ws.write("tcom.ipm.txt", "earlier program image");
    Outcome r = ws.run({"-t", "prog.s"}, false, c.fileSizeLimit);
    EXPECT_EQ(r.status, c.status);
    if (!c.err.empty() && c.err.back() == '\n')
      EXPECT_EQ(r.err, c.err);
    else
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(ws.names(), (std::vector<std::string>{"prog.s", "tcom.idm.txt", "tcom.ipm.txt"}));
    EXPECT_EQ(ws.read("tcom.idm.txt"), "earlier data image");
    if (!c.programImageIsADirectory) {
      EXPECT_EQ(ws.read("tcom.ipm.txt"), "earlier program image");
    }
  }

  // The same source with room to write: all three are replaced.
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.write("prog.s", big);
  ws.write("tcom.idm.txt", "earlier data image");
  Outcome r = ws.run({"-t", "prog.s"}, false, 20000);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ws.names(), (std::vector<std::string>{"prog.o", "prog.s", "tcom.idm.txt", "tcom.ipm.txt"}));
  EXPECT_EQ(ws.read("tcom.idm.txt").substr(0, 17), "5555555555555555\n");
}

// A value cut to its width warns; warnings leave the exit status 0.
TEST(CliTest, TruncatedDataValueWarnsAndExitsZero) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  // The values after a comma warn at their own places, blanks and a '-'
  // included.
  ws.write("cut.s",
           "        .data\n        .byte 300, 255, -1\n        .short 70000\n"
           "        .byte 1, 300,  - 300,\t'a, 0x1FF ; c\n");
  Outcome r = ws.run({"-t", "cut.s"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "cut.s:2:15: warning: value 0x12c truncated to 0x2c\n"
            "cut.s:3:16: warning: value 0x11170 truncated to 0x1170\n"
            "cut.s:4:18: warning: value 0x12c truncated to 0x2c\n"
            "cut.s:4:24: warning: value 0xfffffffffffffed4 truncated to 0xd4\n"
            "cut.s:4:35: warning: value 0x1ff truncated to 0xff\n");
  EXPECT_EQ(ws.read("tcom.idm.txt"), "2CFFFF7011012CD4\n61FF000000000000");
  EXPECT_TRUE(ws.exists("cut.o"));
}

// --- The object ------------------------------------------------------------

TEST(CliTest, TwoRunsWriteIdenticalObjects) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.write("sum.s", readFile(std::string(QV_FIXTURES_DIR) + "/../../examples/sum.s"));
  ASSERT_EQ(ws.run({"-o", "a.o", "sum.s"}).status, 0);
  ASSERT_EQ(ws.run({"-o", "b.o", "sum.s"}).status, 0);
  std::string a = ws.read("a.o");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, ws.read("b.o"));
}

TEST(CliTest, BundledExampleAssemblesSilently) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.write("sum.s", readFile(std::string(QV_FIXTURES_DIR) + "/../../examples/sum.s"));
  Outcome r = ws.run({"sum.s"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(ws.shell("readelf -S -W sum.o").find(".debug_line"), std::string::npos);
}

// What GNU as (`as --32`) makes of a bare `.section NAME`, as the flag string
// and type qv-as's warning names: "\"aw\", @nobits"; "" for no flags, and
// for thread-local sections, whose flag qv-as has no letter for.
std::string gnuFlagsOf(const Workspace& ws, const std::string& name) {
  ws.write("gnu.s", ".section " + name + "\n");
  std::istringstream in(ws.shell("as --32 -o gnu.o gnu.s 2>&1 && readelf -S -W gnu.o"));
  for (std::string line; std::getline(in, line);) {
    const size_t close = line.find("] ");
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> w{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (w.empty() || w[0] != name) continue;
    // Name, type, address, offset, size, entry size, [flags,] link, info, alignment.
    const std::string gnu = w.size() == 10 ? w[6] : "";
    if (gnu.find('T') != std::string::npos) return "";
    std::string flags;
    for (const char* letter : {"Aa", "Ww", "Xx"})
      if (gnu.find(letter[0]) != std::string::npos) flags += letter[1];
    if (flags.empty()) return "";
    return "\"" + flags + "\"" + (w[1] == "NOBITS" ? ", @nobits" : "");
  }
  ADD_FAILURE() << "GNU as made no section " << name;
  return "";
}

// qv-as warns at a bare `.section` exactly where GNU as gives the name flags,
// and names those flags (a bare .section here gives none). .text, .data and
// .bss exist from the start, so their own names select them instead.
TEST(CliTest, BareSectionWarnsWhereGnuAsGivesFlagsByName) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  const char* const names[] = {
      ".text.f1", ".text.", ".text.hot.f", ".textx", ".text1", ".Text.f", ".init", ".init.x", ".fini",
      ".plt", ".plt.x", ".rodata", ".rodata1", ".rodata.str1.1", ".rodatax", ".rodata1.x", ".data1",
      ".data.x", ".data.rel.ro", ".data2", ".datax", ".got", ".got.plt", ".init_array", ".init_array.5",
      ".fini_array", ".preinit_array.x", ".persistent", ".persistent.x", ".persistent.bss", ".persistent.bss.x",
      ".bss.y", ".bss1", ".noinit", ".noinit.x", ".gnu.linkonce.b.x", ".gnu.linkonce.t.f", ".hash",
      ".gnu.hash", ".dynamic", ".dynsym", ".dynstr", ".tdata", ".tdata.x", ".tbss", ".tbss.y", ".comment",
      ".note.x", ".debug_x", ".mysec"};
  for (const char* name : names) {
    const std::string flags = gnuFlagsOf(ws, name);
    ws.write("bare.s", std::string("        .section ") + name + "\n");
    const Outcome r = ws.run({"bare.s"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.err, flags.empty() ? "" : std::string("bare.s:1:9: warning: a bare .section gives '") + name +
                                               "' no flags, unlike GNU as; write: .section " + name + ", " + flags +
                                               "\n")
        << name;
  }
}

// The names in the "[Nr] Name" column of readelf -S -W, in index order; the
// null header's name is blank.
std::vector<std::string> sectionNames(const std::string& readelfSections) {
  std::vector<std::string> names;
  std::istringstream in(readelfSections);
  std::string line;
  while (std::getline(in, line)) {
    size_t close = line.find("] ");
    if (line.find("  [") != 0 || close == std::string::npos || line.find("[Nr]") != std::string::npos) continue;
    std::string rest = line.substr(close + 2);
    names.push_back(rest.empty() || rest[0] == ' ' ? "" : rest.substr(0, rest.find(' ')));
  }
  return names;
}

// An empty source gives the three standard sections with their section
// symbols and nothing else: 52 header bytes, an 18-byte .strtab, four
// symbols, seven section headers and a 44-byte .shstrtab.
TEST(CliTest, EmptySourceGivesTheMinimalObject) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.write("empty.s", "");
  Outcome r = ws.run({"empty.s"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fs::file_size(ws.path("empty.o")), 52u + 18u + 4u * 16u + 7u * 40u + 44u);
  EXPECT_NE(ws.shell("readelf -h empty.o").find("Start of section headers:          134 "), std::string::npos);

  const std::vector<std::string> expected = {"", ".text", ".data", ".bss", ".strtab", ".symtab", ".shstrtab"};
  EXPECT_EQ(sectionNames(ws.shell("readelf -S -W empty.o")), expected);

  std::string symbols = ws.shell("readelf -s -W empty.o");
  EXPECT_NE(symbols.find("'.symtab' contains 4 entries"), std::string::npos) << symbols;
  for (const char* symbol : {"SECTION LOCAL  DEFAULT    1 .text\n", "SECTION LOCAL  DEFAULT    2 .data\n",
                             "SECTION LOCAL  DEFAULT    3 .bss\n"})
    EXPECT_NE(symbols.find(symbol), std::string::npos) << symbols;
}

// A label without a binding directive becomes local; a symbol that is only
// used becomes global (and undefined).
TEST(CliTest, SymbolPassBindsLabelsLocalAndUsedSymbolsGlobal) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.copyFixture("labels.s");
  ASSERT_EQ(ws.run({"labels.s"}).status, 0);
  std::string symbols = ws.shell("readelf -s -W labels.o");
  EXPECT_NE(symbols.find("NOTYPE  LOCAL  DEFAULT    2 here\n"), std::string::npos) << symbols;
  EXPECT_NE(symbols.find("NOTYPE  GLOBAL DEFAULT  UND there\n"), std::string::npos) << symbols;
}

}  // namespace

#endif  // QV_AS_PATH
