// OutputFiles: temporaries beside their targets, written through the
// descriptor of their exclusive creation, renamed into place together on
// commit, removed on discard, on a failed commit and when a signal ends the
// process; earlier files of the target names stay until the commit. The null
// device takes bytes and keeps nothing; the standard descriptors are opened
// on it when closed.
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
#include <cstring>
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

bool write(int fd, const std::string& text) {
  return fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

TEST(OutputFilesTest, CommitRenamesEveryTemporaryOntoItsTarget) {
  const std::string dir = qv_test::makeTempDir("qv_outputs_");
  write(dir + "b.txt", "earlier b");
  OutputFiles outputs;
  const int a = outputs.add(dir + "a.o");
  const int b = outputs.add(dir + "b.txt");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const std::string temporary = outputs.temporary(a);
  EXPECT_EQ(temporary.rfind(dir, 0), 0u);  // beside the target
  EXPECT_EQ(temporary.find('/', dir.size()), std::string::npos);
  EXPECT_EQ(qv_test::readFile(temporary), "");  // made empty
  EXPECT_TRUE(write(a, "object"));
  EXPECT_TRUE(write(b, "image"));
  // Nothing is visible under the target names before the commit.
  EXPECT_FALSE(fs::exists(dir + "a.o"));
  EXPECT_EQ(qv_test::readFile(dir + "b.txt"), "earlier b");

  ASSERT_TRUE(outputs.commit());
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.o", "b.txt"}));
  EXPECT_EQ(qv_test::readFile(dir + "a.o"), "object");
  EXPECT_EQ(qv_test::readFile(dir + "b.txt"), "image");
  EXPECT_EQ(::fcntl(a, F_GETFD), -1);  // closed by the commit
  fs::remove_all(dir);
}

TEST(OutputFilesTest, NewFilesGetTheUsualPermissions) {
  const std::string dir = qv_test::makeTempDir("qv_outputs_");
  const mode_t saved = ::umask(022);
  {
    OutputFiles outputs;
    ASSERT_GE(outputs.add(dir + "a.o"), 0);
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

// Refused targets, each leaving the directory as it was: one that is no
// regular file, one in no directory, and a second target that is the first
// one by another name (the later rename would replace the earlier output).
TEST(OutputFilesTest, TargetsThatCannotBeWritten) {
  const std::string dir = qv_test::makeTempDir("qv_outputs_");
  fs::create_directory(dir + "sub");
  write(dir + "linked.o", "x");
  fs::create_hard_link(dir + "linked.o", dir + "hard.o");
  struct Case {
    std::string first;  // added before, or empty
    std::string target;
    std::string error;
  };
  const Case cases[] = {
      {"", dir + "sub", "not a regular file"},
      {"", dir + "missing/a.o", "No such file or directory"},
      {dir + "a.o", dir + "a.o", "already an output of this run"},
      {dir + "a.o", dir + "sub/../a.o", "already an output of this run"},
      {dir + "linked.o", dir + "hard.o", "already an output of this run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    OutputFiles outputs;
    if (!c.first.empty()) {
      ASSERT_GE(outputs.add(c.first), 0);
    }
    EXPECT_EQ(outputs.add(c.target), -1);
    EXPECT_EQ(outputs.error(), c.error);
    EXPECT_EQ(outputs.failedTarget(), c.target);
  }
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"hard.o", "linked.o", "sub"}));
  fs::remove_all(dir);
}

// The bytes go through the descriptor of the exclusive creation: a name
// planted in the temporary's place is never written through, and it is not
// renamed onto the target either.
TEST(OutputFilesTest, ANamePlantedInPlaceOfTheTemporaryIsNeitherFollowedNorRenamed) {
  const std::string dir = qv_test::makeTempDir("qv_outputs_");
  write(dir + "victim", "precious");
  write(dir + "a.o", "earlier a");
  OutputFiles outputs;
  const int fd = outputs.add(dir + "a.o");
  const std::string temporary = outputs.temporary(fd);
  ASSERT_EQ(::unlink(temporary.c_str()), 0);
  ASSERT_EQ(::symlink((dir + "victim").c_str(), temporary.c_str()), 0);
  EXPECT_TRUE(write(fd, "new a"));
  EXPECT_FALSE(outputs.commit());
  EXPECT_EQ(outputs.error(), "its temporary file '" + temporary + "' was replaced while it was written");
  EXPECT_EQ(qv_test::readFile(dir + "victim"), "precious");
  EXPECT_EQ(qv_test::readFile(dir + "a.o"), "earlier a");
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.o", "victim"}));
  fs::remove_all(dir);
}

// "-o /dev/null": the bytes are taken, nothing is renamed, the device stays.
TEST(OutputFilesTest, TheNullDeviceTakesBytesAndKeepsNothing) {
  ASSERT_TRUE(OutputFiles::isNullDevice("/dev/null"));
  EXPECT_FALSE(OutputFiles::isNullDevice("/dev/zero"));
  EXPECT_FALSE(OutputFiles::isNullDevice("/"));
  OutputFiles outputs;
  const int fd = outputs.add("/dev/null");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(outputs.temporary(fd), "");
  EXPECT_TRUE(write(fd, "image"));
  EXPECT_GE(outputs.add("/dev/null"), 0);  // any number of outputs
  EXPECT_TRUE(outputs.commit());
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(outputs.add("/dev/zero"), -1);  // another device stays refused
  EXPECT_EQ(outputs.error(), "not a regular file");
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
      const int fd = outputs.add(dir + "a.o");
      if (::write(fd, big.data(), big.size()) != 100 || ::write(fd, big.data(), big.size()) != -1 || errno != EFBIG)
        code = 1;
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

// A process ended by any signal whose default ends it leaves no temporary;
// it still dies of that signal. Raised by the process itself, and sent by
// another one (SIGXFSZ too, which only the file-size limit may not end).
TEST(OutputFilesTest, TemporariesAreRemovedWhenASignalEndsTheProcess) {
  const int kRaised[] = {SIGTERM, SIGINT,  SIGHUP,    SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                         SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGABRT, SIGSEGV, SIGRTMIN, SIGRTMAX};
  struct Case {
    int signal;
    bool fromAnother;
  };
  std::vector<Case> cases;
  for (int signal : kRaised) cases.push_back({signal, false});
  for (int signal : {SIGTERM, SIGQUIT, SIGXFSZ}) cases.push_back({signal, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.fromAnother ? ", sent" : ", raised"));
    const std::string dir = qv_test::makeTempDir("qv_outputs_");
    write(dir + "a.o", "earlier a");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const struct rlimit noCore = {0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::signal(c.signal, SIG_DFL);  // a test run in the background inherits SIGINT ignored
      OutputFiles outputs;
      write(outputs.add(dir + "a.o"), "partial");
      write(outputs.add(dir + "b.txt"), "partial");
      if (!c.fromAnother) ::raise(c.signal);
      (void)!::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte;
    if (c.fromAnother && ::read(ready[0], &byte, 1) == 1) ::kill(pid, c.signal);
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"a.o"});
    EXPECT_EQ(qv_test::readFile(dir + "a.o"), "earlier a");
    fs::remove_all(dir);
  }
}

// A closed standard descriptor is opened on the null device, so that the
// next file opened does not take its number; open ones are left alone.
TEST(OutputFilesTest, ClosedStandardDescriptorsAreOpenedOnTheNullDevice) {
  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    const pid_t pid = ::fork();
    if (pid == 0) {
      struct stat before;
      const int other = closed == 1 ? 2 : 1;
      if (::fstat(other, &before) != 0) ::_exit(1);
      ::close(closed);
      if (!openStandardDescriptors()) ::_exit(2);
      struct stat now, null, still;
      if (::fstat(closed, &now) != 0 || ::stat("/dev/null", &null) != 0 || now.st_rdev != null.st_rdev) ::_exit(3);
      if (::fstat(other, &still) != 0 || still.st_ino != before.st_ino) ::_exit(4);
      const int next = ::open("/dev/null", O_RDONLY);
      ::_exit(next > 2 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace qv
