// FileWriter: bytes gathered and written at the positions asked for, through
// a descriptor it does not own; the first failure sticks with its reason.
#include "qv_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "qv_test_support.h"

namespace qv {
namespace {

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = qv_test::makeTempDir("qv_writer_");
    path = dir + "out.bin";
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    ::close(fd);
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir, path;
  int fd = -1;
};

// Appends, a jump back to patch a header, a hole past the end and a block
// larger than what is gathered: each byte where it was asked for.
TEST_F(FileWriterTest, BytesLandWhereTheyWereAskedFor) {
  FileWriter out(fd);
  EXPECT_TRUE(out.write("....", 4));
  EXPECT_TRUE(out.write("body", 4));
  out.seek(0);
  EXPECT_TRUE(out.write("HEAD", 4));
  EXPECT_EQ(out.position(), 4u);
  out.seek(12);
  EXPECT_TRUE(out.write("tail", 4));
  const std::string big(200 << 10, 'b');
  EXPECT_TRUE(out.write(big.data(), big.size()));
  EXPECT_TRUE(out.write("end", 3));
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(qv_test::readFile(path), std::string("HEADbody\0\0\0\0tail", 16) + big + "end");
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);  // the descriptor stays the caller's
}

// A full device or a closed descriptor: the write or the flush fails, and
// every later one too, with the system's reason.
TEST_F(FileWriterTest, TheFirstFailureSticks) {
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  FileWriter out(full);
  EXPECT_TRUE(out.write("abc", 3));  // only gathered
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(out.error(), ENOSPC);
  EXPECT_FALSE(out.write("d", 1));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(out.flush());
  ::close(full);

  FileWriter closed(-1);
  EXPECT_FALSE(closed.write("x", 1));
  EXPECT_EQ(closed.error(), EBADF);
  closed.attach(fd);  // a fresh start
  EXPECT_FALSE(closed.failed());
  EXPECT_TRUE(closed.write("x", 1) && closed.flush());
  EXPECT_EQ(qv_test::readFile(path), "x");
}

}  // namespace
}  // namespace qv
