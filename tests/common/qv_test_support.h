// Helpers shared by the test suites: the standard output of a shell command,
// a whole file as bytes, a private temporary directory, a program stopped
// while its outputs are still temporaries, and work run in a child process
// under limits of time and memory.
//
//   std::string dir = qv_test::makeTempDir("qvas_cli_");   // ".../qvas_cli_Ab3xYz/"
//   std::string tables = qv_test::run("readelf -S -W " + dir + "a.o");
//
// CTest runs every test in a process of its own, in parallel, so each test
// writes its files into a directory made by mkdtemp, never a fixed name.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace qv_test {

// The smallest value in (lo, hi] for which `holds` is true, `holds` being
// false at lo and true at hi and monotonic between.
inline long lowest(long lo, long hi, const std::function<bool(long)>& holds) {
  while (hi - lo > 1) {
    const long mid = lo + (hi - lo) / 2;
    (holds(mid) ? hi : lo) = mid;
  }
  return hi;
}

// What `command` writes on its standard output.
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes a socket file at `path` (a Unix socket bound there, then closed);
// false when it cannot be made.
inline bool makeSocketFile(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return made;
}

// A new directory under the test temp directory, with a trailing '/'; the
// temp directory itself when mkdtemp fails.
inline std::string makeTempDir(const std::string& prefix) {
  std::string pattern = ::testing::TempDir() + prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char* made = mkdtemp(buffer.data());
  std::string dir = made != nullptr ? made : ::testing::TempDir();
  return dir.back() == '/' ? dir : dir + "/";
}

// `text` with every occurrence of `prefix` cut out (e.g. a temp directory
// from file names in messages).
inline std::string withoutPrefix(std::string text, const std::string& prefix) {
  if (prefix.empty()) return text;
  for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
  return text;
}

// Whether `dir` holds a temporary of qv::OutputFiles (a name ending ".tmp").
inline bool holdsTemporary(const std::string& dir) {
  bool found = false;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      found = found || (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0);
    }
    closedir(d);
  }
  return found;
}

// Runs `program` (argv[0] `name`) with `args` in `dir`, its standard output
// on a pipe that nobody reads, and once a temporary shows in `dir` stops it
// with `signal`, or for SIGPIPE by closing the pipe. The result is 128 + the
// signal that ended it, its exit status, or -1; `seen` tells whether a
// temporary showed within 20 seconds.
inline int stopWhileOutputsArePending(const std::string& program, const char* name, const std::string& dir,
                                      const std::vector<std::string>& args, int signal, bool* seen) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(name)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::signal(signal, SIG_DFL);  // a test run in the background inherits SIGINT ignored
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  for (int i = 0; i < 2000 && !holdsTemporary(dir); ++i) ::usleep(10000);
  *seen = holdsTemporary(dir);
  if (signal == SIGPIPE)
    ::close(pipeFds[0]);
  else
    ::kill(pid, signal);
  int status = 0;
  int result = -1;
  if (::waitpid(pid, &status, 0) == pid)
    result = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (signal != SIGPIPE) ::close(pipeFds[0]);
  return result;
}

// What a run of runLimited gave: the child's exit status (128 + the signal
// that ended it) and how far its resident memory grew past the parent's at
// the fork, in KiB.
struct LimitedRun {
  int status = -1;
  long grownKiB = 0;
};

// A size of this process now, in KiB, from its line of /proc/self/status
// ("VmRSS:" resident memory, "VmSize:" address space); 0 when there is none.
inline long statusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, field.size(), field) == 0) return std::atol(line.c_str() + field.size());
  return 0;
}

// Runs `body` in a child process whose exit status is its result, with at
// most `cpuSeconds` of processor time; without AddressSanitizer or
// ThreadSanitizer (whose shadow memory needs the room) with at most
// `extraBytes` (0: any) of address space past what the process holds now;
// and, for `alarmSeconds` when not 0, with an alarm that ends a child
// blocked for good. A fault that would take the machine's memory or time,
// or wait for ever, ends the child instead of the test.
inline LimitedRun runLimited(const std::function<int()>& body, unsigned cpuSeconds, size_t extraBytes,
                             unsigned alarmSeconds = 0) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Instrumented code runs several times slower, and more so on a loaded
  // machine: the limits stay there to end a run that would never finish.
  cpuSeconds *= 4;
  alarmSeconds *= 4;
#endif
  std::fflush(nullptr);
  const long before = statusKiB("VmRSS:");
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit cpu{cpuSeconds, cpuSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const size_t held = static_cast<size_t>(statusKiB("VmSize:")) * 1024;
    rlimit memory{held + extraBytes, held + extraBytes};
    if (extraBytes != 0) ::setrlimit(RLIMIT_AS, &memory);
#else
    (void)extraBytes;
#endif
    if (alarmSeconds != 0) ::alarm(alarmSeconds);
    ::_exit(body());
  }
  LimitedRun run;
  int status = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    run.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.grownKiB = usage.ru_maxrss - before;
  }
  return run;
}

}  // namespace qv_test
