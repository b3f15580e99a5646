// OutputFiles: temporaries beside their targets, renamed into place together
// on commit, removed on discard, on a failed commit and when a signal ends
// the process; earlier files of the target names stay until the commit.
#include "qv_output_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qv_test_support.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The names in `dir`, sorted.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(OutputFilesTest, CommitRenamesEveryTemporaryOntoItsTarget) {
  const std::string dir = qv_test::makeTempDir("qv_outputs_");
  write(dir + "b.txt", "earlier b");
  OutputFiles outputs;
  const std::string a = outputs.add(dir + "a.o");
  const std::string b = outputs.add(dir + "b.txt");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(a.rfind(dir, 0), 0u);  // beside the target
  EXPECT_EQ(a.find('/', dir.size()), std::string::npos);
  EXPECT_EQ(qv_test::readFile(a), "");  // made empty
  write(a, "object");
  write(b, "image");
  // Nothing is visible under the target names before the commit.
  EXPECT_FALSE(fs::exists(dir + "a.o"));
  EXPECT_EQ(qv_test::readFile(dir + "b.txt"), "earlier b");

  ASSERT_TRUE(outputs.commit());
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.o", "b.txt"}));
  EXPECT_EQ(qv_test::readFile(dir + "a.o"), "object");
  EXPECT_EQ(qv_test::readFile(dir + "b.txt"), "image");
  fs::remove_all(dir);
}

TEST(OutputFilesTest, NewFilesGetTheUsualPermissions) {
  const std::string dir = qv_test::makeTempDir("qv_outputs_");
  const mode_t saved = ::umask(022);
  {
    OutputFiles outputs;
    ASSERT_FALSE(outputs.add(dir + "a.o").empty());
    ASSERT_TRUE(outputs.commit());
  }
  ::umask(saved);
  struct stat st;
  ASSERT_EQ(::stat((dir + "a.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  fs::remove_all(dir);
}

TEST(OutputFilesTest, DiscardAndDestructionKeepEarlierFiles) {
  const std::string dir = qv_test::makeTempDir("qv_outputs_");
  write(dir + "a.o", "earlier a");
  {
    OutputFiles outputs;
    write(outputs.add(dir + "a.o"), "new a");
    write(outputs.add(dir + "b.txt"), "new b");
    outputs.discard();
    EXPECT_EQ(listing(dir), std::vector<std::string>{"a.o"});
    write(outputs.add(dir + "a.o"), "newer a");
  }  // destroyed without a commit
  EXPECT_EQ(listing(dir), std::vector<std::string>{"a.o"});
  EXPECT_EQ(qv_test::readFile(dir + "a.o"), "earlier a");
  fs::remove_all(dir);
}

TEST(OutputFilesTest, TargetsThatCannotBeWritten) {
  const std::string dir = qv_test::makeTempDir("qv_outputs_");
  fs::create_directory(dir + "sub");
  OutputFiles outputs;
  EXPECT_EQ(outputs.add(dir + "sub"), "");
  EXPECT_EQ(outputs.error(), "not a regular file");
  EXPECT_EQ(outputs.failedTarget(), dir + "sub");
  EXPECT_EQ(outputs.add(dir + "missing/a.o"), "");
  EXPECT_EQ(outputs.error(), "No such file or directory");
  EXPECT_EQ(listing(dir), std::vector<std::string>{"sub"});
  fs::remove_all(dir);
}

// A rename that fails stops the commit and undoes it: the targets already
// replaced get their earlier files back (or go, when they had none), no
// temporary or kept copy is left.
TEST(OutputFilesTest, FailedCommitPutsEarlierFilesBack) {
  const std::string dir = qv_test::makeTempDir("qv_outputs_");
  write(dir + "a.o", "earlier a");
  write(dir + "c.txt", "earlier c");
  OutputFiles outputs;
  write(outputs.add(dir + "a.o"), "a");
  write(outputs.add(dir + "new.txt"), "new");
  write(outputs.add(dir + "b.txt"), "b");
  write(outputs.add(dir + "c.txt"), "c");
  fs::create_directory(dir + "b.txt");
  write(dir + "b.txt/inside", "x");  // a rename cannot replace a non-empty directory
  EXPECT_FALSE(outputs.commit());
  EXPECT_EQ(outputs.failedTarget(), dir + "b.txt");
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.o", "b.txt", "c.txt"}));
  EXPECT_EQ(qv_test::readFile(dir + "a.o"), "earlier a");
  EXPECT_EQ(qv_test::readFile(dir + "c.txt"), "earlier c");
  fs::remove_all(dir);
}

// Past the file-size limit a write fails (EFBIG) while temporaries exist,
// instead of SIGXFSZ ending the process with them in place; the action is
// the default again once they are gone.
TEST(OutputFilesTest, FileSizeLimitFailsTheWriteInsteadOfKilling) {
  const std::string dir = qv_test::makeTempDir("qv_outputs_");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const struct rlimit limit = {100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string big(1000, 'x');
    int code = 0;
    {
      OutputFiles outputs;
      const int fd = ::open(outputs.add(dir + "a.o").c_str(), O_WRONLY);
      if (::write(fd, big.data(), big.size()) != 100 || ::write(fd, big.data(), big.size()) != -1 || errno != EFBIG)
        code = 1;
      ::close(fd);
    }
    struct sigaction action {};
    sigaction(SIGXFSZ, nullptr, &action);
    ::_exit(code != 0 ? code : action.sa_handler == SIG_DFL ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(listing(dir), std::vector<std::string>{});
  fs::remove_all(dir);
}

// A process ended by SIGTERM, SIGINT, SIGHUP or SIGPIPE leaves no
// temporary; it still dies of that signal.
TEST(OutputFilesTest, TemporariesAreRemovedWhenASignalEndsTheProcess) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(signal);
    const std::string dir = qv_test::makeTempDir("qv_outputs_");
    write(dir + "a.o", "earlier a");
    const pid_t pid = ::fork();
    if (pid == 0) {
      OutputFiles outputs;
      write(outputs.add(dir + "a.o"), "partial");
      write(outputs.add(dir + "b.txt"), "partial");
      ::raise(signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_EQ(listing(dir), std::vector<std::string>{"a.o"});
    EXPECT_EQ(qv_test::readFile(dir + "a.o"), "earlier a");
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace qv
