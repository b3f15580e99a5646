// FileStat: name parts, absolute forms, file kinds on real files; and the
// small helpers isp2, the ELF data-encoding mapping, the opening of a
// regular file and of an output written in place.
#include <limits.h>
#include "qv_file_stat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qv_helpers.h"
#include "qv_test_support.h"

namespace qv {
namespace {

std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(FileStatNames, PartsOfTheName) {
  struct {
    const char* given;
    const char* held;
    const char* fileName;
    const char* baseName;
    const char* completeBaseName;
    const char* suffix;
    const char* completeSuffix;
    const char* path;
  } const cases[] = {
      {"a/b/c.tar.gz", "a/b/c.tar.gz", "c.tar.gz", "c", "c.tar", "gz", "tar.gz", "a/b/"},
      // A backslash is an ordinary file-name character on Linux.
      {"a\\b\\c.tar.gz", "a\\b\\c.tar.gz", "a\\b\\c.tar.gz", "a\\b\\c", "a\\b\\c.tar", "gz", "tar.gz", ""},
      {"dir/file", "dir/file", "file", "file", "file", "", "", "dir/"},
      {".hidden", ".hidden", ".hidden", "", "", "hidden", "hidden", ""},
      {"x.s", "x.s", "x.s", "x", "x", "s", "s", ""},
      {"d.v1/", "d.v1/", "", "", "", "", "", "d.v1/"},
      {"/top/a.b.c", "/top/a.b.c", "a.b.c", "a", "a.b", "c", "b.c", "/top/"},
      {"", "", "", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    FileStat f(c.given);
    EXPECT_EQ(f.filePath(), c.held);
    EXPECT_EQ(f.fileName(), c.fileName);
    EXPECT_EQ(f.baseName(), c.baseName);
    EXPECT_EQ(f.completeBaseName(), c.completeBaseName);
    EXPECT_EQ(f.suffix(), c.suffix);
    EXPECT_EQ(f.completeSuffix(), c.completeSuffix);
    EXPECT_EQ(f.path(), c.path);
  }
}

TEST(FileStatNames, EveryAssignmentKeepsThePathAsGiven) {
  FileStat f;
  EXPECT_TRUE(f.isEmpty());
  f = "p\\q";
  EXPECT_EQ(f.filePath(), "p\\q");
  f = std::string("r/s");
  EXPECT_EQ(f.filePath(), "r/s");
  f.setPath("t\\u");
  EXPECT_EQ(f.filePath(), "t\\u");
  FileStat g(f);
  EXPECT_TRUE(g == f);
  g.setPath("T\\u");
  EXPECT_TRUE(g != f);  // case-sensitive
  EXPECT_EQ(FileStat::separator(), '/');
  EXPECT_EQ(FileStat::systemSeparator(), '/');
  EXPECT_EQ(FileStat::toSystemSeparator("a/b\\c"), "a/b\\c");
}

TEST(FileStatAbsolute, AbsoluteAndRelative) {
  struct {
    const char* path;
    bool absolute, relative;
  } const cases[] = {
      {"//server/share", true, false}, {"/usr/lib", true, false}, {"/", true, false},
      {"C", false, true},              {"x/y", false, true},      {"", false, false},
      // Drive letters and backslashes are Windows forms: relative names here.
      {"C:/x", false, true},           {"z:", false, true},       {"\\x", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileStat f(c.path);
    EXPECT_EQ(f.isAbsolute(), c.absolute);
    EXPECT_EQ(f.isRelative(), c.relative);
  }
}

TEST(FileStatAbsolute, MakeAbsoluteResolvesLexically) {
  const std::string here = cwd();
  ASSERT_FALSE(here.empty());
  struct {
    std::string path, expected;
  } const cases[] = {
      {"a/./b/../c.s", here + "/a/c.s"},
      {"missing/dir/", here + "/missing/dir/"},
      {"/x/../y//z/.", "/y/z"},
      {"/../../etc", "/etc"},
      {"/", "/"},
      {"//server/share/../other", "//server/other"},
      {"C:/work/../src", here + "/C:/src"},
      {"a\\..\\b", here + "/a\\..\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileStat f(c.path);
    EXPECT_EQ(f.absoluteFilePath(), c.expected);
    EXPECT_TRUE(f.makeAbsolute());
    EXPECT_EQ(f.filePath(), c.expected);
  }
  EXPECT_EQ(FileStat("sub/x.o").absolutePath(), here + "/sub/");
}

TEST(FileStatAbsolute, RefusesEmptyAndOverlongResults) {
  FileStat empty;
  EXPECT_FALSE(empty.makeAbsolute());
  EXPECT_EQ(empty.absoluteFilePath(), "");

  // The limit is the system's PATH_MAX, not the 261 characters of Windows.
  const std::string tooLongPath = "/" + std::string(PATH_MAX - 1, 'a');
  FileStat tooLong(tooLongPath);
  EXPECT_FALSE(tooLong.makeAbsolute());
  EXPECT_EQ(tooLong.filePath(), tooLongPath);
  EXPECT_EQ(tooLong.absoluteFilePath(), tooLongPath);

  const std::string fitsPath = "/" + std::string(PATH_MAX - 2, 'a');
  FileStat fits(fitsPath);
  EXPECT_TRUE(fits.makeAbsolute());
}

class FileStatOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "qv_file_stat_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    file = dir + "/f.txt";
    std::ofstream(file) << "hello";
    fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  }
  void TearDown() override {
    unlink(file.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
  }
  std::string dir, file, fifo;
};

TEST_F(FileStatOnDisk, KindsOfFile) {
  struct {
    std::string path;
    bool exists, reg, isDir, chr, fifo;
  } const cases[] = {
      {file, true, true, false, false, false},
      {dir, true, false, true, false, false},
      {"/dev/null", true, false, false, true, false},
      {fifo, true, false, false, false, true},
      {dir + "/none", false, false, false, false, false},
      {"", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileStat f(c.path);
    EXPECT_EQ(f.isExists(), c.exists);
    EXPECT_EQ(f.isReg(), c.reg);
    EXPECT_EQ(f.isExistsAndReg(), c.exists && c.reg);
    EXPECT_EQ(f.isDir(), c.isDir);
    EXPECT_EQ(f.isChr(), c.chr);
    EXPECT_EQ(f.isFifo(), c.fifo);
    EXPECT_FALSE(f.isBlk());
    EXPECT_FALSE(f.isLnk());
    EXPECT_FALSE(f.isSock());
  }
}

TEST_F(FileStatOnDisk, AttributesAndAccess) {
  FileStat f(file);
  EXPECT_EQ(f.size(), 5);
  EXPECT_TRUE(S_ISREG(f.mode()));
  EXPECT_EQ(f.ownerid(), getuid());
  EXPECT_NE(f.lastModified(), 0);
  EXPECT_TRUE(f.isReadable());
  EXPECT_TRUE(f.isWritable());
  EXPECT_FALSE(f.isExecutable());

  FileStat missing(dir + "/none");
  EXPECT_EQ(missing.size(), 0);
  EXPECT_EQ(missing.mode(), 0u);
  EXPECT_EQ(missing.lastChanged(), 0);
  EXPECT_FALSE(missing.isReadable());
}

// One file reached by two paths, and one directory entry named two ways
// whether it exists or not: what keeps an output from replacing an input or
// another output of the same run.
TEST_F(FileStatOnDisk, SameFileAndSameEntry) {
  const std::string hard = dir + "/hard.txt";
  const std::string soft = dir + "/soft.txt";
  ASSERT_EQ(::link(file.c_str(), hard.c_str()), 0);
  ASSERT_EQ(::symlink(file.c_str(), soft.c_str()), 0);
  struct {
    std::string a, b;
    bool sameFile, sameEntry;
  } const cases[] = {
      {file, file, true, true},
      {file, dir + "/./f.txt", true, true},
      {file, dir + "/../" + FileStat(dir).fileName() + "/f.txt", true, true},
      {file, hard, true, false},
      {file, soft, true, false},
      {dir + "/new.o", dir + "/./new.o", false, true},  // exists not yet
      {dir + "/new.o", dir + "/other.o", false, false},
      {file, dir + "/", false, false},
      {dir + "/", dir + "/.", true, true},
      {"", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(isSameFile(c.a, c.b), c.sameFile);
    EXPECT_EQ(isSameEntry(c.a, c.b), c.sameEntry);
  }
  unlink(hard.c_str());
  unlink(soft.c_str());
}

TEST(Helpers, PowerOfTwoOverAll64Bits) {
  struct {
    uint64_t v;
    bool p2;
  } const cases[] = {
      {0, true},          {1, true},           {2, true},
      {4096, true},       {1ull << 32, true},  {1ull << 63, true},
      {3, false},         {6, false},          {(1ull << 32) + (1ull << 33), false},
      {~0ull, false},     {(1ull << 63) | 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(isp2(c.v), c.p2);
  }
}

TEST(Helpers, ElfDataEncoding) {
  EXPECT_EQ(getElfEncoding(eLITTLE_ENDIAN), 1);
  EXPECT_EQ(getElfEncoding(eBIG_ENDIAN), 2);
  EXPECT_EQ(getQVEncoding(1), eLITTLE_ENDIAN);
  EXPECT_EQ(getQVEncoding(2), eBIG_ENDIAN);
}

// Only a regular file opens, readable and blocking as usual; a FIFO is
// refused without waiting for a writer (in a child, so a wait would end at
// the alarm rather than hold the test).
TEST(Helpers, OpenRegularFile) {
  const std::string dir = qv_test::makeTempDir("qv_open_");
  std::ofstream(dir + "/file") << "bytes";
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  const int fd = openRegularFile((dir + "/file").c_str());
  ASSERT_GE(fd, 0);
  char bytes[8] = {};
  EXPECT_EQ(read(fd, bytes, sizeof bytes), 5);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);
  for (const std::string& refused : {dir + "/missing", dir, std::string("/dev/null")}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(openRegularFile(refused.c_str()), -1);
  }
  EXPECT_EQ(openRegularFile(nullptr), -1);
  const qv_test::LimitedRun fifo =
      qv_test::runLimited([&] { return openRegularFile((dir + "/fifo").c_str()) == -1 ? 0 : 1; }, 10, 0, 60);
  EXPECT_EQ(fifo.status, 0);
}

// An output written in place: a new or regular file (emptied) and a
// device take the bytes; a FIFO opens only with a reader, and what cannot
// take bytes at once is refused with its reason, never waited for (in a
// child, so a wait would end at the alarm rather than hold the test).
TEST(Helpers, OpenForWriting) {
  const std::string dir = qv_test::makeTempDir("qv_write_");
  std::ofstream(dir + "old") << "old bytes";
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(qv_test::makeSocketFile(dir + "socket"));
  const struct {
    std::string path;
    int error;  // 0: opens
  } cases[] = {
      {dir + "new", 0},
      {dir + "old", 0},
      {"/dev/null", 0},
      {dir + "fifo", ENXIO},  // no reader
      {dir + "socket", ENXIO},
      {dir, EISDIR},
      {dir + "missing/new", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const qv_test::LimitedRun run = qv_test::runLimited(
        [&] {
          int error = -1;
          const int fd = openForWriting(c.path.c_str(), &error);
          if (fd < 0) return error == c.error && c.error != 0 ? 0 : 1;
          const bool writes = write(fd, "new", 3) == 3 && (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
          return close(fd) == 0 && writes && error == 0 && c.error == 0 ? 0 : 2;
        },
        10, 0, 60);
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(qv_test::readFile(dir + "new"), "new");
  EXPECT_EQ(qv_test::readFile(dir + "old"), "new");
  EXPECT_EQ(openForWriting(nullptr), -1);

  // With a reader, a FIFO takes the bytes.
  const int reader = open((dir + "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::FILE* stream = openStreamForWriting((dir + "fifo").c_str());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fputs("through", stream), 1);
  EXPECT_EQ(std::fclose(stream), 0);
  char bytes[16] = {};
  EXPECT_EQ(read(reader, bytes, sizeof bytes), 7);
  EXPECT_STREQ(bytes, "through");
  close(reader);
}

TEST(HelpersDeathTest, InvalidEncodingStops) {
  EXPECT_DEATH(getElfEncoding(eUNKNOWN), "invalid encoding");
  EXPECT_DEATH(getQVEncoding(0), "invalid encoding");
  EXPECT_DEATH(getQVEncoding(3), "invalid encoding");
}

}  // namespace
}  // namespace qv
