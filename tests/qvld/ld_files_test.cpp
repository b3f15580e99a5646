// The files of a qv-ld link: what a failed, stopped or out-of-memory link
// leaves behind (the earlier image and text images, byte for byte, and no
// temporary), a standard output that cannot be written, a link of thousands
// of objects under a small descriptor limit, and alignments of gigabytes.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ld_link_support.h"
#include "objmodel_support.h"

#if defined(QV_LD_PATH) && defined(QV_AS_PATH)

namespace {

using qvld_test::LdRun;
using qvld_test::LinkDir;

const char* const kScript = "SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) *(.bss) } }\n";

// The names in the directory, hidden ones (temporaries) too, but for the
// captured output of LinkDir::ld.
std::string names(const LinkDir& d) { return qv_test::run("ls -A " + d.dir() + " | grep -v '^\\.ld\\.'"); }

// `command` run by the shell in the directory; its stderr, then "status N".
LdRun shell(const LinkDir& d, const std::string& command) {
  LdRun r;
  r.err = qv_test::withoutPrefix(qv_test::run("cd " + d.dir() + " && { " + command + "; } 2>&1; echo status $?"),
                                 d.dir());
  for (size_t at; (at = r.err.find(QV_LD_PATH)) != std::string::npos;)
    r.err.replace(at, std::string(QV_LD_PATH).size(), "qv-ld");
  r.status = 0;
  return r;
}

// qv-ld stopped by `signal` while the map fills a pipe that nobody reads.
LdRun stopWhileTheMapIsWritten(const LinkDir& d, const std::vector<std::string>& args, int signal) {
  LdRun r;
  bool seen = false;
  r.status = qv_test::stopWhileOutputsArePending(QV_LD_PATH, "qv-ld", d.dir(), args, signal, &seen);
  r.err = seen ? "" : "no temporary seen";
  return r;
}

// An object of 3000 global words: a map of some 240 KB, which fills a pipe.
std::string manyGlobals() {
  std::string source = ".text\n.globl start\nstart: .long 1\n.data\n";
  for (int i = 0; i < 3000; ++i)
    source += ".globl word" + std::to_string(i) + "\nword" + std::to_string(i) + ": .long " + std::to_string(i) + "\n";
  return source;
}

// A copy of d.o whose .data claims 3 GiB, a hole at the end of the file.
void writeHugeSection(const LinkDir& d, const std::string& name) {
  objmodel::Elf32File f(d.path("d.o"));
  const size_t data = f.index(".data");
  f.shdr(data)->sh_offset = static_cast<Elf32_Off>(f.bytes.size());
  f.shdr(data)->sh_size = 0xC0000000u;
  f.save(d.path(name));
  ASSERT_EQ(::truncate(d.path(name).c_str(), static_cast<off_t>(f.bytes.size()) + 0xC0000000ll), 0);
}

#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer needs more address space
using qv_test::lowest;

// Limits of the address space, one per page, at which qv-ld's own code runs
// but `args` cannot be linked: from the lowest limit at which the dynamic
// loader hands over to the program (below it the loader cannot map or
// relocate the shared libraries, and ends the run itself) up to the lowest
// at which the link succeeds. The loader says when it hands over
// ("initialize program:", before the program's static initializers).
std::vector<long> limitsWithoutRoomForTheLink(const LinkDir& d, const std::string& args) {
  auto limit = [](long pages) { return "prlimit --as=" + std::to_string(pages * 4096); };
  auto programStarted = [&](long pages) {
    return d.ld(args, limit(pages) + " env LD_DEBUG=files").err.find("initialize program:") != std::string::npos;
  };
  const long room = lowest(0, 1 << 18, [&](long pages) { return d.ld(args, limit(pages)).status == 0; });
  const long start = lowest(0, room, programStarted);
  std::vector<long> limits;
  for (long pages = start; pages < room; ++pages) limits.push_back(pages * 4096);
  return limits;
}
#endif

// A link that fails late (while the image is written), runs out of memory,
// cannot write its standard output, or is stopped by a signal leaves the
// image and text images of the earlier link byte for byte, and no
// temporary.
TEST(LdFiles, FailingLinkKeepsEarlierFilesByteForByte) {
  LinkDir d("ld_files_keep_");
  d.assemble("many", manyGlobals());
  d.assemble("undef", ".data\n.long nowhere\n");
  d.assemble("far", ".data\nfar: .byte far\n");
  d.assemble("d", ".data\n.long 1\n");
  writeHugeSection(d, "huge.o");
  d.write("s.ld", kScript);
  const std::string ld = std::string("'") + QV_LD_PATH + "'";
  struct Case {
    std::string what;
    std::function<LdRun()> run;
    int status;
    std::string err;  // a prefix of stderr
  };
  std::vector<Case> cases = {
      {"undefined reference", [&] { return d.ld("-t -M -T s.ld many.o undef.o"); }, 1,
       "undef.o:(.data+0x00000000): undefined reference to 'nowhere'\n"},
      {"relocation out of range", [&] { return d.ld("-t -T s.ld many.o far.o"); }, 1,
       "far.o:(.data+0x00000000): relocation truncated to fit: R_VOSTREL_8 against '.data'\n"},
      {"image past the file-size limit", [&] { return d.ld("-t -T s.ld many.o", "prlimit --fsize=8000"); }, 1,
       "qv-ld: fatal error: image.bin: "},
      {"text image past the file-size limit", [&] { return d.ld("-t -T s.ld many.o", "prlimit --fsize=20000"); }, 1,
       "qv-ld: fatal error: can't write 'tcom.idm.txt': File too large\n"},
      // Nothing fits: the bytes kept for the text images must not be
      // written out at exit, where SIGXFSZ would end the process.
      {"text images under a file-size limit of 0",
       [&] { return shell(d, "prlimit --fsize=0 " + ld + " -t -T s.ld many.o"); }, 0,
       "qv-ld: fatal error: image.bin: can't write into specified file\nstatus 1\n"},
      {"standard output full", [&] { return shell(d, ld + " -t -M -T s.ld many.o >/dev/full"); }, 0,
       "qv-ld: fatal error: can't write to the standard output: No space left on device\nstatus 1\n"},
      {"reader of the map gone, SIGPIPE ignored",
       [&] {
         return shell(d, "( trap '' PIPE; " + ld + " -t -M -T s.ld many.o; echo status $? >&2 ) | head -c 1 >/dev/null");
       },
       0,
       "qv-ld: fatal error: can't write to the standard output: Broken pipe\nstatus 1\n"},
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer needs more address space
      {"out of memory while the image is written",
       [&] { return shell(d, "prlimit --as=2000000000 " + ld + " -t -T s.ld many.o huge.o"); }, 0,
       "qv-ld: fatal error: failed to allocate memory\nstatus 1\n"},
#endif
      {"SIGTERM while the map is written",
       [&] { return stopWhileTheMapIsWritten(d, {"-t", "-M", "-T", "s.ld", "many.o"}, SIGTERM); }, 128 + SIGTERM, ""},
      {"SIGINT while the map is written",
       [&] { return stopWhileTheMapIsWritten(d, {"-t", "-M", "-T", "s.ld", "many.o"}, SIGINT); }, 128 + SIGINT, ""},
      {"reader of the map gone",
       [&] { return stopWhileTheMapIsWritten(d, {"-t", "-M", "-T", "s.ld", "many.o"}, SIGPIPE); }, 128 + SIGPIPE, ""},
  };
#if !defined(__SANITIZE_ADDRESS__)
  // Every limit just above what the dynamic loader needs, where nothing is
  // left for the link: qv-ld builds nothing before main that could fail
  // there, and its handler of a failed allocation throws nothing (the
  // runtime's reserve for throwing may be missing too).
  const std::string tiny = "-t -T s.ld d.o";
  const std::vector<long> band = limitsWithoutRoomForTheLink(d, tiny);
  EXPECT_GT(band.size(), 8u);
  for (long bytes : band)
    cases.push_back({"tiny link under --as=" + std::to_string(bytes),
                     [&d, tiny, bytes] { return d.ld(tiny, "prlimit --as=" + std::to_string(bytes)); }, 1,
                     "qv-ld: fatal error: failed to allocate memory\n"});
#endif
  // An image with every byte value, and text images without a final line break.
  std::string earlierImage;
  for (int i = 0; i < 256; ++i) earlierImage += char(i);
  d.write("image.bin", earlierImage);
  d.write("tcom.idm.txt", "earlier data image\r\n");
  d.write("tcom.ipm.txt", "earlier program image");
  const std::string before = names(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.write("image.bin", earlierImage);
    d.write("tcom.idm.txt", "earlier data image\r\n");
    d.write("tcom.ipm.txt", "earlier program image");
    LdRun r = c.run();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(names(d), before);
    // Compared, not printed: a replaced file would flood the report.
    EXPECT_TRUE(qv_test::readFile(d.path("image.bin")) == earlierImage);
    EXPECT_TRUE(qv_test::readFile(d.path("tcom.idm.txt")) == "earlier data image\r\n");
    EXPECT_TRUE(qv_test::readFile(d.path("tcom.ipm.txt")) == "earlier program image");
  }
  // The same link, allowed to finish, replaces all three.
  LdRun r = d.ld("-t -M -T s.ld many.o");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(qv_test::readFile(d.path("image.bin")).compare(0, 4, "\x7f" "ELF"), 0);
  EXPECT_EQ(qv_test::readFile(d.path("tcom.ipm.txt")), "0100000000000000");
  EXPECT_EQ(qv_test::readFile(d.path("tcom.idm.txt")).substr(0, 17), "0000000001000000\n");
  EXPECT_EQ(names(d), before);
}

// Every input file is closed once its headers and symbols are read, so a
// link of thousands of objects runs under a limit of 64 descriptors; a small
// object keeps a copy of its section bytes, a larger one is read again when
// the image is written.
TEST(LdFiles, ThousandsOfObjectsUnderADescriptorLimit) {
  LinkDir d("ld_files_many_");
  const int count = 3000;
  d.assemble("main", ".text\n.globl start\nstart: .long first\n.data\n.globl first\nfirst: .long 0x55\n");
  d.assemble("o", ".data\nhere: .long here\n");  // its own address, by a relocation
  std::string objects = "main.o";
  const std::string bytes = qv_test::readFile(d.path("o.o"));
  for (int i = 0; i < count; ++i) {
    const std::string name = "o" + std::to_string(i) + ".o";
    d.write(name, bytes);
    objects += " " + name;
  }
  d.write("s.ld", kScript);
  LdRun r = d.ld("-T s.ld " + objects, "prlimit --nofile=64");
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 500);
  const std::string data = d.sectionBytes("image.bin", ".data");
  ASSERT_EQ(data.size(), 4u * (count + 1));
  auto word = [&](size_t i) { return data.substr(4 * i, 4); };
  EXPECT_EQ(word(0), std::string("\x55\0\0\0", 4));
  EXPECT_EQ(word(1), std::string("\x04\x01\0\0", 4));                       // o0.o's word at 0x104
  const uint32_t last = 0x100 + 4 * count;  // the last one's
  EXPECT_EQ(word(count), std::string({char(last), char(last >> 8), char(last >> 16), char(last >> 24)}));
}

// Objects on both sides of the size up to which section bytes are kept from
// the first read (16 KiB), plain and as archive members: every data word is
// its own address, by relocations of the big and the small object alike.
TEST(LdFiles, SectionBytesOfSmallAndLargeObjectsAlike) {
  LinkDir d("ld_files_sizes_");
  d.assemble("main", ".text\n.globl start\nstart: .long big, small\n.data\n.long 0x100\n");
  std::string big = ".data\n.globl big\nbig:\n";
  for (int i = 0; i < 3000; ++i) big += ".long big + " + std::to_string(4 * i) + "\n";
  d.assemble("big", big);
  d.assemble("small", ".data\n.globl small\nsmall: .long small, small + 4\n");
  ASSERT_GT(qv_test::readFile(d.path("big.o")).size(), 16u << 10);
  ASSERT_LT(qv_test::readFile(d.path("small.o")).size(), 16u << 10);
  d.archive("libsizes.a", "big.o small.o");
  d.write("s.ld", kScript);
  const struct {
    const char* what;
    const char* inputs;
  } cases[] = {{"plain objects", "main.o big.o small.o"}, {"archive members", "main.o -L. -lsizes"}};
  for (const auto& c : cases) {
    LdRun r = d.ld("-T s.ld " + std::string(c.inputs), "prlimit --nofile=64");
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    const std::string data = d.sectionBytes("image.bin", ".data");
    ASSERT_EQ(data.size(), 4u * (1 + 3000 + 2)) << c.what;
    for (uint32_t i = 0; i < data.size() / 4; ++i) {
      const uint32_t own = 0x100 + 4 * i;
      ASSERT_EQ(data.substr(4 * i, 4), std::string({char(own), char(own >> 8), char(own >> 16), char(own >> 24)}))
          << c.what << ", word " << i;
    }
  }
}

// Alignments of a gigabyte and more: the layout asks for no memory of the
// gap's size and for no time to write zeros; what cannot be written is
// refused without a partial image.
TEST(LdFiles, HugeAlignmentsNeedNoMemoryOfTheirSize) {
  LinkDir d("ld_files_align_");
  d.assemble("common", ".text\n.long 1\n.data\n.long 2\n.comm big, 4, 0x80000000\n");
  d.assemble("a", ".data\n.long 1\n");
  d.assemble("p", ".data\n.p2align 30\n.long 2\n");
  d.assemble("t", ".text\n.long 3\n.data\n.long 4\n");
  d.write("far.ld", "SECTIONS { .text 0 : { *(.text) } .data 0x80000000 : { *(.data) } }\n");
  d.write("s.ld", kScript);
#if defined(__SANITIZE_ADDRESS__)
  const std::string memoryLimit;  // AddressSanitizer needs more address space
#else
  const std::string memoryLimit = "--as=300000000";
#endif
  struct Case {
    const char* what;
    const char* args;
    int status;
    std::string err;
    const char* section;   // with status 0: its readelf line
    std::string sections;  // from "Addr" to "Al"
  } cases[] = {
      {"COMMON aligned to 2 GiB, built-in script", "common.o", 0, "", ".data",
       "00000008 000038 80000004 00  WA  0   0 2147483648"},
      {"input section aligned to 1 GiB", "-T s.ld a.o p.o", 0, "", ".data",
       "00000100 000034 40000004 00  WA  0   0 1073741824"},
      {"text image across 2 GiB", "-t -r -T far.ld -o ram.bin t.o", 1,
       "qv-ld: fatal error: can't write 'tcom.ram.txt': can't keep the bytes of the text image: File too large\n",
       nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files of 20 KB at most where the link must fail: the image would be
    // sparse, its text image 4.5 GB.
    LdRun r = d.ld(c.args, "prlimit " + memoryLimit + (c.section ? "" : " --fsize=20000"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (!c.section) {
      EXPECT_EQ(names(d).find("ram.bin"), std::string::npos);
      EXPECT_EQ(names(d).find("tcom"), std::string::npos);
      continue;
    }
    const std::string line = qv_test::run("readelf -S -W " + d.path("image.bin") + " | grep ' " + c.section + " '");
    EXPECT_NE(line.find(c.sections), std::string::npos) << line;
  }
  // The last word of the 1 GiB-aligned link: p.o's 2 after the gap.
  LdRun r = d.ld("-T s.ld a.o p.o");
  ASSERT_EQ(r.status, 0) << r.err;
  const int fd = ::open(d.path("image.bin").c_str(), O_RDONLY);
  char word[4] = {};
  EXPECT_EQ(::pread(fd, word, 4, 0x34 + 0x40000000), 4);
  ::close(fd);
  EXPECT_EQ(std::string(word, 4), std::string("\x02\0\0\0", 4));
}

}  // namespace

#endif
