// qv-ld's command line and driver run as the real program: usage and version
// texts, option errors, input-file errors and exit statuses.
#include <gtest/gtest.h>

#include "ld_link_support.h"
#include "objmodel_support.h"

namespace {

using qvld_test::LdRun;
using qvld_test::LinkDir;

// Compared byte for byte with stderr, so any change to the option texts of qv-ld must be made here
// too.
const std::string kUsage =
    "Usage: qv-ld [options] <file ...>\n"
    "\n"
    "options:\n"
    "\t-l, --library=namespec - add the archive file specified by namespec to the list of files to link\n"
    "\t-L, --library-path=searchdir - add path searchdir to the list of paths that ld will search for archive "
    "libraries\n"
    "\t-o, --output=FILE - set output file name\n"
    "\t-T, --script=FILE - read linker script\n"
    "\t-M, --print-map - print a link map to the standard output\n"
    "\t-v, --verbose - print the settings, memory regions, segments and script statements to the standard output\n"
    "\t-V - print linker version number\n"
    "\t-t, --tcom - output image in text format\n"
    "\t-r, --ram  - output image in text format as a full memory image in a single file; requires option -t\n"
    "\t-h, --help - show this message and exit\n"
    "\nfile - object file\n";

const char* const kVersion = "QV linker D6 version 1.0.0:0\n";

class LdCommandLine : public ::testing::Test {
protected:
  // Runs before each test, in a fresh directory. x386.o comes from the host assembler and is a
  // valid 32-bit ELF object for another machine, so only its architecture can be the reason for
  // refusing it.
  void SetUp() override {
    d.assemble("a", ".text\n.globl start\nstart:\n.data\n.long 1, 2\n");
    d.write("x386.s", ".data\n.globl f\nf: .long 7\n");
    ASSERT_EQ(std::system(("as --32 -o " + d.path("x386.o") + " " + d.path("x386.s")).c_str()), 0);
  }
  LinkDir d{"ld_cli_"};
};

// The version goes to stdout and the usage to stderr, even when the usage was asked for. The
// status tells the two uses apart: 0 after -h, 1 when there are no arguments at all.
TEST_F(LdCommandLine, UsageVersionAndHelp) {
  struct Case {
    const char* args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"", 1, "", kUsage},
      {"-V", 0, kVersion, ""},
      {"-h", 0, "", kUsage},
      {"--help", 0, "", kUsage},
      {"-V -h", 0, kVersion, kUsage},
      {"-h a.o", 0, "", kUsage},  // the usage, then the link
      {"-V a.o", 0, kVersion, ""},
  };
  for (const Case& c : cases) {
    LdRun r = d.ld(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// Parsing goes on after a bad option: -z -q gives two messages, then the usage once. A missing
// argument is reported under the short name, so --script appears as '-T'.
TEST_F(LdCommandLine, OptionErrorsGiveUsageAndStatusOne) {
  struct Case {
    const char* args;
    std::string message;
  } cases[] = {
      {"-o x.bin -o y.bin a.o", "qv-ld: reuse '-o' option\n"},
      {"-T a.ld -T b.ld a.o", "qv-ld: reuse '-T' option\n"},
      {"a.o -o", "qv-ld: option '-o' requires an argument\n"},
      {"a.o -l", "qv-ld: option '-l' requires an argument\n"},
      {"a.o --script", "qv-ld: option '-T' requires an argument\n"},
      {"-z a.o", "qv-ld: unrecognized option '-z'\n"},
      {"--zap a.o", "qv-ld: unrecognized option '--zap'\n"},
      {"-z -q a.o", "qv-ld: unrecognized option '-z'\nqv-ld: unrecognized option '-q'\n"},
  };
  for (const Case& c : cases) {
    LdRun r = d.ld(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, c.message + kUsage) << c.args;
  }
  // The option errors came before any output: x.bin, named in the first row, has no content.
  EXPECT_FALSE(qv_test::readFile(d.path("x.bin")).size());
}

// A script with SECTIONS needs an input, while one with only a supported OUTPUT_ARCH succeeds
// without any. An archive named as a plain input is refused. The foreign object gives a different
// message depending on its place: as the first input its machine number 0x0003 is unsupported,
// after a.o it differs from the objects before it.
TEST_F(LdCommandLine, ScriptAndInputErrors) {
  d.write("none.ld", "SECTIONS { .text 0 : { *(.text) } }\n");
  d.write("arch.ld", "OUTPUT_ARCH(QVpD6)\n");
  d.write("other.ld", "OUTPUT_ARCH(i386)\n");
  d.write("data.o", "just some text\n");
  d.archive("liba.a", "a.o");
  struct Case {
    const char* args;
    int status;
    std::string err;
  } cases[] = {
      {"-T none.ld", 1, "qv-ld: error: no input files\n"},
      {"-T arch.ld", 0, ""},
      {"-T other.ld a.o", 1, "qv-ld: error: unsupported architecture 'i386'\n"},
      {"-T missing.ld a.o", 1, ""},
      {"liba.a", 1, "qv-ld: fatal error: liba.a: not an elf object file\n"},
      {"data.o", 1, "qv-ld: fatal error: data.o: not an elf object file\n"},
      {"x386.o a.o", 1, "qv-ld: error: unsupported architecture 0x0003\n"},
      {"a.o x386.o", 1, "qv-ld: error: x386.o: diffrent architecture of object files\n"},
      {"a.o .", 1, ""},
  };
  for (const Case& c : cases) {
    LdRun r = d.ld(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    // An empty text in the table means that only the status is checked in this loop; the message
    // for missing.ld is looked at below.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << c.args;
    }
  }
  LdRun missing = d.ld("nofile.o");
  EXPECT_EQ(missing.status, 1);
  // rfind with position 0 matches only at the start, so the reason after the file name is left
  // open.
  EXPECT_EQ(missing.err.rfind("qv-ld: fatal error: nofile.o: ", 0), 0u) << missing.err;
  LdRun script = d.ld("-T missing.ld a.o");
  EXPECT_NE(script.err.find("missing.ld"), std::string::npos) << script.err;
}

TEST_F(LdCommandLine, ObjectKindChecks) {
  d.assemble("c", ".data\n.long 3\n");
  objmodel::Elf32File exec(d.path("c.o"));
  // c.o is a sound object, and only its type field is changed, so no other check can cause the
  // error. It also defines no start, which would clash with a.o.
  exec.ehdr()->e_type = ET_EXEC;
  exec.save(d.path("exec.o"));
  LdRun r = d.ld("a.o exec.o");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qv-ld: error: exec.o: not a relocatable file\n");
}

// INPUT and STARTUP names are searched: as given, then in the -L
// directories from the last to the first.
TEST_F(LdCommandLine, ScriptInputsAreSearched) {
  // Both directories get an x.o, so the order of -L decides between them; crt0.o exists in d1
  // alone.
  ASSERT_EQ(std::system(("mkdir " + d.path("d1") + " " + d.path("d2") + " && cp " + d.path("a.o") + " " +
                         d.path("d1/x.o") + " && cp " + d.path("a.o") + " " + d.path("d2/x.o") + " && cp " +
                         d.path("a.o") + " " + d.path("d1/crt0.o"))
                            .c_str()),
            0);
  d.write("in.ld", "INPUT(x.o)\nSTARTUP(crt0.o)\nSECTIONS { .text 0 : { *(.text) } .data : { *(.data) *(.bss) } }\n");
  d.write("none.ld", "INPUT(nothere.o)\n");
  // No object is named on the command line: both inputs come from the script.
  LdRun r = d.ld("-v -L d1 -L d2 -T in.ld");
  EXPECT_EQ(r.status, 1);  // x.o and crt0.o are both a.o: "start" twice
  EXPECT_NE(r.err.find("multiple definition of 'start'"), std::string::npos) << r.err;
  // The full path in the message shows that the STARTUP name was found through -L.
  EXPECT_NE(r.err.find("d1/crt0.o"), std::string::npos) << r.err;
  // The a.o on the command line does not make up for an INPUT that cannot be found.
  LdRun found = d.ld("-v -L d2 -L d1 -T none.ld a.o");
  EXPECT_EQ(found.status, 1);
  EXPECT_EQ(found.err, "qv-ld: fatal error: can't open 'nothere.o' for reading: no such file\n");
  d.write("one.ld", "INPUT(x.o)\nSECTIONS { .text 0 : { *(.text) } .data : { *(.data) *(.bss) } }\n");
  for (const char* order : {"-L d1 -L d2", "-L d2 -L d1"}) {
    LdRun one = d.ld(std::string("-v ") + order + " -T one.ld");
    EXPECT_EQ(one.status, 0) << order << one.err;
    // The last two characters of the options name the directory that must win: "-L d1 -L d2"
    // expects "d2/x.o; index" in the listing.
    const std::string expected = std::string(order).substr(std::string(order).size() - 2) + "/x.o; index";
    EXPECT_NE(one.out.find(expected), std::string::npos) << order;
  }
}

// The output is never one of the inputs; nothing is removed then.
TEST_F(LdCommandLine, OutputThatIsAnInputIsRefused) {
  d.write("s.ld", "SECTIONS { .text 0 : { *(.text) } .data : { *(.data) } }\n");
  const std::string before = qv_test::readFile(d.path("a.o"));
  // The same name, the same file under another spelling, and the script, which counts as an input
  // as well.
  for (const char* args : {"-o a.o a.o", "-o ./a.o a.o", "-T s.ld -o s.ld a.o"}) {
    LdRun r = d.ld(args);
    EXPECT_EQ(r.status, 1) << args;
    // The search starts at the colon because the file name before it differs from row to row.
    EXPECT_NE(r.err.find(": output file is also an input file\n"), std::string::npos) << args << r.err;
  }
  // Refusing must happen before the output is opened, or the input would already be cut short.
  EXPECT_EQ(qv_test::readFile(d.path("a.o")), before);
  EXPECT_FALSE(qv_test::readFile(d.path("s.ld")).empty());
}

// A failing link leaves an existing file that it never opened alone.
TEST_F(LdCommandLine, FailedLinkKeepsAnOutputItNeverOpened) {
  d.write("old.bin", "last good image");
  // ALIGN(8) is valid and ALIGN(3) is not; column 58 in the message is the 3 itself.
  d.write("bad.ld", "SECTIONS { .text 0 : { *(.text) } .data ALIGN(8) : ALIGN(3) { *(.data) } }\n");
  LdRun r = d.ld("-T bad.ld -o old.bin a.o");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qv-ld: error: bad.ld:1:58: align value 3 is not a power of 2\n");
  // The old image survives because the error is found before the output file is touched.
  EXPECT_EQ(qv_test::readFile(d.path("old.bin")), "last good image");
}

TEST_F(LdCommandLine, LayoutErrorIsCountedInTheStatus) {
  // The .data of a.o holds two words, 8 bytes, which is twice the length of the region.
  d.write("small.ld",
          "MEMORY { tiny (rw) : ORIGIN = 0, LENGTH = 4 }\n"
          "SECTIONS { .text 0 : { *(.text) } .data : { *(.data) } >tiny }\n");
  LdRun r = d.ld("-T small.ld a.o");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qv-ld: error: image section '.data' will not fit in region 'tiny'\n");
}

}  // namespace
