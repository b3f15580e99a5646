// qv-dbg over hostile images, each run under limits of memory and
// processor time that a load out of proportion to its file would break:
// program headers naming the same bytes hundreds or tens of thousands of
// times, sections numbered the extended way (rewritten, and as qv-ld
// writes 66,020 sections), debug sections of impossible sizes, debug
// tables whose lists many entries name and compressed sections that lie;
// debug tables that do not fit in memory; and image paths that are no
// regular file or longer than a console line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "dbg_image.h"
#include "hostile_images.h"

#if DBG_IMAGE_TOOLS && defined(QV_DBG_PATH)

namespace {

using dbg_test::quote;

// qv-dbg on `image` with `input` piped in, at most `cpuSeconds` of
// processor time and, unless AddressSanitizer needs the room,
// `addressSpace` bytes of address space.
dbg_test::PipedRun runDbg(const std::string& image, const std::string& input, unsigned cpuSeconds = 120,
                          uint64_t addressSpace = 1024000000) {
  std::string limits = "prlimit --cpu=" + std::to_string(cpuSeconds);
#if !defined(__SANITIZE_ADDRESS__)
  limits += " --as=" + std::to_string(addressSpace);
#else
  (void)addressSpace;
#endif
  return dbg_test::runPiped(quote(image), input, limits, 300);
}

std::string writeImage(const std::string& name, const std::string& bytes) {
  const std::string path = qv_test::makeTempDir("qvdbg_hostile_") + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

const char* const kStarted = "QV-DBG started, enter your command:\n";

class HostileImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sum = new dbg_test::AsmImage(qv_test::readFile(std::string(QV_FIXTURES_DIR) + "/../../examples/sum.s"),
                                 "sum.s");
  }
  static void TearDownTestSuite() { delete sum; }
  void SetUp() override { ASSERT_TRUE(sum->built()) << sum->log(); }
  static dbg_test::AsmImage* sum;
};
dbg_test::AsmImage* HostileImage::sum = nullptr;

TEST_F(HostileImage, LoadsWithinLimits) {
  const std::string image = qv_test::readFile(sum->path());
  const std::string source = sum->dir() + "sum.s";
  const std::string first = "Stopped at 0x0 " + source + ":17 before 0x24 " + source + ":24\n";
  // objcopy's compression of the debug sections (it takes the image as
  // plain ELF32), for the claims patched into it.
  const std::string packed = sum->dir() + "packed.bin";
  ASSERT_EQ(qv_test::run("objcopy -I elf32-little -O elf32-little --compress-debug-sections=zlib-gabi " +
                         quote(sum->path()) + " " + quote(packed) + " 2>&1"),
            "");
  const std::string compressed = qv_test::readFile(packed);
  const struct {
    const char* what;
    std::string bytes;
    std::string output;  // what qv-dbg prints up to the first step's report
  } cases[] = {
      {"500 headers over the same 2 MB", hostile::overlappingHeaders(500, 2000000),
       std::string("There is no dwarf entry in file\n") + kStarted + "\nStopped at 0x0"},
      {"65,533 headers over the same 4 MB", hostile::overlappingHeaders(65533, 4000000),
       std::string("There is no dwarf entry in file\n") + kStarted + "\nStopped at 0x0"},
      {"section count in section 0", hostile::withExtendedNumbering(image, true, false),
       kStarted + std::string("\n") + first},
      {"name table index in section 0", hostile::withExtendedNumbering(image, false, true),
       kStarted + std::string("\n") + first},
      {"both in section 0", hostile::withExtendedNumbering(image, true, true), kStarted + std::string("\n") + first},
      {"compressed line table", compressed, kStarted + std::string("\n") + first},
      {"compressed line table claiming 4 GiB", hostile::withCompressedClaim(compressed, ".debug_line", 0xFFFFFFFF),
       "Can`t read included files information\n" + std::string(kStarted) + "\nStopped at 0x0 before 0x24\n"},
      {"compressed line table claiming 1,099 times its size",
       hostile::withCompressedClaim(compressed, ".debug_line", hostile::sectionSize(compressed, ".debug_line") * 1099),
       "Can`t read included files information\n" + std::string(kStarted) + "\nStopped at 0x0 before 0x24\n"},
      {"a .debug_abbrev of no bytes", hostile::withSectionSize(image, ".debug_abbrev", 0),
       "Error occurred while opening dwarf part of file\n" + std::string(kStarted) + "\nStopped at 0x0 before 0x24\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const dbg_test::PipedRun run = runDbg(writeImage("hostile.bin", c.bytes), "n\nq\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
  }
}

// Images of a few hundred kilobytes whose debug tables cost minutes and
// gigabytes when each function read its own copy of a shared range list,
// each list's table was found by walking the tables, or each compressed
// header inflated the stream they all name: each loads within 10 s of
// processor time and 512 MB of address space, and the tables answer.
TEST_F(HostileImage, DebugTablesLoadInProportionToTheirBytes) {
  const std::string lying = hostile::zlibStream("", (uint64_t(100) << 20) + 1);
  const std::string stopped = std::string(kStarted) + "\nStopped at 0x0. The address of the next paragraph hasn`t been set.\n\n";
  const struct {
    const char* what;
    std::string bytes;
    std::string output;  // of "n", "info address *0x100" and "q"
  } cases[] = {
      {"1,000 functions naming one list of 10,000 pairs of .debug_ranges", hostile::sharedRangeList(1000, 10000, false),
       stopped + "Label \"f\" in .text section locates at 256\n"},
      {"1,000 functions naming one list of 10,000 offset pairs of .debug_rnglists",
       hostile::sharedRangeList(1000, 10000, true), stopped + "Label \"f\" in .text section locates at 256\n"},
      {"40,000 range-list tables, 40,000 functions naming lists of the last", hostile::manyRangeListTables(40000, 40000),
       stopped + "Label \"f\" in .text section locates at 256\n"},
      {"200 compressed headers over one stream of 100 MiB and a byte, claiming 100 MiB",
       hostile::compressedHeadersOverOneStream(200, lying, 100u << 20), stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const dbg_test::PipedRun run = runDbg(writeImage("hostile.bin", c.bytes), "n\ninfo address *0x100\nq\n", 10, 512u << 20);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
  }
}

// Images whose entries name the same bytes many times (a line table of
// 100,000 files, 10,000 labels with DW_AT_stmt_list of a table of 10,000
// rows, one expression of 100,000 operations reached by 1,000 variables
// through their type or 3,000 through their origin, one location list of 10,000 entries
// named by 10,000 members): qv-dbg loads each within 10 s of processor
// time and 512 MB of address space, and answers.
TEST_F(HostileImage, BytesNamedManyTimesLoadInProportion) {
  const std::string v = std::string(kStarted) + " v = 0x00000003\n";
  const std::string absent = "Can`t find \"w0\" label\nUnidentified address\n";
  const struct {
    const char* what;
    std::string bytes;
    std::string output;  // of "p v", "p w0" and "q"
  } cases[] = {
      {"100,000 line-table files", hostile::manyLineTableFiles(100000), v + absent},
      {"10,000 labels with DW_AT_stmt_list", hostile::stmtListOnEntries(10000, 10000), v + absent},
      {"a type of 100,000 operations", hostile::typeOfLongExpression(1000, 100000, 5), v + " w0 = 0x00000003\n"},
      {"an origin of 100,000 operations", hostile::originsOfLongExpression(3000, 100000), v + " w0 = 0x00000003\n"},
      {"a list of 10,000 entries for 10,000 members", hostile::sharedMemberLocationList(10000, 10000),
       v + "Can`t read w0: a member's place in its structure changes as the program runs (a location list)\n" +
           "Unidentified address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const dbg_test::PipedRun run = runDbg(writeImage("named.bin", c.bytes), "p v\np w0\nq\n", 10, 512u << 20);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, c.output);
  }
}

#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer needs more address space
// A million functions under 256 MB of address space: their tables do not
// fit, and qv-dbg says so and ends, as for an image it cannot load.
TEST_F(HostileImage, DebugTablesThatDoNotFitAreRefused) {
  const dbg_test::PipedRun run =
      runDbg(writeImage("big.bin", hostile::sharedRangeList(1000000, 1, false)), "n\nq\n", 120, 256u << 20);
  EXPECT_EQ(run.output, "Can`t load the image: not enough memory for its debug tables\n");
  EXPECT_EQ(run.status, 1);
}
#endif

// qv-ld numbers the sections of an image of more than 65,279 the extended
// way; its lines are read like any other's.
TEST_F(HostileImage, SixtySixThousandSectionsKeepTheirLines) {
  const std::string dir = qv_test::makeTempDir("qvdbg_sections_");
  for (int part = 0; part < 2; ++part) {
    std::ofstream s(dir + "p" + std::to_string(part) + ".s");
    if (part == 0)
      s << "        .file 1 \"p0.s\"\n        .text\nstart:\n        .loc 1 4 basic_block\n"
           "        n := getrg_l #GPR0\n        setjt_l 1, start\n        complete\n";
    for (int i = 0; i < 33005; ++i) s << "        .section .data.p" << part << "f" << i << ",\"aw\"\n        .long " << i << "\n";
  }
  const std::string built = qv_test::run("cd " + quote(dir) + " && " + quote(QV_AS_PATH) + " -o p0.o p0.s && " +
                                         quote(QV_AS_PATH) + " -o p1.o p1.s && " + quote(QV_LD_PATH) +
                                         " -o many.bin p0.o p1.o && echo built");
  ASSERT_NE(built.find("built"), std::string::npos) << built;
  const std::string header = qv_test::run("readelf -h " + quote(dir + "many.bin"));
  EXPECT_NE(header.find("Number of section headers:         0 (66020)"), std::string::npos) << header;
  const dbg_test::PipedRun run = runDbg(dir + "many.bin", "n\nq\n");
  EXPECT_EQ(run.output, kStarted + std::string("\nStopped at 0x0 ") + dir + "p0.s:4 before 0x0 " + dir + "p0.s:4\n\n");
  EXPECT_EQ(run.status, 0);
}

// The image path is taken whole: a path longer than a console line names
// its own file, not the one its first 1023 characters name.
TEST_F(HostileImage, ALongPathNamesItsOwnImage) {
  std::string dir = qv_test::makeTempDir("qvdbg_long_");
  const size_t folderSize = 1023 - std::string("sum.bin").size();
  while (dir.size() < folderSize) dir += std::string(std::min<size_t>(200, folderSize - dir.size() - 1), 'd') + "/";
  ASSERT_EQ(qv_test::run("mkdir -p " + quote(dir) + " && echo ok"), "ok\n");
  const std::string cut = dir + "sum.bin";  // 1023 characters
  ASSERT_EQ(cut.size(), 1023u);
  std::ofstream(cut, std::ios::binary) << qv_test::readFile(sum->path());
  const std::string whole = cut + "2/loop.bin";
  ASSERT_EQ(mkdir((cut + "2").c_str(), 0700), 0);
  std::ofstream(whole, std::ios::binary) << hostile::overlappingHeaders(1, 16);
  const dbg_test::PipedRun run = runDbg(whole, "n\nq\n");
  EXPECT_EQ(run.output, std::string("There is no dwarf entry in file\n") + kStarted +
                            "\nStopped at 0x0. The address of the next paragraph hasn`t been set.\n\n");
}

}  // namespace

#endif
